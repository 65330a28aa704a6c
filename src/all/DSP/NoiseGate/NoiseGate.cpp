/*
 * Silences interleaved stereo audio while its peak stays low, deciding once per block. The block's
 * peak moves a four-state machine, the new state picks the volume at the start and end of the
 * block, and the samples are multiplied by a ramp between the two. The end volume is kept as the
 * next block's start, which joins the blocks without a step. Setters only store atomics, so a
 * change takes effect in a later block or, if it arrives before its value is loaded, in the
 * current one.
 */
#include "DSP/NoiseGate/NoiseGate.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "LevelMath.h"
#include "Ramp.h"

namespace orvane {

// The gate's state lives in one record of its own. Settings are written by
// the control side and read once per block; the state is written by the
// processing thread and read by isOpen from anywhere. Volume, timers and
// deltas belong to the processing thread alone.
struct NoiseGate::Record {
  std::atomic<bool> enabled{true};
  std::atomic<std::int32_t> state{closed};
  std::atomic<float> openThresholdDB{-40.0f};
  std::atomic<float> openThreshold{math::dBFSToAmplitudeRatio(-40.0f)};
  std::atomic<float> closeThresholdDB{-49.0f};
  std::atomic<float> closeThreshold{math::dBFSToAmplitudeRatio(-49.0f)};
  std::atomic<float> attackTimeSeconds{0.005f};
  std::atomic<float> holdTimeSeconds{0.2f};
  std::atomic<float> releaseTimeSeconds{0.15f};
  bool isAboveThreshold = false;
  float volume = 0.0f;
  float attackDelta = 0.0f;
  float releaseDelta = 0.0f;
  float holdTimer = 0.0f;
};

NoiseGate::NoiseGate(unsigned sampleRate) : record(std::make_unique<Record>()), sampleRate(sampleRate) {}

NoiseGate::~NoiseGate() = default;

// Length of a full 0 to 1 ramp in whole blocks, rounded to nearest. At 48000 Hz with 64 frames,
// 0.005 s is 240 / 64 = 3.75, so 4 blocks and a delta of 0.25 per block.
unsigned NoiseGate::rampBlocks(unsigned rate, float seconds, unsigned numberOfFrames) {
  if (numberOfFrames == 0) return 0;
  const float blocks = roundf(static_cast<float>(rate) * seconds / static_cast<float>(numberOfFrames));
  // Written as a negation so that NaN ends here along with negative times.
  if (!(blocks >= 0.0f)) return 0;
  // Must come before the cast, since converting a float too large for unsigned is undefined.
  if (blocks >= static_cast<float>(maxRampBlocks)) return maxRampBlocks;
  return static_cast<unsigned>(blocks);
}

void NoiseGate::process(const float* input, float* output, unsigned numberOfFrames) {
  Record& r = *record;
  const std::size_t count = static_cast<std::size_t>(numberOfFrames) * 2;
  // Bypass leaves state, volume and hold timer untouched, so the gate resumes from them when
  // enabled again.
  if (!r.enabled.load()) {
    if (input != output) std::memcpy(output, input, count * sizeof(float));
    return;
  }
  if (numberOfFrames == 0) return;
  const unsigned rate = sampleRate.load();
  if (rate == 0) {
    // Without a rate no time can pass: hold the present volume.
    math::Ramp::rampMultiplyInterleaved(input, output, r.volume, r.volume, numberOfFrames, 2);
    return;
  }

  std::int32_t state = r.state.load(std::memory_order_relaxed);
  const float peak = math::absMax(input, static_cast<unsigned>(count));
  // Hysteresis: an attacking or open gate is held to the close threshold, others to the open one.
  // With the defaults a -45 dB peak keeps an open gate open but does not open a closed one.
  const float threshold = (state == attack || state == open) ? r.closeThreshold.load() : r.openThreshold.load();
  r.isAboveThreshold = peak >= threshold;

  switch (state) {
    case closed:
      if (r.isAboveThreshold) state = attack;
      break;
    case attack:
      if (!r.isAboveThreshold) {
        state = holdAndRelease;
        r.holdTimer = 0.0f;
      } else if (r.volume == 1.0f) {
        state = open;
      }
      break;
    case open:
      if (!r.isAboveThreshold) {
        state = holdAndRelease;
        r.holdTimer = 0.0f;
      }
      break;
    default:
      // A signal that returns during hold or release goes straight back to attack. The exact
      // comparison with 0 works because the end volume is clamped below.
      if (r.isAboveThreshold)
        state = attack;
      else if (r.volume == 0.0f)
        state = closed;
      break;
  }
  r.state.store(state);

  const unsigned attackBlocks = rampBlocks(rate, r.attackTimeSeconds.load(), numberOfFrames);
  const unsigned releaseBlocks = rampBlocks(rate, r.releaseTimeSeconds.load(), numberOfFrames);
  // No blocks means the whole change happens within one block, and the division by zero is
  // avoided.
  r.attackDelta = attackBlocks == 0 ? 1.0f : 1.0f / static_cast<float>(attackBlocks);
  r.releaseDelta = releaseBlocks == 0 ? 1.0f : 1.0f / static_cast<float>(releaseBlocks);

  float start = 0.0f;
  float end = 0.0f;
  switch (state) {
    case attack:
      // Starting at the present volume lets an interrupted release turn upward without a jump.
      start = r.volume;
      end = r.volume + r.attackDelta;
      break;
    case open:
      start = end = 1.0f;
      break;
    case holdAndRelease: {
      // The block that enters this state already counts towards the hold: the timer was just set
      // to 0, and 480 frames at 48000 Hz add 0.01 s.
      r.holdTimer += static_cast<float>(numberOfFrames) / static_cast<float>(rate);
      // A hold that is not a number counts as none.
      const float hold = r.holdTimeSeconds.load();
      start = r.volume;
      end = (r.holdTimer > hold || std::isnan(hold)) ? r.volume - r.releaseDelta : r.volume;
      break;
    }
    default:
      break;
  }
  start = math::limit(0.0f, 1.0f, start);
  // Clamping lands the last step exactly on 0 or 1, which the state tests for closed and open rely
  // on.
  end = math::limit(0.0f, 1.0f, end);
  math::Ramp::rampMultiplyInterleaved(input, output, start, end, numberOfFrames, 2);
  r.volume = end;
}

void NoiseGate::setEnabled(bool enabled) { record->enabled.store(enabled); }
bool NoiseGate::isEnabled() const { return record->enabled.load(); }

// Hold and release report false, even while sound still passes.
bool NoiseGate::isOpen() const {
  const std::int32_t state = record->state.load();
  return state == attack || state == open;
}

NoiseGate::State NoiseGate::getState() const { return static_cast<State>(record->state.load()); }
float NoiseGate::getVolume() const { return record->volume; }

void NoiseGate::setSampleRate(unsigned rate) { sampleRate.store(rate); }
unsigned NoiseGate::getSampleRate() const { return sampleRate.load(); }

// Keeps the dB value for the getter and its linear form for process, which then compares peaks
// without converting.
void NoiseGate::setOpenThresholdDB(float dB) {
  record->openThresholdDB.store(dB);
  record->openThreshold.store(math::dBFSToAmplitudeRatio(dB));
}
float NoiseGate::getOpenThresholdDB() const { return record->openThresholdDB.load(); }

void NoiseGate::setCloseThresholdDB(float dB) {
  record->closeThresholdDB.store(dB);
  record->closeThreshold.store(math::dBFSToAmplitudeRatio(dB));
}
float NoiseGate::getCloseThresholdDB() const { return record->closeThresholdDB.load(); }

void NoiseGate::setAttackTimeSeconds(float seconds) { record->attackTimeSeconds.store(seconds); }
float NoiseGate::getAttackTimeSeconds() const { return record->attackTimeSeconds.load(); }
void NoiseGate::setHoldTimeSeconds(float seconds) { record->holdTimeSeconds.store(seconds); }
float NoiseGate::getHoldTimeSeconds() const { return record->holdTimeSeconds.load(); }
void NoiseGate::setReleaseTimeSeconds(float seconds) { record->releaseTimeSeconds.store(seconds); }
float NoiseGate::getReleaseTimeSeconds() const { return record->releaseTimeSeconds.load(); }

}  // namespace orvane
