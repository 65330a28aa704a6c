#pragma once
// Runs a mono processing callback at a fixed internal sample rate inside a
// stream of another rate: each block is converted to the internal rate, handed
// to the callback, converted back and queued; the caller gets a block back as
// soon as enough converted audio is queued.
//
// A public utility for host code; nothing else in the library uses it.
//
// Threads: one thread at a time. process allocates nothing and takes no lock.
// Blocks are at most 48000 frames.

#include <cstdint>

#include "AudioData.h"
#include "DSP/Resampler/Resampler.h"
#include "RingBuffer.h"

namespace orvane {

class SampleRateRegulator {
 public:
  /// Processes numberOfFrames samples in place at the internal rate.
  using Callback = void (*)(float* buffer, unsigned numberOfFrames, void* userData);

  /// userData is borrowed and passed to every callback.
  SampleRateRegulator(unsigned internalSampleRate, Callback callback, void* userData);

  /// Converts the n mono input frames to the internal rate, runs the callback
  /// on them, converts the result back to sampleRate and queues it. When at
  /// least n samples are queued, n of them replace buffer's contents and the
  /// result is true; otherwise buffer is left as it is and the result is false
  /// (while the converters fill at the start of a stream).
  bool process(float* buffer, unsigned numberOfFrames, unsigned sampleRate);

 private:
  static constexpr std::uint32_t maxFrames = 48000;

  unsigned internalSampleRate;
  Callback callback;
  void* userData;
  Resampler toInternal;
  Resampler fromInternal;
  audio::RingBuffer<float> output;
  buffer::AudioData<float> internalScratch;
  buffer::AudioData<float> convertedScratch;
};

}  // namespace orvane
