#pragma once
// Runs one audio graph in real time on the sound devices, and copies what it
// plays to any number of secondary outputs on other devices.
//
// The primary stream (an AudioIO) is duplex, input-only or output-only as the
// graph's input and output nodes are connected. Each block goes through the
// graph; its output is then fed to every running secondary output, whose own
// device stream drains it (see SecondaryOutput: a ring per output, converted
// to the device's rate when that differs from the rate the primary stream
// opened at).
//
//   AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
//   engine.start(&graph, parameters);                    // graph is borrowed
//   auto id = engine.addSecondaryOutput({device, 2}).value();
//   engine.removeSecondaryOutput(id);
//   engine.stop();
//
// Start order: running flag, graph start, primary stream, then a wait (at
// most firstBlockWaitMilliseconds, and for a graph with a rate of its own
// the stream time its first own block takes on top) for the stream's first
// block. A graph that refuses it for a reason no later event can lift (a
// lasting refusal, see AudioGraph::BlockRefusalKind: bus counts the stream
// cannot give, blocks beyond the graph's buffers, formats a node was built
// for, a node that threw, one inside a subgraph node's inner graph
// included, unless that inner graph has a rate of its own and its first
// block comes out only after the start: the engine waits for the outer
// graph's first block, not an inner one's) fails the start with the graph's reason ("Could not start audio
// engine: the audio graph refused its first block: <why>."; the stream's
// blocks until the start stops it play silence, the graph not asked). A
// refusal that waits for something outside the graph (a pipe source whose
// pipe is made after the start) does not: the engine runs and plays silence
// while the graph refuses. A failure rolls back what was done. Secondary outputs on
// the device that became the primary output are removed at start. Device
// failures of secondary outputs are logged warnings; the primary stream
// keeps running. Nothing throws.
//
// While the graph refuses with its answer to the stream's formats
// (AudioGraph::getBlockRefusalRepeats), the stream thread asks it again only
// when something that could lift the refusal has changed: a change counted
// for this graph (AudioGraph::getChangeCount: a value set on the graph or a
// node it holds, a pipe made, renamed or removed under a name one of its
// pipe sources reads, an inner graph of a subgraph node started, stopped or
// replaced, the nodes inside inner graphs and resampled nodes included), or
// a block of another shape. Other blocks play silence without asking the
// graph, so a graph waiting for a pipe costs no negotiation, text or
// allocation per block, whatever other graphs, nodes and pipes in the
// process do.
// A block lost to a node that threw while it ran is no such answer: the
// next block asks again.
//
// Refusals in the log (BlockRefusals, which a subgraph node keeps for its
// inner graph alike): when the graph starts refusing blocks, one warning
// gives its reason ("[AudioEngine] The audio graph refuses its blocks, which
// play silence until it takes one: <why>."), once more with each new reason
// it gives when asked again (at most one such line a second; a reason held
// back is logged once the second has passed), and when it takes a block
// again, one info line ("[AudioEngine] The audio graph takes its blocks
// after refusing <n>."). A graph that keeps switching between the two (a
// node that throws now and then) has its first
// BlockRefusals::kFreeRefusalLines refusals of a start logged, then at most
// one a second; a "takes" line follows only a refusal logged, and counts
// every block refused since the last such line. A refusal held back is
// logged if it still stands once the second has passed. The lines the graph
// and its nodes log when asked again while it refuses are kept from the log
// (LogSilence). The engine's lines are built in storage reserved at
// construction. A lasting refusal of the first block is the start's error
// instead of a warning, with or without a graph rate of its own. Such a
// graph readies its own blocks for the stream's formats in the first block,
// and the start waits for the first of its own blocks, which a stream block
// runs only once its input fills one, however long that block is: a node
// that throws in it fails the start with its error, judged by the stream
// block that gets its output (AudioGraph::getFirstOwnBlock).
//
// Threads. The control thread calls every public member except the two
// static callbacks and process / feedSecondaryOutputs, which run on the
// primary stream thread (and secondaryOutputCallback on each secondary
// stream's thread). The secondary-output list has a mutex that only the
// control side takes; the primary stream thread reads an immutable snapshot
// of the list published through an atomic pointer. The control side frees an
// old snapshot, and an output it removes, only after the feed that might
// still use it has finished, so the stream thread never waits.
//
// Ownership: the graph is borrowed and must outlive the engine or its stop;
// the engine owns the primary AudioIO and the secondary outputs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AudioEngine/AudioIO.h"
#include "AudioEngine/SecondaryOutput.h"
#include "AudioEngine/StreamParameters.h"
#include "AudioEngine/SystemAudioDevice.h"
#include "AudioGraph/BlockRefusals.h"
#include "Values/Result.h"

