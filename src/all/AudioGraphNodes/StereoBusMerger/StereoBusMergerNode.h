#pragma once
// "StereoBusMerger": N stereo input buses become one output bus of 2N
// channels ordered L0, R0, L1, R1, ...
//
// Configuration: "numberOfInputs" N (unsigned, default 2, 1 to 64 accepted).
// Formats: agreeing set inputs must be stereo and give the output (their rate,
// 2N channels, their frames); otherwise a set output must have 2N channels and
// every input becomes stereo at its rate and frame count.
// Blocks: an unconnected input leaves its two output channels silent.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No shared state.

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class StereoBusMergerNode : public AudioProcessorNode {
 public:
  /// Throws std::invalid_argument for a "numberOfInputs" of 0, above 64, or
  /// of a type that does not read as unsigned.
  explicit StereoBusMergerNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();

  /// BusRouting::mergeBusFormats with two channels per input. Lists of other
  /// sizes than the node's bus counts: false.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// BusRouting::mergeBuses with two channels per input; true.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;
};

}  // namespace orvane
