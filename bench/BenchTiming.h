#pragma once
// Timing helpers shared by the benchmark programs.
//
// Each measurement runs the body in a loop long enough to dwarf the clock's
// resolution, repeats that several times and keeps the fastest run, which is
// the least disturbed by other work on the machine. Figures are reported as a
// ratio to a baseline timed the same way in the same run.

#include <chrono>
#include <cstdio>

namespace bench {

/// Keeps the compiler from dropping work whose result is never read.
inline void doNotOptimize(const void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

/// Fastest time of one call of body, in nanoseconds.
template <typename Body>
double nanosecondsPerCall(Body&& body, double secondsPerRun = 0.05, int runs = 7) {
  using Clock = std::chrono::steady_clock;
  // Find a call count that takes about secondsPerRun.
  long calls = 1;
  for (;;) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds >= secondsPerRun / 4 || calls >= (1L << 30)) break;
    calls *= 2;
  }
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) body();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    if (ns < best) best = ns;
  }
  return best;
}

inline void printHeader(const char* title) { std::printf("\n== %s ==\n", title); }

/// One line: name, time, baseline time, ratio (time / baseline).
inline void report(const char* name, double nanoseconds, double baselineNanoseconds) {
  std::printf("  %-44s %12.1f ns  baseline %12.1f ns  ratio %6.2f\n", name, nanoseconds, baselineNanoseconds,
              nanoseconds / baselineNanoseconds);
}

}  // namespace bench
