#pragma once
// "DiagnosticRecorder": a pass-through node that keeps the last sampleSeconds
// of the audio going through it and writes them to WAV files on request,
// while the graph keeps running.
//
//   auto* diag = new DiagnosticRecorderNode(30);      // in a graph, between two nodes
//   DiagnosticRecorderNode::TapNode* tap = diag->createTap("mic");  // another point of the graph
//   ...
//   diag->callAction("dump", OZAnyMap{{"filePath", "/data/run1"}});
//   // writes /data/run1_recording.wav and /data/run1_mic.wav, answers "/data/run1_recording.wav"
//
// The audio is kept by taps: the node's own input goes to its main tap,
// "recording"; createTap makes further taps, pass-through nodes of their own
// that a host places anywhere in a graph. Each tap keeps its audio in a ring
// over a store allocated at construction (2 channels of sampleSeconds x 48000
// frames, plus the one slot a ring needs), with one mono and one stereo ring
// built over it up front: a block only copies into the active ring, and a
// change of the input's rate or channel count only empties it in place.
// Mono and stereo up to 48000 Hz are kept; negotiation refuses other formats.
//
// "dump" (parameter "filePath", a path without extension; default
// "/tmp/<node id>", or "/tmp/oz_recorder" without id) writes one 16-bit WAV
// per tap, "<filePath>_<tap name>.wav", each beside its target and renamed
// over it; a character device there is written to, and a FIFO, link,
// directory or socket there is refused and left alone (see
// ReplacingFileWriter). It answers the main tap's path; a "filePath" (or node
// identifier) holding a NUL character is refused with the error of
// FileSystem/HostPath.h before anything is written; otherwise the error "dump
// failed or already in progress" when a dump is running, a tap holds no
// audio, or a file cannot be written (every tap is still tried); a file that
// cannot be written adds ": " and its path and reason to that text. The taps
// keep their audio, so two dumps with nothing processed in between write the
// same frames.
//
// Hand-over between the threads
// -----------------------------
// A tap's ring and its active format belong to the thread running the tap's
// blocks, except while the node is paused, when they belong to the dump:
//  - Every block (and negotiation) of a tap raises the tap's sequence number
//    to odd, reads `paused`, touches the ring only when it is clear, and
//    lowers the number to even again.
//  - A dump sets `paused`, then for each tap waits until its sequence number
//    is even or has changed (so the block that may have missed the flag is
//    over), reads the ring without consuming it, and clears `paused` when
//    every tap is written. All of these are sequentially consistent: a block
//    either sees `paused` or is waited out, and what the block wrote is seen
//    by the dump. This holds whatever drives the graph (a device thread, an
//    offline render, a caller's blocks), so the dump does not need to know.
//  - While paused, blocks pass audio through without recording it; the kept
//    audio is untouched and recording resumes with the next block after.
//
// Threads: construction, createTap, dump and the action on control threads
// (one dump at a time; a second one is refused); setBusFormat and process on
// the processing threads of the graphs the node and its taps are in.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioData.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "Codecs/Codec.h"
#include "RingBuffer/AudioRingBuffer.h"

namespace orvane {

class DiagnosticRecorderNode : public SingleBusAudioProcessorNode {
 public:
  /// Bounds on sampleSeconds (the store of each tap grows with it).
  static constexpr unsigned minSampleSeconds = 1;
  static constexpr unsigned maxSampleSeconds = 600;
  /// The formats a tap can keep.
  static constexpr std::uint32_t maxSampleRate = 48000;
  static constexpr std::uint32_t maxNumberOfChannels = 2;

  class TapNode;

  /// One input and one output bus; creates the main tap "recording" and
  /// registers the action "dump". A sampleSeconds outside [1, 600] throws
  /// std::invalid_argument before anything is allocated.
  explicit DiagnosticRecorderNode(unsigned sampleSeconds);
  ~DiagnosticRecorderNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  /// Control thread, not during a dump. A new tap, owned by the node.
  TapNode* createTap(const std::string& name);
  TapNode* getMainTap() const { return mainTap; }
  unsigned getSampleSeconds() const { return sampleSeconds; }

