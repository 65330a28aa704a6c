#pragma once
// Waiting in a threaded test for what another thread must have done (each
// thread's own count of blocks, not a total that one busy thread can fill
// alone):
//
//   ASSERT_TRUE(orvane::test::waitUntil([&] { return first.load() >= 10 && second.load() >= 10; }));
//
// The wait is bounded only so that a thread that died or hangs fails the test
// instead of running into the suite's time-out. The bound is far beyond any
// delay of a loaded machine (a block takes microseconds; a busy two-core
// machine holds a thread back for milliseconds), so it never decides whether
// a working test passes.
//
// Threads that a test starts are std::jthread whose loops watch their stop
// token: a failed ASSERT returns from the test, and the threads are then
// stopped and joined on the way out rather than left joinable (which aborts
// the process before the failure is reported).

#include <chrono>
#include <thread>

namespace orvane::test {

inline constexpr std::chrono::seconds patientWait{60};

/// Yields until `done()` holds; false when `limit` passed first.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = patientWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace orvane::test
