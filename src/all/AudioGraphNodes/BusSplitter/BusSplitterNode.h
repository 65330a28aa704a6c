#pragma once
// "BusSplitter": copies its single input bus to every output bus.
//
// Configuration: "numberOfOutputs" (unsigned, default 4, 1 to 64 accepted).
// Formats: every set entry of both sides must agree, and the agreed format is
// written to all of them.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No shared state.

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class BusSplitterNode : public AudioProcessorNode {
 public:
  /// Throws std::invalid_argument for a "numberOfOutputs" of 0, above 64, or
  /// of a type that does not read as unsigned.
  explicit BusSplitterNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();

  /// AudioBusFormatList::matchBusFormats(inputs, outputs): false when two set
  /// formats differ or nothing is set. Lists of other sizes: false.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// The input into every connected output (silence when the input is not
  /// connected); true.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;
};

}  // namespace orvane
