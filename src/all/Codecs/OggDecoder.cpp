#include "Codecs/OggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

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
// plus a quarter of its own).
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

// Frames the stream says it holds, or 0 when that is not a sane 64-bit count.
std::uint64_t framesAnnouncedBy(OggVorbis_File& file) {
  const ogg_int64_t total = ov_pcm_total(&file, -1);
  if (total <= 0) return 0;
  const ogg_int64_t start = ov_pcm_tell(&file);
  if (start > 0 && start <= total) return static_cast<std::uint64_t>(total - start);
  return static_cast<std::uint64_t>(total);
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
// frames) and the frame count into `frames`: the ov_read result (bytes read,
// 0 at the end of the stream, negative after a decoding error, which is
// reported on standard output as the decoder always has).
long readFirstChannel(OggVorbis_File& file, float* out, std::size_t& frames) {
  char buffer[kReadBytes];
  int section = 0;
  const long result = ov_read(&file, buffer, static_cast<int>(sizeof buffer), 0, 2, 1, &section);
  frames = 0;
  if (result < 0) std::cout << "There was a problem decoding the Ogg file. Error Code: " << result << "\n";
  if (result > 0) frames = firstChannelOf(buffer, result, file, section, out);
  return result;
}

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
  ~OggStreamingDecoder() override {
    if (opened) ov_clear(&vorbis);
  }
  OggStreamingDecoder(const OggStreamingDecoder&) = delete;
  OggStreamingDecoder& operator=(const OggStreamingDecoder&) = delete;

  bool start() {
    const ov_callbacks callbacks{readOggFile, seekOggFile, closeOgg, tellOggFile};
    if (ov_open_callbacks(&data, &vorbis, nullptr, 0, callbacks) < 0) {
      std::cout << "Input is not an Ogg bitstream.\n";
      return false;
    }
    opened = true;
    limit = maxDecodableFrames(vorbis, static_cast<std::size_t>(file->size()));
    announcedFrames = framesAnnouncedBy(vorbis);
    const vorbis_info* info = ov_info(&vorbis, -1);
    sampleRate = info ? static_cast<unsigned>(info->rate) : 0;
    numberOfChannels = 1;
    return true;
  }

  std::size_t read(float* out) override {
    if (ended) return 0;
    std::size_t frames = 0;
    while (readFirstChannel(vorbis, out, frames) > 0) {
      // Cannot happen with a conforming decoder; keeps the output bounded by the input regardless.
      if (decoded + frames > limit) break;
      decoded += frames;
      if (frames > 0) return frames;
    }
    ended = true;
    return 0;
  }

 private:
  std::unique_ptr<WavFileSource> file;
  OggFileDataSource data;
  OggVorbis_File vorbis{};
  bool opened = false;
  bool ended = false;
  std::uint64_t limit = 0;
  std::uint64_t decoded = 0;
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
  numberOfChannels = 1;
  OggMemoryDataSource source{bytes.data(), bytes.data(), bytes.size()};
  const ov_callbacks callbacks{readOgg, seekOgg, closeOgg, tellOgg};
  OggVorbis_File file;
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) < 0) {
    std::cout << "Input is not an Ogg bitstream.\n";
    return false;
  }

  const std::uint64_t limit = maxDecodableFrames(file, bytes.size());
  samples.clear();
  const std::uint64_t plausible = static_cast<std::uint64_t>(bytes.size()) * kReservedFramesPerByte;
  samples.reserve(static_cast<std::size_t>(std::min({framesAnnouncedBy(file), limit, plausible})));
  const vorbis_info* info = ov_info(&file, -1);
  sampleRate = info ? static_cast<unsigned>(info->rate) : 0;

  float firstChannel[kReadBytes / 2];
  std::size_t frames = 0;
  for (;;) {
    const long result = readFirstChannel(file, firstChannel, frames);
    if (result == 0) break;
    if (result < 0) {
      ov_clear(&file);
      return false;
    }
    // Cannot happen with a conforming decoder; keeps growth bounded by the input regardless.
    if (samples.size() + frames > limit) break;
    samples.insert(samples.end(), firstChannel, firstChannel + frames);
  }
  ov_clear(&file);
  return true;
}

}  // namespace orvane

namespace orvane {

std::unique_ptr<StreamingDecoder> OggDecoder::openStream(const std::string& path) {
  std::unique_ptr<WavFileSource> file = WavFileSource::open(path);
  if (!file) {
    Logger::error("[OggDecoder] Cannot read file at path: " + path);
    return nullptr;
  }
  auto decoder = std::make_unique<OggStreamingDecoder>(std::move(file));
  if (!decoder->start()) return nullptr;
  return decoder;
}

}  // namespace orvane
