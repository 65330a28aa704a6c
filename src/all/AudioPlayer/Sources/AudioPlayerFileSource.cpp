/*
 * Streams a WAV file by splitting the work between a reader thread, which decodes chunks into a
 * ring, and read, which drains it. Running totals of produced and consumed samples, with the
 * discardBefore mark, tell both sides how much of the ring is still current. A seek is posted as
 * one word, applied by fillRingBuffer, and counts as done once the applied generation matches.
 * fillRingBuffer runs on the control thread only while no reader thread is running, since ring,
 * decoder and scratch serve one producer at a time.
 */
#include "AudioPlayer/Sources/AudioPlayerFileSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr auto kReaderPeriod = std::chrono::milliseconds(100);
// Three reader periods: a ring just above the threshold is left alone for one pass and still holds
// about 200 ms at the next.
constexpr std::uint32_t kRefillThresholdMs = 300;

// The cast keeps the low 32 bits: request 0x0000000200000064 is frame 100 of generation 2.
std::uint32_t seekFrame(std::uint64_t request) { return static_cast<std::uint32_t>(request); }
std::uint32_t seekGeneration(std::uint64_t request) { return static_cast<std::uint32_t>(request >> 32); }

}  // namespace

AudioPlayerFileSource::AudioPlayerFileSource(const std::string& path, Codec codec) {
  if (codec != Codec::WAV) throw std::runtime_error("Only Wav file is allowed!");
  decoder = std::make_unique<WavDecoder>(path);
  sampleRate = decoder->getSampleRate();
  numberOfChannels = decoder->getNumberOfChannels();
  numberOfFrames = decoder->getNumberOfFrames();
  // Must precede the sizes below; later code divides by the channel count and the rate without
  // testing for zero.
  if (!isPlayableFormat(numberOfChannels, sampleRate))
    throw UnplayableSoundError("Unsupported audio format: " + std::to_string(numberOfChannels) + " channels at " +
                                   std::to_string(sampleRate) + " Hz",
                               unplayableFormatReason(numberOfChannels, sampleRate));
  readerScratchFrames = std::min<std::uint32_t>(sampleRate, WavDecoder::maxFramesPerRead);
  readerScratch = std::make_unique<buffer::AudioData<float>>(numberOfChannels, readerScratchFrames);
  // Two seconds of room for one second of read-ahead: after a seek the
  // reader has a full second of room for the new audio while the old second
  // still waits for `read` to drop it.
  ring = std::make_unique<audio::RingBuffer<float>>(2 * sampleRate * numberOfChannels);
  // At 48000 Hz this is 48000 * 300 / 1000 = 14400 frames.
  refillThreshold = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sampleRate) * kRefillThresholdMs / 1000);
  // Has to come before the first fill: with endFrame still 0 the region would be empty and that
  // pass would set endOfFileReached at once.
  endFrame.store(numberOfFrames);
  fillRingBuffer();
  startFileReaderThread();
}

AudioPlayerFileSource::~AudioPlayerFileSource() { stopFileReaderThread(); }

// --- Reader side -------------------------------------------------------------

void AudioPlayerFileSource::startFileReaderThread() {
  // A reader stopped by setStartPosition left this true, and a new thread would leave its loop at
  // once.
  stopRequested.store(false);
  reader = std::thread([this] { fileReaderThreadProcess(); });
}

void AudioPlayerFileSource::stopFileReaderThread() {
  {
    // Setting the flag under the mutex means the reader cannot test its predicate, miss the stop
    // and then sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex);
    stopRequested.store(true);
  }
  wakeUp.notify_all();
  if (reader.joinable()) reader.join();
}

void AudioPlayerFileSource::wakeReader() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    wakeRequested = true;
  }
  wakeUp.notify_all();
}

void AudioPlayerFileSource::fileReaderThreadProcess() {
  while (!stopRequested.load()) {
    try {
      // Runs without the mutex, so posting a seek does not wait for a disk read.
      fillRingBuffer();
    } catch (const std::exception& error) {
      // Nothing may end this thread but a stop; the next pass tries again.
      Logger::error(std::string("[AudioPlayerFileSource] Reading failed: ") + error.what());
    }
    std::unique_lock<std::mutex> lock(mutex);
    wakeUp.wait_for(lock, kReaderPeriod, [this] { return wakeRequested || stopRequested.load(); });
    // Cleared under the lock, so a wake-up requested during the next pass stays set and cuts the
    // following wait short.
    wakeRequested = false;
  }
}

