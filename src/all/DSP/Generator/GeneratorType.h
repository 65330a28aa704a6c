#pragma once
// The waveform a Generator produces. The numeric values are part of the
// interface: hosts and the JVM bindings pass them as plain integers.

#include <cstdint>

namespace orvane {

enum class GeneratorType : std::int32_t {
  Base = 0,  // the abstract Generator itself; no concrete generator reports it
  Impulse = 1,
  Sawtooth = 2,
  Sine = 3,
  Square = 4,
  Triangle = 5,
  WhiteNoise = 6,
};

}  // namespace orvane
