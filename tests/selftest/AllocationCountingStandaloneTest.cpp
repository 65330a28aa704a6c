// The allocation counter that every zero-allocation test relies on sees each
// route to the heap: a route it missed would let those tests pass while the
// code allocates. Each route is taken once inside a counted section and must
// count exactly once; outside a section nothing counts.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounting.h"
#include "AudioData.h"
#include "BufferAllocator.h"

using orvane::test::AllocationCount;

namespace {

// Stores through a volatile pointer keep the compiler from eliding an
// allocation whose result is never used.
void* volatile sink = nullptr;

// Alignment 64 is above what plain operator new promises, so a new-expression of this type goes to
// the std::align_val_t overloads. Sixteen floats of 4 bytes fill the 64 bytes with no padding.
struct alignas(64) CacheLine {
  float samples[16];
};

// The callable has to free what it takes, because the test runs it twice: once counted and once
// not. The name is only for the failure message.
struct Route {
  const char* name;
  std::function<void()> allocateAndFree;
};

// The caller builds the std::function before start() is reached, so an allocation made to hold the
// lambda stays out of the count. Whatever runs inside body is counted, so a body holds only the
// calls under test.
long countedOnce(const std::function<void()>& body) {
  AllocationCount::start();
  body();
  return AllocationCount::stop();
}

}  // namespace

TEST(AllocationCounting, EveryRouteToTheHeapCountsOnce) {
  const std::vector<Route> routes = {
      {"operator new", [] { sink = ::operator new(24); ::operator delete(sink); }},
      {"operator new[]", [] { sink = ::operator new[](24); ::operator delete[](sink); }},
      {"nothrow new", [] { sink = ::operator new(24, std::nothrow); ::operator delete(sink, std::nothrow); }},
      {"nothrow new[]", [] { sink = ::operator new[](24, std::nothrow); ::operator delete[](sink, std::nothrow); }},
      {"aligned new", [] { sink = ::operator new(128, std::align_val_t{64}); ::operator delete(sink, std::align_val_t{64}); }},
      {"aligned new[]",
       [] { sink = ::operator new[](128, std::align_val_t{64}); ::operator delete[](sink, std::align_val_t{64}); }},
      {"aligned nothrow new",
       [] {
         sink = ::operator new(128, std::align_val_t{64}, std::nothrow);
         ::operator delete(sink, std::align_val_t{64}, std::nothrow);
       }},
      {"aligned nothrow new[]",
       [] {
         sink = ::operator new[](128, std::align_val_t{64}, std::nothrow);
         ::operator delete[](sink, std::align_val_t{64}, std::nothrow);
       }},
      {"new-expression of an alignas(64) type",
       [] {
         auto* line = new CacheLine();
         sink = line;
         delete line;
       }},
      {"make_unique of an alignas(64) array", [] { sink = std::make_unique<CacheLine[]>(4).get(); }},
      {"vector growth", [] { std::vector<float> v; v.push_back(1.0f); sink = v.data(); }},
      {"malloc", [] { sink = std::malloc(24); std::free(sink); }},
      {"calloc", [] { sink = std::calloc(3, 8); std::free(sink); }},
      {"realloc from null", [] { sink = std::realloc(nullptr, 24); std::free(sink); }},
      {"reallocarray from null", [] { sink = ::reallocarray(nullptr, 3, 8); std::free(sink); }},
      {"aligned_alloc", [] { sink = std::aligned_alloc(64, 128); std::free(sink); }},
      {"posix_memalign",
       [] {
         // posix_memalign returns an error code and hands the block back through its first
         // argument, so the result reaches sink by way of a local.
         void* memory = nullptr;
         ASSERT_EQ(::posix_memalign(&memory, 64, 128), 0);
         sink = memory;
         std::free(memory);
       }},
      {"memalign", [] { sink = ::memalign(64, 128); std::free(sink); }},
      {"valloc", [] { sink = ::valloc(128); std::free(sink); }},
      {"pvalloc", [] { sink = ::pvalloc(128); std::free(sink); }},
  };
  for (const Route& route : routes) {
    EXPECT_EQ(countedOnce(route.allocateAndFree), 1) << route.name;
    // countedOnce has already ended the section. This further stop must leave the total as it was,
    // since the check below still expects 1.
    AllocationCount::stop();
    route.allocateAndFree();  // outside a counted section
    // The total stays readable after counting ends. A 2 here would mean the uncounted run was
    // counted as well.
    EXPECT_EQ(AllocationCount::allocations.load(), 1) << route.name << " counted while not counting";
  }
}

