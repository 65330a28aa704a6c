#pragma once
// Tiny nodes and caller blocks for the graph tests. The nodes are written for
// the tests only: a gain, a constant source, a recording sink and a node that
// counts its graph hooks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "TestAudioBlock.h"

namespace graphtest {

using namespace orvane;

/// Output = input x gain; silence for an unconnected input.
struct TestGain : SingleBusAudioProcessorNode {
  std::atomic<float> gain{1.0f};
  int formatCalls = 0;
  AudioBusFormat negotiated;
  explicit TestGain(float initial = 1.0f) { gain.store(initial); }
  bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
    ++formatCalls;
    if (!AudioBusFormat::matchBusFormats(input, output)) return false;
    negotiated = output;
    return true;
  }
  bool process(AudioBus& input, AudioBus& output) override {
    AudioBuffer<float>* out = output.getBuffer();
    if (out == nullptr) return false;
    const AudioBuffer<float>* in = input.getBuffer();
    if (in == nullptr) {
      out->clear();
      return true;
    }
    const float g = gain.load(std::memory_order_relaxed);
    for (std::uint32_t c = 0; c < out->getNumberOfChannels(); ++c)
      for (std::uint32_t f = 0; f < out->getNumberOfFrames(); ++f) out->setSample(c, f, in->getSample(c, f) * g);
    return true;
  }
};

/// Writes `value` into every sample; takes whatever format it is given, or
/// `preferred` when nothing was decided around it.
struct TestSource : SingleBusAudioSourceNode {
  float value;
  AudioBusFormat preferred;
  explicit TestSource(float value = 0.5f, AudioBusFormat preferred = AudioBusFormat()) : value(value), preferred(preferred) {}
  bool setBusFormat(AudioBusFormat& format) override {
    if (!format.isSet()) format = preferred;
    return format.isSet();
  }
  bool produce(AudioBus& bus) override {
    AudioBuffer<float>* out = bus.getBuffer();
    if (out == nullptr) return false;
    for (std::uint32_t c = 0; c < out->getNumberOfChannels(); ++c)
      for (std::uint32_t f = 0; f < out->getNumberOfFrames(); ++f) out->setSample(c, f, value);
    return true;
  }
};

/// Keeps channel 0 of every block it consumes. With `setsFormat` false it
/// answers true without setting anything (a faulty node).
struct TestRecorder : SingleBusAudioSinkNode {
  bool setsFormat = true;
  AudioBusFormat negotiated;
  std::vector<float> samples;
  int blocks = 0;
  bool setBusFormat(AudioBusFormat& format) override {
    if (setsFormat && !format.isSet()) return false;
    negotiated = format;
    return true;
  }
  bool consume(AudioBus& bus) override {
    ++blocks;
    if (const AudioBuffer<float>* in = bus.getBuffer())
      for (std::uint32_t f = 0; f < in->getNumberOfFrames(); ++f) samples.push_back(in->getSample(0, f));
    return true;
  }
};

/// Counts its graph hooks and blocks.
struct HookCounter : SingleBusAudioProcessorNode {
  int starts = 0, stops = 0, blocks = 0;
  bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
    return AudioBusFormat::matchBusFormats(input, output);
  }
  bool process(AudioBus& input, AudioBus& output) override {
    ++blocks;
    output.copyFrom(input);
    return true;
  }
  void onGraphStart() override { ++starts; }
  void onGraphStop() override { ++stops; }
};

/// A caller block (planar, or one interleaved block); `view` is its buffer.
struct Block : orvane::test::TestAudioBlock {
  AudioBuffer<float>& view;
  Block(std::uint32_t channels, std::uint32_t frames, std::uint32_t rate, bool interleaved = false)
      : TestAudioBlock(channels, frames, rate, interleaved), view(buffer()) {}
};

}  // namespace graphtest
