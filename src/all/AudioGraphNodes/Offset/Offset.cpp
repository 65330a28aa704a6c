/*
 * Adds one constant in place, to a run of samples or to each buffer of a view.
 */
#include "AudioGraphNodes/Offset/Offset.h"

namespace orvane {

namespace {

void addTo(float* samples, unsigned count, float value) {
  for (unsigned i = 0; i < count; ++i) samples[i] += value;
}

}  // namespace

void Offset::process(float* samples, unsigned count) const { addTo(samples, count, getOffset()); }

void Offset::process(AudioBuffer<float>& buffer) const {
  const float value = getOffset();
  // Counts floats rather than frames: 4096 bytes give 1024 samples to change.
  const unsigned count = static_cast<unsigned>(buffer.getBufferSizeBytes() / sizeof(float));
  for (std::uint32_t b = 0; b < buffer.getNumberOfBuffers(); ++b) addTo(buffer.getWritePointer(b), count, value);
}

}  // namespace orvane
