#pragma once
// Sine wave, starting at 0 and rising.

#include "DSP/Generator/Generator.h"

namespace orvane {

class SineGenerator : public Generator {
 public:
  explicit SineGenerator(float frequency);

  /// Audio thread. Single-precision sine of the phase.
  float generateSample() override;
};

}  // namespace orvane
