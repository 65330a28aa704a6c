#include "Codecs/AudioEncoder.h"

#include <algorithm>

#include "Codecs/Mp3Encoder.h"
#include "Codecs/OggEncoder.h"
#include "Codecs/WavFormat.h"
#include "Conversion/SampleConversion.h"

namespace orvane {

namespace {

constexpr std::uint32_t kChunkSamples = 4096;

// A 16-bit WAV file of every channel, converted and written a chunk at a time:
// the same bytes as converting the whole buffer to 16-bit and handing that
// block to WavEncoder::encode<short>, without holding the block.
std::vector<std::uint8_t> encodeWav(const AudioBuffer<float>& buffer) {
  const std::uint32_t channels = buffer.getNumberOfChannels();
  const std::uint32_t frames = buffer.getNumberOfFrames();
  const unsigned sampleRate = buffer.getSampleRate();
  if (sampleRate == 0 || channels > maxWavChannels) return {};
  const std::size_t numberOfSamples = static_cast<std::size_t>(channels) * frames;
  std::vector<std::uint8_t> file = WavWriter::start(channels, sampleRate, false, numberOfSamples * sizeof(short));
  short chunk[kChunkSamples];
  if (channels == 1 || buffer.getIsInterleaved()) {
    const float* samples = buffer.getReadPointer(0);
    for (std::size_t done = 0; done < numberOfSamples; done += kChunkSamples) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kChunkSamples, numberOfSamples - done));
      conversion::floatToShortInt(samples + done, chunk, n);
      WavWriter::append(file, chunk, n);
    }
  } else {
    const std::uint32_t framesPerChunk = kChunkSamples / channels;
    short planar[kChunkSamples];
    const short* planes[maxWavChannels];
    for (std::uint32_t done = 0; done < frames; done += framesPerChunk) {
      const std::uint32_t n = std::min(framesPerChunk, frames - done);
      for (std::uint32_t c = 0; c < channels; ++c) {
        conversion::floatToShortInt(buffer.getReadPointer(c) + done, planar + c * n, n);
        planes[c] = planar + c * n;
      }
      conversion::interleave<short>(planes, chunk, channels, n);
      WavWriter::append(file, chunk, static_cast<std::size_t>(n) * channels);
    }
  }
  WavWriter::finish(file);
  return file;
}

// The first channel alone, as 16-bit samples.
std::vector<short> firstChannelShorts(const AudioBuffer<float>& buffer) {
  const std::uint32_t frames = buffer.getNumberOfFrames();
  std::vector<short> mono(frames);
  if (buffer.getIsInterleaved()) {
    const std::uint32_t channels = buffer.getNumberOfChannels();
    const float* block = buffer.getReadPointer(0);
    for (std::uint32_t f = 0; f < frames; ++f) mono[f] = conversion::floatToShortInt(block[static_cast<std::size_t>(f) * channels]);
  } else {
    conversion::floatToShortInt(buffer.getReadPointer(0), mono.data(), frames);
  }
  return mono;
}

}  // namespace

std::vector<std::uint8_t> AudioEncoder::encode(AudioBuffer<float>& buffer, Codec codec) {
  const unsigned sampleRate = buffer.getSampleRate();
  switch (codec) {
    case Codec::WAV: return encodeWav(buffer);
    case Codec::OGG: return OggEncoder::encode(firstChannelShorts(buffer), sampleRate);
    case Codec::MP3: return Mp3Encoder::encode(firstChannelShorts(buffer), sampleRate);
    case Codec::APPLE: break;
  }
  return {};
}

}  // namespace orvane
