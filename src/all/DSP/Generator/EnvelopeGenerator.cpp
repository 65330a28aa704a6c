#include "DSP/Generator/EnvelopeGenerator.h"

#include <limits>

#include "DSP/Generator/SampleValue.h"

namespace orvane {

namespace {

// Seconds to whole milliseconds, truncated toward zero; worked in float so
// that e.g. 0.01 s is 10 ms. NaN and negatives give 0, huge values the most.
unsigned toMilliseconds(float seconds) {
  const float ms = seconds * 1000.0f;
  if (!(ms > 0.0f)) return 0;
  if (ms >= 4294967296.0f) return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(ms);
}

ADSRState nextStage(ADSRState stage) { return static_cast<ADSRState>(static_cast<std::int32_t>(stage) + 1); }

template <typename T>
void fill(T* out, unsigned count, T value) {
  for (unsigned i = 0; i < count; ++i) out[i] = value;
}

}  // namespace

EnvelopeGenerator::EnvelopeGenerator(float attackSeconds, float decaySeconds, float releaseSeconds, float peakLevel,
                                     float sustainLevel)
    : attackSeconds(attackSeconds),
      decaySeconds(decaySeconds),
      releaseSeconds(releaseSeconds),
      peakLevel(peakLevel),
      sustainLevel(sustainLevel) {
  ramp.setValue(0.0f);
  ramp.setTargetValue(peakLevel);
  ramp.setRampDurationMs(toMilliseconds(attackSeconds));
}

float EnvelopeGenerator::getPhaseDuration(ADSRState stage) const {
  switch (stage) {
    case ADSRState::Attack:
      return getAttackSeconds();
    case ADSRState::Decay:
      return getDecaySeconds();
    case ADSRState::Release:
      return getReleaseSeconds();
    default:
      return 0.0f;
  }
}

float EnvelopeGenerator::getPhaseTargetAmplitude(ADSRState stage) const {
  switch (stage) {
    case ADSRState::Attack:
      return getPeakLevel();
    case ADSRState::Decay:
    case ADSRState::Sustain:
      return getSustainLevel();
    default:
      return 0.0f;
  }
}

template <typename T>
unsigned EnvelopeGenerator::fillBuffer(T* out, unsigned numberOfFrames, unsigned remaining) {
  const unsigned rampSamples = ramp.getRemainingSamplesToTargetValue();
  const unsigned count = remaining < rampSamples ? remaining : rampSamples;
  T* start = out + (numberOfFrames - remaining);
  for (unsigned i = 0; i < count; ++i) start[i] = toSampleValue<T>(ramp.process(1));
  return remaining - count;
}

template unsigned EnvelopeGenerator::fillBuffer<float>(float*, unsigned, unsigned);
template unsigned EnvelopeGenerator::fillBuffer<short>(short*, unsigned, unsigned);

void EnvelopeGenerator::generate(float* out, unsigned numberOfFrames, unsigned sampleRate) {
  render(out, numberOfFrames, sampleRate);
}

void EnvelopeGenerator::generate(short* out, unsigned numberOfFrames, unsigned sampleRate) {
  render(out, numberOfFrames, sampleRate);
}

void EnvelopeGenerator::startStage() {
  ramp.setTargetValue(getPhaseTargetAmplitude(state));
  ramp.setRampDurationMs(toMilliseconds(getPhaseDuration(state)));
}

template <typename T>
void EnvelopeGenerator::render(T* out, unsigned numberOfFrames, unsigned sampleRate) {
  ADSRState previous = state;
  ramp.setSampleRate(sampleRate);
  unsigned remaining = numberOfFrames;
  while (remaining > 0) {
    const bool held = gate.load();
    if (!held && (state == ADSRState::Attack || state == ADSRState::Decay || state == ADSRState::Sustain)) {
      previous = state;
      state = ADSRState::Release;
      continue;
    }
    if (!held && state == ADSRState::Idle) {
      fill(out + (numberOfFrames - remaining), remaining, T{0});
      return;
    }
    if (held && state == ADSRState::Release) {
      previous = ADSRState::Release;
      state = ADSRState::Attack;  // from the level reached, no jump
      continue;
    }
    if (held && state == ADSRState::Idle) {
      ramp.setValue(0.0f);
      previous = ADSRState::Idle;
      state = ADSRState::Attack;
      continue;
    }
    if (state == ADSRState::Sustain) {
      const float level = getSustainLevel();
      // Follow the level being written, so a release starts from it.
      if (ramp.getValue() != level) ramp.setValue(level);
      fill(out + (numberOfFrames - remaining), remaining, toSampleValue<T>(level));
      return;
    }
    // Attack or Decay with the gate set, or Release with the gate clear.
    if (state != previous) startStage();
    remaining = fillBuffer(out, numberOfFrames, remaining);
    if (remaining == 0) return;
    // The ramp has no samples left: it reached its target here, or the stage
    // has no duration and took no samples. process(0) on a finished ramp sets
    // it onto the target, so the next stage starts from this stage's end level.
    ramp.process(0);
    previous = state;
    state = nextStage(state);
  }
}

}  // namespace orvane
