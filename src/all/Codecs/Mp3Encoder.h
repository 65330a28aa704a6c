#pragma once
// MP3 encoding of mono 16-bit audio through LAME, at LAME's default constant
// bit rate for the sample rate in mono mode.
//
// Two forms: `encode` turns a whole recording held in memory into the bytes
// of a file; `Mp3Encoder::Stream` takes the samples a piece at a time and
// hands the bytes to a sink as LAME makes them, so a recording of any length
// is encoded in a few kilobytes. Both feed LAME in the same calls of 8192
// samples, so they make the same bytes.
//
// Failures are logged at error level (without a class prefix) and give an
// empty result (a false answer for the stream); nothing throws except the
// standard allocation failure.
//
// Threads: `encode` is stateless; a Stream belongs to one thread at a time.
// Control threads only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "Codecs/ByteSink.h"

typedef struct lame_global_struct lame_global_flags;

namespace orvane {

class Mp3Encoder {
 public:
  Mp3Encoder() = delete;

  /// Mono samples at `sampleRate` as MP3 bytes; empty when LAME refuses the
  /// rate or fails while encoding.
  static std::vector<std::uint8_t> encode(const std::vector<short>& samples, unsigned sampleRate);

  /// A one-channel buffer only; any other is refused with the error log
  /// "Error: Can only encode mono audio." and an empty result.
  static std::vector<std::uint8_t> encode(const AudioBuffer<short>& buffer, unsigned sampleRate);

  /// One MP3 stream made piece by piece.
  class Stream {
   public:
    Stream() = default;
    /// Releases LAME; an unfinished stream is dropped.
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    /// Sets LAME up for mono at `sampleRate`; false (logged) when it refuses.
    bool open(unsigned sampleRate, ByteSink sink);
    /// Encodes the samples (whole calls of 8192 as they fill up). False once
    /// LAME or the sink has failed.
    bool write(const short* samples, std::size_t count);
    /// Encodes what is left and LAME's last frames; false on failure.
    bool finish();

   private:
    bool encodeBlock(const short* samples, int count);
    bool fail(const char* what, int code);
    void close();

    lame_global_flags* lame = nullptr;
    ByteSink sink;
    std::vector<short> pending;
    std::vector<unsigned char> output;
    bool failed = false;
  };
};

}  // namespace orvane
