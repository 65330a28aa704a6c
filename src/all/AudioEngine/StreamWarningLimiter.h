#pragma once
// Lets a stream thread log a recurring condition (an overflow, an underrun, a
// device error) at most once per interval instead of on every block.
//
// admit() is lock-free and allocates nothing; the caller logs only when it
// answers true, so a stream that underruns on every block costs one clock
// read and one atomic per block, and the log sees one line per second.
//
// Threads: any number of threads may call admit() at once; exactly one of
// the callers racing for an open slot is admitted.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orvane {

class StreamWarningLimiter {
 public:
  static constexpr int64_t defaultIntervalNanoseconds = 1'000'000'000;

  explicit StreamWarningLimiter(int64_t intervalNanoseconds = defaultIntervalNanoseconds)
      : interval(intervalNanoseconds) {}

  /// True for the first call and then for the first call at least one
  /// interval after the last admitted one; `now` is a monotonic time in ns.
  bool admit(int64_t now) noexcept {
    int64_t last = lastAdmitted.load(std::memory_order_relaxed);
    if (last != never && now - last < interval) {
      suppressed.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    if (!lastAdmitted.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
      suppressed.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    return true;
  }

  /// admit() at the steady clock's current time.
  bool admit() noexcept {
    return admit(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count());
  }

  /// Calls answered false since construction or the last reset.
  uint64_t getSuppressedCount() const noexcept { return suppressed.load(std::memory_order_relaxed); }

  /// Forgets the last admitted time and the count (the next call is admitted).
  void reset() noexcept {
    lastAdmitted.store(never, std::memory_order_relaxed);
    suppressed.store(0, std::memory_order_relaxed);
  }

 private:
  static constexpr int64_t never = INT64_MIN;
  const int64_t interval;
  std::atomic<int64_t> lastAdmitted{never};
  std::atomic<uint64_t> suppressed{0};
};

}  // namespace orvane
