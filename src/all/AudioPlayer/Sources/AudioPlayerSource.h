#pragma once
// An abstract source of interleaved float frames for AudioPlayer, with its own
// looping region. Positions and durations are in seconds.
//
// Three sources exist: AudioPlayerMemorySource (a whole decoded sound in
// memory), AudioPlayerFileSource (a WAV file streamed by a reader thread of its
// own) and AudioPlayerBufferQueueSource (buffers appended by its owner).
//
// Threads: `read` and `isFinished` are called by the player on the audio
// thread; everything else runs on the control thread, possibly while a block
// is being read. Every source therefore keeps the state both sides touch in
// atomics and never allocates, locks or waits in `read`.
//
// Every source has 1 or 2 channels and a sample rate above 0; constructors
// refuse anything else.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane {

class AudioPlayerSource {
 public:
  virtual ~AudioPlayerSource() = default;

  virtual std::uint32_t getSampleRate() const = 0;
  virtual std::uint32_t getNumberOfChannels() const = 0;
  virtual std::uint32_t getNumberOfFrames() const = 0;
  /// The source has nothing more to deliver.
  virtual bool isFinished() const = 0;
  virtual bool isLoopingEnabled() const = 0;
  virtual void setLoopingEnabled(bool enabled) = 0;
  virtual double getDuration() const = 0;
  virtual double getPosition() const = 0;
  virtual void setPosition(double seconds) = 0;
  virtual double getStartPosition() const = 0;
  virtual void setStartPosition(double seconds) = 0;
  virtual double getEndPosition() const = 0;
  virtual void setEndPosition(double seconds) = 0;
  /// Writes up to numberOfFrames interleaved frames to `out` and returns the
  /// count written. Audio thread.
  virtual unsigned read(float* out, unsigned numberOfFrames) = 0;
};

/// The highest sample rate a source accepts. It bounds what a file header can
/// make us allocate (a file source's ring holds one second of audio).
inline constexpr std::uint32_t maxSourceSampleRate = 768000;

/// True for 1 or 2 channels at a rate in (0, maxSourceSampleRate].
inline bool isPlayableFormat(std::uint32_t numberOfChannels, std::uint32_t sampleRate) {
  return numberOfChannels >= 1 && numberOfChannels <= 2 && sampleRate > 0 && sampleRate <= maxSourceSampleRate;
}

/// Why a sound of this format cannot be played, in the words a load failure
/// appends ("it has 6 channels; the player takes 1 or 2"); empty for a
/// playable format.
inline std::string unplayableFormatReason(std::uint32_t numberOfChannels, std::uint32_t sampleRate) {
  if (numberOfChannels < 1 || numberOfChannels > 2)
    return "it has " + std::to_string(numberOfChannels) + " channels; the player takes 1 or 2";
  if (sampleRate == 0 || sampleRate > maxSourceSampleRate)
    return "its sample rate is " + std::to_string(sampleRate) + " Hz; the player takes 1 to " +
           std::to_string(maxSourceSampleRate) + " Hz";
  return {};
}

/// Thrown by a source that cannot be made, with why: what() is the source's
/// own failure text ("Path not readable", "Could not load audio"), reason()
/// the cause a failed load gives after the path ("No such file or
/// directory", "not a WAV file (no RIFF header)"), which the player keeps
/// for its caller (AudioPlayer::getLoadRefusal).
class SoundLoadError : public std::runtime_error {
 public:
  SoundLoadError(const std::string& text, const std::string& reason) : std::runtime_error(text), why(reason) {}
  const std::string& reason() const { return why; }

 private:
  std::string why;
};

/// Thrown by a source made of a sound whose format the player cannot play:
/// what() is the source's failure text, ": " and the reason.
class UnplayableSoundError : public SoundLoadError {
 public:
  UnplayableSoundError(const std::string& failure, const std::string& reason)
      : SoundLoadError(failure + ": " + reason, reason) {}
};

/// trunc(seconds x sampleRate) as a frame index; negative and NaN times give
/// frame 0 and times beyond 32 bits of frames the largest frame.
inline std::uint32_t secondsToFrame(double seconds, std::uint32_t sampleRate) {
  const double frame = std::trunc(seconds * static_cast<double>(sampleRate));
  if (!(frame > 0.0)) return 0;
  return frame >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(frame);
}

}  // namespace orvane