  using SingleBusAudioProcessorNode::process;
  using SingleBusAudioProcessorNode::setBusFormats;
  /// AudioBusFormat::matchBusFormats, refusing formats a tap cannot keep.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// The main tap's block: the input is passed to the output and kept; true.
  bool process(AudioBus& input, AudioBus& output) override;

  /// Control thread. Writes every tap (in creation order) to
  /// basePath + "_" + tap name + "." + the codec's extension; true only when
  /// every tap was written. False at once while another dump runs, and
  /// (logged, nothing written) when basePath or a tap's name holds a NUL
  /// character (FileSystem/HostPath.h).
  /// `isRealtime` is accepted for callers that tell whether an audio thread
  /// runs the node; the dump works the same either way.
  bool dump(const std::string& basePath, Codec codec, bool isRealtime);
  /// Control thread: the files the last dump could not write, each with its
  /// path and reason ("/data/run1_recording.wav: it is a FIFO; ..."), joined
  /// by ", "; empty when none failed that way.
  const std::string& getDumpError() const { return dumpError; }

 private:
  friend class TapNode;

  const unsigned sampleSeconds;
  std::vector<std::unique_ptr<TapNode>> taps;
  TapNode* mainTap = nullptr;
  std::atomic<bool> paused{false};
  std::atomic<bool> dumpInProgress{false};
  std::string dumpError;  // control side, written by the dump that runs
};

class DiagnosticRecorderNode::TapNode : public SingleBusAudioProcessorNode {
 public:
  /// Allocates the tap's store (2 x (sampleSeconds x 48000 + 1) samples) and
  /// its two rings; starts as 48000 Hz stereo, empty.
  TapNode(const std::string& name, const DiagnosticRecorderNode& owner);
  ~TapNode() override;

  const std::string& getName() const { return name; }

  using SingleBusAudioProcessorNode::process;
  using SingleBusAudioProcessorNode::setBusFormats;
  /// As the node's; a new rate or channel count empties the ring.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// Keeps the block unless the owner is paused (dropping the oldest frames
  /// beyond sampleSeconds x the block's rate), then copies input to output;
  /// true. A new rate or channel count first empties the ring; blocks of a
  /// format the tap cannot keep (and interleaved stereo from direct callers)
  /// are passed through only.
  bool process(AudioBus& input, AudioBus& output) override;

  /// Control thread, during the owner's dump: encodes the kept audio and
  /// writes basePath (+ "_" + name when the name is not empty) + "." + the
  /// codec's extension. False without a dump in progress, when the tap's
  /// block in progress does not end within a bounded time, when nothing is
  /// kept, when the encoder gives no bytes, or when the file cannot be
  /// written ("[DiagnosticRecorderNode] Could not save output file.", and
  /// getWriteError() tells the file's path and why).
  bool dump(const std::string& basePath, Codec codec);
  /// Control thread: why the last dump() could not write the tap's file
  /// ("<path>: <reason>"); empty when it wrote it or failed before that.
  const std::string& getWriteError() const { return writeError; }

  /// The format of the kept audio (that of the last block seen).
  std::uint32_t getNumberOfChannels() const { return numberOfChannels.load(); }
  std::uint32_t getSampleRate() const { return sampleRate.load(); }

 private:
  class BlockScope;

  // Processing side, outside a pause.
  void adaptTo(std::uint32_t rate, std::uint32_t channels);
  void keep(const AudioBuffer<float>& block);
  // Control side: the tap's block in progress, if any, has ended.
  bool waitForBlockToEnd() const;

  const std::string name;
  const DiagnosticRecorderNode& owner;
  const std::uint32_t capacityFrames;
  buffer::AudioData<float> store;
  AudioRingBuffer<float> monoRing;
  AudioRingBuffer<float> stereoRing;
  AudioRingBuffer<float>* activeRing;  // processing side, or the dump while paused
  std::atomic<std::uint32_t> numberOfChannels{2};
  std::atomic<std::uint32_t> sampleRate{48000};
  // Odd while a block or negotiation of the tap is in progress; written by
  // the processing thread only.
  std::atomic<std::uint32_t> blockSequence{0};
  std::string writeError;  // control side, during the owner's dump
};

}  // namespace orvane
