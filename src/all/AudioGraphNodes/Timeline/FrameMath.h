#pragma once
// Frame arithmetic shared by the timeline and the quantized trigger.
//
// Playhead positions are signed 32-bit frame numbers carried as float sample
// values. Every conversion into that range is defined: NaN gives 0, values
// beyond the range saturate, and counting saturates at the ends instead of
// wrapping.
//
// Threads: pure functions, any thread.

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane::timeline {

inline constexpr std::int32_t kMinFrame = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMaxFrame = std::numeric_limits<std::int32_t>::max();

/// Truncated toward zero; NaN gives 0, out-of-range values saturate.
inline std::int32_t toFrame(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(kMinFrame)) return kMinFrame;
  if (value >= static_cast<double>(kMaxFrame)) return kMaxFrame;
  return static_cast<std::int32_t>(value);
}

/// from + step, saturated to the 32-bit range.
inline std::int32_t addFrames(std::int32_t from, std::int64_t step) {
  const std::int64_t sum = static_cast<std::int64_t>(from) + step;
  if (sum < kMinFrame) return kMinFrame;
  if (sum > kMaxFrame) return kMaxFrame;
  return static_cast<std::int32_t>(sum);
}

/// Frames of one 4-beat bar: sampleRate / (bpm / 60) x 4. Not finite (or
/// not positive) when bpm is 0 or negative or the rate is unknown; callers
/// check the quantum they derive from it.
inline double framesPerBar(std::uint32_t sampleRate, std::int32_t bpm) {
  return static_cast<double>(sampleRate) / (static_cast<double>(bpm) / 60.0) * 4.0;
}

/// A quantum (frames between boundaries) that can mark boundaries at all.
inline bool isUsableQuantum(double quantum) { return std::isfinite(quantum) && quantum > 0.0; }

}  // namespace orvane::timeline
