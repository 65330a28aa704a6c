#pragma once
// ADSR envelope: a level that rises to peakLevel over the attack time when a
// note is triggered, falls to sustainLevel over the decay time, holds it while
// the note is held, and falls to 0 over the release time once released.
//
// Each stage is a straight line from the level at which it begins to its
// target over the stage's full duration, so releasing during the attack
// ramps down from wherever the attack got to, and triggering during the
// release ramps up from the level reached, without a jump.
//
//   EnvelopeGenerator envelope(0.01f, 0.1f, 0.3f, 1.0f, 0.6f);
//   envelope.trigger();                    // control thread, note on
//   envelope.generate(levels, 512, 48000); // audio thread
//   envelope.release();                    // control thread, note off
//
// The ramp always stands on the level last sounded: a stage of no duration
// jumps it to that stage's target, and while sustaining it follows the sustain
// level. A release therefore always starts from the level actually heard.
//
// Threads: parameters, trigger() and release() may be called from any thread
// (one atomic each) and take effect at the next block or at the next stage
// boundary inside the current block; generate() and fillBuffer() run on the
// audio thread, which alone owns the ramp and the stage. Nothing here
// allocates, locks or logs.

#include <atomic>
#include <cstdint>

#include "Ramp.h"

namespace orvane {

/// Envelope stages. The order matters: a completed stage advances to the next
/// value (Attack → Decay → Sustain, Release → Idle).
enum class ADSRState : std::int32_t {
  Attack = 0,
  Decay = 1,
  Sustain = 2,
  Release = 3,
  Idle = 4,
};

class EnvelopeGenerator {
 public:
  /// Starts Idle with the gate clear; times in seconds, levels linear.
  EnvelopeGenerator(float attackSeconds, float decaySeconds, float releaseSeconds, float peakLevel, float sustainLevel);
  EnvelopeGenerator(const EnvelopeGenerator&) = delete;
  EnvelopeGenerator& operator=(const EnvelopeGenerator&) = delete;

  /// Any thread; stored as given. A change is heard when the envelope next
  /// enters the stage that uses it (the sustain level also at the next block
  /// while sustaining).
  void setAttackSeconds(float seconds) { attackSeconds.store(seconds, std::memory_order_relaxed); }
  void setDecaySeconds(float seconds) { decaySeconds.store(seconds, std::memory_order_relaxed); }
  void setReleaseSeconds(float seconds) { releaseSeconds.store(seconds, std::memory_order_relaxed); }
  void setPeakLevel(float level) { peakLevel.store(level, std::memory_order_relaxed); }
  void setSustainLevel(float level) { sustainLevel.store(level, std::memory_order_relaxed); }
  float getAttackSeconds() const { return attackSeconds.load(std::memory_order_relaxed); }
  float getDecaySeconds() const { return decaySeconds.load(std::memory_order_relaxed); }
  float getReleaseSeconds() const { return releaseSeconds.load(std::memory_order_relaxed); }
  float getPeakLevel() const { return peakLevel.load(std::memory_order_relaxed); }
  float getSustainLevel() const { return sustainLevel.load(std::memory_order_relaxed); }

  /// Any thread. Note on; triggering a held note changes nothing.
  void trigger() { gate.exchange(true); }
  /// Any thread. Note off.
  void release() { gate.exchange(false); }

  /// Seconds of Attack, Decay or Release; 0 for the other stages.
  float getPhaseDuration(ADSRState stage) const;
  /// peakLevel for Attack, sustainLevel for Decay and Sustain, 0 for Release and Idle.
  float getPhaseTargetAmplitude(ADSRState stage) const;

  /// Audio thread. Writes k = min(remaining, samples the ramp still needs to
  /// reach its target) successive ramp values from out[numberOfFrames -
  /// remaining] on and returns remaining - k. T is float or short (16-bit
  /// values through conversion::floatToShortInt).
  template <typename T>
  unsigned fillBuffer(T* out, unsigned numberOfFrames, unsigned remaining);

  /// Audio thread. One block of envelope levels.
  void generate(float* out, unsigned numberOfFrames, unsigned sampleRate);
  void generate(short* out, unsigned numberOfFrames, unsigned sampleRate);

 private:
  static_assert(std::atomic<float>::is_always_lock_free);

  template <typename T>
  void render(T* out, unsigned numberOfFrames, unsigned sampleRate);
  /// Aims the ramp at the target of the stage just entered, over its duration.
  void startStage();

  std::atomic<float> attackSeconds;
  std::atomic<float> decaySeconds;
  std::atomic<float> releaseSeconds;
  std::atomic<float> peakLevel;
  std::atomic<float> sustainLevel;
  math::Ramp ramp;
  std::atomic<bool> gate{false};
  ADSRState state = ADSRState::Idle;
};

}  // namespace orvane
