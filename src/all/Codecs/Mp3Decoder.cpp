#include "Codecs/Mp3Decoder.h"

#include <lame/lame.h>

#include <algorithm>

#include "Codecs/LameLog.h"
#include "Codecs/StreamingDecoder.h"
#include "Codecs/WavFormat.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr std::size_t kChunkBytes = 1024;
// One decoded frame: at most 1152 samples per channel; hip's own frame buffer
// holds 4096 16-bit values, so this is more than it can ever hand out.
constexpr std::size_t kFrameSamples = 4096;
static_assert(2 * kFrameSamples <= StreamingDecoder::maxSamplesPerRead);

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

  /// Hands hip `length` new bytes (0: none) and takes at most one frame out:
  /// its sample count per channel, 0 when hip needs more input, negative
  /// when the input held no decodable frame. `info` tells the frame's format.
  int decodeFrame(unsigned char* chunk, std::size_t length, mp3data_struct& info) {
    const int count = hip_decode1_headers(hip, chunk, length, left, right, &info);
    return count <= 0 ? count : static_cast<int>(std::min(static_cast<std::size_t>(count), kFrameSamples));
  }

  hip_t hip;
  short left[kFrameSamples];
  short right[kFrameSamples];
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

bool isHeader(const mp3data_struct& info) { return info.header_parsed == 1 && info.samplerate > 0; }

// The file's bytes in the chunks `decode` hands hip, read 64 KiB at a time.
class Mp3StreamingDecoder : public StreamingDecoder {
 public:
  explicit Mp3StreamingDecoder(std::unique_ptr<WavFileSource> source) : file(std::move(source)) {}

  // Decodes up to the first frame; false when the file ends before a header.
  bool start() {
    if (!decoder.hip) return false;
    bool headerSeen = false;
    for (;;) {
      const int count = next();
      if (isHeader(info)) {
        headerSeen = true;
        numberOfChannels = info.stereo == 2 ? 2 : 1;
        sampleRate = static_cast<unsigned>(info.samplerate);
      }
      if (count > 0) {
        heldFrameSamples = static_cast<std::size_t>(count);
        return true;
      }
      if (count == endOfInput) return headerSeen;
    }
  }

  std::size_t read(float* out) override {
    int count = static_cast<int>(heldFrameSamples);
    heldFrameSamples = 0;
    while (count <= 0) {
      count = next();
      if (count == endOfInput) return 0;
    }
    const auto n = static_cast<std::size_t>(count);
    const bool stereoFrame = info.stereo == 2;
    if (numberOfChannels == 1) {
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(decoder.left[i]) / 32767.0f;
      return n;
    }
    // A mono frame inside a stereo stream goes to both sides.
    const short* right = stereoFrame ? decoder.right : decoder.left;
    for (std::size_t i = 0; i < n; ++i) {
      out[2 * i] = static_cast<float>(decoder.left[i]) / 32767.0f;
      out[2 * i + 1] = static_cast<float>(right[i]) / 32767.0f;
    }
    return 2 * n;
  }

 private:
  static constexpr int endOfInput = -1000;

  // One hip call: the next frame buffered inside hip, or the next chunk of
  // input once hip needs more. endOfInput when the file is exhausted.
  int next() {
    std::size_t length = 0;
    unsigned char* chunk = nullptr;
    if (needInput) {
      if (offset >= file->size()) return endOfInput;
      length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, file->size() - offset));
      const std::uint8_t* bytes = fetchChunk(length);
      if (bytes == nullptr) return endOfInput;
      std::copy(bytes, bytes + length, input);
      chunk = input;
      offset += length;
    }
    const int count = decoder.decodeFrame(chunk != nullptr ? chunk : input, length, info);
    // Frames already buffered inside hip come out of calls with no new input.
    needInput = count <= 0;
    return count;
  }

  // `length` bytes at `offset` through a window of the file's read buffer.
  const std::uint8_t* fetchChunk(std::size_t length) {
    if (offset < windowStart || offset + length > windowStart + windowLength) {
      windowLength = static_cast<std::size_t>(std::min<std::uint64_t>(file->maxFetch(), file->size() - offset));
      window = file->fetch(offset, windowLength);
      windowStart = offset;
      if (window == nullptr) return nullptr;
    }
    return window + (offset - windowStart);
  }

  std::unique_ptr<WavFileSource> file;
  HipDecoder decoder;
  mp3data_struct info{};
  unsigned char input[kChunkBytes];
  std::uint64_t offset = 0;
  const std::uint8_t* window = nullptr;
  std::uint64_t windowStart = 0;
  std::size_t windowLength = 0;
  bool needInput = true;
  std::size_t heldFrameSamples = 0;
};

}  // namespace

bool Mp3Decoder::decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                        unsigned& numberOfChannels) {
  samples.clear();
  if (bytes.empty()) return false;
  HipDecoder decoder;
  if (!decoder.hip) return false;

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
      const int count = decoder.decodeFrame(chunk, length, info);
      if (isHeader(info)) {
        headerSeen = true;
        channels = info.stereo == 2 ? 2 : 1;
        rate = static_cast<unsigned>(info.samplerate);
      }
      // 0: more input needed; negative: this chunk held no decodable frame.
      if (count <= 0) break;
      const auto n = static_cast<std::size_t>(count);
      const bool stereoFrame = info.stereo == 2;
      if (stereoFrame && layout == 1) {
        widenToStereo(samples);
        layout = 2;
      }
      if (layout == 1) {
        for (std::size_t i = 0; i < n; ++i) samples.push_back(static_cast<float>(decoder.left[i]) / 32767.0f);
      } else {
        // A mono frame inside a stereo stream goes to both sides.
        const short* right = stereoFrame ? decoder.right : decoder.left;
        for (std::size_t i = 0; i < n; ++i) {
          samples.push_back(static_cast<float>(decoder.left[i]) / 32767.0f);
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

std::unique_ptr<StreamingDecoder> Mp3Decoder::openStream(const std::string& path) {
  std::unique_ptr<WavFileSource> file = WavFileSource::open(path);
  if (!file) {
    Logger::error("[Mp3Decoder] Cannot read file at path: " + path);
    return nullptr;
  }
  auto decoder = std::make_unique<Mp3StreamingDecoder>(std::move(file));
  if (!decoder->start()) {
    Logger::error("[Mp3Decoder] No MP3 frame header found in " + path);
    return nullptr;
  }
  return decoder;
}

}  // namespace orvane
