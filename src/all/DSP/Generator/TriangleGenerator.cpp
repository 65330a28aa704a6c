/*
 * Builds the wave from three straight pieces of the phase.
 */
#include "DSP/Generator/TriangleGenerator.h"

#include <numbers>

namespace orvane {

TriangleGenerator::TriangleGenerator(float frequency) : Generator(frequency) { type = GeneratorType::Triangle; }

float TriangleGenerator::generateSample() {
  constexpr double halfPi = std::numbers::pi / 2.0;
  constexpr double threeHalvesPi = 3.0 * std::numbers::pi / 2.0;
  const double p = phase;
  double value;
  // Neighbouring pieces meet at +1 and -1, so the wave has no jump; at p = π the middle one gives
  // 1 - 1 = 0.
  if (p <= halfPi)
    value = p / halfPi;
  else if (p <= threeHalvesPi)
    value = 1.0 - (p - halfPi) / halfPi;
  else
    value = (p - threeHalvesPi) / halfPi - 1.0;
  return static_cast<float>(value);
}

}  // namespace orvane
