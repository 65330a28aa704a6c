#include "Codecs/Mp3Decoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Codecs/LameLog.h"
#include "Codecs/PartConverter.h"
#include "Codecs/StreamingDecoder.h"
#include "Codecs/WavFormat.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr std::size_t kChunkBytes = 1024;
// One decoded frame: at most 1152 samples per channel; hip's own frame buffer
// holds 4096 16-bit values, so this is more than it can ever hand out.
constexpr std::size_t kFrameSamples = 4096;
static_assert(2 * kFrameSamples <= PartConverter::maxPieceSamples);
static_assert(PartConverter::maxPieceSamples <= StreamingDecoder::maxSamplesPerRead);

// Why a file was refused, as a failed load gives it after the path: no
// MP3 frame in it at all, or frames whose headers are there (two in a row)
// but of which hip gave none before the input ended.
constexpr const char* kNoFrameHeader = "not an MP3 file (no MP3 frame header found)";
constexpr const char* kNoFrameDecoded = "MP3 frame headers found, but no frame decoded before the file ended";

bool refuse(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
  return false;
}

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

bool isHeader(const mp3data_struct& info) { return info.header_parsed == 1 && info.samplerate > 0; }

// --- Where a part of another format begins ------------------------------------
//
// hip locks onto the MPEG version, layer, rate and channel mode of the first
// frames it finds and treats frames of any other format as damage: it skips
// them, resynchronising where it can, so MP3 files of different formats
// joined end to end lose most of every later file. The frames are therefore
// followed here, header to header, and each part of another format is given
// to a hip of its own.

// Reads a byte source through a buffer of its own, so that two readers of one
// source (the scanner ahead, hip's feed behind) each keep their place.
class ByteWindow {
 public:
  explicit ByteWindow(WavByteSource& source)
      : source(source), buffer(std::min<std::size_t>(source.maxFetch(), 64 * 1024)) {}

  std::uint64_t size() const { return source.size(); }

  // `count` bytes (at most the window's size) at `offset`, valid until the
  // next call; null past the end or when they cannot be read.
  const std::uint8_t* at(std::uint64_t offset, std::size_t count) {
    if (count > buffer.size() || offset > source.size() || count > source.size() - offset) return nullptr;
    if (offset < start || offset + count > start + length) {
      length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), source.size() - offset));
      const std::uint8_t* bytes = source.fetch(offset, length);
      if (bytes == nullptr) {
        length = 0;
        return nullptr;
      }
      std::memcpy(buffer.data(), bytes, length);
      start = offset;
    }
    return buffer.data() + (offset - start);
  }

 private:
  WavByteSource& source;
  std::vector<std::uint8_t> buffer;
  std::uint64_t start = 0;
  std::size_t length = 0;
};

struct FrameHeader {
  std::uint32_t length = 0;
  // MPEG version, layer, rate and whether the frame is mono, packed.
  std::uint32_t format = 0;
};

// The MPEG audio frame header in `p` (4 bytes), or nothing when the bytes are
// not one whose frame length is known (a free-format frame included).
std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (p[1] >> 3) & 3;  // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  const unsigned layer = (p[1] >> 1) & 3;    // 1: layer III, 2: layer II, 3: layer I, 0: reserved
  const unsigned bitrateIndex = p[2] >> 4;
  const unsigned rateIndex = (p[2] >> 2) & 3;
  const unsigned padding = (p[2] >> 1) & 1;
  const bool mono = (p[3] >> 6) == 3;
  const unsigned emphasis = p[3] & 3;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || emphasis == 2)
    return std::nullopt;
  static constexpr unsigned kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  // kbit/s by [MPEG-1 or not][layer I, II, III][index].
  static constexpr unsigned short kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  const bool mpeg1 = version == 3;
  const unsigned rate = kRates[version][rateIndex];
  const unsigned bitrate = 1000u * kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex];
  FrameHeader header;
  if (layer == 3) {
    header.length = (12 * bitrate / rate + padding) * 4;
  } else if (layer == 1 && !mpeg1) {
    header.length = 72 * bitrate / rate + padding;
  } else {
    header.length = 144 * bitrate / rate + padding;
  }
  header.format = version << 5 | layer << 3 | rateIndex << 1 | (mono ? 1 : 0);
  return header;
}

// Follows the stream's frames from header to header, ahead of what hip has
// been given, and reports where frames of another format begin: a part
// starts at a header of a new format that the next header confirms (two
// frames of one format in a row). Where the chain breaks (a tag, damage) it
// searches on for two such frames. Bytes before the first frames, and what
// cannot be followed, stay with the part they come after.
class PartScanner {
 public:
  explicit PartScanner(WavByteSource& source) : window(source) {}

  // Whether the walk so far has found frames (a header that the next one
  // confirms).
  bool foundFrames() const { return hasFormat; }

