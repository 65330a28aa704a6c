/*
 * Turns mono 16-bit samples into MP3 bytes through LAME and hands them to a sink. The
 * whole-recording `encode` runs the same Stream as piecewise callers, with a sink that appends to
 * a vector. A stream goes through open, then any number of writes, then finish; `pending` carries
 * samples between writes and `output` is reused for what LAME returns. A failure releases LAME and
 * sets `failed`, so later calls return false until the next open.
 */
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

}  // namespace

std::vector<std::uint8_t> Mp3Encoder::encode(const std::vector<short>& samples, unsigned sampleRate) {
  std::vector<std::uint8_t> bytes;
  Stream stream;
  const ByteSink append = [&bytes](const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  };
  // The sink here accepts everything, so a false answer comes from LAME; bytes already appended
  // are then dropped rather than returned as a truncated file.
  if (!stream.open(sampleRate, append) || !stream.write(samples.data(), samples.size()) || !stream.finish()) return {};
  return bytes;
}

std::vector<std::uint8_t> Mp3Encoder::encode(const AudioBuffer<short>& buffer, unsigned sampleRate) {
  std::vector<short> samples;
  if (!copyMonoSamples(buffer, samples)) return {};
  return encode(samples, sampleRate);
}

Mp3Encoder::Stream::~Stream() { close(); }

// Clearing the pointer makes a second call harmless: finish and the failure paths close first, and
// the destructor closes again.
void Mp3Encoder::Stream::close() {
  if (lame != nullptr) lame_close(lame);
  lame = nullptr;
}

bool Mp3Encoder::Stream::fail(const char* what, int code) {
  close();
  failed = true;
  Logger::error(std::string(what) + std::to_string(code));
  return false;
}

bool Mp3Encoder::Stream::open(unsigned sampleRate, ByteSink byteSink) {
  close();
  failed = false;
  sink = std::move(byteSink);
  lame = lame_init();
  if (lame == nullptr) {
    failed = true;
    Logger::error("Error: Could not create the MP3 encoder.");
    return false;
  }
  lame_set_msgf(lame, logLameMessage);
  lame_set_debugf(lame, logLameMessage);
  lame_set_errorf(lame, logLameMessage);
  lame_set_in_samplerate(lame, static_cast<int>(sampleRate));
  lame_set_VBR(lame, vbr_off);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  // Comes after the setters, since LAME derives its encoding setup from them here.
  if (lame_init_params(lame) < 0) {
    close();
    failed = true;
    Logger::error("Error: The MP3 encoder does not accept a sample rate of " + std::to_string(sampleRate) + " Hz.");
    return false;
  }
  lame_print_config(lame);
  pending.clear();
  pending.reserve(kSamplesPerCall);
  // 8192 + 2048 + 7200 = 17440 bytes, allocated once per open and overwritten by every LAME call.
  output.resize(kOutputBytes);
  return true;
}

bool Mp3Encoder::Stream::encodeBlock(const short* samples, int count) {
  const int written =
      lame_encode_buffer(lame, samples, nullptr, count, output.data(), static_cast<int>(output.size()));
  if (written < 0) return fail("Error: MP3 encoding failed. LAME error code: ", written);
  // Zero bytes is no error: LAME holds samples back until it can complete a frame, so the sink is
  // not called.
  if (written > 0 && !sink(output.data(), static_cast<std::size_t>(written))) {
    close();
    failed = true;
    return false;
  }
  return true;
}

bool Mp3Encoder::Stream::write(const short* samples, std::size_t count) {
  if (lame == nullptr || failed) return false;
  // Whole calls of kSamplesPerCall: the same calls as encoding the whole recording.
  return feedWholeBlocks(samples, count, pending, kSamplesPerCall, [this](const short* block, std::size_t n) {
    return encodeBlock(block, static_cast<int>(n));
  });
}

bool Mp3Encoder::Stream::finish() {
  if (lame == nullptr || failed) return false;
  // The remainder must go in before the flush, which ends LAME's input.
  if (!pending.empty() && !encodeBlock(pending.data(), static_cast<int>(pending.size()))) return false;
  pending.clear();
  const int written = lame_encode_flush(lame, output.data(), static_cast<int>(output.size()));
  if (written < 0) return fail("Error: MP3 encoding failed. LAME error code: ", written);
  const bool delivered = written == 0 || sink(output.data(), static_cast<std::size_t>(written));
  close();
  failed = !delivered;
  return delivered;
}

}  // namespace orvane
