#include "Codecs/WavEncoder.h"

#include <bit>
#include <type_traits>

#include "Codecs/WavFormat.h"
#include "Conversion/SampleConversion.h"

namespace orvane {

namespace {

constexpr unsigned kMaxChannels = 64;

std::int16_t toPcm16(float x) {
  const float scaled = x * 32767.0f;
  if (!(scaled > -32768.0f)) return scaled != scaled ? 0 : -32768;  // NaN gives 0
  if (scaled >= 32767.0f) return 32767;
  return static_cast<std::int16_t>(scaled);
}

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void writeSamples(const float* in, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, out += 4) {
    const auto bits = std::bit_cast<std::uint32_t>(in[i]);
    put16(out, static_cast<std::uint16_t>(bits));
    put16(out + 2, static_cast<std::uint16_t>(bits >> 16));
  }
}

void writeSamples(const short* in, std::uint8_t* out, std::size_t n) {
  constexpr float toFloat = 1.0f / 32767.0f;
  for (std::size_t i = 0; i < n; ++i, out += 2)
    put16(out, static_cast<std::uint16_t>(toPcm16(static_cast<float>(in[i]) * toFloat)));
}

}  // namespace

template <typename T>
std::vector<std::uint8_t> WavEncoder::encode(const T* samples, unsigned numberOfFrames, unsigned sampleRate,
                                             unsigned numberOfChannels) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, short>, "WAV files hold float or 16-bit samples");
  if (sampleRate == 0 || numberOfChannels == 0 || numberOfChannels > kMaxChannels) return {};
  constexpr bool isFloat = std::is_same_v<T, float>;
  const std::size_t numberOfSamples = static_cast<std::size_t>(numberOfFrames) * numberOfChannels;
  const std::uint64_t dataSize = numberOfSamples * sizeof(T);
  std::vector<std::uint8_t> file(WavWriter::fileSize(dataSize));
  WavWriter::writeHeader(file.data(), numberOfChannels, sampleRate, isFloat, dataSize);
  writeSamples(samples, file.data() + WavWriter::headerSize, numberOfSamples);
  return file;
}

template <typename T>
std::vector<std::uint8_t> WavEncoder::encode(const AudioBuffer<T>& buffer, unsigned sampleRate) {
  const unsigned channels = buffer.getNumberOfChannels();
  const unsigned frames = buffer.getNumberOfFrames();
  if (channels == 1 || buffer.getIsInterleaved()) return encode<T>(buffer.getReadPointer(0), frames, sampleRate, channels);
  if (sampleRate == 0 || channels > kMaxChannels) return {};
  std::vector<T> interleaved(static_cast<std::size_t>(frames) * channels);
  conversion::interleave<T>(buffer.getReadPointer(), interleaved.data(), channels, frames);
  return encode<T>(interleaved.data(), frames, sampleRate, channels);
}

template <typename T>
std::vector<std::uint8_t> WavEncoder::encode(const std::vector<T>& samples, unsigned sampleRate,
                                             unsigned numberOfChannels) {
  if (numberOfChannels == 0) return {};
  if (samples.empty()) {
    const std::vector<T> silentFrame(numberOfChannels, T{});
    return encode<T>(silentFrame.data(), 1, sampleRate, numberOfChannels);
  }
  return encode<T>(samples.data(), static_cast<unsigned>(samples.size() / numberOfChannels), sampleRate,
                   numberOfChannels);
}

template std::vector<std::uint8_t> WavEncoder::encode<float>(const float*, unsigned, unsigned, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<short>(const short*, unsigned, unsigned, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<float>(const AudioBuffer<float>&, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<short>(const AudioBuffer<short>&, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<float>(const std::vector<float>&, unsigned, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<short>(const std::vector<short>&, unsigned, unsigned);

}  // namespace orvane
