#pragma once
// Impulse train: 1 on the first sample and on every sample at which the phase
// has wrapped since the previous one, 0 otherwise, i.e. one impulse per period.

#include "DSP/Generator/Generator.h"

namespace orvane {

class ImpulseGenerator : public Generator {
 public:
  explicit ImpulseGenerator(float frequency);

  /// Audio thread. 1 when the phase is below the phase seen last time.
  float generateSample() override;

 protected:
  // 2π rounded to float: above any phase, so the very first sample is an impulse.
  float previousPhase = 6.2831855f;
};

}  // namespace orvane
