#pragma once
// A whole sound decoded into memory for the synchronized player, read at
// any frame on request: a start may be skipped, an end trimmed, and the
// region between them repeated.
//
//   AudioMemorySource sound("/data/loop.wav", Codec::WAV);
//   sound.setSampleRate(48000);          // converts the whole sound, control side
//   sound.setRepeat(true);
//   sound.setStartOffsetSec(0.5);
//   float s = sound.getSample(0, 96000); // audio side
//
// Frames count from the start offset: frame f reads the sound's frame
// f + trunc(sampleRate x startOffsetSec). With repeat on, f is taken modulo
// the region's length (the frames between the two offsets), so the region
// loops; without it the sound plays from the start offset to its end (the
// end offset then only shortens the reported length). Frame positions are
// kept in 64 bits and clamped, so no offset or playhead overflows.
//
// Threads: decoding and setSampleRate on a control thread before the source
// is handed to the audio thread (they replace the samples); getSample on the
// audio thread, allocating nothing; repeat and the two offsets are atomics
// that a control thread may set while the audio thread reads.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Codecs/Codec.h"

namespace orvane {

class AudioMemorySource {
 public:
  /// Positions are clamped to +-2^40 frames (over 250 days at 48 kHz).
  static constexpr std::int64_t maxFramePosition = std::int64_t{1} << 40;

  /// Empty: no samples, rate and channel count 0.
  AudioMemorySource();
  /// decode(path, codec); std::runtime_error "Could not load audio" when it
  /// gives false, and the errors decode(path, codec) throws.
  AudioMemorySource(const std::string& path, Codec codec);
  AudioMemorySource(const AudioMemorySource&) = delete;
  AudioMemorySource& operator=(const AudioMemorySource&) = delete;

  /// Logs "[AudioMemorySource] decode: <path>" at debug level. Codec::APPLE
  /// throws std::runtime_error "Apple decoder is not available"; an
  /// unreadable path logs "[AudioMemorySource] Cannot read file at path:
  /// <path>" at error level and throws std::runtime_error "Path not
  /// readable"; otherwise decodes the file's bytes.
  bool decode(const std::string& path, Codec codec);
  /// Codec::OGG, Codec::MP3 or Codec::WAV through their decoders; any other
  /// codec logs "Unsupported recording format." at error level. True only
  /// when the decoder succeeded with 1 or 2 channels at a rate above 0 (and
  /// at most maxSourceSampleRate); see decodeSound.
  bool decode(const std::vector<std::uint8_t>& bytes, Codec codec);

  std::uint32_t getSampleRate() const { return sampleRate; }
  std::uint32_t getNumberOfChannels() const { return numberOfChannels; }
  /// Does nothing: the sound keeps its own channel count.
  void setNumberOfChannels(unsigned) {}
  /// The region's length: all frames minus the frames of both offsets
  /// (negative when the offsets overlap).
  std::int64_t getNumberOfFrames() const;

  /// Control side, before the source is in use: converts the whole sound to
  /// `rate` (libsamplerate's linear converter). False, changing nothing, for
  /// a rate of 0, a ratio outside what the converter accepts (1/256 to 256)
  /// or a converted length beyond 32 bits of frames.
  bool setSampleRate(std::uint32_t rate);

  /// Sample of `channel` at region frame `frame`; 0 before frame 0, past the
  /// sound, for channels beyond a stereo sound's, and for a repeated region
  /// of length 0 or less. A mono sound answers every channel from its one.
  float getSample(std::uint32_t channel, std::int64_t frame) const;

  void setRepeat(bool enabled) { repeat.store(enabled); }
  void setStartOffsetSec(double seconds) { startOffsetSec.store(seconds); }
  void setEndOffsetSec(double seconds) { endOffsetSec.store(seconds); }
  bool getRepeat() const { return repeat.load(); }

  /// trunc(sampleRate x seconds) clamped to +-maxFramePosition; NaN gives 0.
  static std::int64_t secondsToFrames(double seconds, std::uint32_t sampleRate);

 private:
  std::vector<float> samples;
  std::uint32_t sampleRate = 0;
  std::uint32_t numberOfChannels = 0;
  std::uint32_t numberOfFrames = 0;
  std::atomic<bool> repeat{false};
  std::atomic<double> startOffsetSec{0.0};
  std::atomic<double> endOffsetSec{0.0};
};

}  // namespace orvane