  // Walks on until `limit` (or the end); returns where the next part begins
  // when it finds one on the way, at or beyond where the walk stood before.
  std::optional<std::uint64_t> advance(std::uint64_t limit) {
    const std::uint64_t end = window.size();
    while (position < limit && position < end) {
      if (!synced) {
        const std::optional<FrameHeader> found = search();
        if (!found) {
          position = end;
          break;
        }
        synced = true;
        current = *found;
        const bool newPart = hasFormat && found->format != format;
        format = found->format;
        hasFormat = true;
        if (newPart) return position;
        continue;
      }
      const std::uint64_t next = position + current.length;
      const std::optional<FrameHeader> header = headerAt(next);
      if (!header) {
        synced = false;
        position = next;
        continue;
      }
      if (header->format == format) {
        position = next;
        current = *header;
        continue;
      }
      // Another format: a part when the frame after it confirms it, else a
      // false header (left to the search).
      const std::optional<FrameHeader> after = headerAt(next + header->length);
      position = next;
      if (after && after->format == header->format) {
        current = *header;
        format = header->format;
        return next;
      }
      synced = false;
    }
    return std::nullopt;
  }

 private:
  std::optional<FrameHeader> headerAt(std::uint64_t offset) {
    const std::uint8_t* bytes = window.at(offset, 4);
    return bytes ? parseFrameHeader(bytes) : std::nullopt;
  }

  // From `position` on, the first header followed by another of its format;
  // `position` is left on it.
  std::optional<FrameHeader> search() {
    for (; position + 4 <= window.size(); ++position) {
      const std::optional<FrameHeader> header = headerAt(position);
      if (!header) continue;
      const std::optional<FrameHeader> next = headerAt(position + header->length);
      if (next && next->format == header->format) return header;
    }
    return std::nullopt;
  }

  ByteWindow window;
  std::uint64_t position = 0;
  bool synced = false;
  FrameHeader current;
  std::uint32_t format = 0;
  bool hasFormat = false;
};

// --- Decoding --------------------------------------------------------------------

// One MP3 stream being decoded, from memory or from a file: the bytes go to
// hip in chunks of 1024 bytes, never across the start of a part of another
// format, where a fresh hip takes over; every frame goes through a
// PartConverter to the first frame's format. Both the whole-file decoder and
// the streaming one read through this, so they give the same samples.
class Mp3PartReader {
 public:
  explicit Mp3PartReader(WavByteSource& source)
      : feed(source), scanner(source), hip(std::make_unique<HipDecoder>()) {}

  // Decodes up to the first frame; false when the input ends before a frame
  // header (or hip cannot start).
  bool start() {
    if (!hip->hip) return false;
    bool headerSeen = false;
    for (;;) {
      const int count = next();
      if (isHeader(info)) {
        headerSeen = true;
        numberOfChannels = info.stereo == 2 ? 2 : 1;
        sampleRate = static_cast<unsigned>(info.samplerate);
      }
      if (count > 0 || count == endOfInput) {
        if (!headerSeen) return false;
        converter = std::make_unique<PartConverter>(numberOfChannels, sampleRate);
        if (count > 0) takeFrame(count);
        else finish();
        return true;
      }
    }
  }

  // Why start() failed, as a load gives it. Once hip has started, the
  // scanner has walked the input from its start to the first frames or,
  // finding none, to its end.
  const char* whyNotStarted() const { return scanner.foundFrames() ? kNoFrameDecoded : kNoFrameHeader; }

  unsigned getSampleRate() const { return sampleRate; }
  unsigned getNumberOfChannels() const { return numberOfChannels; }
  std::uint64_t consumedBytes() const { return offset; }
  bool failed() const { return hipFailed; }

  // Writes up to maxSamplesPerRead samples (whole frames) to `out`; 0 at the end.
  std::size_t read(float* out) {
    for (;;) {
      if (const std::size_t n = converter->give(out, StreamingDecoder::maxSamplesPerRead)) return n;
      if (ended) return 0;
      int count = 0;
      while (count <= 0 && count != endOfInput) count = next();
      if (count == endOfInput) finish();
      else takeFrame(count);
    }
  }

 private:
  static constexpr int endOfInput = -1000;

  void finish() {
    ended = true;
    converter->finish();
  }

  // The frame hip just decoded, in its own format, to the converter.
  void takeFrame(int count) {
    const auto n = static_cast<std::size_t>(count);
    const unsigned channels = info.stereo == 2 ? 2 : 1;
    const unsigned rate = isHeader(info) ? static_cast<unsigned>(info.samplerate) : sampleRate;
    if (!converter->canConvertFrom(rate)) return;  // not an MPEG rate: cannot happen
    for (std::size_t i = 0; i < n; ++i) {
      if (channels == 2) {
        frame[2 * i] = static_cast<float>(hip->left[i]) / 32767.0f;
        frame[2 * i + 1] = static_cast<float>(hip->right[i]) / 32767.0f;
      } else {
        frame[i] = static_cast<float>(hip->left[i]) / 32767.0f;
      }
    }
    converter->take(frame.data(), n, channels, rate, startsPart);
    startsPart = false;
  }

