#pragma once
// Plays one AudioPlayerSource as blocks of interleaved float frames at the
// caller's sample rate and channel count, with play, pause, stop, looping and
// positions in seconds.
//
//   AudioPlayer player;
//   player.load("/data/a.mp3", Codec::MP3);   // control thread
//   player.play();
//   player.process(block, 512, 2, 48000);     // audio thread, once per block
//
// The player converts the source's rate to the block's rate (through its
// Resampler) into a ring of converted samples, fits mono to stereo and stereo
// to mono, and stops by itself once a finished source's samples have drained.
// It owns the sources it creates (load, stream) and borrows one handed to it
// (setSource).
//
// Hand-over between the control thread and the audio thread:
// `process` uses the source, the ring and the resampler; `load`, `stream`,
// `setSource`, `stop` and `setPosition` replace or reset them. Both sides
// enter those through one HandOverGate (idle / audio / control):
// - `process` tries once to turn it from idle to audio. When the control side
//   holds it, the block is written as silence and nothing else happens, so
//   the audio thread never waits, locks or allocates.
// - The control operations turn it from idle to control, yielding while a
//   block is being processed (at most one block's work), then change the
//   source pointer or reset the ring and resampler, and open the gate again.
//   So the audio thread never sees a source being freed or a ring being
//   reset, and a source taken out of use is freed only after the gate has
//   been passed, with no block in flight.
// - Decoding, opening files and freeing old sources happen outside the gate;
//   only the pointer swap and the resets happen inside it.
// - isPlaying is an atomic flag; play and pause only store it.
// A seek through the player also empties the ring and resets the resampler,
// so no sample from before the seek is played after it.
//
// Blocks: `process` takes any frame count and works through it in passes
// small enough that the ring (48000 samples), the scratch blocks (2 x 48000
// samples) and the resampler's input store (2 x 48000 samples) can never
// overflow; a pass reads at least one source frame per chunk, so a block
// shorter than the rate ratio still ends. A rate ratio outside what the
// converter accepts (1/256 to 256, convertsBetween) plays silence, reading
// nothing from the source, so such a sound never ends; callers that wait
// for the end (the offline renderer) refuse it first.
//
// Threads: `process` on the audio thread; everything else on one control
// thread at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioPlayer/HandOverGate.h"
#include "AudioPlayer/Sources/AudioPlayerSource.h"
#include "Codecs/Codec.h"
#include "DSP/Resampler/Resampler.h"
#include "RingBuffer.h"

namespace orvane {

class AudioPlayer {
 public:
  AudioPlayer();
  virtual ~AudioPlayer();

  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  /// Stop, drop the owned source, then make an AudioPlayerMemorySource of the
  /// argument the owned and current source with the player's looping flag;
  /// true. When the source cannot be made, logs "[AudioPlayer] Failed to
  /// initialize memory audio source." at error level and returns false,
  /// leaving the player without a source. A path holding a NUL character
  /// (FileSystem/HostPath.h) is logged and refused first: false, and the
  /// current source stays. The same holds for stream and open. A sound whose
  /// format the player cannot play leaves its reason in getLoadRefusal.
  bool load(const std::string& path, Codec codec);
  bool load(const std::vector<std::uint8_t>& bytes, Codec codec);
  bool load(const AudioBuffer<float>& buffer, bool copy);
  /// As load, with an AudioPlayerFileSource; a codec other than Codec::WAV
  /// returns false at once (without a source). Failure logs "[AudioPlayer]
  /// Failed to initialize streaming audio source.".
  bool stream(const std::string& path, Codec codec);
  /// As load, with an AudioPlayerDecodingSource: the file is decoded a piece
  /// at a time as blocks ask for it, on the thread that runs `process`, so
  /// that thread must be the control thread (an offline render), never a
  /// device's audio thread. Failure logs "[AudioPlayer] Failed to initialize
  /// decoding audio source.".
  bool open(const std::string& path, Codec codec);
  /// Why the last load, stream or open failed, when the source said why:
  /// the sound's format is one the player cannot play ("it has 6 channels;
  /// the player takes 1 or 2"), the file cannot be read ("No such file or
  /// directory", "Permission denied") or decoded ("not a WAV file (no RIFF
  /// header)"); empty after any other outcome. Control thread.
  const std::string& getLoadRefusal() const { return loadRefusal; }
  /// Stop, drop the owned source, and play `source` (borrowed: the caller
  /// keeps it alive while the player may use it). The looping flag is not
  /// passed on.
  void setSource(AudioPlayerSource& source);

