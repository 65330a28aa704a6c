#pragma once
// A node with inputs only: recorders, meters, detectors, the graph's output
// node. See AudioNode.h for the negotiation and block contract.

#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "AudioGraph/Nodes/AudioNode.h"

namespace orvane {

class AudioSinkNode : public AudioNode {
 public:
  /// `numberOfInputs` inputs, no outputs.
  explicit AudioSinkNode(unsigned int numberOfInputs) : AudioNode(numberOfInputs, 0) {}

  /// Processing thread. One entry per input bus; fill in every unset entry
  /// and return true, or return false when the formats cannot work.
  virtual bool setBusFormats(AudioBusFormatList& inputFormats) = 0;
  /// Processing thread, once per block. Inputs without a buffer count as
  /// silence.
  virtual bool consume(AudioBusList& inputs) = 0;
};

}  // namespace orvane
