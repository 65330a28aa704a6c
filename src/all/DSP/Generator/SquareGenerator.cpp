/*
 * Turns the phase into a fraction of the period and compares it with the duty cycle, loaded afresh
 * for each sample.
 */
#include "DSP/Generator/SquareGenerator.h"

#include <numbers>

namespace orvane {

SquareGenerator::SquareGenerator(float frequency) : Generator(frequency) { type = GeneratorType::Square; }

SquareGenerator::SquareGenerator(const SquareGenerator& other) : Generator(other), dutyCycle(other.getDutyCycle()) {}

float SquareGenerator::generateSample() {
  const double periodFraction = static_cast<double>(phase) / (2.0 * std::numbers::pi);
  // Strictly greater, so a fraction equal to the duty cycle still gives +1.
  return periodFraction > static_cast<double>(getDutyCycle()) ? -1.0f : 1.0f;
}

void SquareGenerator::setDutyCycle(float fraction) {
  const float clamped = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
  dutyCycle.store(clamped, std::memory_order_relaxed);
}

}  // namespace orvane
