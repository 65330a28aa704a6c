#pragma once
// Polarity inversion of float samples: every sample is negated in place by
// flipping its sign bit, so inverting twice gives back exactly the samples
// that went in (0 becomes -0 and back, NaN keeps its payload).
//
// Threads: no state; safe from any thread. Nothing here allocates or throws.

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

class Invert {
 public:
  Invert() = default;

  /// Negates samples[0 .. count).
  void process(float* samples, unsigned count) const;
  /// Negates every sample of every channel of the view.
  void process(AudioBuffer<float>& buffer) const;
};

}  // namespace orvane
