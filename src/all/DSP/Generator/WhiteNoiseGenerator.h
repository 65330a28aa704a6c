#pragma once
// Uniform white noise in [-1, 1) from a Park-Miller minimal-standard generator
// (state = state * 16807 mod (2^31 - 1)) held by each generator, so noise
// never touches the process-wide rand() sequence and two generators run
// independently. The frequency (440 Hz) advances the phase like any generator
// but does not shape the noise.

#include <cstdint>

#include "DSP/Generator/Generator.h"

namespace orvane {

class WhiteNoiseGenerator : public Generator {
 public:
  /// Seeds from the operating system's random source (control thread).
  WhiteNoiseGenerator();

  /// Audio thread. The next value of the sequence, uniform in [-1, 1).
  float generateSample() override;

 protected:
  std::uint64_t randomState;  // always in 1 ... 2^31 - 2
  float lowerBound = -1.0f;
  float upperBound = 1.0f;
};

}  // namespace orvane
