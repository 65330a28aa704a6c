#pragma once
// Sawtooth: rises from 0 to 1 over the first half period, jumps to -1 and
// rises to 0 over the second half.

#include "DSP/Generator/Generator.h"

namespace orvane {

class SawtoothGenerator : public Generator {
 public:
  explicit SawtoothGenerator(float frequency);

  /// Audio thread. phase / π, less 2 above 1.
  float generateSample() override;
};

}  // namespace orvane
