#pragma once
// A node with inputs and outputs: gain, mixers, routing, effects.
// See AudioNode.h for the negotiation and block contract.

#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "AudioGraph/Nodes/AudioNode.h"

namespace orvane {

class AudioProcessorNode : public AudioNode {
 public:
  AudioProcessorNode(unsigned int numberOfInputs, unsigned int numberOfOutputs)
      : AudioNode(numberOfInputs, numberOfOutputs) {}

  /// Processing thread. One entry per bus on each side (a side without buses
  /// is an empty list); fill in every unset entry and return true, or return
  /// false when the formats cannot work.
  virtual bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) = 0;
  /// Processing thread, once per block. Inputs without a buffer count as
  /// silence; outputs without a buffer are skipped.
  virtual bool process(AudioBusList& inputs, AudioBusList& outputs) = 0;
};

}  // namespace orvane
