#pragma once
// "Resampler": a mono processor whose input and output run at two different
// sample rates.
//
//   ResamplerNode resampler(OZAnyMap{{"outputSampleRate", 16000}});
//   // 48000 Hz, 480-frame mono blocks in; 16000 Hz, 160-frame blocks out
//
// At negotiation the side that is already set decides the other: a set input
// makes the output 1 channel at outputSampleRate with input frames x
// outputSampleRate / input rate frames (which must be whole); a set output
// makes the input likewise from inputSampleRate. At least the rate of the
// side to be derived must be configured; a configured rate on the side that
// is given must match it. Blocks of more than 48000 input frames and ratios
// the converter does not support are refused. Every refusal is logged at
// error level with its own text.
//
// Each block is converted by the sample-rate converter (equal buffer rates
// copy the block); output frames the converter did not fill are zeroed, and
// an unconnected input gives silence.
//
// Configuration: "inputSampleRate", "outputSampleRate" (Hz); any other key
// logs "[ResamplerNode] Unknown configuration key: <key>".
//
// Threads: construction and the rate setters on the control side (the rates
// are atomics; a rate set is a change of the node, Node::getChanges, as it
// alters what the node answers to formats); setBusFormat and process on the
// processing thread, which owns the converter. Blocks allocate nothing and
// throw nothing.

#include <atomic>
#include <cstdint>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "DSP/Resampler/Resampler.h"

namespace orvane {

class ResamplerNode : public SingleBusAudioProcessorNode {
 public:
  /// Largest input block, in frames.
  static constexpr std::uint32_t maxNumberOfFrames = 48000;

  ResamplerNode();
  explicit ResamplerNode(const OZAnyMap& config);
  ~ResamplerNode() override;

  /// "Orvane"/"Resampler"; no entries declared.
  static NodeTypeInfo getNodeTypeInfo();

  /// 0 means not set.
  std::uint32_t getInputSampleRate() const { return inputSampleRate.load(); }
  void setInputSampleRate(std::uint32_t rate) {
    inputSampleRate.store(rate);
    getChanges().note();
  }
  std::uint32_t getOutputSampleRate() const { return outputSampleRate.load(); }
  void setOutputSampleRate(std::uint32_t rate) {
    outputSampleRate.store(rate);
    getChanges().note();
  }

  /// numberOfFrames x toRate / fromRate in single precision.
  static float getNumberOfFrames(std::uint32_t fromRate, std::uint32_t numberOfFrames, std::uint32_t toRate);

  using SingleBusAudioProcessorNode::process;
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  bool process(AudioBus& input, AudioBus& output) override;

 private:
  std::atomic<std::uint32_t> inputSampleRate{0};
  std::atomic<std::uint32_t> outputSampleRate{0};
  Resampler resampler;
};

}  // namespace orvane
