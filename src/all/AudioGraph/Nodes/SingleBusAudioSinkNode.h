#pragma once
// A sink with exactly one input bus (1 input, 0 outputs). Subclasses
// implement setBusFormat and consume on that one bus; the list operations
// forward to them and are final, so a graph may call the one-bus operations
// directly.

#include "AudioGraph/Nodes/AudioSinkNode.h"

namespace orvane {

class SingleBusAudioSinkNode : public AudioSinkNode {
 public:
  SingleBusAudioSinkNode() : AudioSinkNode(1) {}

  /// Exactly one entry: setBusFormat(inputFormats[0]). Any other count:
  /// false, nothing forwarded.
  bool setBusFormats(AudioBusFormatList& inputFormats) final;
  /// Exactly one bus: consume(inputs[0]). Any other count: false, nothing
  /// forwarded.
  bool consume(AudioBusList& inputs) final;

  virtual bool setBusFormat(AudioBusFormat& format) = 0;
  virtual bool consume(AudioBus& bus) = 0;
};

}  // namespace orvane
