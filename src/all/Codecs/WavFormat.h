#pragma once
// Our own RIFF/WAVE reader and writer, used by WavEncoder and WavDecoder.
//
// Writing: every file we write has one fixed 104-byte header followed by the
// interleaved samples (see WavWriter::writeHeader for the layout). A file whose
// RIFF size does not fit in 32 bits becomes RF64: the JUNK chunk reserved at
// the front turns into the "ds64" chunk that carries the 64-bit sizes.
//
// Reading: WAV files come from users, so the reader trusts nothing in them.
// The fmt chunk is validated before anything is sized (1 to 64 channels,
// 8/16/24/32-bit integer or 32/64-bit float samples, block align equal to
// channels x bytes per sample, a rate above 0); every chunk header is
// bounds-checked against the real size of the input before it is read or
// skipped; the data size is clamped to the bytes actually present. Accepted:
// fmt chunk sizes from 16 (18 and 40 included), format tags 1 (PCM), 3 (IEEE
// float) and 0xFFFE (extensible, with a PCM or float sub-format), any other
// chunks (fact, LIST, JUNK, ...) skipped with their odd-size pad byte, RIFF and
// RF64 (with its ds64 chunk).
//
// Integer samples are scaled by their largest positive value (16-bit: / 32767,
// 8-bit unsigned: (u - 128) / 127, 24-bit: / 8388607), so a full-scale positive
// sample reads as 1.0; 32-bit ones are scaled by 2^-31 like the library's other
// 32-bit conversions. Float samples are kept as they are (64-bit ones rounded
// to float).
//
// Threads: a reader and its source belong to one thread at a time. Reading
// frames allocates nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

/// The most channels a WAV file may have, for the reader and the writers.
constexpr unsigned maxWavChannels = 64;

/// Random-access bytes a WavReader parses: a file or a block in memory.
class WavByteSource {
 public:
  virtual ~WavByteSource() = default;
  /// Total number of bytes.
  virtual std::uint64_t size() const = 0;
  /// The largest count one fetch may ask for.
  virtual std::size_t maxFetch() const = 0;
  /// Pointer to `count` bytes at `offset` (both inside size(), count at most
  /// maxFetch()), valid until the next fetch; null when they cannot be read.
  virtual const std::uint8_t* fetch(std::uint64_t offset, std::size_t count) = 0;
};

/// Bytes held by the caller; they must outlive the source.
class WavMemorySource : public WavByteSource {
 public:
  WavMemorySource(const std::uint8_t* data, std::size_t size) : data(data), length(size) {}
  std::uint64_t size() const override { return length; }
  std::size_t maxFetch() const override { return length; }
  const std::uint8_t* fetch(std::uint64_t offset, std::size_t) override { return data + offset; }

 private:
  const std::uint8_t* data;
  std::size_t length;
};

/// A regular file opened for reading. Opening never blocks (a FIFO is refused,
/// not waited on); reads go through one 64 KiB buffer allocated here.
class WavFileSource : public WavByteSource {
 public:
  /// Null when the path is not a readable regular file, with why in
  /// `reason` (when given; FileReader::openRegularFile's words).
  static std::unique_ptr<WavFileSource> open(const std::string& path, std::string* reason = nullptr);
  ~WavFileSource() override;
  WavFileSource(const WavFileSource&) = delete;
  WavFileSource& operator=(const WavFileSource&) = delete;

  std::uint64_t size() const override { return length; }
  std::size_t maxFetch() const override { return scratch.size(); }
  const std::uint8_t* fetch(std::uint64_t offset, std::size_t count) override;

 private:
  WavFileSource(int descriptor, std::uint64_t size);

  int descriptor;
  std::uint64_t length;
  std::vector<std::uint8_t> scratch;
};

enum class WavSampleFormat { integer, ieeeFloat };

