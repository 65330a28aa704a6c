/*
 * Plays a fully decoded sound from memory, with the cursor and the region's bounds held as indexes
 * of interleaved samples. The constructors fill or borrow the sample array, and read copies from
 * it without a lock. Cursor and finished flag share one atomic word: read publishes it by
 * compare-and-swap while the setters write it directly or in a retry loop, so a read does not
 * overwrite a seek made during it. Seconds are turned into whole frames before they become
 * indexes, which keeps positions on frame boundaries.
 */
#include "AudioPlayer/Sources/AudioPlayerMemorySource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "AudioPlayer/Sources/SoundFileDecoding.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

const std::string kLogTag = "[AudioPlayerMemorySource]";
// Bit 63 of playhead is the finished flag and the lower 63 bits are the sample index, so both
// change in one atomic step.
constexpr std::uint64_t kFinishedBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kCursorMask = kFinishedBit - 1;
// A read that keeps losing its compare-and-swap to seeks gives up publishing
// after this many attempts; the seek then stands and the block carries the
// samples of the last attempt.
constexpr int kReadAttempts = 3;

}  // namespace

AudioPlayerMemorySource::AudioPlayerMemorySource() = default;

AudioPlayerMemorySource::AudioPlayerMemorySource(const std::string& path, Codec codec) {
  if (!decode(path, codec)) throwLoadFailure();
  adoptDecodedSamples();
}

AudioPlayerMemorySource::AudioPlayerMemorySource(const std::vector<std::uint8_t>& bytes, Codec codec) {
  if (!decode(bytes, codec)) throwLoadFailure();
  adoptDecodedSamples();
}

AudioPlayerMemorySource::AudioPlayerMemorySource(const AudioBuffer<float>& buffer, bool copy) {
  if (buffer.getNumberOfChannels() != 1)
    throw std::runtime_error("A memory source can only be made from a mono buffer.");
  if (!isPlayableFormat(1, buffer.getSampleRate()))
    throw std::runtime_error("Unsupported sample rate: " + std::to_string(buffer.getSampleRate()));
  sampleRate = buffer.getSampleRate();
  numberOfChannels = 1;
  numberOfFrames = buffer.getNumberOfFrames();
  const float* channel = buffer.getReadPointer(0);
  if (copy) {
    samples.assign(channel, channel + numberOfFrames);
    data = samples.data();
  } else {
    // Borrowed, not owned: the buffer's samples must stay in place for as long as this source
    // reads them.
    data = channel;
  }
  // The frame count serves as a sample index because the sound is mono.
  endSample.store(numberOfFrames);
}

AudioPlayerMemorySource::~AudioPlayerMemorySource() = default;

bool AudioPlayerMemorySource::decode(const std::vector<std::uint8_t>& bytes, Codec codec) {
  samples.clear();
  return decodeSound(bytes, codec, kLogTag, samples, sampleRate, numberOfChannels, &formatRefusal, &decodeFailure);
}

void AudioPlayerMemorySource::throwLoadFailure() const {
  const std::string failure = "Could not load audio";
  // A refused format comes first, so the caller gets UnplayableSoundError even if a decoder reason
  // was recorded too.
  if (!formatRefusal.empty()) throw UnplayableSoundError(failure, formatRefusal);
  throw SoundLoadError(failure, decodeFailure);
}

bool AudioPlayerMemorySource::decode(const std::string& path, Codec codec) {
  std::string unreadable;
  const std::vector<std::uint8_t> bytes = readSoundFile(path, codec, kLogTag, &unreadable);
  const bool decoded = decode(bytes, codec);
  // Decoding was tried on whatever bytes came back; when the file itself could not be read, that
  // reason replaces the decoder's, which knew only the bytes.
  if (!decoded && !unreadable.empty()) decodeFailure = unreadable;
  return decoded;
}

void AudioPlayerMemorySource::adoptDecodedSamples() {
  // Seven stereo samples make three frames, and the seventh is cut off below. Needs a successful
  // decode first, since it divides by the channel count.
  numberOfFrames = static_cast<std::uint32_t>(samples.size() / numberOfChannels);
  // A trailing partial frame is not played, so every index stays on a frame boundary.
  samples.resize(static_cast<std::size_t>(numberOfFrames) * numberOfChannels);
  data = samples.data();
  startSample.store(0);
  endSample.store(samples.size());
  // Stores index 0 and clears the finished bit at the same time.
  playhead.store(0);
}

bool AudioPlayerMemorySource::isFinished() const { return (playhead.load() & kFinishedBit) != 0; }

double AudioPlayerMemorySource::getDuration() const {
  return sampleRate == 0 ? 0.0 : static_cast<double>(numberOfFrames) / sampleRate;
}

double AudioPlayerMemorySource::samplesToSeconds(std::uint64_t index) const {
  if (getDuration() <= 0.0 || sampleRate == 0 || numberOfChannels == 0) return 0.0;
  // Indexes count the samples of both channels: 96000 at 48000 Hz stereo is 1 second, not 2.
  return static_cast<double>(index) / (static_cast<double>(sampleRate) * numberOfChannels);
}

