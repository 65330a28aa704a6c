#include "Codecs/Mp3Decoder.h"

#include <lame/lame.h>

#include <algorithm>

#include "Codecs/LameLog.h"

namespace orvane {

namespace {

constexpr std::size_t kChunkBytes = 1024;
// One decoded frame: at most 1152 samples per channel; hip's own frame buffer
// holds 4096 16-bit values, so this is more than it can ever hand out.
constexpr std::size_t kFrameSamples = 4096;

class HipDecoder {
 public:
  HipDecoder() : hip(hip_decode_init()) {
    if (hip) {
      hip_set_msgf(hip, logLameMessage);
      hip_set_debugf(hip, logLameMessage);
      hip_set_errorf(hip, logLameMessage);
    }
  }
  ~HipDecoder() {
    if (hip) hip_decode_exit(hip);
  }
  HipDecoder(const HipDecoder&) = delete;
  HipDecoder& operator=(const HipDecoder&) = delete;

  hip_t hip;
};

// Room for the whole output, estimated once the first 64 KiB of input have
// decoded: the samples made per byte so far, over all the input. Taken from
// what actually decoded rather than from a header, so a lying tag or noise
// with chance frame headers reserves next to nothing.
constexpr std::size_t kEstimateAfterBytes = 64 * 1024;

void reserveForWhole(std::vector<float>& samples, std::size_t consumedBytes, std::size_t inputBytes) {
  if (samples.empty() || consumedBytes == 0) return;
  const double perByte = static_cast<double>(samples.size()) / static_cast<double>(consumedBytes);
  const auto expected = static_cast<std::size_t>(perByte * static_cast<double>(inputBytes) * 1.02) + 4 * 1152;
  samples.reserve(expected);
}

// Rewrites mono samples as left/right pairs holding the same value.
void widenToStereo(std::vector<float>& samples) {
  const std::size_t frames = samples.size();
  samples.resize(2 * frames);
  for (std::size_t i = frames; i-- > 0;) samples[2 * i] = samples[2 * i + 1] = samples[i];
}

// Keeps the left sample of each pair.
void narrowToMono(std::vector<float>& samples) {
  const std::size_t frames = samples.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) samples[i] = samples[2 * i];
  samples.resize(frames);
}

}  // namespace

bool Mp3Decoder::decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                        unsigned& numberOfChannels) {
  samples.clear();
  if (bytes.empty()) return false;
  HipDecoder decoder;
  if (!decoder.hip) return false;

  short frameLeft[kFrameSamples];
  short frameRight[kFrameSamples];
  mp3data_struct info{};
  bool headerSeen = false;
  unsigned channels = 0;
  unsigned rate = 0;
  // Samples per frame in `samples` so far: mono until the first stereo frame.
  unsigned layout = 1;
  // hip reads the input but its interface is not const-qualified.
  auto* input = const_cast<unsigned char*>(bytes.data());

  for (std::size_t offset = 0; offset < bytes.size(); offset += kChunkBytes) {
    unsigned char* chunk = input + offset;
    std::size_t length = std::min(kChunkBytes, bytes.size() - offset);
    for (;;) {
      const int count = hip_decode1_headers(decoder.hip, chunk, length, frameLeft, frameRight, &info);
      if (info.header_parsed == 1 && info.samplerate > 0) {
        headerSeen = true;
        channels = info.stereo == 2 ? 2 : 1;
        rate = static_cast<unsigned>(info.samplerate);
      }
      // 0: more input needed; negative: this chunk held no decodable frame.
      if (count <= 0) break;
      const std::size_t n = std::min(static_cast<std::size_t>(count), kFrameSamples);
      const bool stereoFrame = info.stereo == 2;
      if (stereoFrame && layout == 1) {
        widenToStereo(samples);
        layout = 2;
      }
      if (layout == 1) {
        for (std::size_t i = 0; i < n; ++i) samples.push_back(static_cast<float>(frameLeft[i]) / 32767.0f);
      } else {
        // A mono frame inside a stereo stream goes to both sides.
        const short* right = stereoFrame ? frameRight : frameLeft;
        for (std::size_t i = 0; i < n; ++i) {
          samples.push_back(static_cast<float>(frameLeft[i]) / 32767.0f);
          samples.push_back(static_cast<float>(right[i]) / 32767.0f);
        }
      }
      // Frames already buffered inside hip come out of calls with no new input.
      length = 0;
    }
    if (offset < kEstimateAfterBytes && offset + kChunkBytes >= kEstimateAfterBytes)
      reserveForWhole(samples, offset + kChunkBytes, bytes.size());
  }
  if (!headerSeen) {
    samples.clear();
    return false;
  }
  if (channels == 1 && layout == 2) narrowToMono(samples);
  numberOfChannels = channels;
  sampleRate = rate;
  return true;
}

}  // namespace orvane
