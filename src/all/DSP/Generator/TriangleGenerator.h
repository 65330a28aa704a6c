#pragma once
// Triangle wave: starts at 0, peaks at +1 at π/2 and reaches -1 at 3π/2.

#include "DSP/Generator/Generator.h"

namespace orvane {

class TriangleGenerator : public Generator {
 public:
  explicit TriangleGenerator(float frequency);

  /// Audio thread.
  float generateSample() override;
};

}  // namespace orvane
