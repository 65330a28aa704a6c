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
// decode to interleaved left/right pairs. hip keeps to the channel mode of the
// first frames it locks onto; should frames still switch, a mono frame inside
// a stream that ends up stereo is laid out with its samples on both sides, and
// a stream that ends up mono keeps the left channel of its stereo frames. The
// channel count reported is that of the last frame that announced one.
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

  /// A StreamingDecoder over the MP3 file at `path` (see StreamingDecoder.h),
  /// fed to hip in the same 1024-byte chunks as `decode`; it decodes up to
  /// the first frame to learn the channel count and rate. Null (logged) when
  /// the file cannot be read or holds no frame header.
  static std::unique_ptr<StreamingDecoder> openStream(const std::string& path);
};

}  // namespace orvane
