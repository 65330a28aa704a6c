/*
 * Converts the dB level to a linear factor once, when it is set, so the sample loop only
 * multiplies.
 */
#include "DSP/Ducking/DuckingCompressor.h"

#include <cstddef>

#include "LevelMath.h"

namespace orvane {

void SimpleDuckingCompressor::setSampleRate(unsigned) {}

void SimpleDuckingCompressor::setThresholdDb(float dB) {
  thresholdDb = dB;
  gain = math::dBFSToAmplitudeRatio(dB);
}

void SimpleDuckingCompressor::process(float* samples, unsigned numberOfFrames) {
  if (samples == nullptr) return;
  // Widened before doubling, so a 64-bit size_t cannot wrap.
  const std::size_t count = static_cast<std::size_t>(numberOfFrames) * 2;
  for (std::size_t i = 0; i < count; ++i) samples[i] *= gain;
}

}  // namespace orvane
