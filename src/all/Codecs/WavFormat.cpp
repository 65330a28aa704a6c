/*
 * Parses, decodes and writes the WAV container. WavReader::create walks the chunks of a byte
 * source and reduces them to a WavLayout, which readFrames then uses to locate frames, fetch their
 * bytes in bounded pieces and convert them to float with the decoder for the sample format.
 * WavFileSource supplies those bytes from a descriptor through one scratch buffer, so a fetched
 * pointer holds its contents only until the next fetch. WavWriter lays out a fixed header with
 * room for 64-bit sizes; its calls go start, append, finish.
 */
#include "Codecs/WavFormat.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "FileSystem/FileReader.h"

namespace orvane {

namespace {

constexpr std::uint32_t kFormatPcm = 1;
constexpr std::uint32_t kFormatFloat = 3;
// This tag says the real format is in the sub-format GUID, so parseFormat replaces it with the tag
// found there.
constexpr std::uint32_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kFileScratchBytes = 64 * 1024;
constexpr const char* kUnreadableHeader = "its header could not be read";

// Bytes 2..15 shared by the KSDATAFORMAT_SUBTYPE_* GUIDs; bytes 0..1 hold the
// format tag the sub-format stands for (1 for PCM, 3 for IEEE float).
constexpr std::uint8_t kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Multi-byte fields are assembled from single bytes, so they read the same on any host byte order
// and at any alignment: 0x34 0x12 gives 0x1234.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
void putId(std::uint8_t* p, const char* id) { std::memcpy(p, id, 4); }
bool isId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// --- Sample decoding --------------------------------------------------------

using SampleDecoder = void (*)(const std::uint8_t* in, float* out, std::size_t numberOfSamples);

// 8-bit WAV samples are unsigned with silence at 128: 128 becomes 0, 255 becomes 1.0, and 0
// becomes -128 / 127, slightly below -1.
void decodeUnsigned8(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) / 127.0f;
}
// Dividing by 32767 maps the largest positive value to exactly 1.0; -32768 lands just below -1 and
// is not clamped.
void decodeInt16(const std::uint8_t* in, float* out, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    // Whole blocks through an aligned copy, so the loop below vectorises.
    constexpr std::size_t kBlock = 256;
    std::int16_t values[kBlock];
    for (std::size_t done = 0; done < n; done += kBlock) {
      const std::size_t count = std::min(kBlock, n - done);
      std::memcpy(values, in + 2 * done, count * 2);
      for (std::size_t i = 0; i < count; ++i) out[done + i] = static_cast<float>(values[i]) / 32767.0f;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<float>(static_cast<std::int16_t>(le16(in + 2 * i))) / 32767.0f;
  }
}
void decodeInt24(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = in + 3 * i;
    // Place the three bytes at the top of a 32-bit word, then shift back down to sign-extend.
    const auto word = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                (static_cast<std::uint32_t>(p[1]) << 16) |
                                                (static_cast<std::uint32_t>(p[2]) << 24));
    // Bytes FF FF FF make the word 0xFFFFFF00, and the signed shift gives -1; without the detour
    // through the top bytes it would read as 16777215.
    out[i] = static_cast<float>(word >> 8) / 8388607.0f;
  }
}
// Scales by 2^31, unlike the narrower formats, so the lowest value is exactly -1. The highest,
// 2147483647, rounds up to 2^31 as a float and gives 1.0.
void decodeInt32(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(static_cast<std::int32_t>(le32(in + 4 * i))) * (1.0f / 2147483648.0f);
}
// Samples are copied bit for bit, so values outside [-1, 1] and NaNs reach the caller unchanged.
void decodeFloat32(const std::uint8_t* in, float* out, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, in, n * 4);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t bits = le32(in + 4 * i);
    std::memcpy(out + i, &bits, sizeof bits);
  }
}
void decodeFloat64(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bits = le64(in + 8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    out[i] = static_cast<float>(value);
  }
}

