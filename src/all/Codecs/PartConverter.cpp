#include "Codecs/PartConverter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Conversion/SampleConversion.h"
#include "DSP/Resampler/Resampler.h"
#include "DSP/Resampler/StreamResampler.h"

namespace orvane {

namespace {

// The frames of the target rate within `frames` frames of a part at
// `partRate`: ceil(frames x targetRate / partRate), in whole numbers
// (frames < 2^40 and rates < 2^20 for any real stream).
std::uint64_t framesAt(std::uint64_t frames, unsigned partRate, unsigned targetRate) {
  return partRate == targetRate ? frames : (frames * targetRate + partRate - 1) / partRate;
}

}  // namespace

PartConverter::PartConverter(unsigned numberOfChannels, unsigned sampleRate)
    : numberOfChannels(numberOfChannels), sampleRate(sampleRate) {
  if (numberOfChannels < 1 || numberOfChannels > 2) throw std::invalid_argument("numberOfChannels is 1 or 2");
  converter = std::make_unique<resampler::StreamResampler>(static_cast<int>(numberOfChannels));
  piece.resize(numberOfChannels + 2 * maxPieceSamples);
  lastFrame.resize(numberOfChannels);
}

PartConverter::~PartConverter() = default;

bool PartConverter::canConvertFrom(unsigned rate) const {
  return rate == sampleRate || Resampler::isSupportedRatio(rate, sampleRate);
}

void PartConverter::take(const float* samples, std::size_t frames, unsigned channels, unsigned rate,
                         bool startsPart) {
  if (finished) throw std::invalid_argument("a piece taken after finish");
  if (channels < 1 || channels > 2) throw std::invalid_argument("channels is 1 or 2");
  if (frames > maxPieceSamples / channels) throw std::invalid_argument("frames * channels <= maxPieceSamples");
  if (!canConvertFrom(rate)) throw std::invalid_argument("a rate the converter accepts");
  // The frame before the new piece: the last of the piece before.
  float* const history = piece.data();
  float* const start = history + numberOfChannels;
  const std::size_t frameBytes = numberOfChannels * sizeof(float);
  if (pieceFrames > 0) std::memcpy(history, start + (pieceFrames - 1) * numberOfChannels, frameBytes);
  const auto n = static_cast<std::uint32_t>(frames);
  if (channels == numberOfChannels) {
    std::memcpy(start, samples, frames * channels * sizeof(float));
  } else if (numberOfChannels == 1) {
    conversion::multichannelToMonoInterleaved(samples, start, 2, n, true);
  } else {
    const float* const both[2] = {samples, samples};
    conversion::interleave(both, start, 2, n);
  }
  pieceFrames = frames;
  pieceUsed = 0;
  if (partRate == 0 || startsPart || rate != partRate || channels != partChannels) {
    partEnding = partRate != 0;
    pieceStartsPart = true;
    pieceRate = rate;
    pieceChannels = channels;
    // A fresh converter holds its first input as the sample before it.
    if (frames > 0) std::memcpy(history, start, frameBytes);
  } else {
    partFramesTaken += frames;
  }
}

void PartConverter::finish() {
  if (partRate != 0) partEnding = true;
  finished = true;
}

void PartConverter::startPart() {
  pieceStartsPart = false;
  partRate = pieceRate;
  partChannels = pieceChannels;
  partFramesTaken = pieceFrames;
  partFramesOut = 0;
  if (partRate != sampleRate) {
    converter->setRatio(static_cast<int>(partRate), static_cast<int>(sampleRate));
    converterStarting = true;
  }
}

bool PartConverter::giveTail(float* out, std::size_t frames, std::size_t& written) {
  // The converter has made every instant before the part's last frame (it
  // interpolates only between frames it was given); from there to the
  // part's end that frame holds. A part at the target rate has no tail.
  const std::uint64_t length = framesAt(partFramesTaken, partRate, sampleRate);
  for (; partFramesOut < length && written < frames; ++partFramesOut, ++written)
    std::memcpy(out + written * numberOfChannels, lastFrame.data(), numberOfChannels * sizeof(float));
  return partFramesOut >= length;
}

std::size_t PartConverter::give(float* out, std::size_t room) noexcept {
  const std::size_t frames = room / numberOfChannels;
  std::size_t written = 0;
  try {
    giveFrames(out, frames, written);
  } catch (const std::exception&) {
    // libsamplerate fails only when misused; should it fail, the rest of the
    // piece and the part's tail are dropped rather than thrown into a block
    // being rendered.
    pieceUsed = pieceFrames;
    partEnding = pieceStartsPart = false;
  }
  return written * numberOfChannels;
}

void PartConverter::giveFrames(float* out, std::size_t frames, std::size_t& written) {
  while (written < frames) {
    if (partEnding) {
      if (!giveTail(out, frames, written)) break;
      partEnding = false;
    }
    if (pieceStartsPart) startPart();
    if (pieceUsed == pieceFrames) break;
    float* at = out + written * numberOfChannels;
    // One frame of history stands before the piece: libsamplerate's linear
    // converter reads the sample before its input when it is given a single
    // frame, as if every call's input followed the last in memory.
    const float* from = piece.data() + (1 + pieceUsed) * numberOfChannels;
    const std::size_t left = pieceFrames - pieceUsed;
    if (partRate == sampleRate) {
      const std::size_t n = std::min(left, frames - written);
      std::memcpy(at, from, n * numberOfChannels * sizeof(float));
      pieceUsed += n;
      partFramesOut += n;
      written += n;
      continue;
    }
    const std::size_t frameBytes = numberOfChannels * sizeof(float);
    if (converterStarting) {
      // The part's first frame is its instant 0 and the converter's next
      // input lies one source frame after it. A converter that took the
      // first frame as input would hold it until instant 1, putting every
      // frame one source frame late and the last one past the part's end.
      converter->restartFrom(from);
      converterStarting = false;
      std::memcpy(lastFrame.data(), from, frameBytes);
      ++pieceUsed;
      continue;
    }
    long inputUsed = 0;
    long outputMade = 0;
    converter->process(from, static_cast<int>(left), at, static_cast<int>(frames - written), false, inputUsed,
                       outputMade);
    auto used = static_cast<std::size_t>(std::max(inputUsed, 0L));
    auto made = static_cast<std::uint64_t>(std::max(outputMade, 0L));
    // The linear converter always uses input or makes output while it has input.
    if (used == 0 && made == 0) used = left;
    if (used > 0) std::memcpy(lastFrame.data(), from + (used - 1) * numberOfChannels, frameBytes);
    pieceUsed += used;
    // The converter makes only instants before the last frame taken, all
    // within the part so far; should its rounding ever make one more, it is
    // cut, so that the part keeps its length.
    const std::uint64_t within = framesAt(partFramesTaken, partRate, sampleRate);
    made = std::min(made, within > partFramesOut ? within - partFramesOut : 0);
    partFramesOut += made;
    written += static_cast<std::size_t>(made);
  }
}

}  // namespace orvane
