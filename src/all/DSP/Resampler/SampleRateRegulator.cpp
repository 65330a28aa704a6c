/*
 * Wraps a mono callback between two resamplers and queues what comes back, so a block goes out
 * only once enough converted audio has built up.
 */
#include "DSP/Resampler/SampleRateRegulator.h"

namespace orvane {

SampleRateRegulator::SampleRateRegulator(unsigned internalSampleRate, Callback callback, void* userData)
    : internalSampleRate(internalSampleRate),
      callback(callback),
      userData(userData),
      toInternal(2, maxFrames),
      fromInternal(2, maxFrames),
      output(maxFrames),
      internalScratch(1, maxFrames),
      convertedScratch(1, maxFrames) {}

bool SampleRateRegulator::process(float* buffer, unsigned numberOfFrames, unsigned sampleRate) {
  float* const internal = internalScratch.getBuffer();
  const unsigned internalFrames =
      toInternal.process(buffer, internal, sampleRate, internalSampleRate, numberOfFrames, maxFrames, 1, false);
  // The frame count is whatever the converter gave, so it can vary between calls and may be 0.
  if (callback != nullptr) callback(internal, internalFrames, userData);
  float* const converted = convertedScratch.getBuffer();
  const unsigned convertedFrames =
      fromInternal.process(internal, converted, internalSampleRate, sampleRate, internalFrames, maxFrames, 1, false);
  output.produce(converted, convertedFrames);
  // On false the converted audio stays queued and counts toward a later call.
  if (output.getAvailableItemsToConsume() < numberOfFrames) return false;
  output.consume(buffer, numberOfFrames);
  return true;
}

}  // namespace orvane
