#pragma once
// A processor with exactly one input and one output bus. Subclasses implement
// setBusFormat and process on those two buses; the list operations forward
// to them and are final, so a graph may call the one-bus operations directly.
// Most negotiate with AudioBusFormat::matchBusFormats(input, output):
//
//   bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
//     return AudioBusFormat::matchBusFormats(input, output);
//   }

#include "AudioGraph/Nodes/AudioProcessorNode.h"

namespace orvane {

class SingleBusAudioProcessorNode : public AudioProcessorNode {
 public:
  SingleBusAudioProcessorNode() : AudioProcessorNode(1, 1) {}

  /// Exactly one entry in each list: setBusFormat(inputFormats[0],
  /// outputFormats[0]). Any other count: false, nothing forwarded.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) final;
  /// Exactly one bus in each list: process(inputs[0], outputs[0]). Any other
  /// count: false, nothing forwarded.
  bool process(AudioBusList& inputs, AudioBusList& outputs) final;

  virtual bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) = 0;
  virtual bool process(AudioBus& input, AudioBus& output) = 0;
};

}  // namespace orvane
