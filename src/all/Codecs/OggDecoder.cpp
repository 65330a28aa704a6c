#include "Codecs/OggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

#include "Codecs/PartConverter.h"
#include "Codecs/StreamingDecoder.h"
#include "Codecs/WavFormat.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr std::size_t kReadBytes = 4096;
// Every packet takes at least two bytes of an Ogg stream: one of data and its
// lacing value.
constexpr std::uint64_t kMinBytesPerPacket = 2;
// Vorbis allows blocks of up to 8192 samples.
constexpr std::uint64_t kLargestBlock = 8192;
// Real streams decode to well under 64 frames per byte; the announced length
// is trusted for the first reservation only up to that, so a lying header
// reserves little, and silence-heavy files simply grow as they decode.
constexpr std::uint64_t kReservedFramesPerByte = 64;

// The most frames the input could decode to: each packet completes at most
// half of the largest block of its stream (a quarter of the previous block
// plus a quarter of its own). Counted at each link's own rate.
std::uint64_t maxDecodableFrames(OggVorbis_File& file, std::size_t inputBytes) {
  std::uint64_t largestBlock = 0;
  const long links = ov_streams(&file);
  for (long link = 0; link < links; ++link) {
    vorbis_info* info = ov_info(&file, static_cast<int>(link));
    const int block = info ? vorbis_info_blocksize(info, 1) : 0;
    largestBlock = std::max<std::uint64_t>(largestBlock, block > 0 ? static_cast<std::uint64_t>(block) : 0);
  }
  if (largestBlock == 0 || largestBlock > kLargestBlock) largestBlock = kLargestBlock;
  return (static_cast<std::uint64_t>(inputBytes) / kMinBytesPerPacket + 1) * (largestBlock / 2);
}

unsigned rateOf(OggVorbis_File& file, int link) {
  const vorbis_info* info = ov_info(&file, link);
  return info && info->rate > 0 ? static_cast<unsigned>(std::min<long>(info->rate, 0x7fffffff)) : 0;
}

// The first channel's 16-bit little-endian sample of each frame of one
// ov_read result, / 32767; returns the frames.
std::size_t firstChannelOf(const char* buffer, long bytes, OggVorbis_File& file, int section, float* out) {
  // The channel count of the link being decoded: chained streams may differ.
  const vorbis_info* linkInfo = ov_info(&file, section);
  const std::size_t channels = linkInfo && linkInfo->channels > 0 ? static_cast<std::size_t>(linkInfo->channels) : 1;
  const std::size_t frames = static_cast<std::size_t>(bytes) / (2 * channels);
  const auto* bytesRead = reinterpret_cast<const unsigned char*>(buffer);
  for (std::size_t f = 0; f < frames; ++f) {
    const unsigned char* p = bytesRead + f * 2 * channels;
    out[f] = static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32767.0f;
  }
  return frames;
}

// One ov_read, its first channel into `out` (room for kReadBytes / 2
// frames), the frame count into `frames` and the link it came from into
// `section`: the ov_read result (bytes read, 0 at the end of the stream,
// negative after a decoding error, which is reported on standard output as
// the decoder always has).
long readFirstChannel(OggVorbis_File& file, float* out, std::size_t& frames, int& section) {
  char buffer[kReadBytes];
  const long result = ov_read(&file, buffer, static_cast<int>(sizeof buffer), 0, 2, 1, &section);
  frames = 0;
  if (result < 0) std::cout << "There was a problem decoding the Ogg file. Error Code: " << result << "\n";
  if (result > 0) frames = firstChannelOf(buffer, result, file, section, out);
  return result;
}

// One Ogg Vorbis stream being decoded, over whichever callbacks: the first
// channel of every link, each link brought to the first link's rate (see
// PartConverter), so a chained stream whose links differ in rate keeps its
// duration. Both the whole-file decoder and the streaming one read through
// this, so they give the same samples.
class OggLinkReader {
 public:
  OggLinkReader() = default;
  ~OggLinkReader() {
    if (opened) ov_clear(&vorbis);
  }
  OggLinkReader(const OggLinkReader&) = delete;
  OggLinkReader& operator=(const OggLinkReader&) = delete;

