#pragma once
// Ogg Vorbis decoding of a whole file held in memory, through libvorbisfile
// with memory callbacks. The decoder always returns one channel: the first
// channel of each decoded frame.
//
// A chained stream (Ogg files joined end to end: links that may differ in
// rate and channel count) decodes as one sound at the first link's rate:
// every link is read from its first sample, and a link at another rate is
// converted to the first link's (see PartConverter.h), so each link keeps its
// duration to the sample. A link whose rate lies beyond what the converter
// takes (a ratio above 256 either way) fails the whole file, logged with the
// link and its rate, before anything is decoded.
//
// Untrusted input: the output is never sized from the stream's announced
// length alone. The announced length is reserved only up to 64 frames per
// input byte (far above real bit rates), and the output grows as data actually
// decodes, capped by what the input could possibly decode to (Vorbis's
// worst-case expansion: a packet of two bytes in the stream, one of data and
// its lacing value, yields at most half of the stream's long block, 4096
// frames at most; counted at each link's own rate, before a link is
// converted). So a lying header costs next to nothing, and long silent
// passages of valid files are still kept whole. A truncated stream decodes
// shorter.
//
// Threads: stateless; control threads only.

#include <ogg/os_types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class StreamingDecoder;

/// A read position over a caller's bytes: cursor and start point into the
/// bytes, size is their length.
struct OggMemoryDataSource {
  const std::uint8_t* cursor;
  const std::uint8_t* start;
  std::size_t size;
};

/// libvorbisfile callbacks over an OggMemoryDataSource (`source`).
/// Copies min(size x count, bytes left) bytes, advances the cursor, returns the bytes copied.
std::size_t readOgg(void* destination, std::size_t size, std::size_t count, void* source);
/// Target start + offset (SEEK_SET), cursor + offset (SEEK_CUR) or start + size
/// + offset (SEEK_END), computed in 64 bits. Inside [start, start + size]: the
/// cursor moves there and the result is 0. Before start: cursor = start, -1;
/// after the end: cursor = the end, -1. Any other whence: -1, cursor unchanged.
int seekOgg(void* source, ogg_int64_t offset, int whence);
/// cursor - start.
long tellOgg(void* source);
/// Does nothing; 0.
int closeOgg(void* source);

class OggDecoder {
 public:
  OggDecoder() = delete;

  /// Replaces `samples` with the first channel of the stream (each 16-bit
  /// sample / 32767), sets numberOfChannels to 1 and sampleRate to the
  /// first link's rate. Input that is not Ogg Vorbis prints "Input is not an Ogg
  /// bitstream.\n" to standard output and returns false; a decoding error
  /// prints "There was a problem decoding the Ogg file. Error Code: " + code +
  /// "\n" to standard output and returns false.
  static bool decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                     unsigned& numberOfChannels);
  /// As decode; input that is not Ogg Vorbis also leaves why in `reason`:
  /// "not an Ogg Vorbis file (no Ogg Vorbis stream found)".
  static bool decodeWithReason(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples,
                               unsigned& sampleRate, unsigned& numberOfChannels, std::string* reason);

  /// A StreamingDecoder over the Ogg Vorbis file at `path` (see
  /// StreamingDecoder.h): the same samples as `decode` of the file's bytes
  /// (one channel, the same bound on what the input may decode to), read
  /// through file callbacks instead of memory ones. Null when the file
  /// cannot be read (logged) or is not Ogg Vorbis (the same message on
  /// standard output as `decode`), with why in `reason` (when given).
  static std::unique_ptr<StreamingDecoder> openStream(const std::string& path, std::string* reason = nullptr);
};

}  // namespace orvane