namespace orvane {

class AudioGraph;

/// What a running secondary output buffers and how often its ring ran over
/// or dry (see SecondaryOutput).
struct SecondaryOutputStatus {
  uint32_t deviceRate = 0;          ///< Hz of the device stream; the ring's frames are at this rate
  uint32_t ringCapacityFrames = 0;
  uint32_t primeFrames = 0;         ///< queued before it plays: the latency the ring adds
  uint32_t queuedFrames = 0;        ///< in the ring now
  uint64_t overflows = 0;           ///< since the output last started
  uint64_t underruns = 0;
};

struct SecondaryOutputConfig {
  SystemAudioDevice device;
  uint32_t numberOfChannels = 0;  ///< 0: the device's output channels
};

class AudioEngine {
 public:
  /// Ring capacity bounds: with a preferred buffer size the ring holds at
  /// least this many blocks and this many milliseconds; never more than one
  /// second at the highest rate the engine accepts for sizing.
  static constexpr uint32_t minRingBlocks = 4;
  static constexpr uint32_t minRingMilliseconds = 100;
  static constexpr uint32_t maxSizingRate = 384000;
  /// The burst assumed for a stream whose back end reports no latency
  /// (PulseAudio): a server refills its buffer about every 100 ms and then
  /// calls back for all of it at once (measured: up to 120 ms).
  static constexpr uint32_t unreportedBurstMilliseconds = 125;

  /// One stream as the secondary output's sizing sees it; 0 is unknown.
  struct StreamTiming {
    uint32_t sampleRate = 0;
    uint32_t blockFrames = 0;
    uint32_t latencyFrames = 0;  ///< as the device library reports it
  };

  /// Creates the primary AudioIO (it resolves and logs the default devices).
  AudioEngine(AudioIO::AudioAPI api, const StreamParameters& params);
  /// Stops a running engine, then destroys the secondary outputs and the
  /// primary AudioIO.
  ~AudioEngine();

  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  /// How long start waits for the stream's first block; a stream that has
  /// not called back by then is taken as started. For a graph with a rate
  /// of its own, the stream time until the output of the graph's first own
  /// block reaches a stream block is added: twice its graph block plus
  /// twice the stream's block.
  static constexpr uint32_t firstBlockWaitMilliseconds = 3000;

  Result<void> start(AudioGraph* graph, const StreamParameters& params);
  Result<void> stop();
  bool getIsRunning() const { return running.load(); }

  std::vector<SystemAudioDevice> getAudioDevices();
  std::vector<SystemAudioDevice> getInputDevices();
  std::vector<SystemAudioDevice> getOutputDevices();
  std::optional<SystemAudioDevice> getCurrentInputDevice() const;
  std::optional<SystemAudioDevice> getCurrentOutputDevice() const;
  /// Frames a secondary output's ring holds: one second at the higher of the
  /// two rates (48000 for an unknown one) without a preferred buffer size,
  /// else at least minRingBlocks blocks and minRingMilliseconds at that
  /// rate; bounded by one second at maxSizingRate either way.
  static uint32_t ringCapacityFrames(uint32_t primaryRate, uint32_t deviceRate, uint32_t preferredBufferSize);
  /// How a secondary output on `device` fed by `primary` buffers, in frames
  /// at the device rate. Each stream may call back for a whole burst at once:
  /// its reported latency (at least a block), or unreportedBurstMilliseconds
  /// when it reports none. The output primes at the device's burst plus the
  /// primary's (at least two device blocks), so a device burst that comes
  /// just before the primary's still finds enough. The ring holds twice that,
  /// and at least ringCapacityFrames: the fill swings around the prime level
  /// by up to a burst of either side, depending on the phase playback starts
  /// at. Both are bounded by one second at maxSizingRate, the prime level
  /// then leaving room for a primary burst (or half the ring).
  static SecondaryOutput::Buffering secondaryBuffering(const StreamTiming& primary, const StreamTiming& device,
                                                       uint32_t preferredBufferSize);

  /// The rate the primary stream opened at by the last start; 0 before.
  uint32_t getPrimaryRate() const { return primaryRate; }

