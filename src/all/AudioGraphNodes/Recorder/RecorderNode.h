#pragma once
// "Recorder": a single-bus sink that records what reaches its input into a
// WAV, MP3 or Ogg Vorbis file.
//
//   RecorderNode recorder(OZAnyMap{{"numberOfRecordedChannels", 2}, {"recordingSampleRate", 48000}});
//   recorder.start();                     // control thread
//   ... graph blocks reach consume() ...  // audio thread
//   recorder.stop("/path/take.wav", Codec::WAV);
//
// Configuration (read once, other keys ignored): "numberOfRecordedChannels"
// (default 1, at most maxNumberOfChannels) and "recordingSampleRate" (Hz,
// default 44100, at most maxRecordingSampleRate; 0 takes the first negotiated
// bus rate). Property "outputFilePath" (default "@output/recording.wav"; a
// path holding a NUL character is refused, see FileSystem/HostPath.h);
// actions "start" and "stop" ("stop" resolves the path through the SDK and
// always writes WAV). Values "isRealTime" (read/write while idle) and
// "isRecording" (read).
//
// How audio travels while recording:
//   audio thread  consume() copies each block whole into a lock-free ring
//                 (144000 frames per channel) or, when it does not fit, drops
//                 it and counts it. It never allocates, locks or touches a file.
//   writer thread drains the ring as it starts and then once a second (or
//                 at once on stop), converts to the recording rate and
//                 appends interleaved floats to a raw temporary file in the
//                 SDK's temporary directory.
//   control       stop() reads the raw file back a chunk at a time, encodes
//                 each chunk as it comes and writes the output file beside
//                 its target, renaming it over the target only once the
//                 whole file and its sync succeeded; so a recording of any
//                 length is saved in bounded memory, and a failure (a full
//                 disk, a signal) leaves an earlier file at the path intact.
//                 The recording ends with every stop; the raw file stays
//                 whole until its output is committed, and a save that fails
//                 keeps it for the next stop.
// In offline use (isRealTime false) there is no writer thread: consume()
// converts the block and appends it to the raw file itself, on the caller's
// thread (the ring is not needed there). An offline host
// that knows its block size builds the recorder with the block form of the
// constructor, whose ring and scratch buffers hold one block rather than the
// real-time ring's three seconds (until it is switched to real time, when it
// takes those).
//
// A temporary file that cannot be written (a full disk, a file-size limit)
// ends the recording's chance of being saved: what was written stays whole
// (see RecorderTemporaryFile), nothing more is appended, and stop() fails
// with the reason, without touching the output path.
//
// Threads: construction, start, stop, setIsRealtime and the object-model
// calls on the control thread; setBusFormat and consume on the processing
// thread. See the hand-over notes in RecorderNode.cpp.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AudioData.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraphNodes/Recorder/RecorderTemporaryFile.h"
#include "Codecs/Codec.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "DSP/Resampler/Resampler.h"
#include "Object/Counter.h"
#include "RingBuffer/AudioRingBuffer.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class RecorderNode : public SingleBusAudioSinkNode {
 public:
  /// Numbers the temporary files of the process: the first recorder gets 1.
  static Counter counter;

  /// Frames per channel of the ring and of every scratch buffer.
  static constexpr std::uint32_t bufferFrames = 144000;
  /// Bounds on what a client may ask for; every buffer is sized from them.
  static constexpr std::uint32_t maxNumberOfChannels = 32;
  static constexpr std::uint32_t maxRecordingSampleRate = 384000;
  /// A stop with FailedSave::endsTake gives the raw file's space back to the
  /// file system each time it has read back this many bytes more, so a long
  /// take is not held twice (raw and encoded) while it is saved.
  static constexpr std::uint64_t readBackReleaseBytes = 8 * 1024 * 1024;

  /// For hosts such as the offline renderer: no property or action is
  /// registered and the output path stays empty. A channel count of 0 or
  /// above maxNumberOfChannels, or a rate above maxRecordingSampleRate,
  /// throws std::invalid_argument before anything is allocated.
  RecorderNode(unsigned recordingSampleRate, unsigned numberOfChannels);
  /// The same for an offline host that hands blocks of at most
  /// `maxBlockFrames` frames at `blockSampleRate` and lets consume() write
  /// each one at once: starts with isRealTime false, and the ring and
  /// scratch buffers hold one block and its conversion to the recording
  /// rate (at most the real-time sizes). A larger block is dropped like a
  /// block that does not fit the ring. A `maxBlockFrames` of 0 or above
  /// bufferFrames throws std::invalid_argument. Switched to real time
  /// (setIsRealtime(true), "isRealTime" true), it takes the real-time sizes
  /// of the two-argument form (see setIsRealtime).
  RecorderNode(unsigned recordingSampleRate, unsigned numberOfChannels, std::uint32_t maxBlockFrames,
               std::uint32_t blockSampleRate);
  /// Reads the configuration, then as above, with "outputFilePath" set to
  /// "@output/recording.wav" and the property and actions registered.
  explicit RecorderNode(const OZAnyMap& config);
  /// Stops the writer thread and removes the temporary file. The graph must
  /// no longer be processing blocks.
  ~RecorderNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  using SingleBusAudioSinkNode::consume;
  using SingleBusAudioSinkNode::setBusFormats;
  /// A recording rate of 0 becomes the format's rate. True when the format's
  /// channel count is numberOfChannels; false also for more than two channels
  /// at a bus rate other than the recording rate, which the converter cannot
  /// handle. A refusal gives its reason as a warning (FormatRefusal.h).
  bool setBusFormat(AudioBusFormat& format) override;
  /// Audio thread: queues the block while recording; always true.
  bool consume(AudioBus& bus) override;

  /// Opens (or empties) the temporary file and starts recording; nothing when
  /// already recording. A take kept from a failed save is removed once the new
  /// recording's file is open (logged at info level with its length), and stays
  /// kept when that file cannot be opened. getOutputError() is cleared at that
  /// same moment, whatever the last stop's error was: it spoke of a take that
  /// is over. A start that throws before it (no temporary file could be
  /// opened) leaves it as it was, so that it still describes a take kept.
  /// A temporary file name that a recorder of another process holds (one in
  /// another PID namespace sharing the directory, whose process id is this
  /// one's), and one that names another user's file or a file this user may
  /// not open (that user's take, live or left by a crash), is left to it, and
  /// the next free name taken: getTemporaryFilePath() follows. Throws the
  /// temporary file's std::runtime_error when it cannot be opened otherwise or
  /// is a link, FIFO, directory or device, and "[RecorderNode] No free
  /// temporary file: ..." when a hundred names in a row are held; nothing else
  /// changes then.
  void start();
  /// Ends the recording, whatever comes of the save: getIsRecording() is
  /// false when it returns, the writer thread has stopped, and no block
  /// consumed from then on reaches any file. Then writes the take to `path`
  /// encoded with `codec`; true when the file was written (the take's raw
  /// file is then removed). False, leaving `path` as it was, when there is
  /// no take (not recording and none kept), when nothing was recorded, when
  /// the temporary file could not be written (see getTemporaryFileError();
  /// the take has a hole for good and is dropped), and when the output
  /// cannot be written whole (see getOutputError()). `path` is written as
  /// ReplacingFileWriter does: a regular file or a missing name is replaced,
  /// a character device written to, and anything else (a FIFO, a link, a
  /// directory) refused untouched.
  /// A take whose save fails is kept: when the output cannot be opened (such
  /// a refused kind, a missing directory, no permission, a path holding a
  /// NUL character, see FileSystem/HostPath.h) or fails while it is written
  /// (a full disk, a file-size limit, an I/O error, something other than a
  /// regular file made at the name meanwhile), the take's raw file stays
  /// whole and is closed to writing (held open for reading back only, so it
  /// stays marked in use against sweeps and nothing can swap it), and
  /// getOutputError() ends in "; the take is kept for the next stop". A
  /// later stop, also while idle, saves exactly that take, frame for frame
  /// what one successful stop would have written (with resampling too: the
  /// converter's tail is part of it); start() removes it and begins a new
  /// recording, and the destructor removes it. A stop while idle with no
  /// take kept answers false.
  /// A save needs room for its output beside the raw take: the raw file
  /// (4 bytes a sample) is given back only once the output is committed. A
  /// host that cannot free that room on the file system of its output can
  /// save the kept take to another file system.
  /// A host whose take ends with this stop whatever its outcome (the
  /// offline renderer, which drops its recorders with the render) passes
  /// FailedSave::endsTake: a failed save then removes the take too, for
  /// every failure (a path holding a NUL character included), and the raw
  /// file's space is given back as it is read back (readBackReleaseBytes at
  /// a time), so the disk needs room for the raw take and a part of its
  /// output only, not for both whole.
  enum class FailedSave { keepsTake, endsTake };
  bool stop(const std::string& path, Codec codec, FailedSave onFailure = FailedSave::keepsTake);
  /// Why the last stop() could not write its output file, naming the path
  /// ("/out/take.wav: writing failed (No space left on device); the take is
  /// kept for the next stop", "/out/take.wav (its recording could not be
  /// written to the temporary file: File too large)"); empty when it wrote
  /// it, and when it failed for want of anything to save (no take, nothing
  /// recorded), and again once a start() has begun a new recording. The
  /// action "stop" answers it as its error.
  const std::string& getOutputError() const { return outputError; }
  /// The reason given for output `path` when its recording could not be
  /// written to the temporary file (errno `error`): "<path> (its recording
  /// could not be written to the temporary file: <strerror>)".
  static std::string unwritableRecordingError(const std::string& path, int error);

  /// False, changing nothing, while recording. A recorder built with the
  /// block form, whose ring holds one block, takes the real-time ring,
  /// scratch buffers and converter when it is switched to true (the
  /// writer drains the ring once a second, and one block would drop nearly
  /// all the others): they are allocated here, on the control thread (a
  /// std::bad_alloc changes nothing), and kept when it is switched back.
  bool setIsRealtime(bool isRealtime);
  bool getIsRealtime() const { return realtime.load(); }
  bool getIsRecording() const { return recording.load(); }

  unsigned getNumberOfChannels() const { return numberOfChannels; }
  unsigned getRecordingSampleRate() const { return recordingSampleRate.load(); }
  /// The sample rate of the last block seen on the input (44100 before any).
  unsigned getInputSampleRate() const { return inputSampleRate.load(); }
  const std::string& getTemporaryFilePath() const { return temporaryFilePath; }
  const std::string& getOutputFilePath() const { return outputFilePath; }
  /// Blocks dropped since the last start because the ring had no room.
  std::uint64_t getNumberOfDroppedBlocks() const { return droppedBlocks.load(); }
  /// Any thread: 0 while every append to the temporary file since the last
  /// start succeeded; else the errno of the write that failed (ENOSPC,
  /// EFBIG, ...). From then on the recording cannot be saved, so a host that
  /// renders on can stop at once (the offline renderer does).
  int getTemporaryFileError() const { return temporaryFileError.load(); }

  /// "isRealTime" (bool; fails while recording); other keys as the base.
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// "isRealTime", "isRecording"; other keys as the base.
  Result<OZAny> getValue(const std::string& key) override;

 private:
  struct Settings {
    unsigned recordingSampleRate;
    unsigned numberOfChannels;
  };
  static Settings readSettings(const OZAnyMap& config);
  explicit RecorderNode(Settings settings);
  /// Buffers of `capacityFrames` frames, a converter of `converterFrames`.
  RecorderNode(unsigned recordingSampleRate, unsigned numberOfChannels, std::uint32_t capacityFrames,
               std::uint32_t converterFrames, bool realtime);
  void registerSchema();

  // Audio side.
  void queueBlock(const AudioBuffer<float>& block);
  void writeBlock(const AudioBuffer<float>& block);
  void produceInterleaved(const AudioBuffer<float>& block);

  // Writer side (writer thread, or the consuming thread in offline use).
  void recorderThreadProcess();
  void appendDataToTemporaryFile(bool endOfInput);
  void switchInputRate(std::uint32_t rate);
  void convertAndWrite(const float* interleaved, std::uint32_t frames);
  void flushConverter();
  void writeToTemporaryFile(const float* interleaved, std::uint32_t frames);

  // Control side.
  void waitForBlockToFinish() const;
  /// Stops the writer once it has drained the ring.
  void stopWriterThread();
  /// Ends the recording at this moment (see stop()): its raw file then holds
  /// the whole take and takes nothing more.
  void endTake();
  /// The whole frames of a take's raw file (this recorder's channels), and
  /// the rate of this recorder's take.
  std::uint64_t takeFrames(const RecorderTemporaryFile& take) const;
  std::uint32_t takeSampleRate() const;
  /// Removes a take kept from a failed save (moved out of temporaryFile),
  /// logging its length.
  void removeKeptTake(RecorderTemporaryFile& kept);
  /// A failed save of the take to `error`'s path: the take is removed with
  /// `endsTake`, else kept for the next stop, which the error then says.
  bool saveFailed(const std::string& error, bool endsTake);
  /// Writes the take to `output`; false (getOutputError() says why) when
  /// that failed. `releaseAsRead`: the raw file's space goes back as it is
  /// read (the take is removed whatever happens).
  bool saveFile(filesystem::ReplacingFileWriter& output, Codec codec, bool releaseAsRead);

  // Rate changes travel from the audio thread to the writer as records of
  // the ring position from which the new rate holds (single producer, single
  // consumer, like the ring).
  struct RateChange {
    std::uint64_t position = 0;
    std::uint32_t rate = 0;
  };
  class RateChangeQueue {
   public:
    bool push(const RateChange& change);
    /// The oldest record, or null.
    const RateChange* front() const;
    void pop();
    void clear();

   private:
    static constexpr std::uint32_t capacity = 8;
    std::array<RateChange, capacity> slots{};
    std::atomic<std::uint32_t> pushed{0};
    std::atomic<std::uint32_t> popped{0};
  };

  // What is sized by the frames the recorder takes at a time: the ring, the
  // scratch buffers and the converter. Replaced whole, and only while not
  // recording, when a recorder built for offline blocks is switched to real
  // time (see setIsRealtime).
  struct Buffers {
    Buffers(std::uint32_t numberOfChannels, std::uint32_t capacityFrames, std::uint32_t converterFrames);
    // Frames of the ring and of every scratch buffer (bufferFrames in
    // real-time use), and of the converter's input store.
    const std::uint32_t capacityFrames;
    const std::uint32_t converterFrames;
    AudioRingBuffer<float> ring;
    buffer::AudioData<float> channelScratch;
    buffer::AudioData<float> interleavedScratch;
    buffer::AudioData<float> resampledScratch;
    Resampler resampler;
  };

  const std::uint32_t numberOfChannels;
  std::string temporaryFileName;
  std::string temporaryFilePath;
  std::string outputFilePath;
  std::string outputError;  // control thread: the last stop's output failure

  std::unique_ptr<Buffers> buffers;
  buffer::AudioData<float> deinterleaveScratch;  // audio thread, interleaved input only
  RateChangeQueue rateChanges;
  RecorderTemporaryFile temporaryFile;

  std::atomic<std::uint32_t> inputSampleRate{44100};
  std::atomic<std::uint32_t> recordingSampleRate;
  std::atomic<bool> recording{false};
  std::atomic<bool> realtime;
  std::atomic<bool> blockInFlight{false};
  std::atomic<std::uint64_t> droppedBlocks{0};
  std::atomic<int> temporaryFileError{0};

  // Owned by the audio thread while recording; reset by start.
  std::uint64_t producedFrames = 0;
  std::uint32_t queuedRate = 0;
  // Owned by the writer while recording; reset by start.
  std::uint64_t consumedFrames = 0;
  std::uint32_t writerInputRate = 0;
  std::uint32_t fileSampleRate = 0;
  std::uint64_t unconvertedFrames = 0;

  std::thread writerThread;
  std::mutex wakeMutex;
  std::condition_variable wakeUp;
  std::atomic<bool> stopRequested{false};
};

}  // namespace orvane