void AudioPlayerFileSource::applyPendingSeek() {
  // Loaded once, so frame and generation belong to the same seek. When several were posted since
  // the last pass, only the newest is applied.
  const std::uint64_t request = seekRequest.load();
  if (seekGeneration(request) == appliedSeekGeneration.load()) return;
  discardBefore.store(producedSamples.load());
  readFrame.store(seekFrame(request));
  endOfFileReached.store(false);
  // Published last: whoever sees the generations match also sees the new mark, frame and end flag.
  appliedSeekGeneration.store(seekGeneration(request));
}

void AudioPlayerFileSource::fillRingBuffer() {
  applyPendingSeek();
  if (endOfFileReached.load()) return;
  const std::uint64_t fresh = getFreshSamples() / numberOfChannels;
  if (fresh > refillThreshold) return;

  const std::uint32_t end = std::min(endFrame.load(), numberOfFrames);
  const std::uint32_t start = std::min(startFrame.load(), end);
  // An empty region has nothing to loop over: it ends like a non-looping one.
  const bool wraps = loopingEnabled.load() && start < end;
  // Tops up to one second of current audio, limited by the space in the ring. At 48000 Hz, 14400
  // fresh frames leave a room of 33600. The inner minimum keeps the subtraction from going below
  // zero.
  std::uint32_t room = std::min<std::uint32_t>(ring->getAvailableItemsToProduce() / numberOfChannels,
                                              static_cast<std::uint32_t>(sampleRate - std::min<std::uint64_t>(fresh, sampleRate)));
  float* chunk = readerScratch->getBuffer();
  // Testing before each chunk stops the reading of outdated audio early; the next pass applies the
  // seek.
  while (room > 0 && !isSeekPending()) {
    std::uint32_t at = readFrame.load();
    if (at >= end) {
      if (!wraps) break;
      at = start;
    }
    // at is below end here, wrapped or not, so the difference is positive.
    const std::uint32_t frames = std::min({room, end - at, readerScratchFrames});
    const std::uint32_t count = frames * numberOfChannels;
    // A failed chunk keeps its length as silence, so the frame count and the playing time stay in
    // step. The failure is logged once per source.
    if (!decoder->read(chunk, at, frames)) {
      std::memset(chunk, 0, count * sizeof(float));
      if (!readFailureLogged) Logger::error("[AudioPlayerFileSource] Could not read the file; playing silence.");
      readFailureLogged = true;
    }
    ring->produce(chunk, count);
    // Counted after produce, so the total does not announce samples that are not yet in the ring.
    producedSamples.fetch_add(count);
    readFrame.store(at + frames);
    room -= frames;
  }
  // Set after the last samples are published, so whoever sees the flag also
  // sees them counted.
  if (!wraps && readFrame.load() >= end && !isSeekPending()) endOfFileReached.store(true);
}

// --- Audio side --------------------------------------------------------------

bool AudioPlayerFileSource::isSeekPending() const {
  // Tested for inequality rather than order, so it still holds when the generation wraps around.
  return seekGeneration(seekRequest.load()) != appliedSeekGeneration.load();
}

std::uint64_t AudioPlayerFileSource::getFreshSamples() const {
  // Loaded in this order so the produced total is the newest of the three.
  const std::uint64_t consumed = consumedSamples.load();
  const std::uint64_t discarded = discardBefore.load();
  const std::uint64_t produced = producedSamples.load();
  // Current audio begins at the larger mark. With 9600 consumed, 24000 discarded and 30000
  // produced, 6000 samples are fresh although 20400 lie in the ring. The minimum gives 0 instead
  // of an unsigned wrap.
  return produced - std::min(produced, std::max(consumed, discarded));
}

unsigned AudioPlayerFileSource::getNumberOfReadableFrames() const {
  return isSeekPending() ? 0 : static_cast<unsigned>(getFreshSamples() / numberOfChannels);
}

