/*
 * Measures peak and RMS levels of sample runs and converts between decibels and linear ratios.
 * Each conversion first sends non-finite input to its floor and caps the top of the range, and
 * only then applies the power or logarithm. The functions keep no state between calls.
 */
#include "LevelMath.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace orvane::math {

float absMax(const float* values, unsigned numberOfValues) {
  float largest = 0.0f;
  for (unsigned i = 0; i < numberOfValues; ++i) {
    const float magnitude = std::fabs(values[i]);
    // A NaN magnitude fails the comparison, so NaN samples are skipped.
    largest = magnitude > largest ? magnitude : largest;
  }
  return largest;
}

template <>
float rms<float>(const float* values, unsigned numberOfValues) {
  if (numberOfValues == 0) return 0.0f;
  float sum = 0.0f;
  for (unsigned i = 0; i < numberOfValues; ++i) sum += values[i] * values[i];
  return std::sqrt(sum / static_cast<float>(numberOfValues));
}

template <>
short rms<short>(const short* values, unsigned numberOfValues) {
  if (numberOfValues == 0) return 0;
  // 2^32 squares of at most 2^30 each stay below 2^62.
  std::uint64_t sum = 0;
  for (unsigned i = 0; i < numberOfValues; ++i) {
    const std::int64_t v = values[i];
    sum += static_cast<std::uint64_t>(v * v);
  }
  // The division drops the fraction and the next cast drops the root's: samples 1 and 2 give 5 / 2
  // = 2, then a result of 1.
  const std::uint64_t mean = sum / numberOfValues;
  const auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(mean)));
  // A signal at -32768 has a root of 32768, which a short cannot hold.
  return static_cast<short>(root > 32767 ? 32767 : root);
}

float dBFSToAmplitudeRatio(float dB) {
  // The floor meets the formula, since -160 dB is 10^-8.
  if (!std::isfinite(dB) || dB < -160.0f) return 1e-8f;
  if (dB > 0.0f) return 1.0f;
  return powf(10.0f, dB / 20.0f);
}

float dBFSToPowerRatio(float dB) {
  if (!std::isfinite(dB)) return 1e-16f;
  if (dB > 0.0f) return 1.0f;
  return powf(10.0f, dB / 10.0f);
}

float amplitudeRatioToDBFS(float ratio) {
  // This test also keeps zero and negative ratios away from the logarithm.
  if (!std::isfinite(ratio) || ratio < 1e-8f) return -160.0f;
  if (ratio > 1.0f) return 0.0f;
  return 20.0f * log10f(ratio);
}

float powerRatioToDBFS(float ratio) {
  if (!std::isfinite(ratio) || ratio < 1e-16f) return -160.0f;
  if (ratio > 1.0f) return 0.0f;
  return 10.0f * log10f(ratio);
}

float getFractionalPart(float x) { return x - std::trunc(x); }

bool hasFractionalPart(float x) { return std::fabs(getFractionalPart(x)) > FLT_EPSILON; }

}  // namespace orvane::math
