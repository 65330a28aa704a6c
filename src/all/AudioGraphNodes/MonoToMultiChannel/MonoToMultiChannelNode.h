#pragma once
// "MonoToMultiChannel": copies a mono input into every channel of its output.
//
// Formats: a set output fixes the input as mono at its rate and frame count; a
// mono input alone gives a stereo output, unless the downstream side fixes
// another channel count first.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No shared state.

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"

namespace orvane {

class MonoToMultiChannelNode : public SingleBusAudioProcessorNode {
 public:
  MonoToMultiChannelNode() = default;

  static NodeTypeInfo getNodeTypeInfo();

  using SingleBusAudioProcessorNode::process;
  /// Output set: the input must be (or becomes) (output rate, 1, output
  /// frames). Only the input set: it must be mono; the output becomes (input
  /// rate, 2, input frames). Neither: false.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// out[c][f] = in[0][f] for every output channel; an unconnected input
  /// gives silence. True.
  bool process(AudioBus& input, AudioBus& output) override;
};

}  // namespace orvane
