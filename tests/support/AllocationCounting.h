#pragma once
// Counting replacements of the global allocation functions, for tests that
// prove a path allocates nothing:
//
//   orvane::test::AllocationCount::start();
//   ...code under test...
//   EXPECT_EQ(orvane::test::AllocationCount::stop(), 0);
//
// or, to count only what one thread allocates (an audio callback among a
// sound library's own threads), call countOnThisThread() on that thread and
// read `allocations` afterwards.
//
// The bytes held through operator new are followed too (always, from the
// start of the process), for tests that bound how much memory a path holds
// at its peak:
//
//   orvane::test::AllocationCount::resetPeak();
//   const long long before = orvane::test::AllocationCount::liveBytes.load();
//   ...code under test...
//   EXPECT_LE(orvane::test::AllocationCount::peakBytes.load() - before, bound);
//
// The replacements are defined here, not declared: include this header in
// exactly one file of a *StandaloneTest executable, never from tests/support
// sources (every test executable links those).

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace orvane::test {

struct AllocationCount {
  static inline std::atomic<bool> counting{false};
  static inline std::atomic<long> allocations{0};
  static inline thread_local bool threadCounting = false;
  /// Bytes allocated through operator new and not yet freed (usable sizes).
  static inline std::atomic<long long> liveBytes{0};
  /// The highest liveBytes since the last resetPeak().
  static inline std::atomic<long long> peakBytes{0};

  static void start() {
    allocations.store(0);
    counting.store(true);
  }
  /// Stops counting and returns the allocations seen since start().
  static long stop() {
    counting.store(false);
    return allocations.load();
  }
  /// From now on, allocations made by the calling thread count.
  static void countOnThisThread() { threadCounting = true; }
  /// The peak restarts from the bytes live now.
  static void resetPeak() { peakBytes.store(liveBytes.load()); }

  static void held(long long bytes) {
    const long long now = liveBytes.fetch_add(bytes) + bytes;
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
  }
};

}  // namespace orvane::test

void* operator new(std::size_t size) {
  using orvane::test::AllocationCount;
  if (AllocationCount::counting.load() || AllocationCount::threadCounting) AllocationCount::allocations.fetch_add(1);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    AllocationCount::held(static_cast<long long>(::malloc_usable_size(memory)));
    return memory;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* memory) noexcept {
  if (memory != nullptr) orvane::test::AllocationCount::held(-static_cast<long long>(::malloc_usable_size(memory)));
  std::free(memory);
}
void operator delete[](void* memory) noexcept { ::operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { ::operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { ::operator delete(memory); }
