#pragma once
// Ogg Vorbis encoding of mono 16-bit audio through libvorbis, libvorbisenc and
// libogg: variable bit rate at quality 0.1, no comments, one logical stream
// whose serial number comes from the library's own random generator (the C
// library's rand() state is left alone).
//
// Two forms: `encode` turns a whole recording held in memory into the bytes
// of a file; `OggEncoder::Stream` takes the samples a piece at a time and
// hands each page to a sink as it is made, so a recording of any length is
// encoded in a few kilobytes. Both hand the analysis the same blocks of 512
// samples, so apart from the random serial number they make the same bytes.
//
// Failures are logged at error level (without a class prefix) and give an
// empty result (a false answer for the stream); nothing throws except the
// standard allocation failure.
//
// Threads: `encode` is stateless apart from a per-thread serial-number
// generator; a Stream belongs to one thread at a time. Control threads only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "Codecs/ByteSink.h"

namespace orvane {

class OggEncoder {
 public:
  OggEncoder() = delete;

  /// Mono samples at `sampleRate` as an Ogg Vorbis stream. Needs more than
  /// 5120 samples (more than 10240 bytes), else logs "Error: Audio is too
  /// short to encode." and returns nothing; a rate libvorbisenc refuses logs
  /// "Error creating Ogg encoder. Error code: " + its code.
  static std::vector<std::uint8_t> encode(const std::vector<short>& samples, unsigned sampleRate);

  /// A one-channel buffer only; any other is refused with the error log
  /// "Error: Can only encode mono audio." and an empty result.
  static std::vector<std::uint8_t> encode(const AudioBuffer<short>& buffer, unsigned sampleRate);

  /// One Ogg Vorbis stream made piece by piece.
  class Stream {
   public:
    Stream();
    /// Releases the encoder; an unfinished stream is dropped.
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    /// Sets the encoder up for `numberOfSamples` mono samples at
    /// `sampleRate` and hands the header pages to the sink. The same
    /// refusals as `encode` (too short, a rate Vorbis cannot take), logged,
    /// and false when the sink refuses.
    bool open(unsigned sampleRate, std::uint64_t numberOfSamples, ByteSink sink);
    /// Analyses the samples in blocks of 512 as they fill up; false once the
    /// sink has failed.
    bool write(const short* samples, std::size_t count);
    /// Analyses what is left, ends the stream and hands over its last pages.
    bool finish();

   private:
    struct State;
    bool analyse(const short* samples, std::size_t count);
    bool writePages(bool flushAll);
    void close();

    std::unique_ptr<State> state;
    ByteSink sink;
    std::vector<short> pending;
    bool failed = false;
  };
};

}  // namespace orvane
