/*
 * Turns a source's frames into output blocks by way of one ring of interleaved samples, kept in
 * the source's channel count at the block's rate. process cuts a block into passes; a pass tops up
 * the ring when it runs short, directly if the rates match and through the resampler if not, then
 * takes its samples out and fits them to the output channels. Loading, seeking and stopping change
 * the same state, so they do it inside a ControlSection, and the helpers ending in Locked expect
 * their caller to hold one already.
 */
#include "AudioPlayer/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioPlayer/Sources/AudioPlayerDecodingSource.h"
#include "AudioPlayer/Sources/AudioPlayerFileSource.h"
#include "AudioPlayer/Sources/AudioPlayerMemorySource.h"
#include "Conversion/SampleConversion.h"
#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

// Stores sized once at construction.
constexpr std::uint32_t kStoreFrames = 48000;
constexpr std::uint32_t kStoreSamples = 2 * kStoreFrames;  // scratch blocks and the resampler's input store
constexpr std::uint32_t kRingSamples = 48000;

// Pass sizes: a pass needs at most kMaxPassSamples output-side samples, so
// the ring (holding less than that before a refill, then one pass more and
// at most one chunk's output) never fills; and one chunk of source frames is
// at most kMaxChunkSamples samples, half the resampler's input store.
constexpr std::uint32_t kMaxPassSamples = 16384;
constexpr std::uint32_t kMaxChunkSamples = kStoreSamples / 2;
// A valid ratio converts a chunk into about one pass of output; this bound
// only guarantees the loop ends whatever the converter reports.
constexpr int kMaxChunksPerPass = 16;

void zero(float* from, std::size_t count) { std::fill(from, from + count, 0.0f); }

}  // namespace

using ControlSection = HandOverGate::ControlSection;

AudioPlayer::AudioPlayer()
    : resampler(2, kStoreFrames), ring(kRingSamples), scratch(2, kStoreFrames), resampledScratch(2, kStoreFrames) {}

AudioPlayer::~AudioPlayer() {
  // Entering the gate waits out a block in progress. The section closes at the end of this body,
  // before the members are destroyed, so process must not be called from then on.
  ControlSection section(gate);
  source = nullptr;
}

// --- Sources -----------------------------------------------------------------

bool AudioPlayer::convertsBetween(std::uint32_t sourceRate, std::uint32_t outputRate) {
  // Above 1 the player upsamples, below 1 it downsamples: 44100 to 48000 gives about 1.09, while
  // 100 to 48000 gives 480 and is refused. A source rate of 0 must be ruled out by the caller.
  const double ratio = static_cast<double>(outputRate) / static_cast<double>(sourceRate);
  return ratio >= 1.0 / maxRateRatio && ratio <= maxRateRatio;
}

// Takes no gate itself, so the caller must hold it. An owned source wins over a borrowed one, and
// the frame count restarts because it belongs to the source in place.
std::unique_ptr<AudioPlayerSource> AudioPlayer::replaceSource(std::unique_ptr<AudioPlayerSource> owned,
                                                              AudioPlayerSource* borrowed) {
  std::unique_ptr<AudioPlayerSource> old = std::move(ownedSource);
  ownedSource = std::move(owned);
  source = ownedSource ? ownedSource.get() : borrowed;
  framesRead.store(0, std::memory_order_relaxed);
  return old;
}

// Enters the gate twice, once to take the old source out and once to put the new one in, so that
// freeing and opening happen between the two while process can still run and write silence.
template <typename MakeSource>
bool AudioPlayer::loadSource(const std::string* path, const char* failureMessage, MakeSource makeSource) {
  loadRefusal.clear();
  if (path != nullptr && filesystem::refusesHostPath("[AudioPlayer] ", "path", *path)) return false;
  std::unique_ptr<AudioPlayerSource> old;
  {
    ControlSection section(gate);
    // Stopping comes before the swap because it rewinds through the source pointer, which is null
    // afterwards.
    stopLocked();
    old = replaceSource(nullptr, nullptr);
  }
  old.reset();  // outside the gate: a file source joins its reader thread here
  std::unique_ptr<AudioPlayerSource> made;
  try {
    made = makeSource();
  } catch (const std::exception& e) {
    Logger::error(failureMessage);
    if (const auto* failed = dynamic_cast<const SoundLoadError*>(&e)) loadRefusal = failed->reason();
    return false;
  }
  // A maker that returns null gives up without a log line or a refusal reason.
  if (!made) return false;
  // The new source is still unknown to process here, so it can be set up without the gate.
  made->setLoopingEnabled(loopingEnabled);
  ControlSection section(gate);
  // The returned pointer is already null, since the first section moved the old source out, so
  // nothing is freed while the gate is held.
  replaceSource(std::move(made), nullptr);
  resetBuffersLocked();
  return true;
}

