#pragma once
// "Passthrough": copies its input bus to its output bus unchanged.
//
// Formats: AudioBusFormat::matchBusFormats(input, output).
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No shared state.

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"

namespace orvane {

class PassthroughNode : public SingleBusAudioProcessorNode {
 public:
  PassthroughNode() = default;

  static NodeTypeInfo getNodeTypeInfo();

  using SingleBusAudioProcessorNode::process;
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// The input into the output; an unconnected input gives silence. True.
  bool process(AudioBus& input, AudioBus& output) override;
};

}  // namespace orvane
