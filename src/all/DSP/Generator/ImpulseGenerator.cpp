/*
 * Compares each phase with the one from the previous call, so a repeated call without a phase step
 * gives 0.
 */
#include "DSP/Generator/ImpulseGenerator.h"

namespace orvane {

ImpulseGenerator::ImpulseGenerator(float frequency) : Generator(frequency) { type = GeneratorType::Impulse; }

float ImpulseGenerator::generateSample() {
  const float value = phase < previousPhase ? 1.0f : 0.0f;
  previousPhase = phase;
  return value;
}

}  // namespace orvane
