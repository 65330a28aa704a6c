/*
 * Moves a value along a straight line to a target and applies linear gain changes to sample
 * blocks. The setters only change the end points or the countdown, and process derives the slope
 * from whatever distance and samples remain. Duration is stored in samples, so the millisecond
 * functions depend on the current sample rate. The rampMultiply functions use none of this state.
 */
#include "Ramp.h"

#include <cmath>
#include <limits>

namespace orvane::math {

namespace {

// Truncates toward zero into the unsigned range; NaN and negatives give 0,
// values beyond the range give the largest count.
unsigned truncateToUnsigned(double x) {
  if (!(x > 0.0)) return 0;
  // Converting a double outside the unsigned range is undefined in C++, so the bound is tested
  // before the cast.
  if (x >= static_cast<double>(std::numeric_limits<unsigned>::max())) return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(x);
}

}  // namespace

void Ramp::setValue(float v) {
  value = v;
  remainingSamples = rampDurationSamples;
}

void Ramp::setTargetValue(float t) {
  if (t == targetValue) return;
  targetValue = t;
  remainingSamples = rampDurationSamples;
}

void Ramp::setRampDurationSamples(unsigned numberOfSamples) {
  if (numberOfSamples == rampDurationSamples) return;
  rampDurationSamples = numberOfSamples;
  remainingSamples = numberOfSamples;
}

void Ramp::setSampleRate(unsigned rate) {
  if (rate == sampleRate) return;
  const unsigned oldRate = sampleRate;
  sampleRate = rate;
  if (oldRate == 0) return;
  // Going from 44100 to 88200 turns 4410 samples into 8820, still 100 ms.
  const float scaled = static_cast<float>(rate) / static_cast<float>(oldRate) * static_cast<float>(rampDurationSamples);
  setRampDurationSamples(truncateToUnsigned(scaled));
}

unsigned Ramp::getRampDurationMs() const {
  if (sampleRate == 0) return 0;
  return truncateToUnsigned(static_cast<float>(rampDurationSamples) / static_cast<float>(sampleRate) * 1000.0f);
}

void Ramp::setRampDurationMs(unsigned milliseconds) {
  setRampDurationSamples(truncateToUnsigned(static_cast<double>(sampleRate) * (milliseconds / 1000.0)));
}

float Ramp::process(unsigned numberOfSamples) {
  if (remainingSamples == 0) {
    // Landing on the exact target drops any rounding error left by the steps.
    value = targetValue;
    return targetValue;
  }
  const unsigned remaining = remainingSamples;
  // From 0 to 1 with 4 samples left, single steps return 0, 0.25, 0.5, 0.75, then 1.
  const float step = (targetValue - value) / static_cast<float>(remaining);
  remainingSamples = remaining >= numberOfSamples ? remaining - numberOfSamples : 0;
  const float previous = value;
  value = value + step * static_cast<float>(numberOfSamples);
  return previous;
}

void Ramp::rampMultiplyInterleaved(const float* src, float* dst, float startGain, float endGain,
                                   unsigned numberOfFrames, unsigned numberOfChannels) {
  const float increment = (endGain - startGain) / static_cast<float>(numberOfFrames);
  float gain = startGain;
  std::size_t index = 0;
  for (unsigned f = 0; f < numberOfFrames; ++f) {
    // All channels of a frame share one gain, which keeps their balance; 4 frames from 0 to 1 use
    // 0, 0.25, 0.5 and 0.75.
    for (unsigned c = 0; c < numberOfChannels; ++c, ++index) dst[index] = src[index] * gain;
    gain += increment;
  }
}

void Ramp::rampMultiply(const float* src, float* dst, float startGain, float endGain, unsigned numberOfFrames) {
  rampMultiplyInterleaved(src, dst, startGain, endGain, numberOfFrames, 1);
}

}  // namespace orvane::math