TEST(AllocationCounting, AReallocThatGrowsCountsAndFreeingDoesNot) {
  // The first block is taken before any section begins, so the growth from 16 bytes to 1 MiB is
  // the one event counted, whether the block is moved or extended in place.
  void* memory = std::malloc(16);
  EXPECT_EQ(countedOnce([&] { memory = std::realloc(memory, 1 << 20); }), 1);
  EXPECT_EQ(countedOnce([&] { std::free(memory); }), 0);
  // The int is allocated outside the section, leaving only the delete inside reset() to be seen.
  std::unique_ptr<int> owned(new int(3));
  EXPECT_EQ(countedOnce([&] { owned.reset(); }), 0);
}

TEST(AllocationCounting, TheLibrarysOwnBuffersAreSeen) {
  // Audio buffers come from calloc, or aligned_alloc where calloc's
  // alignment falls short: either way the counter must see them. A store is
  // its sample block and its array of channel pointers.
  EXPECT_EQ(countedOnce([] {
              float* block = nullptr;
              orvane::buffer::BufferAllocator::allocateBuffer(&block, 500, 2);
              sink = block;
              orvane::buffer::BufferAllocator::freeBuffer(block);
            }),
            1);
  // The object is destroyed when the lambda ends, still inside the section; its frees add nothing
  // to the 2.
  EXPECT_EQ(countedOnce([] { orvane::buffer::AudioData<float> owned(2, 480); }), 2);
}

TEST(AllocationCounting, LargestRequestIsKeptWhileCounting) {
  // The largest of the three requests comes second, so a counter that kept just the first size
  // (100) or the last (300) would fail the check for 4096.
  EXPECT_EQ(countedOnce([] {
              sink = std::malloc(100);
              std::free(sink);
              sink = std::aligned_alloc(64, 4096);
              std::free(sink);
              sink = ::operator new(300);
              ::operator delete(sink);
            }),
            3);
  EXPECT_EQ(AllocationCount::largestRequest.load(), 4096u);
}

TEST(AllocationCounting, CountOnThisThreadCountsThatThreadAlone) {
  // Set to zero by hand because this test marks a thread instead of calling start().
  AllocationCount::allocations.store(0);
  std::thread marked([] {
    // From here to the stop call two allocations are made, the malloc and the aligned new. The
    // malloc after the stop and the one on the main thread make four in total, of which 2 may
    // count.
    AllocationCount::countOnThisThread();
    sink = std::malloc(8);
    std::free(sink);
    sink = ::operator new(8, std::align_val_t{32});
    ::operator delete(sink, std::align_val_t{32});
    AllocationCount::stopCountingOnThisThread();
    sink = std::malloc(8);
    std::free(sink);
  });
  // Joining first makes sure the marked thread has finished its work before the total is read.
  marked.join();
  sink = std::malloc(8);  // this thread is not marked
  std::free(sink);
  EXPECT_EQ(AllocationCount::allocations.load(), 2);
}

TEST(AllocationCounting, AllocationsOfASetAsideLibraryAreKeptApart) {
  // The C library allocates a stream's state inside fopen: its own call.
  AllocationCount::setAsideCallersIn("libc.so");
  // Cleared so that the check after the section cannot be met by calls set aside earlier.
  AllocationCount::setAside.store(0);
  EXPECT_EQ(countedOnce([] {
              std::FILE* file = std::fopen("/proc/self/stat", "r");
              ASSERT_NE(file, nullptr);
              std::fclose(file);
            }),
            0);
  // A lower bound, because how many blocks fopen takes is up to the C library.
  EXPECT_GE(AllocationCount::setAside.load(), 1);
  // The test's own calls still count.
  EXPECT_EQ(countedOnce([] { sink = std::malloc(8); std::free(sink); }), 1);
  // Ends the setting here so that it does not carry over into tests that run later in the same
  // process.
  AllocationCount::clearSetAside();
}