bool AudioPlayer::load(const std::string& path, Codec codec) {
  return loadSource(&path, "[AudioPlayer] Failed to initialize memory audio source.",
                    [&] { return std::make_unique<AudioPlayerMemorySource>(path, codec); });
}

bool AudioPlayer::load(const std::vector<std::uint8_t>& bytes, Codec codec) {
  return loadSource(nullptr, "[AudioPlayer] Failed to initialize memory audio source.",
                    [&] { return std::make_unique<AudioPlayerMemorySource>(bytes, codec); });
}

bool AudioPlayer::load(const AudioBuffer<float>& buffer, bool copy) {
  return loadSource(nullptr, "[AudioPlayer] Failed to initialize memory audio source.",
                    [&] { return std::make_unique<AudioPlayerMemorySource>(buffer, copy); });
}

bool AudioPlayer::stream(const std::string& path, Codec codec) {
  return loadSource(&path, "[AudioPlayer] Failed to initialize streaming audio source.",
                    [&]() -> std::unique_ptr<AudioPlayerSource> {
                      if (codec != Codec::WAV) return nullptr;
                      return std::make_unique<AudioPlayerFileSource>(path, codec);
                    });
}

bool AudioPlayer::open(const std::string& path, Codec codec) {
  return loadSource(&path, "[AudioPlayer] Failed to initialize decoding audio source.",
                    [&] { return std::make_unique<AudioPlayerDecodingSource>(path, codec); });
}

void AudioPlayer::setSource(AudioPlayerSource& newSource) {
  // Declared outside the block so that the old source is destroyed after the gate has opened
  // again.
  std::unique_ptr<AudioPlayerSource> old;
  {
    ControlSection section(gate);
    stopLocked();
    old = replaceSource(nullptr, &newSource);
    resetBuffersLocked();
  }
}

// --- Transport -----------------------------------------------------------------

void AudioPlayer::play() {
  // Does not rewind: if the source is finished and the ring is short, the next pass clears the
  // flag again.
  if (source != nullptr) playing.store(true);
}

void AudioPlayer::pause() { playing.store(false); }

void AudioPlayer::stop() {
  ControlSection section(gate);
  stopLocked();
}

void AudioPlayer::stopLocked() {
  playing.store(false);
  if (source != nullptr) source->setPosition(0.0);
  resetBuffersLocked();
}

void AudioPlayer::resetBuffersLocked() {
  resampler.reset();
  ring.clear();
}

void AudioPlayer::setLoopingEnabled(bool enabled) {
  loopingEnabled = enabled;
  if (source != nullptr) source->setLoopingEnabled(enabled);
}

// --- Positions -------------------------------------------------------------------

double AudioPlayer::getDuration() const { return source != nullptr ? source->getDuration() : 0.0; }
double AudioPlayer::getPosition() const { return source != nullptr ? source->getPosition() : 0.0; }
double AudioPlayer::getStartPosition() const { return source != nullptr ? source->getStartPosition() : 0.0; }
double AudioPlayer::getEndPosition() const { return source != nullptr ? source->getEndPosition() : 0.0; }
std::uint32_t AudioPlayer::getSourceSampleRate() const { return source != nullptr ? source->getSampleRate() : 0; }
std::uint32_t AudioPlayer::getSourceNumberOfChannels() const {
  return source != nullptr ? source->getNumberOfChannels() : 0;
}