// Relies on parseFormat having admitted only 32 or 64 bits for float and 8, 16, 24 or 32 for
// integer. A depth newly accepted there needs a case here, or it falls into one of the two
// fallbacks.
SampleDecoder decoderFor(const WavLayout& layout) {
  if (layout.sampleFormat == WavSampleFormat::ieeeFloat) return layout.bitsPerSample == 32 ? decodeFloat32 : decodeFloat64;
  switch (layout.bitsPerSample) {
    case 8: return decodeUnsigned8;
    case 16: return decodeInt16;
    case 24: return decodeInt24;
    default: return decodeInt32;
  }
}

// --- Header parsing -----------------------------------------------------------

// Reasons read as the cause a failed load gives after the path
// ("...: not a WAV file (no RIFF header)").
bool refuse(std::string* reason, const std::string& text) {
  // The constant false result lets a check record its cause and leave in a single return
  // statement.
  if (reason) *reason = text;
  return false;
}

std::string damaged(const std::string& what) { return "a damaged WAV file (" + what + ")"; }
std::string unsupported(const std::string& what) { return "an unsupported WAV format (" + what + ")"; }

// Validates a fmt chunk body of `size` bytes (all present) and fills the format fields.
bool parseFormat(const std::uint8_t* body, std::uint32_t size, WavLayout& layout, std::string* reason) {
  // `size` is the length the chunk declares, which may exceed what was fetched; nothing beyond
  // byte 40 of the body may be read here.
  if (size < 16) return refuse(reason, damaged("its fmt chunk is shorter than 16 bytes"));
  std::uint32_t tag = le16(body);
  const unsigned channels = le16(body + 2);
  const std::uint32_t rate = le32(body + 4);
  const unsigned blockAlign = le16(body + 12);
  const unsigned bits = le16(body + 14);
  if (tag == kFormatExtensible) {
    // The GUID occupies bytes 24 to 39 of the body, so the length has to be checked before it is
    // touched.
    if (size < 40) return refuse(reason, damaged("its extensible fmt chunk is shorter than 40 bytes"));
    const std::uint8_t* guid = body + 24;
    if (std::memcmp(guid + 2, kSubFormatGuidTail, sizeof kSubFormatGuidTail) != 0)
      return refuse(reason, unsupported("an unknown sub-format"));
    // From here an extensible file is treated like a plain one: a GUID starting with 1 goes
    // through the same bit depth checks as format tag 1.
    tag = le16(guid);
  }
  if (tag == kFormatPcm) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
      return refuse(reason, unsupported(std::to_string(bits) + "-bit integer samples"));
    layout.sampleFormat = WavSampleFormat::integer;
  } else if (tag == kFormatFloat) {
    if (bits != 32 && bits != 64) return refuse(reason, unsupported(std::to_string(bits) + "-bit float samples"));
    layout.sampleFormat = WavSampleFormat::ieeeFloat;
  } else {
    return refuse(reason, unsupported("format tag " + std::to_string(tag)));
  }
  if (channels < 1 || channels > maxWavChannels)
    return refuse(reason, "it has " + std::to_string(channels) + " channels; 1 to " + std::to_string(maxWavChannels) +
                              " are read");
  if (rate == 0) return refuse(reason, "its sample rate is 0 Hz");
  // With at least one channel and 8 bits this also makes blockAlign nonzero, which the divisions
  // in create and readFrames depend on. 16-bit stereo must state 2 x 2 = 4.
  if (blockAlign != channels * (bits / 8))
    return refuse(reason, damaged("its block align is not channels x bytes per sample"));
  layout.numberOfChannels = channels;
  layout.sampleRate = rate;
  layout.bitsPerSample = bits;
  layout.blockAlign = blockAlign;
  return true;
}

}  // namespace

// --- WavFileSource --------------------------------------------------------------

