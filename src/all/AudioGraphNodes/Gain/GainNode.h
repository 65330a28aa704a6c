#pragma once
// Node type "Gain": multiplies the audio that flows through it by a linear
// gain, gliding to a new gain over 100 ms so a change never clicks.
//
// The gain is not clamped (2 doubles the signal, -1 inverts it) although the
// type description declares the range [0, 1]. The configuration value "gain"
// always reports the current gain.
//
// Threads: construction, setGain and the "gain" property on the control
// thread; setBusFormat and process on the processing thread. The two sides
// share only the atomic gain; the ramp belongs to the processing side.

#include <atomic>
#include <memory>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "Ramp.h"

namespace orvane {

class GainNode : public SingleBusAudioProcessorNode {
 public:
  /// "Orvane"/"Gain" with the configuration entry and property "gain".
  static NodeTypeInfo getNodeTypeInfo();

  /// The gain starts at 1.0, or at OZAny::convert<float> of config "gain"
  /// (which throws for a value that does not convert). Registers the
  /// configuration entry and the property "gain".
  explicit GainNode(const OZAnyMap& config);
  GainNode();
  ~GainNode() override;

  /// Stores the gain for the next block and updates the configuration value
  /// "gain". Control thread.
  void setGain(float gain);
  float getGain() const;

  /// Matches the two formats (any rate and channel count) and resets the ramp
  /// to the current gain, so a format pass ends a fade in progress.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// output = input x gain, the gain stepping once per frame while it glides.
  bool process(AudioBus& input, AudioBus& output) override;
  using SingleBusAudioProcessorNode::process;

 private:
  std::atomic<float> gain{1.0f};
  std::unique_ptr<math::Ramp> ramp;
};

}  // namespace orvane
