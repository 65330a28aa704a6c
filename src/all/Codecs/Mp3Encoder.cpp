#include "Codecs/Mp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <string>

#include "Codecs/LameLog.h"
#include "Codecs/MonoInput.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr std::size_t kSamplesPerCall = 8192;
// LAME's documented worst case for one call: 1.25 x samples + 7200 bytes.
constexpr std::size_t kOutputBytes = kSamplesPerCall + kSamplesPerCall / 4 + 7200;

std::vector<std::uint8_t> failed(lame_t lame, const std::string& message) {
  lame_close(lame);
  Logger::error(message);
  return {};
}

}  // namespace

std::vector<std::uint8_t> Mp3Encoder::encode(const std::vector<short>& samples, unsigned sampleRate) {
  lame_t lame = lame_init();
  if (!lame) {
    Logger::error("Error: Could not create the MP3 encoder.");
    return {};
  }
  lame_set_msgf(lame, logLameMessage);
  lame_set_debugf(lame, logLameMessage);
  lame_set_errorf(lame, logLameMessage);
  lame_set_in_samplerate(lame, static_cast<int>(sampleRate));
  lame_set_VBR(lame, vbr_off);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  if (lame_init_params(lame) < 0)
    return failed(lame, "Error: The MP3 encoder does not accept a sample rate of " + std::to_string(sampleRate) + " Hz.");
  lame_print_config(lame);

  std::vector<std::uint8_t> bytes;
  std::vector<unsigned char> output(kOutputBytes);
  for (std::size_t offset = 0; offset < samples.size(); offset += kSamplesPerCall) {
    const int count = static_cast<int>(std::min(kSamplesPerCall, samples.size() - offset));
    const int written = lame_encode_buffer(lame, samples.data() + offset, nullptr, count, output.data(),
                                           static_cast<int>(output.size()));
    if (written < 0) return failed(lame, "Error: MP3 encoding failed. LAME error code: " + std::to_string(written));
    bytes.insert(bytes.end(), output.begin(), output.begin() + written);
  }
  const int written = lame_encode_flush(lame, output.data(), static_cast<int>(output.size()));
  if (written < 0) return failed(lame, "Error: MP3 encoding failed. LAME error code: " + std::to_string(written));
  bytes.insert(bytes.end(), output.begin(), output.begin() + written);
  lame_close(lame);
  return bytes;
}

std::vector<std::uint8_t> Mp3Encoder::encode(const AudioBuffer<short>& buffer, unsigned sampleRate) {
  std::vector<short> samples;
  if (!copyMonoSamples(buffer, samples)) return {};
  return encode(samples, sampleRate);
}

}  // namespace orvane