void AudioPlayer::setPosition(double seconds) {
  if (source == nullptr) return;
  // The seek and the emptying of the buffers share one section, so no block can run between them
  // and mix samples from both positions.
  const double clamped = std::clamp(seconds, 0.0, source->getDuration());
  ControlSection section(gate);
  source->setPosition(clamped);
  resetBuffersLocked();
}

void AudioPlayer::setStartPosition(double seconds) {
  if (source == nullptr) return;
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  source->setStartPosition(std::clamp(seconds, 0.0, std::max(0.0, source->getEndPosition())));
}

void AudioPlayer::setEndPosition(double seconds) {
  if (source == nullptr) return;
  double end = seconds;
  // With a start of 2 s and a duration of 10 s, 1 becomes 2 and 12 becomes 10. The duration is
  // checked last, so it wins if the two limits conflict.
  if (end < source->getStartPosition()) end = source->getStartPosition();
  if (end > source->getDuration()) end = source->getDuration();
  source->setEndPosition(end);
}

unsigned AudioPlayer::getNumberOfBufferedFrames() const {
  return ring.getAvailableItemsToConsume() + resampler.getNumberOfBufferedFrames();
}

// --- Audio thread ----------------------------------------------------------------

void AudioPlayer::process(float* out, unsigned numberOfFrames, unsigned numberOfChannels, unsigned sampleRate) {
  if (out == nullptr) return;
  const std::size_t total = static_cast<std::size_t>(numberOfFrames) * numberOfChannels;
  if (!gate.tryEnterAudio()) {
    zero(out, total);
    return;
  }
  // Samples already in the ring were made for the previous rate and would play at the wrong pitch.
  // Only the audio side touches outputSampleRate, so it needs no atomic.
  if (sampleRate != outputSampleRate) {
    ring.clear();
    resampler.reset();
    outputSampleRate = sampleRate;
  }
  // Silence is the starting point, so every case that runs no pass, and the rest of a block after
  // the player stops itself, needs no further writing.
  zero(out, total);
  const bool fits = numberOfChannels >= 1 && numberOfChannels <= 2 && sampleRate > 0;
  if (fits && playing.load() && source != nullptr) {
    const std::uint32_t sourceChannels = source->getNumberOfChannels();
    const std::uint32_t sourceRate = source->getSampleRate();
    if (isPlayableFormat(sourceChannels, sourceRate) && convertsBetween(sourceRate, sampleRate)) {
      const unsigned passFrames = framesPerPass(sourceChannels, sourceRate, sampleRate);
      try {
        // A stereo block of 20000 frames at matching rates runs as passes of 8192, 8192 and 3616
        // frames. The flag is read again before each pass because a pass may clear it, and so may
        // pause.
        for (unsigned done = 0; done < numberOfFrames && playing.load(); done += passFrames) {
          const unsigned frames = std::min(passFrames, numberOfFrames - done);
          processPass(out + static_cast<std::size_t>(done) * numberOfChannels, frames, numberOfChannels, sampleRate);
        }
      } catch (...) {
        // The stores are sized so nothing here throws; should it happen all
        // the same, the block is silent rather than an exception on the
        // audio thread.
        zero(out, total);
      }
    }
  }
  gate.leaveAudio();
}

// Stereo at equal rates gives 16384 / 2 = 8192 frames. Stereo from 192000 to 48000 is limited by
// the chunk instead: 48000 / 2 * 48000 / 192000 = 6000 output frames, which need 24000 source
// frames, exactly kMaxChunkSamples.
unsigned AudioPlayer::framesPerPass(unsigned sourceChannels, unsigned sourceRate, unsigned outputRate) const {
  unsigned frames = kMaxPassSamples / sourceChannels;
  if (sourceRate != outputRate) {
    const double chunkBound =
        std::floor(static_cast<double>(kMaxChunkSamples) / sourceChannels * outputRate / sourceRate);
    frames = std::min(frames, static_cast<unsigned>(std::max(1.0, chunkBound)));
  }
  return frames;
}

