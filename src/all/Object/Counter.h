#pragma once
// Hands out increasing numbers: 1, 2, 3, ...
//
// Counters number event listeners (one per emitter), generated object
// identifiers (one per kind, in the object store), facade events, pipes and
// recorder files.
//
// Threads: getNext is one atomic read-modify-write, so any thread may call it,
// the audio thread included; it never allocates or locks. Two calls never
// return the same value until the counter wraps after 4294967295 calls.

#include <atomic>
#include <cstdint>

namespace orvane {

class Counter {
 public:
  /// Starts at 0, so the first getNext returns 1.
  Counter() = default;
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  /// Adds 1 and returns the new value; after 4294967295 the value wraps to 0.
  uint32_t getNext() { return value.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  std::atomic<uint32_t> value{0};
};

}  // namespace orvane