std::unique_ptr<WavFileSource> WavFileSource::open(const std::string& path, std::string* reason) {
  // Opening a FIFO cannot hang; only regular files are kept.
  std::uint64_t size = 0;
  const int fd = FileReader::openRegularFile(path, size, reason);
  if (fd < 0) return nullptr;
  try {
    // Until the object is complete nothing owns the descriptor: if allocating it or its scratch
    // buffer throws, ~WavFileSource does not run, so the handler closes it.
    return std::unique_ptr<WavFileSource>(new WavFileSource(fd, size));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

WavFileSource::WavFileSource(int descriptor, std::uint64_t size)
    : descriptor(descriptor), length(size), scratch(kFileScratchBytes) {}

WavFileSource::~WavFileSource() { ::close(descriptor); }

// `count` must fit in the scratch buffer; it is not checked here. The header walk asks for at most
// 40 bytes, and readFrames limits itself by maxFetch.
const std::uint8_t* WavFileSource::fetch(std::uint64_t offset, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // pread may deliver fewer bytes than asked, so the loop continues behind what has arrived. It
    // takes an explicit offset and leaves the descriptor's file position alone.
    const ssize_t got = ::pread(descriptor, scratch.data() + done, count - done, static_cast<off_t>(offset + done));
    // A signal interrupted the call before any data arrived; this is no failure, so the same range
    // is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;  // error, or the file shrank since it was opened
    done += static_cast<std::size_t>(got);
  }
  return scratch.data();
}

// --- WavReader ------------------------------------------------------------------

std::optional<WavReader> WavReader::create(WavByteSource& source, std::string* reason) {
  auto fail = [reason](const std::string& text) -> std::optional<WavReader> {
    refuse(reason, text);
    return std::nullopt;
  };
  // The actual byte count of the source bounds every size the header claims.
  const std::uint64_t end = source.size();
  WavLayout layout;
  if (end < 12) return fail("not a WAV file (shorter than a RIFF header)");
  const std::uint8_t* riff = source.fetch(0, 12);
  if (!riff) return fail(kUnreadableHeader);
  if (isId(riff, "RF64")) {
    layout.isRF64 = true;
  } else if (!isId(riff, "RIFF")) {
    return fail("not a WAV file (no RIFF header)");
  }
  if (!isId(riff + 8, "WAVE")) return fail("not a WAV file (no WAVE form in its RIFF header)");

  bool haveFormat = false;
  bool haveData = false;
  std::optional<std::uint64_t> ds64DataSize;
  std::uint64_t position = 12;
  // Every chunk moves `position` forward by at least 8 bytes, so the walk ends.
  while (position <= end && end - position >= 8 && !(haveFormat && haveData)) {
    const std::uint8_t* header = source.fetch(position, 8);
    if (!header) return fail(kUnreadableHeader);
    char id[4];
    // The id and size are copied out because fetching a chunk body may overwrite the bytes
    // `header` points to.
    std::memcpy(id, header, 4);
    const std::uint32_t declared = le32(header + 4);
    const std::uint64_t body = position + 8;
    const std::uint64_t present = end - body;
    std::uint64_t size = declared;

    if (std::memcmp(id, "fmt ", 4) == 0) {
      // Only the first 40 bytes are ever looked at; the rest is skipped like any chunk body.
      const std::uint32_t needed = std::min<std::uint32_t>(declared, 40);
      if (needed > present) return fail(damaged("its fmt chunk is cut short"));
      const std::uint8_t* format = source.fetch(body, needed);
      if (!format) return fail(kUnreadableHeader);
      // Passes the declared size, not the fetched one; both lie on the same side of the 16 and 40
      // byte limits that parseFormat tests.
      if (!parseFormat(format, declared, layout, reason)) return std::nullopt;
      haveFormat = true;
    } else if (std::memcmp(id, "ds64", 4) == 0 && layout.isRF64) {
      if (declared < 24 || present < 24) return fail(damaged("its ds64 chunk is cut short"));
      const std::uint8_t* sizes = source.fetch(body, 24);
      if (!sizes) return fail(kUnreadableHeader);
      // The ds64 body starts with the 64-bit RIFF size, followed by the 64-bit data size at byte
      // 8.
      ds64DataSize = le64(sizes + 8);
    } else if (std::memcmp(id, "data", 4) == 0) {
      // 0xFFFFFFFF in an RF64 file means that the real size is in ds64, which has to come before
      // the data chunk to be known here.
      if (layout.isRF64 && declared == 0xFFFFFFFFu && ds64DataSize) size = *ds64DataSize;
      layout.dataOffset = body;
      // A data chunk claiming 1000 bytes where 400 remain is read as 400, so a truncated recording
      // still plays up to its real end.
      layout.dataSize = std::min(size, present);
      haveData = true;
    }
    // Skip the body and its pad byte; a body running past the end stops the walk.
    if (size > present) break;
    position = body + size + (size & 1);
  }
  if (!haveFormat) return fail(damaged("no fmt chunk"));
  if (!haveData) return fail(damaged("no data chunk"));
  // Computed after the walk because the fmt chunk may follow the data. A partial last frame is
  // dropped: 10 bytes at 4 bytes a frame give 2 frames.
  layout.numberOfFrames = layout.dataSize / layout.blockAlign;
  // The reader keeps using `source` for each later read, so the caller has to keep it alive.
  return WavReader(source, layout);
}

bool WavReader::readFrames(std::uint64_t startFrame, std::uint64_t numberOfFrames, float* destination) {
  const std::size_t channels = layout.numberOfChannels;
  // Testing the start first prevents the unsigned subtraction from wrapping; a start at or past
  // the end leaves nothing to decode and the whole range becomes silence.
  const std::uint64_t available =
      startFrame < layout.numberOfFrames ? std::min(numberOfFrames, layout.numberOfFrames - startFrame) : 0;
  const SampleDecoder decode = decoderFor(layout);
  // At least one frame per fetch, so the loop advances even if maxFetch is smaller than a frame. A
  // limit of 1000 bytes with 6-byte frames gives 166.
  const std::uint64_t framesPerFetch = std::max<std::uint64_t>(1, source->maxFetch() / layout.blockAlign);
  std::uint64_t offset = layout.dataOffset + startFrame * layout.blockAlign;
  std::uint64_t done = 0;
  bool ok = true;
  while (done < available) {
    const std::uint64_t frames = std::min(available - done, framesPerFetch);
    const std::uint8_t* bytes = source->fetch(offset, static_cast<std::size_t>(frames * layout.blockAlign));
    if (!bytes) {
      ok = false;
      break;
    }
    decode(bytes, destination + done * channels, static_cast<std::size_t>(frames * channels));
    offset += frames * layout.blockAlign;
    done += frames;
  }
  // Fills whatever was not decoded, whether the sound ended or a fetch failed, so all requested
  // frames are written. Asking for 100 frames at frame 950 of 1000 gives 50 decoded and 50 silent
  // ones, and still returns true.
  std::fill(destination + done * channels, destination + numberOfFrames * channels, 0.0f);
  return ok;
}

// --- WavWriter ------------------------------------------------------------------

void WavWriter::writeHeader(std::uint8_t* header, unsigned numberOfChannels, unsigned sampleRate, bool isFloat,
                            std::uint64_t dataSize) {
  const unsigned bits = isFloat ? 32 : 16;
  const unsigned blockAlign = numberOfChannels * (bits / 8);
  // The RIFF size field does not count the id and the size field themselves, 8 bytes in all.
  const std::uint64_t riffSize = fileSize(dataSize) - 8;
  const bool isRF64 = riffSize > 0xFFFFFFFFu;

  // Fields not written below rely on being zero: the whole JUNK body, or the sample count and
  // table length of ds64.
  std::memset(header, 0, headerSize);
  putId(header, isRF64 ? "RF64" : "RIFF");
  put32(header + 4, isRF64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
  putId(header + 8, "WAVE");
  // Room for a ds64 chunk, so a file can become RF64 without moving its samples.
  putId(header + 12, isRF64 ? "ds64" : "JUNK");
  // Both chunk kinds have a 28-byte body, so it runs from byte 20 to 48 and the fmt chunk starts
  // at the same place either way.
  put32(header + 16, 28);
  if (isRF64) {
    put64(header + 20, riffSize);
    put64(header + 28, dataSize);
  }
  putId(header + 48, "fmt ");
  // The extensible fmt body is 40 bytes, from 56 to 96, where the data chunk header begins.
  put32(header + 52, 40);
  put16(header + 56, kFormatExtensible);
  put16(header + 58, numberOfChannels);
  put32(header + 60, sampleRate);
  // Bytes per second: 48000 Hz float stereo gives 48000 x 8 = 384000.
  put32(header + 64, sampleRate * blockAlign);
  put16(header + 68, blockAlign);
  put16(header + 70, bits);
  // Length of the extension after the 18 bytes that end with this field: 18 + 22 = 40. It holds
  // the valid bits, the channel mask and the GUID.
  put16(header + 72, 22);
  put16(header + 74, bits);
  // A zero channel mask assigns no speaker positions to the channels.
  put32(header + 76, 0);
  put16(header + 80, isFloat ? kFormatFloat : kFormatPcm);
  std::memcpy(header + 82, kSubFormatGuidTail, sizeof kSubFormatGuidTail);
  putId(header + 96, "data");
  // The all-ones value is what WavReader::create looks for before it takes the size from ds64.
  put32(header + 100, isRF64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataSize));
}

// `dataSize` must equal the bytes appended afterwards, because neither append nor finish goes back
// to correct the header. Reserving the full size up front spares the appends from reallocating.
std::vector<std::uint8_t> WavWriter::start(unsigned numberOfChannels, unsigned sampleRate, bool isFloat,
                                           std::uint64_t dataSize) {
  std::vector<std::uint8_t> file;
  file.reserve(static_cast<std::size_t>(fileSize(dataSize)));
  file.resize(headerSize);
  writeHeader(file.data(), numberOfChannels, sampleRate, isFloat, dataSize);
  return file;
}

// Converts through a fixed stack buffer, so the only memory that grows is `file` itself.
void WavWriter::append(std::vector<std::uint8_t>& file, const short* samples, std::size_t numberOfSamples) {
  constexpr std::size_t kChunk = 4096;
  constexpr float toFloat = 1.0f / 32767.0f;
  std::int16_t values[kChunk];
  for (std::size_t done = 0; done < numberOfSamples; done += kChunk) {
    const std::size_t n = std::min(kChunk, numberOfSamples - done);
    // From a 16-bit input the product stays within [-32768.01, 32767.01], so
    // truncating it through 32 bits already lands in [-32768, 32767]: a clamp
    // could never change a value, and leaving it out lets the loop vectorise.
    for (std::size_t i = 0; i < n; ++i) {
      const float scaled = static_cast<float>(samples[done + i]) * toFloat * 32767.0f;
      values[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
    }
    // On a little-endian host the values already have the file's byte order and go in as one
    // block; otherwise each is split low byte first.
    if constexpr (std::endian::native == std::endian::little) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
      file.insert(file.end(), bytes, bytes + 2 * n);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(values[i]);
        file.insert(file.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
      }
    }
  }
}

void WavWriter::append(std::vector<std::uint8_t>& file, const float* samples, std::size_t numberOfSamples) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    file.insert(file.end(), bytes, bytes + 4 * numberOfSamples);
  } else {
    for (std::size_t i = 0; i < numberOfSamples; ++i) {
      std::uint8_t bytes[4];
      put32(bytes, std::bit_cast<std::uint32_t>(samples[i]));
      file.insert(file.end(), bytes, bytes + 4);
    }
  }
}

// Only for a vector that holds the whole file, since the data size is taken as everything behind
// the header.
void WavWriter::finish(std::vector<std::uint8_t>& file) { finish(file, file.size() - headerSize); }

void WavWriter::finish(std::vector<std::uint8_t>& tail, std::uint64_t dataSize) {
  // RIFF chunks start at even offsets, so 5 data bytes get one zero after them. The pad is not
  // part of the size in the chunk header. `tail` may be just the end of a file, which is why the
  // size is passed separately.
  if (dataSize & 1) tail.push_back(0);
}

}  // namespace orvane