std::uint64_t AudioPlayerMemorySource::secondsToSample(double seconds) const {
  // Clamped as frames and only then multiplied, so the result starts a frame and does not exceed
  // the sample count.
  const std::uint64_t frame = std::min(secondsToFrame(seconds, sampleRate), numberOfFrames);
  return frame * numberOfChannels;
}

double AudioPlayerMemorySource::getPosition() const { return samplesToSeconds(playhead.load() & kCursorMask); }
double AudioPlayerMemorySource::getStartPosition() const { return samplesToSeconds(startSample.load()); }
double AudioPlayerMemorySource::getEndPosition() const { return samplesToSeconds(endSample.load()); }

void AudioPlayerMemorySource::moveCursor(std::uint64_t sample, FinishedFlag finished) {
  if (finished == FinishedFlag::clear) {
    playhead.store(sample);
    return;
  }
  std::uint64_t word = playhead.load();
  // A read may set the finished bit between the load and the exchange. A failed exchange reloads
  // word, so the retry carries over the newest flag.
  while (!playhead.compare_exchange_weak(word, sample | (word & kFinishedBit))) {
  }
}

void AudioPlayerMemorySource::setPosition(double seconds) {
  if (seconds > getEndPosition()) {
    // A finished source stays finished here, while one still playing finishes on its next read
    // unless it loops.
    moveCursor(endSample.load(), FinishedFlag::keep);
    return;
  }
  moveCursor(seconds < getStartPosition() ? startSample.load() : secondsToSample(seconds), FinishedFlag::clear);
}

void AudioPlayerMemorySource::setStartPosition(double seconds) {
  if (seconds > getEndPosition()) {
    startSample.store(endSample.load());
    return;
  }
  if (seconds < 0.0) {
    startSample.store(0);
    return;
  }
  const std::uint64_t start = secondsToSample(seconds);
  startSample.store(start);
  // A cursor at or past the new start is left alone. The start is stored first because setPosition
  // compares with it.
  if (start > (playhead.load() & kCursorMask)) setPosition(seconds);
}

void AudioPlayerMemorySource::setEndPosition(double seconds) {
  if (seconds > getDuration()) {
    endSample.store(static_cast<std::uint64_t>(numberOfFrames) * numberOfChannels);
    return;
  }
  if (seconds < getStartPosition()) {
    endSample.store(startSample.load());
    return;
  }
  const std::uint64_t end = secondsToSample(seconds);
  endSample.store(end);
  // Only a cursor beyond the new end is moved; one exactly on it stays and the next read deals
  // with the end.
  if (end < (playhead.load() & kCursorMask)) setPosition(seconds);
}

unsigned AudioPlayerMemorySource::read(float* out, unsigned frames) {
  if (frames == 0 || numberOfChannels == 0) return 0;
  const std::uint64_t wanted = static_cast<std::uint64_t>(frames) * numberOfChannels;
  const std::uint64_t total = static_cast<std::uint64_t>(numberOfFrames) * numberOfChannels;
  std::uint64_t written = 0;
  auto copy = [&](std::uint64_t at, std::uint64_t count) {
    if (count > 0) std::memcpy(out + written, data + at, count * sizeof(float));
    written += count;
  };
  for (int attempt = 1;; ++attempt) {
    std::uint64_t word = playhead.load();
    bool finished = (word & kFinishedBit) != 0;
    const std::uint64_t end = std::min(endSample.load(), total);
    // The bounds are separate atomics and can be caught in the middle of a change; clamping turns
    // a crossed pair into an empty region, which ends even when looping is on.
    const std::uint64_t start = std::min(startSample.load(), end);
    std::uint64_t at = std::max(word & kCursorMask, start);
    // An exact fit counts: with the cursor at 900, an end of 1000 and 100 wanted, the block is
    // full and the source still finishes.
    const bool reachesEnd = at + wanted >= end;
    written = 0;
    if (at < end) {
      const std::uint64_t count = std::min(wanted, end - at);
      copy(at, count);
      at += count;
    }
    if (reachesEnd) {
      if (loopingEnabled.load() && start < end) {
        // With a region of 0 to 1000, the cursor at 900 and 300 wanted, 100 samples were copied
        // above and 200 follow from the start, leaving the cursor at 200. A region shorter than
        // the block goes round several times.
        while (written < wanted) {
          if (at >= end) at = start;
          const std::uint64_t count = std::min(wanted - written, end - at);
          copy(at, count);
          at += count;
        }
      } else {
        finished = true;
      }
    }
    // finished began as the old word's flag, so reading on does not clear it; a seek into the
    // region does.
    const std::uint64_t next = at | (finished ? kFinishedBit : 0);
    // Succeeds only while playhead still holds the word this attempt started from. After a seek in
    // between, the next attempt writes the block again from the new cursor.
    if (playhead.compare_exchange_strong(word, next) || attempt == kReadAttempts)
      return static_cast<unsigned>(written / numberOfChannels);
  }
}

}  // namespace orvane
