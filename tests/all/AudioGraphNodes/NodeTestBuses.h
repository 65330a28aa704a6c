#pragma once
// Owned sample blocks and bus lists over them, for driving nodes directly
// through their negotiation and block calls.
//
//   TestBuses inputs({2, 0}, 64);      // bus 0 stereo, bus 1 not connected
//   inputs.fill(signal);               // sample (bus, channel, frame)
//   node.process(inputs.list, outputs.list);

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioGraph/AudioBus/AudioBusList.h"

namespace orvane::test {

/// A planar block of zeroed samples and an AudioBuffer view over it.
class SampleBlock {
 public:
  SampleBlock(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames, std::uint32_t sampleRate = 48000)
      : samples(numberOfChannels, std::vector<float>(numberOfFrames)),
        pointers(channelPointers(samples)),
        buffer(numberOfChannels, numberOfFrames, false, sampleRate, pointers.data()) {}
  SampleBlock(const SampleBlock&) = delete;
  SampleBlock& operator=(const SampleBlock&) = delete;

  std::vector<std::vector<float>> samples;  // [channel][frame]
  std::vector<float*> pointers;
  AudioBuffer<float> buffer;

 private:
  static std::vector<float*> channelPointers(std::vector<std::vector<float>>& channels) {
    std::vector<float*> result;
    for (auto& channel : channels) result.push_back(channel.data());
    return result;
  }
};

/// A bus list whose bus i has a block of channelCounts[i] channels, or no
/// buffer when that count is 0.
class TestBuses {
 public:
  TestBuses(const std::vector<std::uint32_t>& channelCounts, std::uint32_t numberOfFrames)
      : list(static_cast<unsigned>(channelCounts.size())) {
    for (std::size_t i = 0; i < channelCounts.size(); ++i) {
      blocks.push_back(channelCounts[i] == 0 ? nullptr
                                             : std::make_unique<SampleBlock>(channelCounts[i], numberOfFrames));
      if (blocks.back()) list.getBus(static_cast<unsigned>(i)).setBuffer(&blocks.back()->buffer);
    }
  }

  /// Every sample of every connected bus set to value(bus, channel, frame).
  void fill(const std::function<float(unsigned, unsigned, unsigned)>& value) {
    for (unsigned b = 0; b < blocks.size(); ++b) {
      if (!blocks[b]) continue;
      auto& channels = blocks[b]->samples;
      for (unsigned c = 0; c < channels.size(); ++c)
        for (unsigned f = 0; f < channels[c].size(); ++f) channels[c][f] = value(b, c, f);
    }
  }

  /// Sample (bus, channel, frame); the bus must be connected.
  float at(unsigned bus, unsigned channel, unsigned frame) const { return blocks[bus]->samples[channel][frame]; }
  bool isConnected(unsigned bus) const { return blocks[bus] != nullptr; }
  unsigned numberOfChannels(unsigned bus) const { return static_cast<unsigned>(blocks[bus]->samples.size()); }

  std::vector<std::unique_ptr<SampleBlock>> blocks;
  AudioBusVector list;
};

}  // namespace orvane::test
