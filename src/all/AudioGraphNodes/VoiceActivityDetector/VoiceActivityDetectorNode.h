#pragma once
// "VAD": a sink that runs a VoiceActivityDetector (DSP/VoiceActivityDetector)
// on every block, emits "start" when activity begins and "end" when it is
// over, and calls an optional host callback with the status of every block.
//
//   VoiceActivityDetectorNode vad;
//   vad.addEventListener("end", [](const std::string&, const OZAny& data) {
//     // data: {"start": first frame of the activity, "end": frame counter}
//   });
//
// Events (not declared in the description):
//   "start"  an empty value; the status went from inactive to active.
//   "end"    {"start", "end"} as unsigned frame positions counted from the
//            node's first block; the status became inactive from active or
//            hangover. "end" is the frame counter before the ending block.
// The frame counter counts every block, also while the node is disabled, so
// positions stay stream positions (it wraps at 2^32).
//
// Properties "hangoverDuration", "gainTriggerThreshold" and "triggerDuration"
// (seconds, linear level, seconds) read and write the detector. The factory
// builds the node with the default constructor, so a configuration map given
// there is ignored; host code may use the configuration constructor.
//
// Formats: any; nothing is changed. An unconnected input is a silent block
// of the negotiated length.
//
// Threads: construction, properties, setIsEnabled and listener changes on the
// control thread; negotiation and consume on the processing thread, where the
// events and the callback run, so every listener runs on the audio thread.
// An exception thrown by a listener or the callback is caught there (the
// remaining listeners of that event are skipped) and logged as a warning.
// setVoiceActivityCallback must not be called while blocks run. "start" costs
// no allocation; "end" builds its small map.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "DSP/VoiceActivityDetector/VoiceActivityDetector.h"

namespace orvane {

class VoiceActivityDetectorNode : public SingleBusAudioSinkNode {
 public:
  using Callback = std::function<void(VoiceActivityDetector::Status)>;

  /// "Orvane"/"VAD" with its three properties.
  static NodeTypeInfo getNodeTypeInfo();

  /// Detector with its initial values (hangover 1.2 s, threshold 0.2,
  /// trigger 0 s), inactive, enabled, no callback; the three properties.
  VoiceActivityDetectorNode();
  /// The same, then "hangoverDuration", "triggerDuration" and
  /// "gainTriggerThreshold" of the map (OZAny::convert<float>, which throws
  /// for a value that does not convert); other keys are ignored.
  explicit VoiceActivityDetectorNode(const OZAnyMap& config);
  ~VoiceActivityDetectorNode() override;

  void setHangoverDuration(float seconds) { detector->setHangoverDuration(seconds); }
  float getHangoverDuration() const { return detector->getHangoverDuration(); }
  void setGainTriggerThreshold(float threshold) { detector->setGainTriggerThreshold(threshold); }
  float getGainTriggerThreshold() const { return detector->getGainTriggerThreshold(); }
  void setTriggerDuration(float seconds) { detector->setTriggerDuration(seconds); }
  float getTriggerDuration() const { return detector->getTriggerDuration(); }

  /// Disabled: the detector and status freeze, nothing is emitted or called.
  void setIsEnabled(bool isEnabled) { enabled.store(isEnabled); }
  bool getIsEnabled() const { return enabled.load(); }
  VoiceActivityDetector::Status getStatus() const { return status.load(); }
  /// Replaces the callback. Not while blocks run.
  void setVoiceActivityCallback(const Callback& callback);

  using SingleBusAudioSinkNode::consume;
  using SingleBusAudioSinkNode::setBusFormats;
  /// True; remembers the block length and rate for an unconnected input.
  bool setBusFormat(AudioBusFormat& format) override;
  /// One block through the detector (see above). True while enabled.
  bool consume(AudioBus& bus) override;

 private:
  void emitSafely(const std::string& eventName, const OZAny& data);

  std::unique_ptr<VoiceActivityDetector> detector;
  std::atomic<VoiceActivityDetector::Status> status{VoiceActivityDetector::inactive};
  Callback voiceActivityCallback;
  std::atomic<bool> enabled{true};
  // Processing thread only.
  std::uint32_t frameCounter = 0;
  std::uint32_t activityStartFrame = 0;
  AudioBusFormat negotiatedFormat;
  const OZAny startPayload;
};

}  // namespace orvane
