/*
 * Converts mono or stereo audio between sample rates with libsamplerate's linear converter. The
 * queued forms append input to a ring, copy the whole queue into a contiguous scratch, run the
 * converter once and drop only the frames it used, so the rest leads the next call. The 16-bit
 * forms widen into that same scratch first, the vector form repeats the queued step chunk by
 * chunk, and one form goes past the ring. They share one pair of converters, so reset() belongs
 * before an unrelated stream.
 */
#include "DSP/Resampler/Resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "AudioConstants.h"
#include "BufferAllocator.h"
#include "Conversion/BufferConversion.h"
#include "Conversion/SampleConversion.h"
#include "DSP/Resampler/LinearConverterHistory.h"

namespace orvane {

namespace {

// Both limits count samples over all channels: a stereo chunk is 6000 frames and one converter
// call may give 24000. Smaller stores lower them further in the vector form.
constexpr std::uint32_t vectorChunkSamples = 12000;
constexpr std::uint32_t vectorOutputSamples = 48000;

// Zero would divide by zero when queued samples are turned into frames, and a count above two
// would be run on the stereo converter. The message is the condition that failed.
void requireChannels(std::uint32_t numChannels) {
  if (numChannels == 0) throw std::invalid_argument("numChannels > 0");
  if (numChannels > constants::STEREO) throw std::invalid_argument("numChannels <= constants::STEREO");
}

// Only the first channel pointer is read later, so a view with separate channels has to be mono.
// An interleaved view of zero channels passes here and is refused by requireChannels in
// convertQueued.
void requireView(std::uint32_t channels, bool interleaved) {
  if (channels > constants::STEREO) throw std::invalid_argument("input.getNumberOfChannels() <= constants::STEREO");
  if (!interleaved && channels != constants::MONO)
    throw std::invalid_argument("input.getIsInterleaved() || input.getNumberOfChannels() == constants::MONO");
}

// The converter writes frames x input channels samples from the output's first
// pointer: an interleaved output holds its channels there, any other only one.
template <typename T>
void requireOutputRoom(const AudioBuffer<T>& input, const AudioBuffer<T>& output) {
  const std::uint32_t room = output.getIsInterleaved() ? output.getNumberOfChannels() : 1;
  if (room < input.getNumberOfChannels())
    throw std::invalid_argument(
        "(output.getIsInterleaved() ? output.getNumberOfChannels() : 1) >= input.getNumberOfChannels()");
}

std::uint32_t ringSamples(std::uint32_t numberOfChannels, std::uint32_t maxNumberOfFrames) {
  if (numberOfChannels == 0) throw std::invalid_argument("maxNumberOfChannels > 0");
  if (maxNumberOfFrames == 0) throw std::invalid_argument("maxNumberOfFrames > 0");
  return static_cast<std::uint32_t>(buffer::checkedProduct(numberOfChannels, maxNumberOfFrames,
                                                           std::numeric_limits<std::uint32_t>::max() - 1ull,
                                                           "numberOfChannels * maxNumberOfFrames fits a ring"));
}

// libsamplerate accepts NaN as a ratio (both rates 0) and then reports
// nonsense counts; treat it like any other ratio it refuses.
bool isUsableRatio(double ratio) { return std::isfinite(ratio) && src_is_valid_ratio(ratio); }

}  // namespace

// Each converter is paired with its own history, and the two must be run, copied and reset
// together, or a one-frame call would interpolate from the wrong frame.
struct Resampler::Converters {
  SRC_STATE* mono = nullptr;
  SRC_STATE* stereo = nullptr;
  SRC_DATA data{};
  // The frame before each converter's input (see LinearConverterHistory.h).
  resampler::LinearConverterHistory monoHistory{1};
  resampler::LinearConverterHistory stereoHistory{2};

  Converters() {
    int error = 0;
    mono = src_new(SRC_LINEAR, 1, &error);
    if (mono != nullptr) stereo = src_new(SRC_LINEAR, 2, &error);
    if (mono == nullptr || stereo == nullptr) {
      // The destructor does not run when the constructor throws, so a mono state already made has
      // to be freed here.
      if (mono != nullptr) src_delete(mono);
      throw std::runtime_error(std::string("Failed to create SRC state: ") + src_strerror(error));
    }
  }
  ~Converters() {
    src_delete(stereo);
    src_delete(mono);
  }

  void reset() {
    src_reset(mono);
    src_reset(stereo);
    monoHistory.reset();
    stereoHistory.reset();
  }

