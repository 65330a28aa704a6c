#pragma once
// Decides block by block whether a signal carries activity (a voice).
//
// A block is loud when its peak (channel 0) is strictly above the gain
// trigger threshold. Loud blocks count as activity once they have lasted the
// trigger duration; activity persists for the hangover duration after the
// last loud block:
//
//   loud block, trigger reached     → active (0), hangover timer back to 0
//   loud block, trigger not reached → inactive (2)
//   quiet block                     → hangover (1) while the quiet time stays
//                                     below the hangover duration, then inactive
//
// Times accumulate as frames / sampleRate per block (in float): the trigger
// timer grows only while below the trigger duration and restarts at every
// quiet block; the hangover timer grows only while at or below the hangover
// duration. A new detector is inactive (its hangover timer starts at the
// hangover duration).
//
//   VoiceActivityDetector detector;
//   if (detector.process(block) == VoiceActivityDetector::active) duck();
//
// Threads: the setters and getters on any thread; process on one thread at a
// time (the audio thread). The threshold and trigger duration are single
// atomics. setHangoverDuration must look at the hangover timer that process
// advances, so the timer and the duration share one atomic word that both
// sides change with compare-and-swap: a change of the duration lands whole
// between two blocks. Nothing here allocates, locks or throws.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

class VoiceActivityDetector {
 public:
  enum Status : std::int32_t { active = 0, hangover = 1, inactive = 2 };

  /// Hangover 1.2 s, threshold 0.2, trigger 0 s; inactive.
  VoiceActivityDetector();
  VoiceActivityDetector(const VoiceActivityDetector&) = delete;
  VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

  /// One block: its frames, its sample rate and the peak of channel 0.
  Status process(const AudioBuffer<float>& buffer);
  /// The same for a block already measured: `peak` is its largest absolute
  /// sample. A block of 0 frames or at sample rate 0 moves no timer and
  /// answers the status of the last block.
  Status processPeak(float peak, unsigned numberOfFrames, unsigned sampleRate);

  /// When the detector is past its hangover (timer at or beyond the old
  /// duration) the timer moves to d too, so an inactive detector stays
  /// inactive; then the duration becomes d.
  void setHangoverDuration(float seconds);
  float getHangoverDuration() const;
  void setGainTriggerThreshold(float threshold) { gainTriggerThreshold.store(threshold); }
  float getGainTriggerThreshold() const { return gainTriggerThreshold.load(); }
  void setTriggerDuration(float seconds) { triggerDuration.store(seconds); }
  float getTriggerDuration() const { return triggerDuration.load(); }

  /// Largest absolute value of channel 0 over the buffer's frames (every
  /// channel-count-th sample of an interleaved block).
  static float channelZeroPeak(const AudioBuffer<float>& buffer);

 private:
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

  // The hangover timer (low 32 bits) and duration (high 32 bits), as floats.
  std::atomic<std::uint64_t> hangoverTimes;
  std::atomic<float> gainTriggerThreshold{0.2f};
  std::atomic<float> triggerDuration{0.0f};
  // Processing thread only.
  float triggerTimer = 0.0f;
  Status lastStatus = inactive;
};

}  // namespace orvane
