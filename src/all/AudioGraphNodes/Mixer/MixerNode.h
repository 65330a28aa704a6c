#pragma once
// "Mixer": sums its input buses into its single output.
//
// The output sample is the plain sum of the samples of every connected input,
// without scaling or clipping, so it may leave [-1, 1]; unconnected inputs
// count as silence.
//
// Configuration: "numberOfInputs" (unsigned, default 4, 1 to 64 accepted).
// Formats: every set entry of both sides must agree, and the agreed format is
// written to all of them.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No shared state.

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class MixerNode : public AudioProcessorNode {
 public:
  /// Throws std::invalid_argument for a "numberOfInputs" of 0, above 64, or
  /// of a type that does not read as unsigned.
  explicit MixerNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();

  /// AudioBusFormatList::matchBusFormats(inputs, outputs). Lists of other
  /// sizes than the node's bus counts: false.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// The sum, in input order, of the connected inputs of the output's shape;
  /// true.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;
};

}  // namespace orvane
