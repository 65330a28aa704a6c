#pragma once
// Adds a constant to float samples (a DC offset).
//
// Threads: the offset is one atomic value, so a control thread may change it
// while a processing thread applies it; each process call reads it once.
// Nothing here allocates, locks or throws.

#include <atomic>

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

class Offset {
 public:
  explicit Offset(float offset) : offset(offset) {}

  void setOffset(float newOffset) { offset.store(newOffset, std::memory_order_relaxed); }
  float getOffset() const { return offset.load(std::memory_order_relaxed); }

  /// Adds the offset to samples[0 .. count).
  void process(float* samples, unsigned count) const;
  /// Adds the offset to every sample of every channel of the view.
  void process(AudioBuffer<float>& buffer) const;

 private:
  std::atomic<float> offset;
};

}  // namespace orvane