  /// Starts playing when a source is set.
  void play();
  /// Holds the position; the ring keeps its samples.
  void pause();
  /// Clears isPlaying, sets the source's position to 0 s and empties the
  /// ring and the resampler.
  void stop();
  bool isPlaying() const { return playing.load(); }

  bool isLoopingEnabled() const { return loopingEnabled; }
  /// Stores the flag and passes it to the current source.
  void setLoopingEnabled(bool enabled);

  /// The source's values; 0 without a source.
  double getDuration() const;
  double getPosition() const;
  double getStartPosition() const;
  double getEndPosition() const;
  std::uint32_t getSourceSampleRate() const;
  std::uint32_t getSourceNumberOfChannels() const;

  /// Clamped into [0, duration], passed on, and the ring and resampler are
  /// emptied. Nothing without a source.
  void setPosition(double seconds);
  /// Clamped into [0, end position] and passed on. Nothing without a source.
  void setStartPosition(double seconds);
  /// Below the start position: the start position; above the duration: the
  /// duration; then passed on. Nothing without a source.
  void setEndPosition(double seconds);

  /// Samples in the ring plus input samples queued in the resampler.
  unsigned getNumberOfBufferedFrames() const;

  /// The frames `process` has read from the current source since it was put
  /// in place (by a load, stream, open or setSource), at the source's rate.
  /// A caller can tell from it how much of the sound the blocks so far can
  /// hold. Any thread.
  std::uint64_t getNumberOfFramesRead() const { return framesRead.load(std::memory_order_relaxed); }

  /// The largest factor between a source's rate and a block's rate that the
  /// player converts, either way.
  static constexpr double maxRateRatio = 256.0;
  /// Whether the player converts `sourceRate` to `outputRate` (both above
  /// 0): they are at most maxRateRatio times apart.
  static bool convertsBetween(std::uint32_t sourceRate, std::uint32_t outputRate);

  /// Fills `out` with numberOfFrames interleaved frames of numberOfChannels
  /// (1 or 2) samples at sampleRate. Any other channel count, a rate of 0,
  /// no source, not playing, or the control side holding the gate: silence.
  /// Audio thread; allocates nothing.
  virtual void process(float* out, unsigned numberOfFrames, unsigned numberOfChannels, unsigned sampleRate);

 private:
  // Under the control gate: stop playing, rewind the source, empty the buffers.
  void stopLocked();
  void resetBuffersLocked();
  // Puts a new source in place (null for none) and returns the old owned one,
  // to be freed by the caller outside the gate.
  std::unique_ptr<AudioPlayerSource> replaceSource(std::unique_ptr<AudioPlayerSource> owned,
                                                   AudioPlayerSource* borrowed);
  // Refuse a path holding a NUL (when one is given); stop and drop the
  // current source, make a new one, put it in place.
  template <typename MakeSource>
  bool loadSource(const std::string* path, const char* failureMessage, MakeSource makeSource);

  unsigned framesPerPass(unsigned sourceChannels, unsigned sourceRate, unsigned outputRate) const;
  void processPass(float* out, unsigned frames, unsigned outputChannels, unsigned outputRate);
  void refillConverted(unsigned frames, unsigned sourceChannels, unsigned sourceRate, unsigned outputRate);
  // process alone adds to the count, so a load and a store will do.
  void countRead(unsigned frames) {
    framesRead.store(framesRead.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
  }

  std::atomic<bool> playing{false};
  bool loopingEnabled = false;
  Resampler resampler;
  audio::RingBuffer<float> ring;
  buffer::AudioData<float> scratch;
  buffer::AudioData<float> resampledScratch;
  unsigned outputSampleRate = 0;  // audio side
  std::unique_ptr<AudioPlayerSource> ownedSource;
  AudioPlayerSource* source = nullptr;  // written under the control gate
  HandOverGate gate;
  std::string loadRefusal;  // control thread
  std::atomic<std::uint64_t> framesRead{0};  // written by process, and under the control gate
};

}  // namespace orvane