  // One converter call; the counts are taken as the converter reports them,
  // bounded to what it was given.
  Counts run(const float* in, float* out, long inputFrames, long outputFrames, std::uint32_t numChannels,
             bool endOfInput, double ratio) {
    // Anything but mono takes the stereo pair, so callers check the channel count first.
    const bool isMono = numChannels == constants::MONO;
    return run(isMono ? mono : stereo, isMono ? monoHistory : stereoHistory, in, out, inputFrames, outputFrames,
               endOfInput, ratio);
  }

  // The same call on a copy of the converter for numChannels, which is then
  // dropped; nullopt when no copy can be made.
  std::optional<Counts> runCopy(const float* in, float* out, long inputFrames, long outputFrames,
                                std::uint32_t numChannels, bool endOfInput, double ratio) {
    const bool isMono = numChannels == constants::MONO;
    int error = 0;
    SRC_STATE* copy = src_clone(isMono ? mono : stereo, &error);
    if (copy == nullptr) return std::nullopt;
    // The history is copied along with the state, so the flush moves only the copy and the live
    // pair carries on from its own last frame.
    resampler::LinearConverterHistory history = isMono ? monoHistory : stereoHistory;
    const Counts counts = run(copy, history, in, out, inputFrames, outputFrames, endOfInput, ratio);
    src_delete(copy);
    return counts;
  }

