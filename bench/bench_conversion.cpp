// Sample-format and layout conversion throughput against memcpy.
//
// Every routine is timed over n samples and compared with a memcpy of n floats
// (the float side of the conversion) in the same run, once in cache (1024
// samples) and once beyond cache (64 MiB of floats). "scalar reference" lines
// time a plain per-sample loop with the same clamping rules, for comparison.

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchTiming.h"
#include "Conversion/SampleConversion.h"

using namespace orvane::conversion;

namespace {

__attribute__((noinline)) void scalarFloatToShort(const float* in, short* out, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) out[i] = floatToShortInt(in[i]);
}

void run(std::uint32_t n, const char* title) {
  bench::printHeader(title);
  std::vector<float> floats(n), floatsOut(n), left(n / 2), right(n / 2);
  std::vector<short> shorts(n), shortsOut(n), shortLeft(n / 2), shortRight(n / 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    floats[i] = static_cast<float>(i % 2000) / 1000.0f - 1.0f;
    shorts[i] = static_cast<short>(i * 31);
  }
  const std::uint32_t frames = n / 2;
  float* planar[] = {left.data(), right.data()};
  short* shortPlanar[] = {shortLeft.data(), shortRight.data()};
  const double secondsPerRun = n > 100000 ? 0.3 : 0.05;
  const int runs = n > 100000 ? 5 : 9;

  auto time = [&](auto&& body) { return bench::nanosecondsPerCall(body, secondsPerRun, runs); };
  const double copy = time([&] {
    std::memcpy(floatsOut.data(), floats.data(), n * sizeof(float));
    bench::doNotOptimize(floatsOut.data());
  });

  bench::report("float -> int16 (normalizeAndConvert)", time([&] {
                  normalizeAndConvert(floats.data(), shorts.data(), n);
                  bench::doNotOptimize(shorts.data());
                }),
                copy);
  bench::report("int16 -> float (normalizeAndConvert)", time([&] {
                  normalizeAndConvert(shorts.data(), floatsOut.data(), n);
                  bench::doNotOptimize(floatsOut.data());
                }),
                copy);
  bench::report("deinterleave float stereo", time([&] {
                  deinterleave(floats.data(), planar, 2, frames);
                  bench::doNotOptimize(left.data());
                }),
                copy);
  bench::report("interleave float stereo", time([&] {
                  interleave(planar, floatsOut.data(), 2, frames);
                  bench::doNotOptimize(floatsOut.data());
                }),
                copy);
  bench::report("deinterleave int16 stereo", time([&] {
                  deinterleave(shorts.data(), shortPlanar, 2, frames);
                  bench::doNotOptimize(shortLeft.data());
                }),
                copy);
  bench::report("interleave int16 stereo", time([&] {
                  interleave(shortPlanar, shortsOut.data(), 2, frames);
                  bench::doNotOptimize(shortsOut.data());
                }),
                copy);
  bench::report("scalar reference: float -> int16", time([&] {
                  scalarFloatToShort(floats.data(), shorts.data(), n);
                  bench::doNotOptimize(shorts.data());
                }),
                copy);
}

}  // namespace

int main() {
  std::printf("Conversion throughput; baseline: memcpy of the same number of floats\n");
  run(1024, "in cache: 1024 samples");
  run(64u * 1024 * 1024 / sizeof(float), "beyond cache: 64 MiB of floats");
  return 0;
}
