#pragma once
// "ChannelSplitter": output j carries channel j of the single input as a mono
// bus.
//
// Configuration: "numberOfOutputs" (unsigned, default 2, 1 to 64 accepted).
//
// Formats: from a set input, every output is (its rate, 1 channel, its
// frames), whatever its channel count. From the outputs alone (the first set
// one must be mono, the other set ones equal to it), the input is (their rate,
// max(2, number of outputs) channels, their frames).
//
// Blocks: input channels beyond the number of outputs are dropped; outputs
// beyond the input's channel count are not written. An unconnected input
// silences every connected output.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No shared state.

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class ChannelSplitterNode : public AudioProcessorNode {
 public:
  /// Throws std::invalid_argument for a "numberOfOutputs" of 0, above 64, or
  /// of a type that does not read as unsigned.
  explicit ChannelSplitterNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();

  /// See above; false for a set output that differs from the expected mono
  /// format, a first set output that is not mono, nothing set, or lists of
  /// other sizes than the node's bus counts.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;
};

}  // namespace orvane