  Counts run(SRC_STATE* state, resampler::LinearConverterHistory& history, const float* in, float* out,
             long inputFrames, long outputFrames, bool endOfInput, double ratio) {
    // Clearing the counts first makes a call that fails before libsamplerate fills them in report
    // nothing used and nothing written.
    data = SRC_DATA{};
    data.data_in = in;
    data.data_out = out;
    data.input_frames = inputFrames;
    data.output_frames = outputFrames;
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = ratio;
    // An unusable ratio, such as one from an input rate of 0, returns zero counts, so queued input
    // stays queued and the history does not move.
    if (!isUsableRatio(ratio)) return {};
    data.data_in = history.input(in, inputFrames);
    // The history advances only on success. It is given the caller's pointer, since data_in may
    // point at the history's own one-frame copy.
    if (src_process(state, &data) == 0) history.consumed(in, inputFrames, data.input_frames_used);
    Counts counts;
    // convertQueued discards by this count, so the clamp keeps it from dropping more than was
    // queued.
    counts.inputFramesUsed = static_cast<unsigned>(std::clamp(data.input_frames_used, 0L, inputFrames));
    counts.outputFramesGenerated = static_cast<unsigned>(std::clamp(data.output_frames_gen, 0L, outputFrames));
    return counts;
  }
};

// ringSamples throws on a zero or oversized product before scratchSamples is set, so the plain
// 32-bit multiplication there cannot wrap.
Resampler::Resampler(std::uint32_t numberOfChannels, std::uint32_t maxNumberOfFrames)
    : converters(std::make_unique<Converters>()),
      inputScratch(numberOfChannels, maxNumberOfFrames),
      outputScratch(numberOfChannels, maxNumberOfFrames),
      inputRing(ringSamples(numberOfChannels, maxNumberOfFrames)),
      scratchSamples(numberOfChannels * maxNumberOfFrames) {}

// Defined here because unique_ptr needs the complete Converters type to delete it, and the header
// only declares it.
Resampler::~Resampler() = default;

void Resampler::reset() {
  converters->reset();
  // Samples left in the ring would otherwise be converted ahead of the next stream.
  inputRing.clear();
}

bool Resampler::isSupportedRatio(std::uint32_t inputSampleRate, std::uint32_t outputSampleRate) {
  if (inputSampleRate == 0 || outputSampleRate == 0) return false;
  return isUsableRatio(static_cast<double>(outputSampleRate) / static_cast<double>(inputSampleRate));
}

// The result is in samples: 480 queued stereo frames give 960.
unsigned Resampler::getNumberOfBufferedFrames() const { return inputRing.getAvailableItemsToConsume(); }

// The count is 64-bit so that frames times channels cannot wrap to a small number and slip past
// the check.
void Resampler::requireRoomFor(std::uint64_t numberOfSamples) const {
  if (numberOfSamples > inputRing.getAvailableItemsToProduce())
    throw std::runtime_error("getAvailableItemsToProduce() >= numberOfItems");
}

Resampler::Counts Resampler::convertQueued(const float* input, float* output, std::uint32_t inputSampleRate,
                                           std::uint32_t outputSampleRate, std::uint32_t numberOfInputFrames,
                                           std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels,
                                           bool endOfInput) {
  requireChannels(numChannels);
  const std::uint64_t samples = static_cast<std::uint64_t>(numberOfInputFrames) * numChannels;
  requireRoomFor(samples);
  inputRing.produce(input, static_cast<std::uint32_t>(samples));
  // The converter needs its input contiguous, and the queue may wrap.
  const std::uint32_t queued = inputRing.getAvailableItemsToConsume();
  // The 16-bit forms pass inputScratch itself as input, so produce has to copy it into the ring
  // before this read overwrites it. Reading leaves the queue in place until discard.
  inputRing.read(inputScratch.getBuffer(), queued);
  const double ratio = static_cast<double>(outputSampleRate) / static_cast<double>(inputSampleRate);
  const Counts counts = converters->run(inputScratch.getBuffer(), output, queued / numChannels, maxNumberOfOutputFrames,
                                        numChannels, endOfInput, ratio);
  // With 480 stereo frames queued and 400 used, 800 samples go and 80 frames stay at the front for
  // the next call.
  inputRing.discard(counts.inputFramesUsed * numChannels);
  return counts;
}

unsigned Resampler::process(const float* input, float* output, std::uint32_t inputSampleRate,
                            std::uint32_t outputSampleRate, std::uint32_t numberOfInputFrames,
                            std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels, bool endOfInput) {
  return convertQueued(input, output, inputSampleRate, outputSampleRate, numberOfInputFrames, maxNumberOfOutputFrames,
                       numChannels, endOfInput)
      .outputFramesGenerated;
}

std::optional<unsigned> Resampler::flushCopy(float* output, std::uint32_t inputSampleRate,
                                             std::uint32_t outputSampleRate, std::uint32_t maxNumberOfOutputFrames,
                                             std::uint32_t numChannels) {
  requireChannels(numChannels);
  // The queue is read, not consumed: it stays for the converter itself.
  const std::uint32_t queued = inputRing.getAvailableItemsToConsume();
  inputRing.read(inputScratch.getBuffer(), queued);
  const double ratio = static_cast<double>(outputSampleRate) / static_cast<double>(inputSampleRate);
  const std::optional<Counts> counts = converters->runCopy(inputScratch.getBuffer(), output, queued / numChannels,
                                                           maxNumberOfOutputFrames, numChannels, true, ratio);
  // nullopt means no copy was made, while 0 means the flush ran and gave no frames.
  if (!counts) return std::nullopt;
  return counts->outputFramesGenerated;
}

// Unused input is not kept here: if 470 of 480 frames are used, the caller has to pass the last 10
// again. The converter state is the one the queued forms use, but samples waiting in the ring are
// not included.
void Resampler::process(const float* input, float* output, std::uint32_t inputSampleRate,
                        std::uint32_t outputSampleRate, std::uint32_t numberOfInputFrames,
                        std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels, bool endOfInput,
                        unsigned& inputFramesUsed, unsigned& outputFramesGenerated) {
  requireChannels(numChannels);
  const double ratio = static_cast<double>(outputSampleRate) / static_cast<double>(inputSampleRate);
  const Counts counts =
      converters->run(input, output, numberOfInputFrames, maxNumberOfOutputFrames, numChannels, endOfInput, ratio);
  inputFramesUsed = counts.inputFramesUsed;
  outputFramesGenerated = counts.outputFramesGenerated;
}

unsigned Resampler::process(const short* input, float* output, std::uint32_t inputSampleRate,
                            std::uint32_t outputSampleRate, std::uint32_t numberOfInputFrames,
                            std::uint32_t maxNumberOfOutputFrames, std::uint32_t numChannels, bool endOfInput) {
  requireChannels(numChannels);
  const std::uint64_t samples = static_cast<std::uint64_t>(numberOfInputFrames) * numChannels;
  requireRoomFor(samples);  // the ring is no larger than the scratch
  conversion::shortIntToFloat(input, inputScratch.getBuffer(), static_cast<std::uint32_t>(samples));
  return convertQueued(inputScratch.getBuffer(), output, inputSampleRate, outputSampleRate, numberOfInputFrames,
                       maxNumberOfOutputFrames, numChannels, endOfInput)
      .outputFramesGenerated;
}

unsigned Resampler::process(const AudioBuffer<float>& input, AudioBuffer<float>& output, std::uint32_t inputSampleRate,
                            std::uint32_t outputSampleRate) {
  requireView(input.getNumberOfChannels(), input.getIsInterleaved());
  requireOutputRoom(input, output);
  // The view's frame count caps the output, and input the converter did not use stays in the ring.
  return convertQueued(input.getReadPointer(0), output.getWritePointer(0), inputSampleRate, outputSampleRate,
                       input.getNumberOfFrames(), output.getNumberOfFrames(), input.getNumberOfChannels(), true)
      .outputFramesGenerated;
}

unsigned Resampler::process(const AudioBuffer<short>& input, AudioBuffer<short>& output, std::uint32_t inputSampleRate,
                            std::uint32_t outputSampleRate) {
  requireView(input.getNumberOfChannels(), input.getIsInterleaved());
  requireOutputRoom(input, output);
  // The output goes through the output scratch laid out like the output view.
  const std::uint32_t outChannels = output.getNumberOfChannels();
  const std::uint32_t outFrames = output.getNumberOfFrames();
  // Interleaved or mono output needs only enough samples in total, while separate channels must
  // each fit their own part. With stores for 2 x 48000, a mono view may have 96000 frames but a
  // two-channel view with separate channels only 48000.
  const bool scratchHoldsOutput =
      output.getIsInterleaved() || outChannels == 1
          ? static_cast<std::uint64_t>(outChannels) * outFrames <= scratchSamples
          : outChannels <= outputScratch.getMaxNumberOfChannels() && outFrames <= outputScratch.getMaxNumberOfFrames();
  if (!scratchHoldsOutput)
    throw std::invalid_argument("output.getNumberOfChannels() * output.getNumberOfFrames() fits the output scratch");
  const std::uint32_t samples = input.getNumberOfChannels() * input.getNumberOfFrames();
  requireRoomFor(samples);
  conversion::shortIntToFloat(input.getReadPointer(0), inputScratch.getBuffer(), samples);
  const unsigned generated =
      convertQueued(inputScratch.getBuffer(), outputScratch.getBuffer(), inputSampleRate, outputSampleRate,
                    input.getNumberOfFrames(), outFrames, input.getNumberOfChannels(), true)
          .outputFramesGenerated;
  // All outFrames frames are converted back, so those past the returned count carry whatever the
  // scratch held before.
  if (output.getIsInterleaved() || outChannels == 1) {
    const AudioBuffer<float> scratchView(outChannels, outFrames, 0, outputScratch.getBuffer());
    floatToShortInt(scratchView, output);
  } else {
    const AudioBuffer<float> scratchView(outChannels, outFrames, false, 0, outputScratch.getBuffers());
    floatToShortInt(scratchView, output);
  }
  return generated;
}

unsigned Resampler::process(const std::vector<float>& input, std::vector<float>& output, std::uint32_t inputSampleRate,
                            std::uint32_t outputSampleRate, std::uint32_t numberOfChannels) {
  requireChannels(numberOfChannels);
  // An empty input returns before any converter call, so it sends no end of input either.
  if (input.empty()) return 0;
  // Smaller stores than the usual 2 x 48000 only mean more, smaller steps.
  const std::uint32_t chunkSamples =
      std::max<std::uint32_t>(std::min(vectorChunkSamples, inputRing.getCapacity()) / numberOfChannels, 1) *
      numberOfChannels;
  const std::uint32_t maxOutputFrames = std::min(vectorOutputSamples, scratchSamples) / numberOfChannels;
  // Rounds up so a short tail gets its own chunk: 30000 stereo samples make (30000 + 11999) /
  // 12000 = 3 chunks, the last of 6000 samples.
  const std::size_t numberOfChunks = (input.size() + chunkSamples - 1) / chunkSamples;
  float* const converted = outputScratch.getBuffer();
  unsigned total = 0;
  for (std::size_t i = 0; i < numberOfChunks; ++i) {
    const bool last = i + 1 == numberOfChunks;
    const std::size_t start = i * chunkSamples;
    const std::size_t count = last ? input.size() - start : chunkSamples;
    // The division leaves out samples at the end that do not fill a whole frame.
    auto frames = static_cast<std::uint32_t>(count / numberOfChannels);
    // The first call queues the chunk; the following ones drain the queue until
    // the converter has used all of it (and, at the end, flushed its state) or
    // stops making progress.
    for (;;) {
      const Counts counts = convertQueued(input.data() + start, converted, inputSampleRate, outputSampleRate, frames,
                                          maxOutputFrames, numberOfChannels, last);
      // Later rounds pass no new frames, otherwise the same chunk would be queued again.
      frames = 0;
      output.insert(output.end(), converted, converted + counts.outputFramesGenerated * numberOfChannels);
      total += counts.outputFramesGenerated;
      // Without this test a ratio the converter refuses would loop forever, since each call would
      // use and give nothing.
      const bool progressed = counts.inputFramesUsed > 0 || counts.outputFramesGenerated > 0;
      const bool moreQueued = inputRing.getAvailableItemsToConsume() >= numberOfChannels;
      // A chunk can need several calls: 6000 stereo frames at six times the rate make about 36000,
      // over the 24000 one call may give. The last chunk goes on with an empty queue until a call
      // yields nothing, which brings out what the converter still holds.
      if (!progressed || (!moreQueued && !last)) break;
    }
  }
  return total;
}

}  // namespace orvane
