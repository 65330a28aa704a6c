/*
 * Evaluates the sine at the phase the base class accumulates and wraps.
 */
#include "DSP/Generator/SineGenerator.h"

#include <cmath>

namespace orvane {

SineGenerator::SineGenerator(float frequency) : Generator(frequency) { type = GeneratorType::Sine; }

float SineGenerator::generateSample() { return std::sin(phase); }

}  // namespace orvane
