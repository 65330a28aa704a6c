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

}  // namespace

bool Mp3Decoder::decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                        unsigned& numberOfChannels) {
  samples.clear();
  if (bytes.empty()) return false;
  HipDecoder decoder;
  if (!decoder.hip) return false;

  std::vector<short> left;
  std::vector<short> right;
  short frameLeft[kFrameSamples];
  short frameRight[kFrameSamples];
  mp3data_struct info{};
  bool headerSeen = false;
  bool stereoSeen = false;
  unsigned channels = 0;
  unsigned rate = 0;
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
      // The right side is only kept once a stereo frame has appeared; mono
      // frames before it are copied over then.
      if (info.stereo == 2 && !stereoSeen) {
        stereoSeen = true;
        right = left;
      }
      left.insert(left.end(), frameLeft, frameLeft + n);
      if (stereoSeen) {
        const short* second = info.stereo == 2 ? frameRight : frameLeft;
        right.insert(right.end(), second, second + n);
      }
      // Frames already buffered inside hip come out of calls with no new input.
      length = 0;
    }
  }
  if (!headerSeen) return false;

  numberOfChannels = channels;
  sampleRate = rate;
  if (channels == 2) {
    const std::size_t frames = std::min(left.size(), right.size());
    samples.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
      samples[2 * i] = static_cast<float>(left[i]) / 32767.0f;
      samples[2 * i + 1] = static_cast<float>(right[i]) / 32767.0f;
    }
  } else {
    samples.resize(left.size());
    std::transform(left.begin(), left.end(), samples.begin(),
                   [](short s) { return static_cast<float>(s) / 32767.0f; });
  }
  return true;
}

}  // namespace orvane
