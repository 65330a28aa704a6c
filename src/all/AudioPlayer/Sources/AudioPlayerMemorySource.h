#pragma once
// A whole sound decoded into memory (WAV, Ogg Vorbis or MP3, from a file or
// from bytes), or a mono buffer copied or borrowed, played from a cursor with
// an optional looping region.
//
//   AudioPlayerMemorySource sound("/data/a.wav", Codec::WAV);
//   sound.setLoopingEnabled(true);
//   sound.setStartPosition(1.0);
//   sound.setEndPosition(2.0);
//   sound.read(block, 512);   // audio thread
//
// Indexes count interleaved samples (a frame index times the channel count),
// so every position lands on a frame boundary.
//
// Threads: `read` runs on the audio thread while the control thread may move
// the cursor or the region. The cursor and the finished flag share one atomic
// word: a seek replaces both at once, and `read` publishes its advance with a
// compare-and-swap that fails when a seek came in between, so a seek is never
// overwritten by a read that started before it (the read then starts over
// from the new cursor). The region bounds and the looping flag are atomics of
// their own. Nothing in `read` allocates or locks.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioPlayer/Sources/AudioPlayerSource.h"
#include "Codecs/Codec.h"

namespace orvane {

class AudioPlayerMemorySource : public AudioPlayerSource {
 public:
  /// Empty: no samples, rate and channel count 0 (reads deliver nothing).
  AudioPlayerMemorySource();
  /// Decodes the file; throws std::runtime_error "Could not load audio" when
  /// decoding gives false (an UnplayableSoundError, the reason appended, when
  /// the sound's format is one the player cannot play, else a SoundLoadError
  /// carrying the decoder's reason), and passes on the errors of
  /// decode(path, codec).
  AudioPlayerMemorySource(const std::string& path, Codec codec);
  /// Decodes the bytes; std::runtime_error "Could not load audio" on failure,
  /// as above.
  AudioPlayerMemorySource(const std::vector<std::uint8_t>& bytes, Codec codec);
  /// Plays channel 0 of a mono buffer at the buffer's rate: copied with
  /// `copy`, otherwise read in place (the caller keeps it alive and
  /// unchanged). A buffer of another channel count, or whose rate is 0 or
  /// above maxSourceSampleRate, throws std::runtime_error.
  AudioPlayerMemorySource(const AudioBuffer<float>& buffer, bool copy);
  ~AudioPlayerMemorySource() override;

  AudioPlayerMemorySource(const AudioPlayerMemorySource&) = delete;
  AudioPlayerMemorySource& operator=(const AudioPlayerMemorySource&) = delete;

  /// Decodes into the sample vector (replacing it), the rate and the channel
  /// count: Codec::OGG, Codec::MP3 or Codec::WAV; any other codec logs
  /// "Unsupported recording format." at error level. True only when the
  /// decoder succeeded with 1 or 2 channels at a rate in (0, maxSourceSampleRate].
  bool decode(const std::vector<std::uint8_t>& bytes, Codec codec);
  /// Logs "[AudioPlayerMemorySource] decode: <path>" at debug level.
  /// Codec::APPLE throws std::runtime_error "Apple decoder is not available";
  /// an unreadable path logs "[AudioPlayerMemorySource] Cannot read file at
  /// path: <path>" at error level and throws std::runtime_error "Path not
  /// readable"; otherwise decodes the file's bytes.
  bool decode(const std::string& path, Codec codec);

  std::uint32_t getSampleRate() const override { return sampleRate; }
  std::uint32_t getNumberOfChannels() const override { return numberOfChannels; }
  std::uint32_t getNumberOfFrames() const override { return numberOfFrames; }
  bool isFinished() const override;
  bool isLoopingEnabled() const override { return loopingEnabled.load(); }
  void setLoopingEnabled(bool enabled) override { loopingEnabled.store(enabled); }
  /// numberOfFrames / sampleRate.
  double getDuration() const override;
  double getPosition() const override;
  /// Beyond the end position: the cursor goes to the end (the finished state
  /// is kept). Otherwise the finished state is cleared and the cursor goes to
  /// the start of the region when `seconds` lies before it, else to the frame
  /// of `seconds`.
  void setPosition(double seconds) override;
  double getStartPosition() const override;
  /// Beyond the end position: start = end. Otherwise the frame of `seconds`
  /// (0 for negative times); a start beyond the cursor moves the cursor there.
  void setStartPosition(double seconds) override;
  double getEndPosition() const override;
  /// Beyond the duration: the end of the sound; before the start position:
  /// end = start. Otherwise the frame of `seconds`; an end before the cursor
  /// moves the cursor there.
  void setEndPosition(double seconds) override;
  /// Copies from the cursor up to the end of the region. When the request
  /// reaches the end: without looping the source is finished; with looping
  /// the rest of the request wraps to the start of the region as often as
  /// needed. An empty looping region (start = end) has nothing to deliver,
  /// so the source is finished instead of wrapping forever.
  unsigned read(float* out, unsigned numberOfFrames) override;

 private:
  // Takes the decoded vector as the sound: region = everything, cursor 0.
  void adoptDecodedSamples();
  // "Could not load audio", with the reason decode gave when it had one.
  [[noreturn]] void throwLoadFailure() const;
  double samplesToSeconds(std::uint64_t index) const;
  std::uint64_t secondsToSample(double seconds) const;
  // Replaces the cursor; `finished` says what becomes of the finished flag.
  enum class FinishedFlag { keep, clear };
  void moveCursor(std::uint64_t sample, FinishedFlag finished);

  std::atomic<bool> loopingEnabled{false};
  // Cursor in the low 63 bits, finished flag in the top bit.
  std::atomic<std::uint64_t> playhead{0};
  std::vector<float> samples;
  const float* data = nullptr;
  std::atomic<std::uint64_t> startSample{0};
  std::atomic<std::uint64_t> endSample{0};
  std::uint32_t sampleRate = 0;
  std::uint32_t numberOfChannels = 0;
  std::uint32_t numberOfFrames = 0;
  // Why the last decode refused the sound's format; empty otherwise.
  std::string formatRefusal;
  // Why the last decode refused its input (not a WAV file, a directory);
  // empty otherwise.
  std::string decodeFailure;
};

}  // namespace orvane
