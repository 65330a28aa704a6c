#pragma once
// One block of float samples that a test owns, with a view over it, planar or
// interleaved, and buses/bus lists made from it, for calling a node's block
// functions directly:
//
//   TestAudioBlock in(2, 256), out(2, 256);
//   in.fill([](unsigned c, unsigned f) { return 0.1f * c + 0.001f * f; });
//   node.process(in.bus(), out.bus());
//   EXPECT_EQ(out.at(1, 10), ...);
//
// The view points into the block, so a block is neither copied nor moved.

#include <cstdint>
#include <functional>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioGraph/AudioBus/AudioBus.h"

namespace orvane::test {

class TestAudioBlock {
 public:
  TestAudioBlock(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames, std::uint32_t sampleRate = 48000,
                 bool interleaved = false, float value = 0.0f)
      : samples(static_cast<std::size_t>(numberOfChannels) * numberOfFrames, value),
        channelPointers(channelStarts(samples, numberOfChannels, numberOfFrames, interleaved)),
        view(numberOfChannels, numberOfFrames, interleaved, sampleRate, channelPointers.data()) {}
  TestAudioBlock(const TestAudioBlock&) = delete;
  TestAudioBlock& operator=(const TestAudioBlock&) = delete;

  AudioBuffer<float>& buffer() { return view; }
  AudioBus bus() { return AudioBus(&view); }
  std::uint32_t channels() const { return view.getNumberOfChannels(); }
  std::uint32_t frames() const { return view.getNumberOfFrames(); }

  float at(std::uint32_t channel, std::uint32_t frame) const { return view.getSample(channel, frame); }
  /// Every sample set to value(channel, frame).
  void fill(const std::function<float(std::uint32_t, std::uint32_t)>& value) {
    for (std::uint32_t c = 0; c < channels(); ++c)
      for (std::uint32_t f = 0; f < frames(); ++f) view.setSample(c, f, value(c, f));
  }
  void fill(float value) {
    fill([value](std::uint32_t, std::uint32_t) { return value; });
  }
  /// The samples of one channel, in frame order.
  std::vector<float> channel(std::uint32_t c) const {
    std::vector<float> out;
    for (std::uint32_t f = 0; f < frames(); ++f) out.push_back(at(c, f));
    return out;
  }

 private:
  static std::vector<float*> channelStarts(std::vector<float>& samples, std::uint32_t channels, std::uint32_t frames,
                                           bool interleaved) {
    if (interleaved) return {samples.data()};
    std::vector<float*> starts;
    for (std::uint32_t c = 0; c < channels; ++c) starts.push_back(samples.data() + static_cast<std::size_t>(c) * frames);
    return starts;
  }

  std::vector<float> samples;
  std::vector<float*> channelPointers;
  AudioBuffer<float> view;
};

}  // namespace orvane::test
