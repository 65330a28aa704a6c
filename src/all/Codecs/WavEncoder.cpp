/*
 * Builds a complete WAV file in memory from float or 16-bit samples. The buffer and vector
 * overloads reduce their input to a pointer to interleaved samples and a frame count, and the
 * pointer overload does the encoding. It calls WavWriter in a fixed order: start writes a header
 * that already states the final data size, append adds the samples, and finish pads the data chunk
 * if needed.
 */
#include "Codecs/WavEncoder.h"

#include <type_traits>

#include "Codecs/WavFormat.h"
#include "Conversion/SampleConversion.h"

namespace orvane {

template <typename T>
std::vector<std::uint8_t> WavEncoder::encode(const T* samples, unsigned numberOfFrames, unsigned sampleRate,
                                             unsigned numberOfChannels) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, short>, "WAV files hold float or 16-bit samples");
  if (sampleRate == 0 || numberOfChannels == 0 || numberOfChannels > maxWavChannels) return {};
  constexpr bool isFloat = std::is_same_v<T, float>;
  // Widened before multiplying, so a large frame count times the channels does not wrap at 32
  // bits.
  const std::size_t numberOfSamples = static_cast<std::size_t>(numberOfFrames) * numberOfChannels;
  std::vector<std::uint8_t> file = WavWriter::start(numberOfChannels, sampleRate, isFloat, numberOfSamples * sizeof(T));
  WavWriter::append(file, samples, numberOfSamples);
  WavWriter::finish(file);
  return file;
}

template <typename T>
std::vector<std::uint8_t> WavEncoder::encode(const AudioBuffer<T>& buffer, unsigned sampleRate) {
  const unsigned channels = buffer.getNumberOfChannels();
  const unsigned frames = buffer.getNumberOfFrames();
  // One planar channel has the same layout as an interleaved one, so it needs no copy.
  if (channels == 1 || buffer.getIsInterleaved()) return encode<T>(buffer.getReadPointer(0), frames, sampleRate, channels);
  // Refuses here as well, before memory is spent on an interleaved copy.
  if (sampleRate == 0 || channels > maxWavChannels) return {};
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
  // Samples that do not fill a last frame are dropped: 7 stereo samples make 3 frames.
  return encode<T>(samples.data(), static_cast<unsigned>(samples.size() / numberOfChannels), sampleRate,
                   numberOfChannels);
}

// The template bodies are visible only in this source file, so a sample type is usable elsewhere
// only if it is instantiated here.
template std::vector<std::uint8_t> WavEncoder::encode<float>(const float*, unsigned, unsigned, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<short>(const short*, unsigned, unsigned, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<float>(const AudioBuffer<float>&, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<short>(const AudioBuffer<short>&, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<float>(const std::vector<float>&, unsigned, unsigned);
template std::vector<std::uint8_t> WavEncoder::encode<short>(const std::vector<short>&, unsigned, unsigned);

}  // namespace orvane
