// Sample-format and layout conversion throughput against memcpy.
//
// Every routine is timed over n samples against a memcpy of n floats (the
// float side of the conversion), once in cache (1024 samples) and once beyond
// cache (64 MiB of floats). The "scalar reference" line times a plain
// per-sample loop with the same clamping rules, for comparison.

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
  const bool large = n > 100000;

  auto copy = [&] {
    std::memcpy(floatsOut.data(), floats.data(), n * sizeof(float));
    bench::doNotOptimize(floatsOut.data());
  };
  auto against = [&](const char* name, auto body) {
    bench::report(name, bench::timeAgainst(copy, body, large ? 0.2 : 0.03, large ? 5 : 11));
  };

  against("float -> int16 (normalizeAndConvert)", [&] {
    normalizeAndConvert(floats.data(), shorts.data(), n);
    bench::doNotOptimize(shorts.data());
  });
  against("int16 -> float (normalizeAndConvert)", [&] {
    normalizeAndConvert(shorts.data(), floatsOut.data(), n);
    bench::doNotOptimize(floatsOut.data());
  });
  against("deinterleave float stereo", [&] {
    deinterleave(floats.data(), planar, 2, frames);
    bench::doNotOptimize(left.data());
  });
  against("interleave float stereo", [&] {
    interleave(planar, floatsOut.data(), 2, frames);
    bench::doNotOptimize(floatsOut.data());
  });
  against("deinterleave int16 stereo", [&] {
    deinterleave(shorts.data(), shortPlanar, 2, frames);
    bench::doNotOptimize(shortLeft.data());
  });
  against("interleave int16 stereo", [&] {
    interleave(shortPlanar, shortsOut.data(), 2, frames);
    bench::doNotOptimize(shortsOut.data());
  });
  against("scalar reference: float -> int16", [&] {
    scalarFloatToShort(floats.data(), shorts.data(), n);
    bench::doNotOptimize(shorts.data());
  });
}

}  // namespace

int main() {
  std::printf("Conversion throughput; baseline: memcpy of the same number of floats\n");
  run(1024, "in cache: 1024 samples");
  run(64u * 1024 * 1024 / sizeof(float), "beyond cache: 64 MiB of floats");
  return 0;
}