  // False when the bytes are not Ogg Vorbis ("Input is not an Ogg
  // bitstream." on standard output, as always; `reason`, when given,
  // receives why, as a failed load gives it after the path) or hold a link
  // whose rate cannot be converted to the first link's (logged).
  bool open(void* source, const ov_callbacks& callbacks, std::uint64_t inputBytes, std::string* reason) {
    if (ov_open_callbacks(source, &vorbis, nullptr, 0, callbacks) < 0) {
      std::cout << "Input is not an Ogg bitstream.\n";
      if (reason != nullptr) *reason = "not an Ogg Vorbis file (no Ogg Vorbis stream found)";
      return false;
    }
    opened = true;
    // After opening a chained stream libvorbisfile may stand past the first
    // link's opening pages (a link whose audio fits one page is then skipped
    // whole); every link is read from its first sample.
    if (ov_seekable(&vorbis) && ov_pcm_tell(&vorbis) != 0 && ov_pcm_seek(&vorbis, 0) != 0) {
      Logger::warning("[OggDecoder] Could not return to the start of the stream.");
    }
    const int links = static_cast<int>(std::max<long>(ov_streams(&vorbis), 1));
    sampleRate = rateOf(vorbis, 0);
    converter = std::make_unique<PartConverter>(1, sampleRate);
    for (int link = 1; link < links; ++link) {
      if (!converter->canConvertFrom(rateOf(vorbis, link))) {
        Logger::error("[OggDecoder] Link " + std::to_string(link + 1) + " of the chained stream is at " +
                      std::to_string(rateOf(vorbis, link)) + " Hz, which cannot be converted to the first link's " +
                      std::to_string(sampleRate) + " Hz.");
        return false;
      }
    }
    limit = maxDecodableFrames(vorbis, static_cast<std::size_t>(inputBytes));
    announcedFrames = std::min(framesAnnounced(links), limit);
    return true;
  }

  unsigned getSampleRate() const { return sampleRate; }
  /// The frames the links announce, at the first link's rate; 0 when they announce none.
  std::uint64_t getAnnouncedFrames() const { return announcedFrames; }
  /// A decoding error ended the stream early.
  bool failed() const { return decodingFailed; }

  // Writes up to `room` samples (one channel) to `out`; 0 at the end.
  std::size_t read(float* out, std::size_t room) {
    for (;;) {
      if (const std::size_t n = converter->give(out, room)) return n;
      if (ended) return 0;
      std::size_t frames = 0;
      int section = 0;
      const long result = readFirstChannel(vorbis, piece, frames, section);
      // Every link's rate was checked at open; a stream that could not be
      // looked through ahead ends at a link that cannot be followed, as at
      // an error.
      const bool unfollowable = result > 0 && !converter->canConvertFrom(rateOf(vorbis, section));
      // The bound cannot be reached by a conforming decoder; it keeps the
      // output bounded by the input regardless.
      if (result <= 0 || unfollowable || decoded + frames > limit) {
        decodingFailed = result < 0 || unfollowable;
        ended = true;
        converter->finish();
        continue;
      }
      decoded += frames;
      if (frames == 0) continue;
      converter->take(piece, frames, 1, rateOf(vorbis, section), section != lastSection);
      lastSection = section;
    }
  }

 private:
  // Each link's announced length at the first link's rate.
  std::uint64_t framesAnnounced(int links) {
    std::uint64_t total = 0;
    for (int link = 0; link < links; ++link) {
      const ogg_int64_t frames = ov_pcm_total(&vorbis, link);
      const unsigned rate = rateOf(vorbis, link);
      if (frames <= 0 || rate == 0) continue;
      const auto n = static_cast<std::uint64_t>(std::min<ogg_int64_t>(frames, ogg_int64_t{1} << 40));
      total += rate == sampleRate ? n : (n * sampleRate + rate - 1) / rate;
    }
    return total;
  }

  OggVorbis_File vorbis{};
  bool opened = false;
  bool ended = false;
  bool decodingFailed = false;
  unsigned sampleRate = 0;
  std::unique_ptr<PartConverter> converter;
  float piece[kReadBytes / 2];
  int lastSection = -1;
  std::uint64_t limit = 0;
  std::uint64_t decoded = 0;
  std::uint64_t announcedFrames = 0;
};

// libvorbisfile callbacks over a file read with pread: the same answers as
// the memory callbacks give for the same bytes.
struct OggFileDataSource {
  WavFileSource* file;
  std::uint64_t cursor;
};

std::size_t readOggFile(void* destination, std::size_t size, std::size_t count, void* source) {
  auto* data = static_cast<OggFileDataSource*>(source);
  std::size_t requested = 0;
  if (__builtin_mul_overflow(size, count, &requested)) requested = std::numeric_limits<std::size_t>::max();
  const std::uint64_t left = data->file->size() - data->cursor;
  std::size_t copied = 0;
  while (copied < requested && copied < left) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({requested - copied, left - copied, data->file->maxFetch()}));
    const std::uint8_t* bytes = data->file->fetch(data->cursor + copied, n);
    if (bytes == nullptr) break;
    std::memcpy(static_cast<char*>(destination) + copied, bytes, n);
    copied += n;
  }
  data->cursor += copied;
  return copied;
}

