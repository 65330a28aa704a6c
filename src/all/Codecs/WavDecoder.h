#pragma once
// WAV file decoding: a streaming reader over a file, and a whole-file decoder
// over bytes in memory. Both give interleaved float samples (see WavFormat.h
// for the formats accepted and how samples are scaled).
//
// The streaming reader serves a player's reader thread: the constructor opens
// the file and allocates everything `read` needs, so repeated reads allocate
// nothing. A malformed or truncated file is refused by the constructor or
// reads as silence past its real end; it never makes the reader allocate by
// what its header claims.
//
// Threads: a WavDecoder belongs to one thread at a time; `decode` is stateless.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Codecs/WavFormat.h"

namespace orvane {

class StreamingDecoder;

class WavDecoder {
 public:
  /// The most frames one `read` delivers.
  static constexpr unsigned maxFramesPerRead = 48000;

  /// Opens `path` and reads its header. Throws std::runtime_error
  /// "Path not readable" when the path is not a readable regular file, and,
  /// after logging "Could not create Wav reader for audio data" at error level,
  /// when it is not a WAV file this reader supports.
  explicit WavDecoder(const std::string& path);
  ~WavDecoder();
  WavDecoder(const WavDecoder&) = delete;
  WavDecoder& operator=(const WavDecoder&) = delete;

  unsigned getSampleRate() const;
  unsigned getNumberOfChannels() const;
  /// The file's frame count truncated to 32 bits.
  std::uint32_t getNumberOfFrames() const;

  /// Writes numberOfChannels x numberOfFrames interleaved floats of frames
  /// [startFrame, startFrame + numberOfFrames) to `destination`, frames past
  /// the end of the file as silence. False, with nothing written, when
  /// numberOfFrames exceeds 48000 or startFrame is at or past
  /// getNumberOfFrames(); false also when the file could not be read.
  bool read(float* destination, unsigned startFrame, unsigned numberOfFrames);

  /// Decodes a whole file held in memory and appends its interleaved samples to
  /// `samples` (which is not cleared). False, after logging "Could not create
  /// Wav reader for audio data" at error level, when the bytes are not a
  /// supported WAV file; the out-parameters are then left unchanged.
  static bool decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                     unsigned& numberOfChannels);
  /// As decode; a refusal also leaves why in `reason` (WavReader::create).
  static bool decodeWithReason(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples,
                               unsigned& sampleRate, unsigned& numberOfChannels, std::string* reason);

  /// A StreamingDecoder over the WAV file at `path` (see StreamingDecoder.h);
  /// null, logged like the constructor's refusals, when it cannot be read,
  /// with why in `reason` (when given).
  static std::unique_ptr<StreamingDecoder> openStream(const std::string& path, std::string* reason = nullptr);

 private:
  std::unique_ptr<WavFileSource> file;
  std::optional<WavReader> reader;
};

}  // namespace orvane
