#pragma once
// Classifies one block of mono float samples as clean, over range, or
// flat-topped: a run of three or more identical samples at the block's running
// maximum or minimum, the mark of audio that was clipped before it got here.
//
//   ClippingDetector detector(48000, 1);
//   switch (detector.detectClipping(samples, count)) { ... }   // 0, 1 or 2
//
// How a block is read, sample by sample:
// - |x| > 1 is over range: the answer is 1 at once and the rest of the block
//   is not looked at. A sample of exactly ±1.0 is in range.
// - A non-zero sample beyond the running maximum (or minimum) starts a new
//   run of length 1 there; both extremes start at 0, so zeros never set one.
// - A sample equal to an extreme and to the sample before it lengthens the
//   open run (a run closed by a different sample restarts at 2); one equal to
//   the extreme but not to its predecessor closes the run.
// - A zero changes nothing itself, but the next sample is compared with it, so
//   a zero breaks a run in progress. A run already recorded stays recorded:
//   [0.9, 0.9, 0.9, 0, 0.5] is flat-topped.
// The answer is 2 when the last run recorded is longer than two samples. A
// later new extreme records a run of 1 and so cancels an earlier flat top.
//
// Besides the verdict the detector counts consecutive zeros while a run is
// open and restarts that count once it passes sampleRate × durationSeconds;
// no verdict depends on it.
//
// Threads: a detector belongs to one thread (its node's processing thread).
// Nothing here allocates, locks or throws.

#include <cstddef>
#include <cstdint>

namespace orvane {

class ClippingDetector {
 public:
  /// Verdicts of detectClipping.
  static constexpr unsigned noClipping = 0;
  static constexpr unsigned overRange = 1;
  static constexpr unsigned flatRun = 2;

  /// Zero-count limit sampleRate × durationSeconds; zero count cleared.
  ClippingDetector(unsigned sampleRate, unsigned durationSeconds);

  /// Limit = sampleRate × the constructor's duration; clears the zero count.
  void setSampleRate(unsigned sampleRate);
  /// Clears the zero count.
  void reset() { zeroCount = 0; }

  /// The verdict for `count` samples read from samples[0], samples[stride],
  /// samples[2 × stride], ... (stride 1: a contiguous mono block).
  unsigned detectClipping(const float* samples, unsigned count, std::size_t stride = 1);

  std::uint64_t getZeroCountLimit() const { return zeroCountLimit; }

 private:
  unsigned durationSeconds;
  // 64 bits: the product of two unsigned values fits without wrapping.
  std::uint64_t zeroCountLimit = 0;
  std::uint32_t zeroCount = 0;
};

}  // namespace orvane
