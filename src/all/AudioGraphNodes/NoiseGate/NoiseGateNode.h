#pragma once
// "NoiseGate": a stereo processor that runs a NoiseGate (DSP/NoiseGate) over
// the audio flowing through it and logs "[NoiseGateNode] Gate opened." and
// "[NoiseGateNode] Gate closed." (level info) when the gate changes.
//
//   NoiseGateNode gate(OZAnyMap{{"openThresholdDB", -30.0f}, {"holdTimeSeconds", 0.5f}});
//
// Configuration (read once; no entries are declared): "openThresholdDB",
// "closeThresholdDB", "attackTimeSeconds", "holdTimeSeconds",
// "releaseTimeSeconds" (floats) and "enabled" (boolean); a value of the wrong
// type throws the map's type-mismatch error. The six settings are also
// properties, plus the read-only "isOpen".
//
// Formats: input and output match and must be stereo; the gate takes the
// format's sample rate.
//
// Blocks: the block is copied through, interleaved into a scratch block made
// at construction, gated in place and written back. Blocks longer than the
// scratch (48000 frames, possible only on direct calls) are gated in slices
// of 48000 frames, each slice counting as a block for the gate's timing.
// Direct callers may hand other shapes: a mono block is gated as the same
// signal on both sides, channels past the second pass ungated, an input
// whose shape differs from the output's counts as silence, and with no
// output the gate still follows the input.
//
// Threads: construction and properties on the control thread; negotiation
// and blocks on the processing thread, which also writes the open/close log
// lines. The two sides share only the gate's atomic settings and state.

#include <memory>

#include "AudioData.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "DSP/NoiseGate/NoiseGate.h"

namespace orvane {

class NoiseGateNode : public SingleBusAudioProcessorNode {
 public:
  /// Frames of the interleaved scratch block, the longest block gated at once.
  static constexpr unsigned scratchFrames = 48000;

  /// "Orvane"/"NoiseGate" with its seven properties.
  static NodeTypeInfo getNodeTypeInfo();

  /// A gate at 44100 Hz with the configuration's settings applied (see above).
  explicit NoiseGateNode(const OZAnyMap& config);
  ~NoiseGateNode() override;

  float getOpenThresholdDB() const { return gate.getOpenThresholdDB(); }
  void setOpenThresholdDB(float dB) { gate.setOpenThresholdDB(dB); }
  float getCloseThresholdDB() const { return gate.getCloseThresholdDB(); }
  void setCloseThresholdDB(float dB) { gate.setCloseThresholdDB(dB); }
  float getAttackTimeSeconds() const { return gate.getAttackTimeSeconds(); }
  void setAttackTimeSeconds(float seconds) { gate.setAttackTimeSeconds(seconds); }
  float getHoldTimeSeconds() const { return gate.getHoldTimeSeconds(); }
  void setHoldTimeSeconds(float seconds) { gate.setHoldTimeSeconds(seconds); }
  float getReleaseTimeSeconds() const { return gate.getReleaseTimeSeconds(); }
  void setReleaseTimeSeconds(float seconds) { gate.setReleaseTimeSeconds(seconds); }
  bool isEnabled() const { return gate.isEnabled(); }
  void setEnabled(bool enabled) { gate.setEnabled(enabled); }
  bool isOpen() const { return gate.isOpen(); }

  /// Matches the formats; false when they disagree or are not stereo. Gives
  /// the gate the sample rate.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// Gates the block into the output and logs an open or close. Always true.
  bool process(AudioBus& input, AudioBus& output) override;
  using SingleBusAudioProcessorNode::process;
  using SingleBusAudioProcessorNode::setBusFormats;

 private:
  /// Gates `from` slice by slice; writes the result into `to` when given.
  void gateBlock(const AudioBuffer<float>& from, AudioBuffer<float>* to);

  NoiseGate gate{44100};
  buffer::AudioData<float> scratch{2, scratchFrames};
  bool wasOpen = false;
};

}  // namespace orvane