TEST(AllocationCounting, BytesHeldFollowEveryRouteAndThePeakStaysAfterTheyAreGivenBack) {
  // 1 MiB is a multiple of 64, as suits aligned_alloc, and of 8, so calloc's 131072 elements of 8
  // bytes come to exactly this size.
  constexpr std::size_t kBytes = 1 << 20;
  // Allocation and release are separate callables so that the live bytes can be read while the
  // block is still held.
  struct Held {
    const char* name;
    std::function<void*()> allocate;
    std::function<void(void*)> release;
  };
  const std::vector<Held> routes = {
      {"operator new", [] { return ::operator new(kBytes); }, [](void* p) { ::operator delete(p); }},
      {"aligned new", [] { return ::operator new[](kBytes, std::align_val_t{64}); },
       [](void* p) { ::operator delete[](p, std::align_val_t{64}); }},
      {"malloc", [] { return std::malloc(kBytes); }, [](void* p) { std::free(p); }},
      {"calloc", [] { return std::calloc(kBytes / 8, 8); }, [](void* p) { std::free(p); }},
      {"realloc", [] { return std::realloc(std::malloc(16), kBytes); }, [](void* p) { std::free(p); }},
      {"aligned_alloc", [] { return std::aligned_alloc(64, kBytes); }, [](void* p) { std::free(p); }},
      {"posix_memalign",
       [] {
         void* memory = nullptr;
         // A failure becomes null, which the ASSERT_NE in the loop reports.
         return ::posix_memalign(&memory, 64, kBytes) == 0 ? memory : nullptr;
       },
       [](void* p) { std::free(p); }},
  };
  for (const Held& route : routes) {
    // Without this, the peak left by the previous route could satisfy the last check of this one.
    AllocationCount::resetPeak();
    const long long before = AllocationCount::liveBytes.load();
    void* memory = route.allocate();
    ASSERT_NE(memory, nullptr) << route.name;
    sink = memory;
    // At least kBytes, not exactly, which leaves room for a block larger than the request.
    EXPECT_GE(AllocationCount::liveBytes.load() - before, static_cast<long long>(kBytes)) << route.name;
    route.release(memory);
    // Exact equality catches a partial release. On the realloc route, for example, the first
    // 16-byte block must have been taken off too, or the total would end 16 or more bytes too
    // high.
    EXPECT_EQ(AllocationCount::liveBytes.load(), before) << route.name << " not given back";
    EXPECT_GE(AllocationCount::peakBytes.load() - before, static_cast<long long>(kBytes)) << route.name;
  }
}

TEST(AllocationCounting, StartOnThisThreadLeavesOtherThreadsOut) {
  // The other thread is made before counting starts (making it allocates
  // here) and allocates while this thread counts.
  std::atomic<int> step{0};
  // The step variable goes from 0 to 1 once this thread is counting, and to 2 once the other
  // thread has allocated and freed. That order puts the other thread's malloc inside the counted
  // section on every run, so leaving it out is really tested.
  std::thread other([&] {
    while (step.load() != 1) std::this_thread::yield();
    sink = std::malloc(8);
    std::free(sink);
    step.store(2);
  });
  AllocationCount::startOnThisThread();
  step.store(1);
  while (step.load() != 2) std::this_thread::yield();
  sink = std::malloc(8);
  std::free(sink);
  // Two mallocs ran during the section, one on each thread, and only this thread's may count.
  EXPECT_EQ(AllocationCount::stopOnThisThread(), 1);
  // Joined after counting has stopped, so ending the thread has no part in the result.
  other.join();
  sink = std::malloc(8);  // counting has ended
  std::free(sink);
  EXPECT_EQ(AllocationCount::allocations.load(), 1);
}
