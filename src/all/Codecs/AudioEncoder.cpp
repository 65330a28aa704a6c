#include "Codecs/AudioEncoder.h"

#include "Codecs/Mp3Encoder.h"
#include "Codecs/OggEncoder.h"
#include "Codecs/WavEncoder.h"
#include "Conversion/SampleConversion.h"

namespace orvane {

namespace {

// All channels as one interleaved 16-bit block.
std::vector<short> interleavedShorts(const AudioBuffer<float>& buffer) {
  const std::uint32_t channels = buffer.getNumberOfChannels();
  const std::uint32_t frames = buffer.getNumberOfFrames();
  std::vector<short> block(static_cast<std::size_t>(channels) * frames);
  if (channels == 1 || buffer.getIsInterleaved()) {
    conversion::floatToShortInt(buffer.getReadPointer(0), block.data(), channels * frames);
    return block;
  }
  std::vector<short> planar(block.size());
  std::vector<const short*> channelPointers(channels);
  for (std::uint32_t c = 0; c < channels; ++c) {
    short* channel = planar.data() + static_cast<std::size_t>(c) * frames;
    conversion::floatToShortInt(buffer.getReadPointer(c), channel, frames);
    channelPointers[c] = channel;
  }
  conversion::interleave<short>(channelPointers.data(), block.data(), channels, frames);
  return block;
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
    case Codec::WAV: {
      const std::vector<short> block = interleavedShorts(buffer);
      return WavEncoder::encode<short>(block.data(), buffer.getNumberOfFrames(), sampleRate,
                                       buffer.getNumberOfChannels());
    }
    case Codec::OGG: return OggEncoder::encode(firstChannelShorts(buffer), sampleRate);
    case Codec::MP3: return Mp3Encoder::encode(firstChannelShorts(buffer), sampleRate);
    case Codec::APPLE: break;
  }
  return {};
}

}  // namespace orvane
