#include "AudioGraphNodes/SynchronizedAudioPlayer/AudioMemorySource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "AudioPlayer/Sources/SoundFileDecoding.h"
#include "DSP/Resampler/Resampler.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

const std::string kLogTag = "[AudioMemorySource]";

// The converter's ratio limits.
bool isConvertibleRatio(std::uint32_t from, std::uint32_t to) {
  const double ratio = static_cast<double>(to) / static_cast<double>(from);
  return ratio >= 1.0 / 256.0 && ratio <= 256.0;
}

}  // namespace

AudioMemorySource::AudioMemorySource() = default;

AudioMemorySource::AudioMemorySource(const std::string& path, Codec codec) {
  if (!decode(path, codec)) throw std::runtime_error("Could not load audio");
}

bool AudioMemorySource::decode(const std::string& path, Codec codec) {
  return decode(readSoundFile(path, codec, kLogTag), codec);
}

bool AudioMemorySource::decode(const std::vector<std::uint8_t>& bytes, Codec codec) {
  std::vector<float> decoded;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  if (!decodeSound(bytes, codec, kLogTag, decoded, rate, channels)) return false;
  const std::size_t frames = decoded.size() / channels;
  decoded.resize(frames * channels);  // a trailing partial frame is not played
  samples = std::move(decoded);
  sampleRate = rate;
  numberOfChannels = channels;
  numberOfFrames = static_cast<std::uint32_t>(frames);
  return true;
}

std::int64_t AudioMemorySource::secondsToFrames(double seconds, std::uint32_t rate) {
  const double frames = std::trunc(seconds * static_cast<double>(rate));
  if (std::isnan(frames)) return 0;
  const double bound = static_cast<double>(maxFramePosition);
  return static_cast<std::int64_t>(std::clamp(frames, -bound, bound));
}

std::int64_t AudioMemorySource::getNumberOfFrames() const {
  return static_cast<std::int64_t>(numberOfFrames) - secondsToFrames(startOffsetSec.load(), sampleRate) -
         secondsToFrames(endOffsetSec.load(), sampleRate);
}

bool AudioMemorySource::setSampleRate(std::uint32_t rate) {
  if (rate == 0 || sampleRate == 0 || !isConvertibleRatio(sampleRate, rate)) return false;
  if (rate == sampleRate) return true;
  // The converted length must still count in 32 bits.
  if (static_cast<double>(numberOfFrames) * rate / sampleRate >= std::numeric_limits<std::uint32_t>::max())
    return false;
  Resampler resampler(2, 48000);
  // Room for the whole result first (and a few frames the converter may
  // add): grown by doubling, the vector would keep up to twice the sound for
  // as long as it is loaded, and hold more still while it grows.
  std::vector<float> converted;
  const double expectedFrames = std::ceil(static_cast<double>(numberOfFrames) * rate / sampleRate);
  converted.reserve((static_cast<std::size_t>(expectedFrames) + 64) * numberOfChannels);
  const unsigned frames = resampler.process(samples, converted, sampleRate, rate, numberOfChannels);
  converted.resize(static_cast<std::size_t>(frames) * numberOfChannels);
  samples = std::move(converted);
  numberOfFrames = frames;
  sampleRate = rate;
  return true;
}

float AudioMemorySource::getSample(std::uint32_t channel, std::int64_t frame) const {
  if (frame < 0 || numberOfChannels == 0) return 0.0f;
  const std::int64_t start = secondsToFrames(startOffsetSec.load(), sampleRate);
  if (repeat.load()) {
    const std::int64_t region = getNumberOfFrames();
    if (region <= 0) return 0.0f;
    frame %= region;
  }
  if (channel >= numberOfChannels) {
    if (numberOfChannels != 1) return 0.0f;
    channel = 0;
  }
  // frame and start are within +-2^40 (frame by the callers' clamping), so
  // nothing here overflows.
  const std::int64_t index = static_cast<std::int64_t>(numberOfChannels) * (std::min(frame, maxFramePosition) + start) +
                             channel;
  if (index < 0 || index >= static_cast<std::int64_t>(samples.size())) return 0.0f;
  return samples[static_cast<std::size_t>(index)];
}

}  // namespace orvane