void AudioPlayer::processPass(float* out, unsigned frames, unsigned outputChannels, unsigned outputRate) {
  const std::uint32_t sourceChannels = source->getNumberOfChannels();
  const std::uint32_t sourceRate = source->getSampleRate();
  const std::uint32_t needed = sourceChannels * frames;
  float* block = scratch.getBuffer();
  zero(block, needed);

  std::uint32_t taken = 0;
  if (source->isFinished()) {
    // Drain what is left; once the ring runs short the player stops itself.
    taken = std::min(needed, ring.getAvailableItemsToConsume());
    // Only whole frames leave the ring; taking an odd sample from a stereo ring would swap left
    // and right from then on.
    taken -= taken % sourceChannels;
    ring.consume(block, taken);
    // A ring that covers the pass exactly leaves the flag set, and the next pass finds it empty
    // and stops.
    if (taken < needed) playing.store(false);
  } else {
    if (ring.getAvailableItemsToConsume() < needed) {
      if (sourceRate == outputRate) {
        // Frames the source did not deliver go into the ring as silence.
        const unsigned got = std::min(source->read(block, frames), frames);
        countRead(got);
        zero(block + static_cast<std::size_t>(got) * sourceChannels, needed - got * sourceChannels);
        ring.produce(block, needed);
      } else {
        refillConverted(frames, sourceChannels, sourceRate, outputRate);
      }
    }
    // A short ring plays what it has, then silence: never the scratch's
    // leftovers from reading or converting.
    taken = std::min(needed, ring.getAvailableItemsToConsume());
    taken -= taken % sourceChannels;
    ring.consume(block, taken);
  }
  zero(block + taken, needed - taken);

  if (outputChannels == sourceChannels) {
    std::memcpy(out, block, static_cast<std::size_t>(needed) * sizeof(float));
  } else if (outputChannels < sourceChannels) {
    conversion::multichannelToMonoInterleaved(block, out, 2, frames, true);
  } else {
    // Mono to stereo: both channel pointers name the same samples, so left and right come out
    // equal.
    const float* const both[2] = {block, block};
    conversion::interleave(both, out, 2, frames);
  }
}

void AudioPlayer::refillConverted(unsigned frames, unsigned sourceChannels, unsigned sourceRate,
                                  unsigned outputRate) {
  // Source frames per chunk, at least one so a very short block still ends.
  const float perChunk = std::roundf(static_cast<float>(frames) /
                                     (static_cast<float>(outputRate) / static_cast<float>(sourceRate)));
  // 512 frames from 44100 to 48000 need 470 source frames; 1 frame from 8000 to 48000 rounds to 0
  // and is raised to 1.
  const unsigned chunkFrames = std::max(1u, static_cast<unsigned>(perChunk));
  const std::uint32_t chunkSamples = chunkFrames * sourceChannels;
  const std::uint32_t needed = frames * sourceChannels;
  float* chunk = scratch.getBuffer();
  float* converted = resampledScratch.getBuffer();
  std::uint32_t pushed = 0;
  for (int round = 0; pushed < needed && round < kMaxChunksPerPass; ++round) {
    // The whole chunk must fit behind the input still queued in the resampler, so the check comes
    // before the source is read and no frames are lost.
    if (resampler.getNumberOfBufferedFrames() + chunkSamples > kStoreSamples) break;
    // Output is limited in whole frames by both the scratch block and the free space in the ring.
    const unsigned room = std::min(kStoreSamples, ring.getAvailableItemsToProduce()) / sourceChannels;
    if (room == 0) break;
    const unsigned got = std::min(source->read(chunk, chunkFrames), chunkFrames);
    countRead(got);
    // The resampler is always handed chunkFrames frames, so a short read is filled up with silence
    // rather than old scratch data.
    zero(chunk + static_cast<std::size_t>(got) * sourceChannels, chunkSamples - got * sourceChannels);
    // isFinished is asked after the read, so the chunk that reaches the source's end is already
    // passed on as the last.
    const unsigned produced = resampler.process(chunk, converted, sourceRate, outputRate, chunkFrames, room,
                                                sourceChannels, source->isFinished());
    ring.produce(converted, produced * sourceChannels);
    pushed += produced * sourceChannels;
  }
}

}  // namespace orvane
