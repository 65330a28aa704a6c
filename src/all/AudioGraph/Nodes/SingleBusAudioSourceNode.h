#pragma once
// A source with exactly one output bus (0 inputs, 1 output). Subclasses
// implement setBusFormat and produce on that one bus; the list operations
// forward to them and are final, so a graph may call the one-bus operations
// directly.
//
//   class SineNode : public SingleBusAudioSourceNode {
//     bool setBusFormat(AudioBusFormat& format) override { return format.isSet(); }
//     bool produce(AudioBus& bus) override { ... write bus.getBuffer() ... }
//   };

#include "AudioGraph/Nodes/AudioSourceNode.h"

namespace orvane {

class SingleBusAudioSourceNode : public AudioSourceNode {
 public:
  SingleBusAudioSourceNode() : AudioSourceNode(1) {}

  /// Exactly one entry: setBusFormat(outputFormats[0]). Any other count:
  /// false, nothing forwarded.
  bool setBusFormats(AudioBusFormatList& outputFormats) final;
  /// Exactly one bus: produce(outputs[0]). Any other count: false, nothing
  /// forwarded.
  bool produce(AudioBusList& outputs) final;

  virtual bool setBusFormat(AudioBusFormat& format) = 0;
  virtual bool produce(AudioBus& bus) = 0;
};

}  // namespace orvane