  // One hip call: the next frame buffered inside hip, or the next chunk of
  // input once hip needs more. At the start of a part of another format,
  // once hip has given out what it holds, a fresh hip takes over. endOfInput
  // when the input is exhausted (or cannot be read, or hip cannot start).
  int next() {
    std::size_t length = 0;
    if (needInput) {
      if (offset >= feed.size() || !hip->hip) return endOfInput;
      if (!partStart) partStart = scanner.advance(offset + kChunkBytes);
      if (partStart && *partStart <= offset) {
        partStart.reset();
        hip = std::make_unique<HipDecoder>();
        info = mp3data_struct{};
        startsPart = true;
        if (!hip->hip) {
          hipFailed = true;
          return endOfInput;
        }
        partStart = scanner.advance(offset + kChunkBytes);
      }
      const std::uint64_t chunkEnd = std::min<std::uint64_t>(partStart.value_or(feed.size()), offset + kChunkBytes);
      length = static_cast<std::size_t>(std::min<std::uint64_t>(chunkEnd, feed.size()) - offset);
      const std::uint8_t* bytes = feed.at(offset, length);
      if (bytes == nullptr) return endOfInput;
      std::copy(bytes, bytes + length, input);
      offset += length;
    }
    const int count = hip->decodeFrame(input, length, info);
    // Frames already buffered inside hip come out of calls with no new input.
    needInput = count <= 0;
    return count;
  }

  ByteWindow feed;
  PartScanner scanner;
  std::unique_ptr<HipDecoder> hip;
  mp3data_struct info{};
  unsigned char input[kChunkBytes];
  std::uint64_t offset = 0;
  bool needInput = true;
  std::optional<std::uint64_t> partStart;
  bool startsPart = false;
  bool ended = false;
  bool hipFailed = false;
  unsigned sampleRate = 0;
  unsigned numberOfChannels = 0;
  std::unique_ptr<PartConverter> converter;
  std::vector<float> frame = std::vector<float>(2 * kFrameSamples);
};

// Room for the whole output, estimated once the first 64 KiB of input have
// decoded: the samples made per byte so far, over all the input. Taken from
// what actually decoded rather than from a header, so a lying tag or noise
// with chance frame headers reserves next to nothing.
constexpr std::size_t kEstimateAfterBytes = 64 * 1024;

void reserveForWhole(std::vector<float>& samples, std::uint64_t consumedBytes, std::size_t inputBytes) {
  if (samples.empty() || consumedBytes == 0) return;
  const double perByte = static_cast<double>(samples.size()) / static_cast<double>(consumedBytes);
  const auto expected = static_cast<std::size_t>(perByte * static_cast<double>(inputBytes) * 1.02) + 4 * 1152;
  samples.reserve(expected);
}

class Mp3StreamingDecoder : public StreamingDecoder {
 public:
  explicit Mp3StreamingDecoder(std::unique_ptr<WavFileSource> source) : file(std::move(source)), reader(*file) {}

  bool start() {
    if (!reader.start()) return false;
    sampleRate = reader.getSampleRate();
    numberOfChannels = reader.getNumberOfChannels();
    return true;
  }

  std::size_t read(float* out) override { return reader.read(out); }
  const char* whyNotStarted() const { return reader.whyNotStarted(); }

 private:
  std::unique_ptr<WavFileSource> file;
  Mp3PartReader reader;
};

}  // namespace

bool Mp3Decoder::decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                        unsigned& numberOfChannels) {
  return decodeWithReason(bytes, samples, sampleRate, numberOfChannels, nullptr);
}

bool Mp3Decoder::decodeWithReason(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples,
                                  unsigned& sampleRate, unsigned& numberOfChannels, std::string* reason) {
  samples.clear();
  if (bytes.empty()) return refuse(reason, kNoFrameHeader);
  WavMemorySource memory(bytes.data(), bytes.size());
  Mp3PartReader reader(memory);
  if (!reader.start()) return refuse(reason, reader.whyNotStarted());
  std::vector<float> piece(StreamingDecoder::maxSamplesPerRead);
  bool reserved = false;
  while (const std::size_t n = reader.read(piece.data())) {
    samples.insert(samples.end(), piece.begin(), piece.begin() + static_cast<long>(n));
    if (!reserved && reader.consumedBytes() >= kEstimateAfterBytes) {
      reserveForWhole(samples, reader.consumedBytes(), bytes.size());
      reserved = true;
    }
  }
  if (reader.failed()) {
    samples.clear();
    return false;
  }
  numberOfChannels = reader.getNumberOfChannels();
  sampleRate = reader.getSampleRate();
  return true;
}

std::unique_ptr<StreamingDecoder> Mp3Decoder::openStream(const std::string& path, std::string* reason) {
  std::unique_ptr<WavFileSource> file = WavFileSource::open(path, reason);
  if (!file) {
    Logger::error("[Mp3Decoder] Cannot read file at path: " + path);
    return nullptr;
  }
  auto decoder = std::make_unique<Mp3StreamingDecoder>(std::move(file));
  if (!decoder->start()) {
    Logger::error("[Mp3Decoder] Cannot decode " + path + ": " + decoder->whyNotStarted());
    refuse(reason, decoder->whyNotStarted());
    return nullptr;
  }
  return decoder;
}

}  // namespace orvane
