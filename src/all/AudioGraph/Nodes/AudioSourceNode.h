#pragma once
// A node with outputs only: generators, players, the graph's input node.
// See AudioNode.h for the negotiation and block contract.

#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "AudioGraph/Nodes/AudioNode.h"

namespace orvane {

class AudioSourceNode : public AudioNode {
 public:
  /// No inputs, `numberOfOutputs` outputs.
  explicit AudioSourceNode(unsigned int numberOfOutputs) : AudioNode(0, numberOfOutputs) {}

  /// Processing thread. One entry per output bus; fill in every unset entry
  /// and return true, or return false when the formats cannot work.
  virtual bool setBusFormats(AudioBusFormatList& outputFormats) = 0;
  /// Processing thread, once per block. Writes every output bus that has a
  /// buffer; skips the others.
  virtual bool produce(AudioBusList& outputs) = 0;
};

}  // namespace orvane
