#pragma once
// A WAV file streamed from disk: a reader thread of the source's own keeps
// one second of audio read ahead in a ring, and `read` drains it on the audio
// thread without ever waiting.
//
//   AudioPlayerFileSource file("/data/long.wav", Codec::WAV);
//   file.read(block, 512);    // audio thread; fewer frames when the reader is behind
//
// Reader: reads ahead into the ring whenever 300 ms or less remain, in chunks
// the WAV decoder accepts (at most WavDecoder::maxFramesPerRead frames, so
// files above 48 kHz stream too); a chunk the decoder could not read goes
// into the ring as silence, never as the scratch's older samples. It wakes
// every 100 ms, and at once when a seek is posted or the source is destroyed;
// its waits check a predicate, so a wake-up sent before the wait is not lost.
//
// Seeks and the ring (the hand-over between control, reader and audio thread):
// - A seek is one atomic 64-bit word {frame, generation}. setPosition stores a
//   new generation and wakes the reader; the reader applies it before
//   anything else (even after the end of the file, so a seek made after the
//   end is never lost), and then publishes the generation as applied.
// - The ring is single-producer (the reader) and single-consumer (`read`).
//   The reader cannot empty it while `read` may be consuming, so applying a
//   seek only records how many samples had been produced until then
//   (discardBefore); `read` drops everything before that mark before it
//   delivers. Samples read before a seek are therefore never played after it.
//   The ring holds two seconds, so the second read ahead after a seek fits
//   beside the old one until `read` drops it.
// - While a seek is posted but not yet applied, `read` delivers nothing and
//   the source does not count as finished.
// - isFinished() is computed from the end-of-file flag, the seek state and
//   the samples left, rather than stored, so no thread can overwrite another's
//   update of it.
//
// Sizes come from the file's header and are checked before anything is
// allocated: 1 or 2 channels at a rate in (0, maxSourceSampleRate].
//
// Threads: construction, destruction and the setters on the control thread;
// `read` on the audio thread; the reader thread in between. The destructor
// stops and joins the reader before anything is freed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AudioData.h"
#include "AudioPlayer/Sources/AudioPlayerSource.h"
#include "Codecs/Codec.h"
#include "Codecs/WavDecoder.h"
#include "RingBuffer.h"

namespace orvane {

class AudioPlayerFileSource : public AudioPlayerSource {
 public:
  /// A codec other than Codec::WAV throws std::runtime_error "Only Wav file is
  /// allowed!"; the decoder's errors propagate ("Path not readable"); a file
  /// that is not mono or stereo, or whose rate is 0 or above
  /// maxSourceSampleRate, throws UnplayableSoundError. Fills the ring once on
  /// the caller's thread, then starts the reader thread.
  AudioPlayerFileSource(const std::string& path, Codec codec);
  ~AudioPlayerFileSource() override;

  AudioPlayerFileSource(const AudioPlayerFileSource&) = delete;
  AudioPlayerFileSource& operator=(const AudioPlayerFileSource&) = delete;

  std::uint32_t getSampleRate() const override { return sampleRate; }
  std::uint32_t getNumberOfChannels() const override { return numberOfChannels; }
  std::uint32_t getNumberOfFrames() const override { return numberOfFrames; }
  /// The reader has delivered the last frame of the region, no seek is
  /// waiting and the ring holds nothing more to read.
  bool isFinished() const override;
  bool isLoopingEnabled() const override { return loopingEnabled.load(); }
  void setLoopingEnabled(bool enabled) override { loopingEnabled.store(enabled); }
  double getDuration() const override;
  /// The frame the reader reached minus what the ring still holds (a posted
  /// seek's frame while it waits), in seconds.
  double getPosition() const override;
  /// Posts a seek: to the end frame beyond the end position, to the start
  /// frame before the start position, otherwise to the frame of `seconds`.
  void setPosition(double seconds) override;
  double getStartPosition() const override;
  /// Beyond the end position: start = end; negative: 0. Otherwise stops the
  /// reader, sets the start, seeks there when playback is before it, refills
  /// the ring on the caller's thread and restarts the reader.
  void setStartPosition(double seconds) override;
  double getEndPosition() const override;
  /// Beyond the duration: the file's end; before the start: end = start.
  /// Otherwise the frame of `seconds`, with a seek there when playback is
  /// already beyond it, or a seek to the playing frame when only the
  /// read-ahead is (so no frame beyond the new end is played).
  void setEndPosition(double seconds) override;
  /// Takes whole frames from the ring, at most numberOfFrames. Never waits.
  unsigned read(float* out, unsigned numberOfFrames) override;

  /// Frames `read` could deliver now (none while a seek waits).
  unsigned getNumberOfReadableFrames() const;

 private:
  void startFileReaderThread();
  void stopFileReaderThread();
  void fileReaderThreadProcess();
  // One reader pass: apply a posted seek, then top the ring up when it runs low.
  void fillRingBuffer();
  void applyPendingSeek();
  void postSeek(std::uint32_t frame);
  void wakeReader();
  bool isSeekPending() const;
  // The frame playback has reached: the reader's frame minus what the ring
  // holds, or a posted seek's frame.
  std::uint32_t getPlayFrame() const;
  // Samples produced after the last applied seek and not yet consumed.
  std::uint64_t getFreshSamples() const;

  std::atomic<bool> loopingEnabled{false};
  std::atomic<bool> endOfFileReached{false};
  std::atomic<std::uint32_t> readFrame{0};
  std::unique_ptr<WavDecoder> decoder;
  std::uint32_t sampleRate = 0;
  std::uint32_t numberOfChannels = 0;
  std::uint32_t numberOfFrames = 0;
  std::atomic<std::uint32_t> startFrame{0};
  std::atomic<std::uint32_t> endFrame{0};
  // Frame in the low 32 bits, generation in the high 32 bits.
  std::atomic<std::uint64_t> seekRequest{0};
  std::atomic<std::uint32_t> appliedSeekGeneration{0};
  std::unique_ptr<buffer::AudioData<float>> readerScratch;
  std::uint32_t readerScratchFrames = 0;
  std::unique_ptr<audio::RingBuffer<float>> ring;
  // Running totals of samples in and out of the ring, and the produced total
  // at the last applied seek (see the header comment).
  std::atomic<std::uint64_t> producedSamples{0};
  std::atomic<std::uint64_t> consumedSamples{0};
  std::atomic<std::uint64_t> discardBefore{0};
  std::thread reader;
  std::mutex mutex;
  std::condition_variable wakeUp;
  bool wakeRequested = false;  // guarded by mutex
  std::atomic<bool> stopRequested{false};
  std::uint32_t refillThreshold = 0;
  bool readFailureLogged = false;  // reader side
};

}  // namespace orvane
