/*
 * Maps the phase onto two rising pieces; at 3π/2, x is 1.5 and the result is -0.5.
 */
#include "DSP/Generator/SawtoothGenerator.h"

#include <numbers>

namespace orvane {

SawtoothGenerator::SawtoothGenerator(float frequency) : Generator(frequency) { type = GeneratorType::Sawtooth; }

float SawtoothGenerator::generateSample() {
  const float x = static_cast<float>(static_cast<double>(phase) / std::numbers::pi);
  return x > 1.0f ? x - 2.0f : x;
}

}  // namespace orvane
