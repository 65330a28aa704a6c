#pragma once
// Measurements on test signals that do not depend on how the signal was made.

#include <cstddef>
#include <vector>

namespace orvane::test {

/// Frequency of a periodic signal from its rising zero crossings, located to a
/// fraction of a sample by linear interpolation. Reads every `stride`-th
/// sample starting at `offset` (one channel of interleaved audio). 0 when
/// fewer than two crossings are found.
inline double measureFrequency(const std::vector<float>& samples, double sampleRate, std::size_t stride = 1,
                               std::size_t offset = 0) {
  double first = -1.0, last = -1.0;
  std::size_t crossings = 0;
  for (std::size_t i = offset + stride; i < samples.size(); i += stride) {
    const float before = samples[i - stride], after = samples[i];
    if (before < 0.0f && after >= 0.0f) {
      const double position = static_cast<double>((i - offset) / stride) - 1.0 + before / (before - after);
      if (crossings == 0) first = position;
      last = position;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return static_cast<double>(crossings - 1) / (last - first) * sampleRate;
}

}  // namespace orvane::test
