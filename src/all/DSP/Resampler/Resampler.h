#pragma once
// Sample-rate converter for interleaved mono or stereo float audio, built on
// libsamplerate's linear converter.
//
// Built for a maximum block size, it keeps the input the converter has not
// used yet in a ring, so a caller can feed blocks of any size call after call
// and receive whatever output the converter produced. Each call names its own
// channel count (1 or 2) and picks the mono or the stereo converter; each
// keeps its own filter state until reset(). The channel count given to the
// constructor only sizes the stores. However the input is cut into calls, one
// frame per call included, the output is what one call over all of it gives:
// the converter interpolates only between frames it was given
// (LinearConverterHistory.h).
//
// Callers keep sizes within the stores: the output array must have room for
// maxNumberOfOutputFrames frames of numChannels samples. Input that does not
// fit the ring's free room is refused by the ring (std::runtime_error
// "getAvailableItemsToProduce() >= numberOfItems") and nothing is queued; this
// happens when a caller feeds more than the converter uses over time.
//
// Threads: one thread at a time (its owner's processing thread). After
// construction nothing allocates except the whole-vector form, which appends
// to the caller's vector, and flushCopy(), which copies the converter's
// state; nothing locks.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "RingBuffer.h"

namespace orvane {

class Resampler {
 public:
  /// Creates a mono and a stereo linear converter, an input and an output
  /// scratch of numberOfChannels x maxNumberOfFrames samples and an input ring
  /// of as many samples. A converter libsamplerate cannot create throws
  /// std::runtime_error and nothing stays allocated.
  Resampler(std::uint32_t numberOfChannels, std::uint32_t maxNumberOfFrames);
  ~Resampler();

  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  /// Resets both converters and empties the ring.
  void reset();

  /// The converter accepts the ratio outputSampleRate / inputSampleRate (both
  /// rates non-zero and within its range of ratios). Any thread.
  static bool isSupportedRatio(std::uint32_t inputSampleRate, std::uint32_t outputSampleRate);

  /// Queued input samples, all channels counted (items, not frames).
  unsigned getNumberOfBufferedFrames() const;

  /// Queues the input, then runs the converter once over everything queued at
  /// ratio outputSampleRate / inputSampleRate; unused input stays queued.
  /// Returns the output frames written. Requires "numChannels > 0" and
  /// "numChannels <= constants::STEREO".
  unsigned process(const float* input, float* output, std::uint32_t inputSampleRate, std::uint32_t outputSampleRate,
                   std::uint32_t numberOfInputFrames, std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels,
                   bool endOfInput);

  /// What a call with end of input and no new input would give now (the
  /// queued input converted as far as the converter goes), written to
  /// `output`, while this resampler stays as it is: a copy of the converter
  /// is flushed, so the input that follows converts as though there had
  /// been no flush. For a stream cut for a while that may yet go on. The
  /// frames written, or nullopt when the copy cannot be made (no memory),
  /// nothing then written.
  std::optional<unsigned> flushCopy(float* output, std::uint32_t inputSampleRate, std::uint32_t outputSampleRate,
                                    std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels);

  /// One converter call straight from input to output, without the ring.
  void process(const float* input, float* output, std::uint32_t inputSampleRate, std::uint32_t outputSampleRate,
               std::uint32_t numberOfInputFrames, std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels,
               bool endOfInput, unsigned& inputFramesUsed, unsigned& outputFramesGenerated);

  /// 16-bit input: widened to float (s / 32767) into the input scratch, then
  /// as the float form.
  unsigned process(const short* input, float* output, std::uint32_t inputSampleRate, std::uint32_t outputSampleRate,
                   std::uint32_t numberOfInputFrames, std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels,
                   bool endOfInput);

  /// All of the input view into the output view's block with end of input set.
  /// Requires "input.getNumberOfChannels() <= constants::STEREO",
  /// "input.getIsInterleaved() || input.getNumberOfChannels() == constants::MONO"
  /// and room in the output's block for the input's channels.
  unsigned process(const AudioBuffer<float>& input, AudioBuffer<float>& output, std::uint32_t inputSampleRate,
                   std::uint32_t outputSampleRate);

  /// As the float view form, through the float scratches; the output view's
  /// whole frame count is rewritten, only the returned frames are new.
  unsigned process(const AudioBuffer<short>& input, AudioBuffer<short>& output, std::uint32_t inputSampleRate,
                   std::uint32_t outputSampleRate);

  /// Converts a whole interleaved vector in chunks of 12000 samples (the last
  /// one with end of input) and appends the result to output. Each chunk is
  /// converted completely, so no ratio loses output. Returns the frames appended.
  unsigned process(const std::vector<float>& input, std::vector<float>& output, std::uint32_t inputSampleRate,
                   std::uint32_t outputSampleRate, std::uint32_t numberOfChannels);

 private:
  struct Converters;

  struct Counts {
    unsigned inputFramesUsed = 0;
    unsigned outputFramesGenerated = 0;
  };
  // Queue the input, convert everything queued, drop what was used.
  Counts convertQueued(const float* input, float* output, std::uint32_t inputSampleRate, std::uint32_t outputSampleRate,
                       std::uint32_t numberOfInputFrames, std::uint32_t maxNumberOfOutputFrames,
                       std::uint32_t numChannels, bool endOfInput);
  void requireRoomFor(std::uint64_t numberOfSamples) const;

  std::unique_ptr<Converters> converters;
  buffer::AudioData<float> inputScratch;
  buffer::AudioData<float> outputScratch;
  audio::RingBuffer<float> inputRing;
  std::uint32_t scratchSamples;
};

}  // namespace orvane
