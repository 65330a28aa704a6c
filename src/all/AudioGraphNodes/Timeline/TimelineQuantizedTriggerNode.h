#pragma once
// "TimelineQuantizedTrigger": reads a timeline's playhead and, once "play" is
// requested, starts a playhead of its own on the next quantization boundary.
//
// A boundary falls every (frames per bar x quantization) frames of the input
// playhead, a bar being 4 beats at the set bpm: at 120 BPM and 48 kHz a bar
// is 96000 frames, so quantization 0.25 makes a boundary every 24000 frames.
// On the frame whose input position crosses into a new quantum while play is
// queued, the output playhead starts at 0 and counts 0, 1, 2, ... from that
// frame on, until the next trigger restarts it; before the first trigger the
// output is 0. Only channel 0 carries the playhead; the other channels are
// silent.
//
// With a cooldown (in bars), a trigger makes the node count its own playhead
// instead of the input's, so a further trigger can fall only on a cooldown
// boundary of its own playback; at the first such boundary with nothing
// queued it follows the input again.
//
// Without a usable quantum (bpm never set or 0, quantization 0, or no sample
// rate) nothing ever fires and getRemainingMsUntilTrigger is +infinity. Input
// samples are read as frame numbers truncated toward zero (NaN as 0, beyond
// the 32-bit range saturated); the output playhead saturates at 2^31 - 1.
//
// Threads: setBpm, setQuantization, setCooldown, playQuantized and the
// getters run on the control side and touch single atomics; setBusFormat and
// process run on the processing thread. Nothing on the processing side
// allocates, locks or throws. The trigger state persists across graph stops
// and starts.

#include <atomic>
#include <cstdint>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"

namespace orvane {

class TimelineQuantizedTriggerNode : public SingleBusAudioProcessorNode {
 public:
  TimelineQuantizedTriggerNode();
  /// The configuration is not read.
  explicit TimelineQuantizedTriggerNode(const OZAnyMap& config);
  ~TimelineQuantizedTriggerNode() override;

  /// "Orvane"/"TimelineQuantizedTrigger"; no entries declared.
  static NodeTypeInfo getNodeTypeInfo();

  void setBpm(std::int32_t newBpm) { bpm.store(newBpm); }
  std::int32_t getBpm() const { return bpm.load(); }
  /// Fraction of a bar between boundaries (default 0.25).
  void setQuantization(double bars) { quantization.store(bars); }
  double getQuantization() const { return quantization.load(); }
  /// Bars of own playback before the next trigger can fall; 0 for none.
  void setCooldown(double bars) { cooldown.store(bars); }
  double getCooldown() const { return cooldown.load(); }

  /// Queues play for the next boundary: true when it was not queued yet,
  /// false when it already was.
  bool playQuantized();
  bool isPlayQueued() const { return playQueued.load(); }
  /// Milliseconds from the last input position seen to the next boundary;
  /// +infinity when no boundary can come.
  double getRemainingMsUntilTrigger() const;

  /// "bpm" (OZAny::convert<int>) and "quantization" (OZAny::convert<double>).
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// "play": playQuantized(), answered with its boolean.
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

  using SingleBusAudioProcessorNode::process;
  /// Matches input and output, then takes sample rate and channel count from
  /// the input.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// One block, as the class comment describes. True.
  bool process(AudioBus& input, AudioBus& output) override;

 private:
  std::atomic<std::uint32_t> sampleRate{48000};
  std::uint32_t numberOfChannels = 2;
  /// Processing thread only: the playhead this node outputs.
  std::int32_t playCounter = 0;
  std::atomic<std::int32_t> lastPosition{0};
  std::atomic<bool> isPlaying{false};
  std::atomic<bool> playQueued{false};
  std::atomic<std::int32_t> bpm{0};
  std::atomic<double> quantization{0.25};
  std::atomic<double> cooldown{0.0};
  std::atomic<bool> cooldownActive{false};
};

}  // namespace orvane
