/*
 * Plays a sound by decoding pieces into one buffer and serving requests from it. Playing and
 * seeking both go through take, which copies or discards samples and calls refill when the buffer
 * runs dry; refill is the one place that advances the playing decoder. Two flags describe the end:
 * ended means the decoder has no more, finished means reading has reached the end, so samples can
 * still be pending between the two. Opening the decoder resets flags and counters together, which
 * is how a seek back restarts.
 */
#include "AudioPlayer/Sources/AudioPlayerDecodingSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "Codecs/StreamingDecoder.h"
#include "FileSystem/FileReader.h"
#include "Logging/Logger.h"

namespace orvane {

AudioPlayerDecodingSource::AudioPlayerDecodingSource(const std::string& path, Codec codec)
    : path(path), codec(codec), pending(StreamingDecoder::maxSamplesPerRead) {
  Logger::debug("[AudioPlayerDecodingSource] open: " + path);
  if (codec == Codec::APPLE) throw std::runtime_error("Apple decoder is not available");
  if (!FileReader::isReadable(path)) {
    Logger::error("[AudioPlayerDecodingSource] Cannot read file at path: " + path);
    throw SoundLoadError("Path not readable", FileReader::whyUnreadable(path));
  }
  openDecoder();
  // Tested before any read, because refill takes a remainder by numberOfChannels and a count of
  // zero must not get that far.
  if (!isPlayableFormat(numberOfChannels, sampleRate)) {
    Logger::error("[AudioPlayerDecodingSource] Unsupported audio format: " + std::to_string(numberOfChannels) +
                  " channels at " + std::to_string(sampleRate) + " Hz.");
    throw UnplayableSoundError("Could not load audio", unplayableFormatReason(numberOfChannels, sampleRate));
  }
}

AudioPlayerDecodingSource::~AudioPlayerDecodingSource() = default;

void AudioPlayerDecodingSource::openDecoder() {
  std::string reason;
  decoder = StreamingDecoder::open(path, codec, &reason);
  if (!decoder) throw SoundLoadError("Could not load audio", reason);
  sampleRate = decoder->getSampleRate();
  numberOfChannels = decoder->getNumberOfChannels();
  // For other codecs knownFrames is left alone, so a count already made by totalFrames survives a
  // reopen.
  if (codec == Codec::WAV) knownFrames = decoder->getAnnouncedFrames();
  pendingStart = pendingEnd = 0;
  deliveredFrames = decodedFrames = 0;
  ended = finished = false;
}

bool AudioPlayerDecodingSource::refill() {
  if (ended) return false;
  const std::size_t samples = decoder->read(pending.data());
  // Whole frames only, as the memory source keeps them.
  const std::size_t whole = samples - samples % numberOfChannels;
  pendingStart = 0;
  pendingEnd = whole;
  decodedFrames += whole / numberOfChannels;
  // The end is judged on the raw count: a piece too short for one frame leaves pending empty but
  // returns true, and the callers' loops simply ask again.
  if (samples == 0) ended = true;
  return samples != 0;
}

std::uint64_t AudioPlayerDecodingSource::take(float* out, std::uint64_t samples) {
  std::uint64_t done = 0;
  while (done < samples) {
    if (pendingStart == pendingEnd && !refill()) break;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(samples - done, pendingEnd - pendingStart));
    if (out != nullptr) std::memcpy(out + done, pending.data() + pendingStart, n * sizeof(float));
    pendingStart += n;
    done += n;
  }
  // Discarded samples count as delivered too, which keeps getPosition right after a seek.
  deliveredFrames += done / numberOfChannels;
  return done;
}

unsigned AudioPlayerDecodingSource::read(float* out, unsigned frames) {
  if (frames == 0 || numberOfChannels == 0) return 0;
  const std::uint64_t wanted = static_cast<std::uint64_t>(frames) * numberOfChannels;
  const std::uint64_t written = take(out, wanted);
  // The memory source finishes on the read whose request reaches the end, an
  // exact fit included; so look one piece ahead when the request ended on a
  // piece's last sample.
  while (pendingStart == pendingEnd && refill()) {
  }
  // With 1000 mono frames left, a read of 1000 finishes here because the look ahead found the end;
  // a read of 999 leaves one sample pending and finished stays false.
  if (written < wanted || (ended && pendingStart == pendingEnd)) finished = true;
  return static_cast<unsigned>(written / numberOfChannels);
}

std::uint64_t AudioPlayerDecodingSource::totalFrames() const {
  // Once the decoder has ended, its own count, which includes frames skipped by seeks, takes
  // precedence over the announced one.
  if (ended) return decodedFrames;
  if (knownFrames == 0) {
    // A decoder of its own reads the file to its end; the samples go nowhere.
    std::unique_ptr<StreamingDecoder> counter = StreamingDecoder::open(path, codec);
    if (!counter) return decodedFrames;
    std::vector<float> piece(StreamingDecoder::maxSamplesPerRead);
    std::uint64_t samples = 0;
    while (const std::size_t n = counter->read(piece.data())) samples += n - n % numberOfChannels;
    knownFrames = samples / numberOfChannels;
  }
  return knownFrames;
}

std::uint32_t AudioPlayerDecodingSource::getNumberOfFrames() const {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(totalFrames(), std::numeric_limits<std::uint32_t>::max()));
}

double AudioPlayerDecodingSource::getDuration() const {
  return sampleRate == 0 ? 0.0 : static_cast<double>(getNumberOfFrames()) / sampleRate;
}

double AudioPlayerDecodingSource::getPosition() const {
  return sampleRate == 0 ? 0.0 : static_cast<double>(deliveredFrames) / sampleRate;
}

void AudioPlayerDecodingSource::setPosition(double seconds) {
  const std::uint64_t target = secondsToFrame(seconds, sampleRate);
  if (target < deliveredFrames) {
    try {
      openDecoder();
    } catch (const std::exception& e) {
      // The file went away since it was opened: nothing more to play.
      Logger::error(std::string("[AudioPlayerDecodingSource] Could not reopen ") + path + ": " + e.what());
      // The failed open left decoder null, so ended must be set to keep refill from using it.
      // deliveredFrames was not reset and still gives the old position.
      ended = finished = true;
      pendingStart = pendingEnd = 0;
      return;
    }
  }
  finished = false;
  // At 48000 Hz stereo with 96000 frames delivered, a seek to 0.5 s reopens, which puts
  // deliveredFrames at 0, and then skips 24000 * 2 = 48000 samples.
  const std::uint64_t skip = (target - deliveredFrames) * numberOfChannels;
  // A target exactly at the end is reached in full and leaves finished false; the next read then
  // delivers nothing and sets it.
  if (take(nullptr, skip) < skip) finished = true;
}

}  // namespace orvane
