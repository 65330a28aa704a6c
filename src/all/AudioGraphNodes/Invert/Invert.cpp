/*
 * Negates float samples in place, one buffer after another.
 */
#include "AudioGraphNodes/Invert/Invert.h"

namespace orvane {

void Invert::process(float* samples, unsigned count) const {
  for (unsigned i = 0; i < count; ++i) samples[i] = -samples[i];
}

void Invert::process(AudioBuffer<float>& buffer) const {
  // Counts samples, not frames: if one buffer interleaves 512 stereo frames, this gives 1024.
  const unsigned count = static_cast<unsigned>(buffer.getBufferSizeBytes() / sizeof(float));
  for (std::uint32_t b = 0; b < buffer.getNumberOfBuffers(); ++b) process(buffer.getWritePointer(b), count);
}

}  // namespace orvane
