/*
 * Offers a strict check for raw sample arrays, which stops at the first mismatch, and a tolerant
 * one for whole decoded files, which scans its full range to gather statistics. The tolerant check
 * settles equal, empty and too short inputs first, then counts the samples that are too far apart
 * and judges their share.
 */
#include "AudioBuffer/AudioComparison.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr std::size_t ignoredTailSamples = 48000;
constexpr double sampleTolerance = 0.001;
constexpr double allowedShare = 0.01;

}  // namespace

template <>
bool compareBuffers<float>(const float* lhs, const float* rhs, unsigned numberOfSamples) {
  for (unsigned i = 0; i < numberOfSamples; ++i) {
    const float difference = lhs[i] - rhs[i];
    // Written as a negated pair of <= tests because comparisons with NaN are false, so a NaN
    // difference lands on the unequal side.
    if (!(difference <= FLT_EPSILON && -difference <= FLT_EPSILON)) return false;
  }
  return true;
}

template <>
bool compareBuffers<short>(const short* lhs, const short* rhs, unsigned numberOfSamples) {
  for (unsigned i = 0; i < numberOfSamples; ++i)
    if (static_cast<int>(lhs[i]) - static_cast<int>(rhs[i]) != 0) return false;
  return true;
}

bool compareAudioData(const std::vector<float>& lhs, unsigned, unsigned, const std::vector<float>& rhs, unsigned,
                      unsigned) {
  // Also covers two empty vectors, which count as equal; the next line therefore only rejects one
  // empty side.
  if (lhs == rhs) return true;
  if (lhs.empty() || rhs.empty()) return false;
  const std::size_t common = std::min(lhs.size(), rhs.size());
  if (common < ignoredTailSamples) return false;

  Logger::LogStream(Logger::debugStream) << "samples not matched size1: " << lhs.size() << " size2: " << rhs.size();

  // Cannot wrap after the check above; exactly 48000 common samples leave 0 to compare, and the
  // result is then true.
  const std::size_t compared = common - ignoredTailSamples;
  std::size_t differing = 0;
  float largest = -1.0f;
  // Both are indices into the interleaved samples, not frames, and stay -1 when no sample exceeds
  // the tolerance.
  long long firstDifference = -1, lastDifference = -1;
  for (std::size_t i = 0; i < compared; ++i) {
    const float difference = std::fabs(lhs[i] - rhs[i]);
    if (difference > largest) largest = difference;
    if (static_cast<double>(difference) > sampleTolerance) {
      ++differing;
      if (firstDifference < 0) firstDifference = static_cast<long long>(i);
      lastDifference = static_cast<long long>(i);
    }
  }
  // Strictly greater, so exactly 1% still passes: of 100000 compared samples, 1000 may differ and
  // 1001 fail.
  const bool fail = static_cast<double>(differing) > static_cast<double>(compared) * allowedShare;
  // With nothing compared there is no share to report; 0 rather than 0 / 0.
  const long long percent =
      compared == 0 ? 0 : static_cast<long long>(static_cast<float>(differing) / static_cast<float>(compared) * 100.0f);
  Logger::LogStream(Logger::errorStream) << differing << " values different"
                                         << ", " << percent << "%, maxDiff: " << largest
                                         << ", firstDiff: " << firstDifference << ", lastDiff: " << lastDifference
                                         << ", fail: " << (fail ? 1 : 0);
  return !fail;
}

}  // namespace orvane
