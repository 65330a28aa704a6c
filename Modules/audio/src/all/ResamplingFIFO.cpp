/*
 * Converts interleaved float audio from one sample rate to another and queues the result. A push
 * runs the converter into a scratch block, then copies what came out into the ring; a pop copies
 * queued samples straight from the ring. The ring counts single samples while callers count
 * frames, so the channel count converts between the two.
 */
#include "ResamplingFIFO.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "AudioData.h"
#include "BufferAllocator.h"
#include "DSP/Resampler/StreamResampler.h"
#include "RingBuffer.h"

namespace orvane::audio {

namespace {

// The signs are tested first because a negative int cast to unsigned would become a huge size. The
// limit stops one short of the 32-bit maximum since the ring adds one empty slot: 2 channels of
// 4096 frames need 8192 samples in 8193 slots.
std::uint32_t fifoSamples(int numberOfChannels, int maxNumberOfFrames) {
  if (numberOfChannels <= 0) throw std::invalid_argument("numberOfChannels > 0");
  if (maxNumberOfFrames <= 0) throw std::invalid_argument("maxNumberOfFrames > 0");
  return static_cast<std::uint32_t>(buffer::checkedProduct(
      static_cast<std::uint64_t>(numberOfChannels), static_cast<std::uint64_t>(maxNumberOfFrames),
      std::numeric_limits<std::uint32_t>::max() - 1ull, "numberOfChannels * maxNumberOfFrames fits a FIFO"));
}

}  // namespace

struct ResamplingFIFO::Impl {
  Impl(int numberOfChannels, int maxNumberOfFrames)
      : numberOfChannels(numberOfChannels),
        maxNumberOfFrames(maxNumberOfFrames),
        fifo(fifoSamples(numberOfChannels, maxNumberOfFrames)),
        resampler(numberOfChannels),
        scratch(static_cast<std::uint32_t>(numberOfChannels), static_cast<std::uint32_t>(maxNumberOfFrames)) {}

  const int numberOfChannels;
  const int maxNumberOfFrames;
  RingBuffer<float> fifo;  // checks the sizes before anything else is built
  resampler::StreamResampler resampler;
  // Used as one interleaved block of maxNumberOfFrames frames, which is why pushBuffer caps a
  // single pass at that count.
  buffer::AudioData<float> scratch;
};

ResamplingFIFO::ResamplingFIFO(int numberOfChannels, int maxNumberOfFrames)
    : impl(std::make_unique<Impl>(numberOfChannels, maxNumberOfFrames)) {}

ResamplingFIFO::~ResamplingFIFO() = default;

int ResamplingFIFO::getNumberOfChannels() const { return impl->numberOfChannels; }
int ResamplingFIFO::getMaxNumberOfFrames() const { return impl->maxNumberOfFrames; }
int ResamplingFIFO::getInputSampleRate() const { return impl->resampler.getInputSampleRate(); }
int ResamplingFIFO::getOutputSampleRate() const { return impl->resampler.getOutputSampleRate(); }

int ResamplingFIFO::getNumberOfFramesReady() const {
  return static_cast<int>(impl->fifo.getAvailableItemsToConsume() / static_cast<std::uint32_t>(impl->numberOfChannels));
}

void ResamplingFIFO::setRatio(int inputSampleRate, int outputSampleRate) {
  // Read before setRatio replaces it. If setRatio throws, the queue has not been touched.
  const int previousOutputRate = impl->resampler.getOutputSampleRate();
  impl->resampler.setRatio(inputSampleRate, outputSampleRate);
  // Queued frames are already at the old output rate and must not be followed by frames at
  // another.
  if (outputSampleRate != previousOutputRate) reset();
}

void ResamplingFIFO::reset() {
  impl->resampler.reset();
  impl->fifo.clear();
}

int ResamplingFIFO::pushBuffer(const float* input, int numberOfFrames) {
  const auto channels = static_cast<std::uint32_t>(impl->numberOfChannels);
  int used = 0;
  while (numberOfFrames - used > 0) {
    // The converter writes no more than the FIFO can take, so nothing it
    // produces is ever dropped; a full FIFO ends the push early.
    const auto room = static_cast<int>(std::min<std::uint32_t>(impl->fifo.getAvailableItemsToProduce() / channels,
                                                               static_cast<std::uint32_t>(impl->maxNumberOfFrames)));
    // With 512 stereo frames of capacity and 412 queued, room is (1024 - 824) / 2 = 100 frames.
    if (room == 0) break;
    long inputFramesUsed = 0;
    long outputFramesGenerated = 0;
    impl->resampler.process(input + static_cast<std::size_t>(used) * channels, numberOfFrames - used,
                            impl->scratch.getBuffer(), room, false, inputFramesUsed, outputFramesGenerated);
    if (outputFramesGenerated > 0)
      impl->fifo.produce(impl->scratch.getBuffer(), static_cast<std::uint32_t>(outputFramesGenerated) * channels);
    used += static_cast<int>(inputFramesUsed);
    // Either count above zero is enough to go on, as taking input and yielding output need not
    // happen in the same pass.
    if (inputFramesUsed == 0 && outputFramesGenerated == 0) break;  // no progress: never spin
  }
  return used;
}

void ResamplingFIFO::popBuffer(float* output, int numberOfFrames) {
  if (numberOfFrames <= 0) return;
  // Checked in whole frames before consume, so a refused pop leaves queue and output untouched.
  if (getNumberOfFramesReady() < numberOfFrames) throw std::runtime_error("FIFO underflow");
  impl->fifo.consume(output,
                     static_cast<std::uint32_t>(numberOfFrames) * static_cast<std::uint32_t>(impl->numberOfChannels));
}

}  // namespace orvane::audio