/// What the fmt and data chunks of a validated file say.
struct WavLayout {
  unsigned numberOfChannels = 0;
  unsigned sampleRate = 0;
  unsigned bitsPerSample = 0;
  WavSampleFormat sampleFormat = WavSampleFormat::integer;
  unsigned blockAlign = 0;
  bool isRF64 = false;
  std::uint64_t dataOffset = 0;
  /// Clamped to the bytes present after dataOffset.
  std::uint64_t dataSize = 0;
  /// dataSize / blockAlign.
  std::uint64_t numberOfFrames = 0;
};

class WavReader {
 public:
  /// Parses the header of `source` (borrowed; it must outlive the reader).
  /// Returns nothing when the bytes are not a WAV file this reader supports;
  /// `reason`, when given, receives why, in the words a failed load gives
  /// after its path ("not a WAV file (no RIFF header)", "it has 0 channels;
  /// 1 to 64 are read", "its sample rate is 0 Hz").
  static std::optional<WavReader> create(WavByteSource& source, std::string* reason = nullptr);

  const WavLayout& getLayout() const { return layout; }

  /// Writes frames [startFrame, startFrame + numberOfFrames) as interleaved
  /// floats (numberOfChannels per frame) to `destination`; frames past the end
  /// of the data are written as silence. False when the source could not be
  /// read (the unread frames are then silence too). Allocates nothing.
  bool readFrames(std::uint64_t startFrame, std::uint64_t numberOfFrames, float* destination);

 private:
  WavReader(WavByteSource& source, const WavLayout& layout) : source(&source), layout(layout) {}

  WavByteSource* source;
  WavLayout layout;
};

/// Builds a file in memory: start it with the size of its data, append the
/// samples (interleaved) in any number of calls, finish it. Appending never
/// zero-fills first, so each byte of the file is written once.
class WavWriter {
 public:
  static constexpr std::size_t headerSize = 104;

  /// Writes the 104-byte header of a file holding `dataSize` bytes of samples
  /// (16-bit PCM, or 32-bit float when `isFloat`), RF64 when the RIFF size
  /// (file size - 8) exceeds 32 bits:
  ///   0 "RIFF" | 4 file size - 8 | 8 "WAVE" | 12 "JUNK" | 16 28 | 20 28 zero bytes
  ///   48 "fmt " | 52 40 | 56 0xFFFE | 58 channels | 60 rate | 64 rate x block align
  ///   68 block align | 70 bits | 72 22 | 74 bits | 76 channel mask 0 | 80 sub-format GUID
  ///   96 "data" | 100 data size
  /// RF64: "RF64" and 0xFFFFFFFF at 0 and 4, "ds64" with the 64-bit RIFF and
  /// data sizes and 12 zero bytes at 12, 0xFFFFFFFF as data size at 100.
  static void writeHeader(std::uint8_t* header, unsigned numberOfChannels, unsigned sampleRate, bool isFloat,
                          std::uint64_t dataSize);

  /// Bytes of a whole file with `dataSize` bytes of samples (header, data, pad byte).
  static std::uint64_t fileSize(std::uint64_t dataSize) { return headerSize + dataSize + (dataSize & 1); }

  /// A file's header, with room reserved for the whole file.
  static std::vector<std::uint8_t> start(unsigned numberOfChannels, unsigned sampleRate, bool isFloat,
                                         std::uint64_t dataSize);
  /// 16-bit samples as the 16-bit path stores them: s x (1 / 32767) in float,
  /// then 32767 x that, truncated toward zero (within [-32768, 32767] for
  /// every 16-bit input, so no clamp is needed).
  static void append(std::vector<std::uint8_t>& file, const short* samples, std::size_t numberOfSamples);
  /// Float samples, stored unchanged.
  static void append(std::vector<std::uint8_t>& file, const float* samples, std::size_t numberOfSamples);
  /// Adds the pad byte that follows data of odd size.
  static void finish(std::vector<std::uint8_t>& file);
  /// The same for a file written piece by piece: appends the pad byte to
  /// `tail` (the last bytes of the file) when `dataSize` is odd.
  static void finish(std::vector<std::uint8_t>& tail, std::uint64_t dataSize);
};

}  // namespace orvane
