#pragma once
// A player source that decodes its file a piece at a time inside `read`, on
// the thread that runs the player's blocks, so a sound of any length plays
// from a few kilobytes of memory and no reader thread can fall behind: a read
// waits for its data. Made for callers that run blocks on their own thread,
// such as the offline renderer; never for a device's audio thread, where
// reading a file could stall the stream.
//
//   AudioPlayer player;
//   player.open("/data/take.mp3", Codec::MP3);   // control thread
//   player.play();
//   player.process(block, 480, 2, 48000);          // same thread: decodes as it goes
//
// It delivers exactly the frames AudioPlayerMemorySource delivers for the same
// file (see StreamingDecoder.h for the one difference with MP3 streams that
// switch channel mode), and reports itself finished on the same read: the
// one whose request reaches the end of the sound.
//
// The sound plays once from its start: looping is not offered (the flag
// stays false) and the start and end positions are fixed at the whole sound.
// setPosition moves anywhere by decoding from the start again (a seek back)
// or onward, discarding what lies before the target. The duration is exact:
// a WAV file states it; for MP3 and Ogg, whose headers state it loosely or
// not at all, the first question about it decodes the file once to its end
// (in a few kilobytes, discarding the samples) and keeps the count.
//
// Threads: one thread for everything (reads included), as the player's blocks
// and its control calls come from the same caller.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioPlayer/Sources/AudioPlayerSource.h"
#include "Codecs/Codec.h"

namespace orvane {

class StreamingDecoder;

class AudioPlayerDecodingSource : public AudioPlayerSource {
 public:
  /// Opens the file and reads its format. Throws std::runtime_error: "Apple
  /// decoder is not available" for Codec::APPLE; "Path not readable" (after
  /// logging "[AudioPlayerDecodingSource] Cannot read file at path: <path>")
  /// for a path that is not a readable file; "Could not load audio" when the
  /// file cannot be decoded, or as an UnplayableSoundError with the reason
  /// appended when it has a format the player cannot play. "Path not
  /// readable" and "Could not load audio" come as SoundLoadErrors carrying
  /// why (the system's reason, the decoder's).
  AudioPlayerDecodingSource(const std::string& path, Codec codec);
  ~AudioPlayerDecodingSource() override;

  AudioPlayerDecodingSource(const AudioPlayerDecodingSource&) = delete;
  AudioPlayerDecodingSource& operator=(const AudioPlayerDecodingSource&) = delete;

  std::uint32_t getSampleRate() const override { return sampleRate; }
  std::uint32_t getNumberOfChannels() const override { return numberOfChannels; }
  /// The frame count (see above), at most 2^32 - 1.
  std::uint32_t getNumberOfFrames() const override;
  bool isFinished() const override { return finished; }
  bool isLoopingEnabled() const override { return false; }
  /// Looping is not offered; the flag stays false.
  void setLoopingEnabled(bool) override {}
  double getDuration() const override;
  double getPosition() const override;
  /// Decodes again from the start when the target lies behind, then onward
  /// to the target; a target past the end leaves the source finished.
  void setPosition(double seconds) override;
  double getStartPosition() const override { return 0.0; }
  /// Fixed at the start of the sound.
  void setStartPosition(double) override {}
  double getEndPosition() const override { return getDuration(); }
  /// Fixed at the end of the sound.
  void setEndPosition(double) override {}
  /// Decodes as needed; the request that reaches the end finishes the source.
  unsigned read(float* out, unsigned numberOfFrames) override;

 private:
  void openDecoder();
  // Decodes the next piece into the pending store; false at the end.
  bool refill();
  // Delivers up to `samples` samples to `out` (null: discards them).
  std::uint64_t take(float* out, std::uint64_t samples);
  // The sound's length in frames, counted once when the file does not state it.
  std::uint64_t totalFrames() const;

  std::string path;
  Codec codec;
  std::unique_ptr<StreamingDecoder> decoder;
  std::uint32_t sampleRate = 0;
  std::uint32_t numberOfChannels = 0;
  // 0 until known: from a WAV header at once, else counted when first asked.
  mutable std::uint64_t knownFrames = 0;
  std::vector<float> pending;
  std::size_t pendingStart = 0;
  std::size_t pendingEnd = 0;
  std::uint64_t deliveredFrames = 0;
  std::uint64_t decodedFrames = 0;
  bool ended = false;
  bool finished = false;
};

}  // namespace orvane
