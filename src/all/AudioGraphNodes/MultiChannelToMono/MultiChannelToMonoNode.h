#pragma once
// "MultiChannelToMono": mixes every channel of its input into a mono output.
//
// The mix is the sum of the channels, scaled by 1 / channel count when
// normalize is on (the default) and clamped to the float range; a single
// channel is copied.
//
// Formats: a set output must be mono and fixes the input as stereo at its rate
// and frame count (a set input of another channel count is then refused); an
// input alone, of any channel count, gives a mono output.
//
// Threads: construction on the control thread; normalize is one atomic that
// any thread may set and the processing thread reads once per block.

#include <atomic>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"

namespace orvane {

class MultiChannelToMonoNode : public SingleBusAudioProcessorNode {
 public:
  MultiChannelToMonoNode() = default;

  static NodeTypeInfo getNodeTypeInfo();

  /// Any thread. Set from code only: there is no property for it.
  void setNormalize(bool enabled) { normalize.store(enabled, std::memory_order_relaxed); }
  bool getNormalize() const { return normalize.load(std::memory_order_relaxed); }

  using SingleBusAudioProcessorNode::process;
  /// Output set: it must be mono; the input must be (or becomes) (output
  /// rate, 2, output frames). Only the input set: the output becomes (input
  /// rate, 1, input frames). Neither: false.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// The mix into the mono output; an unconnected input gives silence. True.
  bool process(AudioBus& input, AudioBus& output) override;

 private:
  std::atomic<bool> normalize{true};
};

}  // namespace orvane
