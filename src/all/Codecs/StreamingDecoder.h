#pragma once
// Decodes an audio file a piece at a time, for readers that must not hold a
// whole sound in memory (the offline renderer's inputs).
//
//   std::unique_ptr<StreamingDecoder> decoder = StreamingDecoder::open(path, Codec::MP3);
//   std::vector<float> piece(StreamingDecoder::maxSamplesPerRead);
//   while (std::size_t n = decoder->read(piece.data())) use(piece.data(), n);
//
// The samples are those the whole-file decoders give for the same file (WAV
// through WavReader, MP3 through hip fed the same 1024-byte chunks, Ogg
// Vorbis through libvorbisfile with its first channel kept), in the same
// order, so a reader sees the same sound either way: a chained Ogg Vorbis
// stream or joined MP3 files whose parts differ in format come out in the
// first part's format here too (see OggDecoder.h, Mp3Decoder.h). The one
// difference from not decoding ahead: the length of an MP3 stream is known
// only once it has been read to its end.
//
// What a file claims never sizes an allocation: each decoder holds a fixed
// few kilobytes to a few hundred kilobytes.
//
// Threads: one thread at a time; reading decodes and reads the file on the
// calling thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Codecs/Codec.h"

namespace orvane {

class StreamingDecoder {
 public:
  /// The most samples one read writes.
  static constexpr std::size_t maxSamplesPerRead = 8192;

  /// Opens the file and reads what its sample rate and channel count need.
  /// Null when the file cannot be read or decoded as `codec` (Codec::APPLE
  /// and unknown codecs included); the decoders log why, and leave it in
  /// `reason` (when given) as a failed load gives it after the path ("No
  /// such file or directory", "not a WAV file (no RIFF header)").
  static std::unique_ptr<StreamingDecoder> open(const std::string& path, Codec codec, std::string* reason = nullptr);

  virtual ~StreamingDecoder() = default;

  unsigned getSampleRate() const { return sampleRate; }
  unsigned getNumberOfChannels() const { return numberOfChannels; }
  /// The frame count the file announces (a WAV or Ogg header); 0 when it
  /// announces none (MP3). Informational: reads end where the data ends.
  std::uint64_t getAnnouncedFrames() const { return announcedFrames; }

  /// Writes the next whole frames, interleaved, at most maxSamplesPerRead
  /// samples, to `out`; returns the samples written, 0 at the end of the
  /// sound (and on a read error, which ends it early).
  virtual std::size_t read(float* out) = 0;

 protected:
  StreamingDecoder() = default;
  unsigned sampleRate = 0;
  unsigned numberOfChannels = 0;
  std::uint64_t announcedFrames = 0;
};

}  // namespace orvane
