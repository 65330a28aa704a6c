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
// The replacements are defined here, not declared: include this header in
// exactly one file of a *StandaloneTest executable, never from tests/support
// sources (every test executable links those).

#include <atomic>
#include <cstdlib>
#include <new>

namespace orvane::test {

struct AllocationCount {
  static inline std::atomic<bool> counting{false};
  static inline std::atomic<long> allocations{0};
  static inline thread_local bool threadCounting = false;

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
};

}  // namespace orvane::test

void* operator new(std::size_t size) {
  using orvane::test::AllocationCount;
  if (AllocationCount::counting.load() || AllocationCount::threadCounting) AllocationCount::allocations.fetch_add(1);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
