#pragma once
// MP3 decoding of a whole file held in memory, through LAME's decoder
// interface (hip).
//
// The decoder is driven one frame at a time: each call returns at most one
// frame, and after every input chunk it is called again with no new input until
// it has no complete frame left, so no frame is lost and no output buffer can
// overflow. Output grows only with frames actually decoded; once the first
// 64 KiB of input have decoded, room for the rest is reserved from the rate
// seen so far (never from what a header or tag claims). Stereo streams
// decode to interleaved left/right pairs.
//
// MP3 files of different formats joined end to end (a mono 8 kHz file, then
// a stereo 44.1 kHz one) decode as one sound in the format of the first
// frame: hip alone would lock onto the first file's format and skip most of
// the others, so the frames are followed header to header, each part of
// another format (MPEG version, layer, rate or channel mode) is decoded by a
// hip of its own, as if it were a file by itself, and its frames are
// converted to the first format (see PartConverter.h: rate by the linear
// converter, exact to the sample in length; mono to both sides, stereo
// averaged to mono). The channel count and rate reported are the first
// frame's.
//
// Threads: stateless; control threads only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class StreamingDecoder;

class Mp3Decoder {
 public:
  Mp3Decoder() = delete;

  /// Replaces `samples` with the decoded audio (each 16-bit sample / 32767),
  /// interleaved when stereo, and sets the rate and channel count (1 or 2).
  /// False for empty input and for input in which no frame header could be
  /// parsed (the out-parameters are then left unchanged and samples emptied).
  static bool decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                     unsigned& numberOfChannels);
  /// As decode; input that fails also leaves why in `reason`: "not an MP3
  /// file (no MP3 frame header found)", or for input whose frame headers
  /// are there but of which hip gives no frame before it ends (an MP3 of a
  /// few frames, one cut short) "MP3 frame headers found, but no frame
  /// decoded before the file ended".
  static bool decodeWithReason(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples,
                               unsigned& sampleRate, unsigned& numberOfChannels, std::string* reason);

  /// A StreamingDecoder over the MP3 file at `path` (see StreamingDecoder.h),
  /// fed to hip in the same 1024-byte chunks as `decode`; it decodes up to
  /// the first frame to learn the channel count and rate. Null (logged) when
  /// the file cannot be read or no frame decodes, with why in `reason` (as
  /// decodeWithReason gives it).
  static std::unique_ptr<StreamingDecoder> openStream(const std::string& path, std::string* reason = nullptr);
};

}  // namespace orvane
