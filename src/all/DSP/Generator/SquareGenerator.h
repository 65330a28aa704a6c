#pragma once
// Square (pulse) wave: +1 for the first dutyCycle fraction of each period, -1
// for the rest. Duty cycle 0 gives +1 only at phase 0; duty cycle 1 gives +1
// throughout.

#include <atomic>

#include "DSP/Generator/Generator.h"

namespace orvane {

class SquareGenerator : public Generator {
 public:
  /// Duty cycle 0.5.
  explicit SquareGenerator(float frequency);
  SquareGenerator(const SquareGenerator& other);

  /// Audio thread.
  float generateSample() override;

  /// Any thread. Clamped into [0, 1].
  void setDutyCycle(float fraction);
  float getDutyCycle() const { return dutyCycle.load(std::memory_order_relaxed); }

 protected:
  std::atomic<float> dutyCycle{0.5f};
};

}  // namespace orvane
