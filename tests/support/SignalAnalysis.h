#pragma once
// Measurements on test signals that do not depend on how the signal was made.
// Each reads every `stride`-th sample starting at `offset`, so one channel of
// interleaved audio can be measured in place.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvane::test {

/// A hysteresis for measureFrequency on decoded lossy audio, whose fades
/// hover around zero.
constexpr double codecNoiseHysteresis = 0.1;

/// Frequency of a periodic signal from its rising zero crossings, located to a
/// fraction of a sample by linear interpolation. With a `hysteresis` above 0,
/// a crossing counts only after the signal has been below -hysteresis x its
/// peak, so noise around zero (a lossy codec's, a fade's) adds no crossings.
/// 0 when fewer than two crossings are found.
inline double measureFrequency(const std::vector<float>& samples, double sampleRate, std::size_t stride = 1,
                               std::size_t offset = 0, double hysteresis = 0.0) {
  float threshold = 0.0f;
  if (hysteresis > 0.0) {
    float peak = 0.0f;
    for (std::size_t i = offset; i < samples.size(); i += stride) peak = std::max(peak, std::fabs(samples[i]));
    threshold = static_cast<float>(hysteresis) * peak;
  }
  double first = -1.0, last = -1.0;
  std::size_t crossings = 0;
  bool armed = false;
  for (std::size_t i = offset; i < samples.size(); i += stride) {
    const float after = samples[i];
    if (after < -threshold) armed = true;
    if (!armed || after < 0.0f || i < offset + stride) continue;
    armed = false;
    // Armed and now at or above zero: the sample before lay below zero.
    const float before = samples[i - stride];
    const double position = static_cast<double>((i - offset) / stride) - 1.0 + before / (before - after);
    if (crossings == 0) first = position;
    last = position;
    ++crossings;
  }
  if (crossings < 2) return 0.0;
  return static_cast<double>(crossings - 1) / (last - first) * sampleRate;
}

/// Root mean square; 0 for no samples.
inline double rootMeanSquare(const std::vector<float>& samples, std::size_t stride = 1, std::size_t offset = 0) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = offset; i < samples.size(); i += stride, ++n) sum += static_cast<double>(samples[i]) * samples[i];
  return n != 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

/// Length of the longest run of exact zeros: a gap in a played stream.
inline std::size_t longestZeroRun(const std::vector<float>& samples, std::size_t stride = 1, std::size_t offset = 0) {
  std::size_t longest = 0, run = 0;
  for (std::size_t i = offset; i < samples.size(); i += stride) {
    run = samples[i] == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace orvane::test
