#pragma once
// Encodes float audio into the bytes of a file of the chosen format.
//
//   Codec::WAV          16-bit PCM WAV with all the channels;
//   Codec::OGG, ::MP3   the first channel alone, as mono (the others are dropped);
//   Codec::APPLE        nothing (no platform encoder in this build).
// Samples are converted to 16-bit first (clamped to [-1, 1], times 32767,
// truncated toward zero).
//
// Two forms: `encode` turns a whole buffer into a file in memory;
// `AudioEncoder::Stream` takes interleaved frames a piece at a time and hands
// the file's bytes to a sink as they are made, holding only a chunk of a few
// hundred kilobytes whatever the length. For the same frames both make the
// same bytes (the MP3 and Ogg encoders see the same calls either way).
//
//   AudioEncoder::Stream stream(Codec::WAV, 2, 48000, totalFrames, sink);
//   while (...) stream.write(interleaved, frames);
//   bool written = stream.finish();
//
// Threads: `encode` is stateless; a Stream belongs to one thread at a time.
// Control threads only.

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "Codecs/ByteSink.h"
#include "Codecs/Codec.h"
#include "Codecs/Mp3Encoder.h"
#include "Codecs/OggEncoder.h"

namespace orvane {

class AudioEncoder {
 public:
  AudioEncoder() = delete;

  /// `buffer` is mono, interleaved or planar; its sample rate is the file's.
  /// Empty when the codec has no encoder or the encoder refuses the audio (it
  /// logs why).
  static std::vector<std::uint8_t> encode(AudioBuffer<float>& buffer, Codec codec);

  /// One file made piece by piece from interleaved frames.
  class Stream {
   public:
    /// A file of exactly `numberOfFrames` frames of `numberOfChannels` at
    /// `sampleRate` (a WAV header states its size first; the Ogg encoder
    /// refuses short recordings up front). Nothing is handed to the sink yet
    /// except an Ogg stream's header pages; isOpen() says whether the
    /// encoder took the settings (a refusal is logged as `encode` logs it).
    Stream(Codec codec, unsigned numberOfChannels, unsigned sampleRate, std::uint64_t numberOfFrames, ByteSink sink);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool isOpen() const { return open; }
    /// Encodes `frames` interleaved frames; false once the encoder or the
    /// sink has failed, or when more frames arrive than were announced.
    bool write(const float* interleaved, std::uint64_t frames);
    /// Ends the file; false when anything failed or fewer frames than
    /// announced were written (the WAV header would then be wrong).
    bool finish();

   private:
    bool writeWav(const float* interleaved, std::uint64_t frames);
    bool writeFirstChannel(const float* interleaved, std::uint64_t frames);

    Codec codec;
    unsigned numberOfChannels;
    std::uint64_t numberOfFrames;
    std::uint64_t framesWritten = 0;
    ByteSink sink;
    bool open = false;
    bool failed = false;
    std::vector<std::uint8_t> bytes;  // WAV: the converted chunk
    Mp3Encoder::Stream mp3;
    OggEncoder::Stream ogg;
  };
};

}  // namespace orvane
