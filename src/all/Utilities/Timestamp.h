#pragma once
// Wall-clock and monotonic time in milliseconds, and ISO 8601 UTC texts.
//
// No shared state; any thread may call. The buffer form of `nowISO8601`
// allocates nothing and calls no formatting function, so it suits the audio
// thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::time {

class Timestamp {
 public:
  Timestamp() = delete;

  /// Milliseconds since the Unix epoch (system clock), truncated.
  static int64_t now();
  /// Milliseconds of the monotonic clock (arbitrary origin), truncated.
  static int64_t steadyNow();

  /// The UTC time of the whole second as "YYYY-MM-DDTHH:MM:SSZ"
  /// (e.g. 2024-05-01T12:00:00Z); "" for a time the calendar cannot express.
  static std::string toISO8601(int64_t millisecondsSinceEpoch);
  static std::string nowISO8601();

  /// Writes the current UTC time as the same 20 characters plus a zero byte
  /// and returns 20; with a length of 20 or less writes nothing and returns 0.
  static unsigned int nowISO8601(char* buffer, std::size_t length);
};

}  // namespace orvane::time
