/*
 * Reads a block in a single pass, keeping extremes and run lengths in locals so each call judges
 * its block afresh, while the zero count carries over between calls.
 */
#include "DSP/ClippingDetector/ClippingDetector.h"

#include <cmath>

namespace orvane {

ClippingDetector::ClippingDetector(unsigned sampleRate, unsigned durationSeconds) : durationSeconds(durationSeconds) {
  setSampleRate(sampleRate);
}

void ClippingDetector::setSampleRate(unsigned sampleRate) {
  zeroCountLimit = static_cast<std::uint64_t>(sampleRate) * durationSeconds;
  reset();
}

unsigned ClippingDetector::detectClipping(const float* samples, unsigned count, std::size_t stride) {
  float max = 0.0f;
  float min = 0.0f;
  unsigned run = 0;
  unsigned last = 0;
  for (unsigned i = 0; i < count; ++i) {
    const float x = samples[i * stride];
    if (x == 0.0f) {
      if (run != 0 && ++zeroCount > zeroCountLimit) reset();
      continue;
    }
    // NaN gets this far but fails the comparisons below, so it sets no extreme.
    zeroCount = 0;
    if (std::fabs(x) > 1.0f) return overRange;
    if (x > max) {
      max = x;
      run = 1;
      last = 1;
    } else if (x < min) {
      min = x;
      run = 1;
      last = 1;
    } else if (x == min || x == max) {
      // i > 0 here: the first non-zero sample always sets an extreme.
      if (x == samples[(i - 1) * stride]) {
        run = run != 0 ? run + 1 : 2;
        last = run;
      } else {
        run = 0;
      }
    }
  }
  // Tests last rather than run, because closing a run zeroes only run: 0.5, 0.5, 0.5, 0.2, 0.5
  // ends with run 0 and last 3.
  return last > 2 ? flatRun : noClipping;
}

}  // namespace orvane
