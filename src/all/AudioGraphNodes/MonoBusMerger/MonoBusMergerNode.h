#pragma once
// "MonoBusMerger": N mono input buses become one output bus of N channels;
// output channel i carries input i.
//
// Configuration: "numberOfInputs" N (unsigned, default 2, 1 to 64 accepted).
// Formats: agreeing set inputs must be mono and give the output (their rate,
// N channels, their frames); otherwise a set output must have N channels and
// every input becomes mono at its rate and frame count.
// Blocks: an unconnected input leaves its output channel silent.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No shared state.

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class MonoBusMergerNode : public AudioProcessorNode {
 public:
  /// Throws std::invalid_argument for a "numberOfInputs" of 0, above 64, or
  /// of a type that does not read as unsigned.
  explicit MonoBusMergerNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();

  /// BusRouting::mergeBusFormats with one channel per input. Lists of other
  /// sizes than the node's bus counts: false.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// BusRouting::mergeBuses with one channel per input; true.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;
};

}  // namespace orvane