  /// The new output's id (1, 2, 3, ... per engine, never reused).
  Result<uint32_t> addSecondaryOutput(const SecondaryOutputConfig& config);
  Result<void> removeSecondaryOutput(uint32_t id);
  void clearSecondaryOutputs();
  /// The devices of the secondary outputs, in the order they were added.
  std::vector<SystemAudioDevice> getSecondaryOutputs();
  /// Whether the secondary output `id` runs (false for an unknown id).
  bool isSecondaryOutputRunning(uint32_t id);
  /// The state of the secondary output `id`; empty for an unknown id.
  std::optional<SecondaryOutputStatus> getSecondaryOutputStatus(uint32_t id);

  /// Primary stream thread: one block through the graph (see the .cpp).
  bool process(float** inputs, unsigned numberOfInputChannels, float** outputs, unsigned numberOfOutputChannels,
               unsigned frames, unsigned sampleRate) noexcept;
  /// Primary stream thread: queues the block for every running secondary output.
  void feedSecondaryOutputs(float** outputs, unsigned numberOfOutputChannels, unsigned frames,
                            unsigned sampleRate) noexcept;
  /// The primary AudioIO's process callback; `engine` is the AudioEngine.
  static void audioProcessingCallback(float** inputs, unsigned nIn, float** outputs, unsigned nOut, unsigned frames,
                                      unsigned sampleRate, void* engine);
  /// Each secondary AudioIO's process callback; `output` is its SecondaryOutput.
  static void secondaryOutputCallback(float** inputs, unsigned nIn, float** outputs, unsigned nOut, unsigned frames,
                                      unsigned sampleRate, void* output);

 private:
  struct FeedList {
    std::vector<SecondaryOutput*> outputs;
  };

  /// What the first block after a start did; set by the primary stream
  /// thread, awaited by start. A start that stops waiting marks it
  /// unawaited, after which the stream thread reports what it finds itself.
  enum class FirstBlock { pending, ran, refusedForNow, refusedForGood, unawaited };
  static constexpr std::size_t firstBlockRefusalCapacity = 2048;

  /// Control thread: the first block's outcome; unawaited when none came
  /// within the wait.
  FirstBlock awaitFirstBlock();
  /// Control thread, stream started: that wait (firstBlockWaitMilliseconds).
  std::chrono::milliseconds firstBlockWait() const;
  /// Primary stream thread, after each block the graph was asked for:
  /// publishes the first block's outcome and notes the block with
  /// `refusals`. `processed`: the graph took the block; `changes`: its
  /// change count as read before it was asked.
  void noteBlockOutcome(bool refused, bool processed, uint64_t changes) noexcept;
  /// Primary stream thread: what may lift the graph's refusal, counted
  /// (AudioGraph::getChangeCount).
  uint64_t changeCount() const noexcept;
  /// With the mutex held.
  Result<void> startSecondaryOutput(SecondaryOutput* output);
  void stopSecondaryOutput(SecondaryOutput* output);
  void publishFeedList();
  void waitForFeedToFinish() const;
  bool isPrimaryOutputDevice(const SystemAudioDevice& device) const;

  std::unique_ptr<AudioIO> primary;
  StreamParameters streamParameters;
  AudioGraph* graph = nullptr;
  std::atomic<bool> running{false};
  uint32_t primaryRate = 0;
  std::atomic<FirstBlock> firstBlock{FirstBlock::pending};
  /// Why the first block was refused (AudioGraph::getBlockRefusal), written
  /// by the stream thread before firstBlock says refusedForGood. Reserved at
  /// construction: the stream thread never allocates for it.
  std::string firstBlockRefusal;
  /// What the stream hands the graph: the channels of each side it gives
  /// (0 for a side it does not), the frames and the rate.
  struct BlockShape {
    unsigned inputChannels = 0;
    unsigned outputChannels = 0;
    unsigned frames = 0;
    unsigned sampleRate = 0;
    bool operator==(const BlockShape&) const = default;
  };
  /// Primary stream thread only (reset by start while no stream runs): the
  /// refusals of the graph, whether it may be left unasked and their lines
  /// (see BlockRefusals); the shape of the block it last refused and of the
  /// last block it took.
  BlockRefusals refusals{"AudioEngine", "The audio graph"};
  BlockShape refusedShape;
  BlockShape takenShape;

  std::mutex outputsMutex;
  std::vector<std::unique_ptr<SecondaryOutput>> outputs;
  std::atomic<uint32_t> nextOutputId{1};
  std::atomic<FeedList*> feedList{nullptr};
  // Odd while the primary stream thread is inside a feed.
  std::atomic<uint64_t> feedSequence{0};
};

}  // namespace orvane
