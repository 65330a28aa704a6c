#pragma once
// Timing helpers shared by the benchmark programs.
//
// A measurement runs the body in a loop long enough to dwarf the clock's
// resolution and keeps the fastest of several runs, the one least disturbed by
// other work on the machine. A contender and its baseline are timed in
// alternating runs, so a change in the machine's load affects both alike, and
// the figure reported is the ratio of the two.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace bench {

/// Keeps the compiler from dropping work whose result is never read.
inline void doNotOptimize(const void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

/// Nanoseconds per call over `calls` calls.
template <typename Body>
double timeCalls(Body& body, long calls) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
}

/// A call count that takes about secondsPerRun.
template <typename Body>
long calibrate(Body& body, double secondsPerRun) {
  long calls = 1;
  while (calls < (1L << 30) && timeCalls(body, calls) * calls < secondsPerRun * 1e9 / 4) calls *= 2;
  return calls;
}

/// Fastest time of one call of each, in nanoseconds: {baseline, body}.
template <typename Baseline, typename Body>
std::pair<double, double> timeAgainst(Baseline&& baseline, Body&& body, double secondsPerRun = 0.05, int runs = 9) {
  const long baselineCalls = calibrate(baseline, secondsPerRun);
  const long bodyCalls = calibrate(body, secondsPerRun);
  double bestBaseline = 1e300, bestBody = 1e300;
  for (int r = 0; r < runs; ++r) {
    bestBaseline = std::min(bestBaseline, timeCalls(baseline, baselineCalls));
    bestBody = std::min(bestBody, timeCalls(body, bodyCalls));
  }
  return {bestBaseline, bestBody};
}

inline void printHeader(const char* title) { std::printf("\n== %s ==\n", title); }

/// One line: name, time, baseline time, ratio (time / baseline).
inline void report(const char* name, std::pair<double, double> baselineAndTime) {
  const auto [baseline, time] = baselineAndTime;
  std::printf("  %-40s %13.1f ns  baseline %13.1f ns  ratio %6.2f\n", name, time, baseline, time / baseline);
}

}  // namespace bench
