#pragma once
// A sink with exactly one input bus (1 input, 0 outputs). Subclasses
// implement setBusFormat and consume on that one bus; the list operations
// forward to them.

#include "AudioGraph/Nodes/AudioSinkNode.h"

namespace orvane {

class SingleBusAudioSinkNode : public AudioSinkNode {
 public:
  SingleBusAudioSinkNode() : AudioSinkNode(1) {}

  /// Exactly one entry: setBusFormat(inputFormats[0]). Any other count:
  /// false, nothing forwarded.
  bool setBusFormats(AudioBusFormatList& inputFormats) override;
  /// Exactly one bus: consume(inputs[0]). Any other count: false, nothing
  /// forwarded.
  bool consume(AudioBusList& inputs) override;

  virtual bool setBusFormat(AudioBusFormat& format) = 0;
  virtual bool consume(AudioBus& bus) = 0;
};

}  // namespace orvane
