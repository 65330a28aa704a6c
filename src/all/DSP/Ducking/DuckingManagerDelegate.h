#pragma once
// What a DuckingManager tells its host about the ducking level, as a linear
// amount in [0, 1] (0 = not ducked, 1 = fully ducked at -48 dB).
//
// Threads: called on the thread that calls DuckingManager::process or
// calculateDuckingAmount.

namespace orvane {

class DuckingManagerDelegate {
 public:
  virtual ~DuckingManagerDelegate() = default;
  /// The level changed in the last buffer.
  virtual void duckingManagerDidChangeDuckingAmount(float amount) = 0;
  /// The level reached the requested target, or came back to 0.
  virtual void duckingManagerDidReachDuckingTarget(float amount) = 0;
};

}  // namespace orvane