unsigned AudioPlayerFileSource::read(float* out, unsigned frames) {
  if (frames == 0 || isSeekPending()) return 0;
  std::uint64_t consumed = consumedSamples.load();
  const std::uint64_t discarded = discardBefore.load();
  if (consumed < discarded) {
    // Everything produced before the last seek is still in the ring, unread.
    ring->discard(static_cast<std::uint32_t>(discarded - consumed));
    consumed = discarded;
  }
  std::uint32_t available = ring->getAvailableItemsToConsume();
  // With 7 stereo samples available, 6 are taken; taking the seventh would swap the channels of
  // the following read.
  available -= available % numberOfChannels;
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames) * numberOfChannels, available));
  ring->consume(out, count);
  // Includes the dropped samples, so the total catches up with discardBefore and the same drop is
  // not made twice.
  consumedSamples.store(consumed + count);
  return count / numberOfChannels;
}

bool AudioPlayerFileSource::isFinished() const {
  // The end flag is loaded before the samples are counted; since it is set after the last chunk is
  // counted, a true flag comes with a complete total.
  return !isSeekPending() && endOfFileReached.load() && getFreshSamples() < numberOfChannels;
}

// --- Positions (control thread) ------------------------------------------------

double AudioPlayerFileSource::getDuration() const { return static_cast<double>(numberOfFrames) / sampleRate; }

std::uint32_t AudioPlayerFileSource::getPlayFrame() const {
  const std::uint64_t request = seekRequest.load();
  if (seekGeneration(request) != appliedSeekGeneration.load()) return seekFrame(request);
  const std::uint64_t buffered = getFreshSamples() / numberOfChannels;
  const std::uint32_t frame = readFrame.load();
  // With the reader at frame 48000 and 12000 frames buffered, playback is at 36000. A reader that
  // has wrapped to the region's start can stand below the buffered count, which gives 0.
  return frame < buffered ? 0 : static_cast<std::uint32_t>(frame - buffered);
}

double AudioPlayerFileSource::getPosition() const {
  if (getDuration() <= 0.0) return 0.0;
  return static_cast<double>(getPlayFrame()) / sampleRate;
}

double AudioPlayerFileSource::getStartPosition() const { return static_cast<double>(startFrame.load()) / sampleRate; }
double AudioPlayerFileSource::getEndPosition() const { return static_cast<double>(endFrame.load()) / sampleRate; }

void AudioPlayerFileSource::postSeek(std::uint32_t frame) {
  // A plain load and store suffice because seeks are posted from the control thread alone. After
  // 2^32 - 1 the generation becomes 0, which still differs from the one before.
  const std::uint64_t generation = seekGeneration(seekRequest.load()) + 1u;
  seekRequest.store((generation << 32) | frame);
  wakeReader();
}

void AudioPlayerFileSource::setPosition(double seconds) {
  if (seconds > getEndPosition())
    postSeek(endFrame.load());
  else if (seconds < getStartPosition())
    postSeek(startFrame.load());
  else
    postSeek(std::min(secondsToFrame(seconds, sampleRate), numberOfFrames));
}

void AudioPlayerFileSource::setStartPosition(double seconds) {
  if (seconds > getEndPosition()) {
    startFrame.store(endFrame.load());
    return;
  }
  if (seconds < 0.0) {
    startFrame.store(0);
    return;
  }
  // Returns once the current pass has ended; from then on this thread may act as the ring's
  // producer.
  stopFileReaderThread();
  const std::uint32_t frame = std::min(secondsToFrame(seconds, sampleRate), numberOfFrames);
  startFrame.store(frame);
  // A seek posted here is applied by the fill below, so the restarted reader finds audio from the
  // new start already in the ring.
  if (getPlayFrame() < frame) setPosition(seconds);
  fillRingBuffer();
  startFileReaderThread();
}

void AudioPlayerFileSource::setEndPosition(double seconds) {
  if (seconds > getDuration()) {
    endFrame.store(numberOfFrames);
    return;
  }
  if (seconds < getStartPosition()) {
    endFrame.store(startFrame.load());
    return;
  }
  const std::uint32_t frame = std::min(secondsToFrame(seconds, sampleRate), numberOfFrames);
  // Stored before any seek is posted, so the pass that applies the seek already stops at the new
  // end.
  endFrame.store(frame);
  // With a new end at 100000, playback at 90000 and the reader at 130000, the seek goes to 90000
  // and only 10000 frames are read again.
  const std::uint32_t playing = getPlayFrame();
  if (playing > frame)
    setPosition(seconds);
  else if (readFrame.load() > frame)
    // The reader has read ahead past the new end: read again from where
    // playback is, so nothing beyond the end is played.
    postSeek(playing);
}

}  // namespace orvane
