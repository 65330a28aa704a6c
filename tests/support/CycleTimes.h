#pragma once
// Wall-clock durations of a repeated cycle (start and stop, open and close),
// for tests that prove a cycle never waits out a thread's timer.
//
// The median is what such a test checks: a loaded machine delays some cycles
// (a busy core, a slow disk), rarely most of them, while a cycle that waits
// for a timer waits in nearly every round. A total over all cycles against a
// fixed budget fails on a busy machine; the median does not.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace orvane::test {

class CycleTimes {
 public:
  using Seconds = std::chrono::duration<double>;

  /// Runs one cycle and keeps its duration.
  template <typename Cycle>
  void time(Cycle&& cycle) {
    const auto begin = std::chrono::steady_clock::now();
    cycle();
    durations.push_back(std::chrono::steady_clock::now() - begin);
  }

  std::size_t size() const { return durations.size(); }

  /// The median duration; 0 before the first cycle.
  Seconds median() const {
    if (durations.empty()) return Seconds(0);
    std::vector<Seconds> sorted = durations;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
  }

 private:
  std::vector<Seconds> durations;
};

}  // namespace orvane::test
