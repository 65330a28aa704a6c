#include "DSP/Generator/WhiteNoiseGenerator.h"

#include <chrono>
#include <random>

namespace orvane {

namespace {

constexpr std::uint64_t modulus = 2147483647;  // 2^31 - 1, prime
constexpr std::uint64_t multiplier = 16807;

std::uint32_t nonDeterministicSeed(const void* salt) {
  try {
    std::random_device device;
    return device();
  } catch (...) {
    // No random device: the clock and this object's address still differ
    // between generators and runs.
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(salt));
    const std::uint64_t mixed = (ticks ^ (address << 16)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(mixed >> 32);
  }
}

}  // namespace

WhiteNoiseGenerator::WhiteNoiseGenerator() : Generator(440.0f) {
  type = GeneratorType::WhiteNoise;
  randomState = nonDeterministicSeed(this) % modulus;
  if (randomState == 0) randomState = 1;  // 0 is a fixed point of the recurrence
}

float WhiteNoiseGenerator::generateSample() {
  randomState = randomState * multiplier % modulus;
  float u = static_cast<float>(randomState - 1) * 0x1p-31f;
  if (u >= 1.0f) u = 0x1.fffffep-1f;  // rounding can reach 1; keep the interval half-open
  return (upperBound - lowerBound) * u + lowerBound;
}

}  // namespace orvane
