#pragma once
// "Timeline": a transport that writes its playhead, the running frame
// position, as float sample values into channel 0 of every output bus.
//
// While playing forward, channel 0 reads 0, 1, 2, ... (the frame numbers of
// the timeline at its bus's sample rate); while stopped or paused it reads 0.
// Channel 1 of each (stereo) bus is silent. Downstream nodes follow it: a
// TimelineQuantizedTriggerNode starts its own playhead on a quantized beat, a
// synchronised audio player plays at the position a sample names. Values are
// integers held in float, exact up to 2^24 frames (about 5.8 minutes at
// 48 kHz); the position itself saturates at the ends of the signed 32-bit
// range instead of wrapping.
//
//   TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 1}});
//   timeline.callAction("loop", {{"enabled", true}, {"start", 1.0f}, {"end", 2.0f}});
//   timeline.callAction("start", {});
//
// Commands. "start", "pause", "stop" (back to 0), "setPosition" {"position":
// seconds}, "loop" {"enabled", and either "start"/"end" in seconds or
// "quantization"/"length" in bars at the set "bpm"} and "reverse"
// {"enabled"}: each is stored on the control side and taken over at the
// start of the next block, all together; of several commands written between
// two blocks only the last counts. A new timeline starts with "stop" pending.
// Positions given in seconds are converted with the sample rate known at the
// time of the call (0 until the first format negotiation, which makes them 0).
//
// Looping: once per block, after the block is written, a position at or past
// the loop end goes back to the loop start, so a block may carry positions up
// to one block past the end. Running in reverse, positions pass below the loop
// start (and below 0) without wrapping.
//
// Configuration: "numberOfOutputs" (default 4, at most 64; 0 makes an inert
// node with no buses). Every output bus must be stereo; the sample rate is
// taken from bus 0 at negotiation (from the first connected bus when bus 0
// is not connected, whose format the unconnected buses then take).
//
// Threads: the commands, setters, getValue, setValue and callAction run on
// the control side and write only single atomics; setBusFormats and produce
// run on the processing thread, which owns the playing state and publishes
// the position atomically. Nothing on the processing side allocates, locks
// or throws.

#include <atomic>
#include <cstdint>

#include "AudioGraph/Nodes/AudioSourceNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"

namespace orvane {

class TimelineNode : public AudioSourceNode {
 public:
  /// Most output buses a timeline is built with.
  static constexpr unsigned maxNumberOfOutputs = 64;

  /// Reads "numberOfOutputs" (default 4); a count above 64 is capped at 64
  /// with a warning. A value that does not read as unsigned throws the map's
  /// std::invalid_argument.
  explicit TimelineNode(const OZAnyMap& config);
  ~TimelineNode() override;

  /// "Orvane"/"Timeline"; no entries declared.
  static NodeTypeInfo getNodeTypeInfo();

  // ---- Transport (control thread; effective at the next block) ----

  void start();
  void pause();
  /// Stops and returns to 0.
  void stop();
  /// Moves to `seconds` (playing state unchanged).
  void setPosition(float seconds);
  /// The loop range in seconds; the loop flag is left as it is.
  void setLoop(float startSeconds, float endSeconds);
  /// A loop of `length` bars starting on the first boundary of `quantization`
  /// bars after (position - length), at the set bpm; enables looping. With
  /// no usable tempo the range saturates and never wraps.
  void setQuantizedLoop(float quantization, float length);
  void setLoopEnabled(bool enabled);
  void setReverse(bool enabled);
  /// The tempo in beats per minute, truncated toward zero (NaN gives 0).
  void setBpm(float bpm);
  std::int32_t getBpm() const { return bpm.load(); }

  /// (sampleRate as float) x seconds, truncated toward zero; NaN gives 0,
  /// values beyond the 32-bit range saturate.
  static std::int32_t secondsToFrame(float seconds, std::int32_t sampleRate);
  /// frame / sampleRate in float; 0 when the rate is 0.
  static float frameToSeconds(std::int32_t frame, std::int32_t sampleRate);
  /// The position in seconds; 0 before the sample rate is known.
  float getPosition() const;
  /// The position in frames, as last written by a block.
  std::int32_t getPositionFrames() const { return position.load(); }
  /// 0 until the first format negotiation.
  std::uint32_t getSampleRate() const { return sampleRate.load(); }

  /// "position": the position in seconds as a float.
  Result<OZAny> getValue(const std::string& key) override;
  /// "bpm": OZAny::convert<int> of the value.
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// "start", "pause", "stop", "setPosition", "loop", "reverse" (each answers
  /// true); a missing parameter throws the map's std::out_of_range.
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

  // ---- Processing thread ----

  /// True only when every output bus is stereo. Buses not decided yet take
  /// the format of the first decided one (bus 0 when it is), which also
  /// gives the sample rate; decided formats are not changed.
  bool setBusFormats(AudioBusFormatList& outputFormats) override;
  /// One block of playhead into every connected output bus. True.
  bool produce(AudioBusList& outputs) override;

 private:
  enum Command : std::int32_t { none = 0, startCommand = 1, pauseCommand = 2, stopCommand = 3, positionCommand = 4 };

  void storeLoopRange(std::int32_t startFrame, std::int32_t endFrame);

  std::atomic<std::uint32_t> sampleRate{0};
  /// Frames per block from the last negotiation, for a block whose buses are
  /// all unconnected.
  std::uint32_t negotiatedFrames = 0;
  bool isPlaying = false;
  std::atomic<std::int32_t> bpm{0};
  std::atomic<std::int32_t> position{0};
  std::atomic<std::int32_t> pendingPosition{0};
  // In force for the current block (processing thread).
  bool loopEnabled = false;
  std::int32_t loopStart = 0;
  std::int32_t loopEnd = 0;
  bool reverse = false;
  std::atomic<std::int32_t> pendingCommand{stopCommand};
  /// Loop start (high 32 bits) and end (low 32 bits), so a block never takes
  /// the start of one range with the end of another.
  std::atomic<std::uint64_t> pendingLoopRange{0};
  std::atomic<bool> pendingLoopEnabled{false};
  std::atomic<bool> pendingReverse{false};
};

}  // namespace orvane