int seekOggFile(void* source, ogg_int64_t offset, int whence) {
  auto* data = static_cast<OggFileDataSource*>(source);
  const auto size = static_cast<std::int64_t>(data->file->size());
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(data->cursor); break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target))
    target = offset < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (target < 0) {
    data->cursor = 0;
    return -1;
  }
  if (target > size) {
    data->cursor = static_cast<std::uint64_t>(size);
    return -1;
  }
  data->cursor = static_cast<std::uint64_t>(target);
  return 0;
}

long tellOggFile(void* source) { return static_cast<long>(static_cast<OggFileDataSource*>(source)->cursor); }

class OggStreamingDecoder : public StreamingDecoder {
 public:
  explicit OggStreamingDecoder(std::unique_ptr<WavFileSource> source)
      : file(std::move(source)), data{file.get(), 0} {}

  bool start(std::string* reason) {
    const ov_callbacks callbacks{readOggFile, seekOggFile, closeOgg, tellOggFile};
    if (!reader.open(&data, callbacks, file->size(), reason)) return false;
    announcedFrames = reader.getAnnouncedFrames();
    sampleRate = reader.getSampleRate();
    numberOfChannels = 1;
    return true;
  }

  std::size_t read(float* out) override { return reader.read(out, maxSamplesPerRead); }

 private:
  std::unique_ptr<WavFileSource> file;
  OggFileDataSource data;
  OggLinkReader reader;
};

}  // namespace

std::size_t readOgg(void* destination, std::size_t size, std::size_t count, void* source) {
  auto* data = static_cast<OggMemoryDataSource*>(source);
  std::size_t requested = 0;
  if (__builtin_mul_overflow(size, count, &requested)) requested = std::numeric_limits<std::size_t>::max();
  const std::size_t left = data->size - static_cast<std::size_t>(data->cursor - data->start);
  const std::size_t copied = std::min(requested, left);
  if (copied > 0) std::memcpy(destination, data->cursor, copied);
  data->cursor += copied;
  return copied;
}

int seekOgg(void* source, ogg_int64_t offset, int whence) {
  auto* data = static_cast<OggMemoryDataSource*>(source);
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = data->cursor - data->start; break;
    case SEEK_END: base = static_cast<std::int64_t>(data->size); break;
    default: return -1;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target))
    target = offset < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (target < 0) {
    data->cursor = data->start;
    return -1;
  }
  if (static_cast<std::uint64_t>(target) > data->size) {
    data->cursor = data->start + data->size;
    return -1;
  }
  data->cursor = data->start + target;
  return 0;
}

long tellOgg(void* source) {
  const auto* data = static_cast<const OggMemoryDataSource*>(source);
  return static_cast<long>(data->cursor - data->start);
}

int closeOgg(void*) { return 0; }

bool OggDecoder::decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                        unsigned& numberOfChannels) {
  return decodeWithReason(bytes, samples, sampleRate, numberOfChannels, nullptr);
}

bool OggDecoder::decodeWithReason(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples,
                                  unsigned& sampleRate, unsigned& numberOfChannels, std::string* reason) {
  numberOfChannels = 1;
  OggMemoryDataSource source{bytes.data(), bytes.data(), bytes.size()};
  const ov_callbacks callbacks{readOgg, seekOgg, closeOgg, tellOgg};
  OggLinkReader reader;
  if (!reader.open(&source, callbacks, bytes.size(), reason)) return false;

  samples.clear();
  const std::uint64_t plausible = static_cast<std::uint64_t>(bytes.size()) * kReservedFramesPerByte;
  samples.reserve(static_cast<std::size_t>(std::min(reader.getAnnouncedFrames(), plausible)));
  sampleRate = reader.getSampleRate();

  std::vector<float> piece(StreamingDecoder::maxSamplesPerRead);
  while (const std::size_t n = reader.read(piece.data(), piece.size()))
    samples.insert(samples.end(), piece.begin(), piece.begin() + static_cast<long>(n));
  return !reader.failed();
}

}  // namespace orvane

namespace orvane {

std::unique_ptr<StreamingDecoder> OggDecoder::openStream(const std::string& path, std::string* reason) {
  std::unique_ptr<WavFileSource> file = WavFileSource::open(path, reason);
  if (!file) {
    Logger::error("[OggDecoder] Cannot read file at path: " + path);
    return nullptr;
  }
  auto decoder = std::make_unique<OggStreamingDecoder>(std::move(file));
  if (!decoder->start(reason)) return nullptr;
  return decoder;
}

}  // namespace orvane
