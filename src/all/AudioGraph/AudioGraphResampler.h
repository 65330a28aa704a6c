#pragma once
// Runs a graph at a sample rate and block size of its own inside callers of
// any rate and block size.
//
// The resampler sits between AudioGraph::process and the graph's block
// processing: it converts the caller's input to the graph rate through a
// resampling FIFO, cuts it into blocks of exactly bufferSize frames, runs the
// graph once per such block, converts the graph's output back to the caller's
// rate through a second FIFO, and hands the caller exactly as many frames as
// it asked for.
//
// With input and output, caller blocks and graph blocks rarely line up: a
// caller block may arrive when no new graph block could run. So the output
// starts only once its FIFO holds one caller block plus one graph block (at
// the caller's rate); until then the caller gets silence. From then on every
// caller block is served without gaps, at a latency of less than two graph
// blocks plus one caller block: the output starts with the first caller
// block that finds it primed, and graph blocks reach it whole. (Starting as soon as one caller block is there
// would leave a silent block whenever the two sizes drift apart.) Should the
// FIFO still run short, that block is silence and the output primes again.
//
// Modes, by the graph's connected (input buses, output buses): (1, 0) input
// only, (1, 1) both, (0, 1) output only. Every other combination is refused.
// Limits, checked before any store or FIFO is touched: one bus and at most 2
// channels per side, caller blocks of at most 48000 frames with a non-zero
// sample rate, a bufferSize of 1 to 48000 frames. Each FIFO holds 48000
// frames (and a few more, see peakFill), so the caller's formats are also
// refused (accepts) where blocks of their sizes would fill one beyond that
// sooner or later: how full each gets follows from the rates, the two block
// sizes and the order in which they fill and drain it (peakFill works it
// out). A graph rate far below the caller's makes long output blocks, one
// far above it long input blocks.
//
// Memory: the staging stores are allocated at construction; setNumberOfBuses
// (called by AudioGraph::start) allocates a mono and a stereo FIFO for each
// side in use, so blocks never allocate. Switching to the other channel count
// makes that FIFO behave like a fresh one (emptied, converter reset, ratio set
// anew); a change of the caller's rate restarts that side's conversion.
//
// Threads: process runs on the thread that processes the graph; construction,
// setProcessCallback and setNumberOfBuses on the control thread while the
// graph is not processing. Nothing here throws out of process: a refused
// ratio or a FIFO failure is logged and answered as a failed block.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "ResamplingFIFO.h"

namespace orvane {

class AudioGraphResampler {
 public:
  using ProcessCallback = std::function<bool(AudioBusList& inputs, AudioBusList& outputs)>;

  /// Largest caller block, FIFO size and bufferSize, in frames.
  static constexpr std::uint32_t maxNumberOfFrames = 48000;
  /// Channels per side the staging stores hold.
  static constexpr std::uint32_t maxNumberOfChannels = 2;
  /// A FIFO fill past any count (peakFill).
  static constexpr std::uint64_t unbounded = ~std::uint64_t{0};
  /// Frames each FIFO holds beyond maxNumberOfFrames: room for frames a
  /// converter places a block early (peakFill).
  static constexpr std::uint64_t earlyFrameRoom = 16;

  /// Stores both (a bufferSize outside 1..48000 or a rate of 0 refuses every
  /// block); bus counts 0; allocates the staging stores.
  AudioGraphResampler(int graphSampleRate, int bufferSize);
  ~AudioGraphResampler();

  AudioGraphResampler(const AudioGraphResampler&) = delete;
  AudioGraphResampler& operator=(const AudioGraphResampler&) = delete;

  /// The graph's block processing, called once per graph block.
  void setProcessCallback(ProcessCallback callback);
  /// The connected bus counts of the graph's input and output nodes (0 for
  /// an unconnected side); allocates the FIFOs of the sides in use. True.
  bool setNumberOfBuses(unsigned inputs, unsigned outputs);

  int getGraphSampleRate() const { return graphSampleRate; }
  int getBufferSize() const { return bufferSize; }

  /// Graph-level entry: refuses lists whose bus counts differ from the
  /// configured ones (logged, false), then runs the buffer-level process on
  /// bus 0 of each side in use.
  bool process(AudioBusList& inputs, AudioBusList& outputs);
  /// Whether blocks of these caller formats would be taken: the checks of
  /// process (bus counts, one bus per side at most, the block limits), on
  /// formats and logged alike, and whether the FIFOs can hold what such
  /// blocks put in them from now on: the most each will hold (peakFill, from
  /// what they hold now) is at most 48000 frames. Where it is more, a block
  /// would fail sooner or later for good, so such formats are refused here,
  /// that fill logged. For a graph negotiating before its first block, and
  /// again whenever the caller's formats change.
  bool accepts(const AudioBusFormatList& inputs, const AudioBusFormatList& outputs) const;
  /// Buffer-level work; null for a side without a bus. True when the block
  /// ran (including blocks answered with silence while output builds up).
  /// A graph block the callback refuses does not make it false: its output
  /// block is pushed on as silence (see servedFailedBlock).
  bool process(AudioBuffer<float>* input, AudioBuffer<float>* output);
  /// Whether the output the last process call served comes (in part) from
  /// a graph block the callback refused; with no output side, whether a
  /// graph block that call ran was refused. The output of a refused block
  /// reaches the caller later, by the latency above, so a caller that hears
  /// of refusals through this hears of each one with the output it spoiled.
  bool servedFailedBlock() const { return servedFailure; }

  /// How far the caller's input has come through the graph. The FIFOs hold
  /// input back: up to a graph block waits for the next graph block to fill,
  /// and the output starts only once primed (see above), so a caller whose
  /// input ends must go on with silence until `passed` reaches the `taken`
  /// it read at the end before every frame of it has come out.
  struct InputProgress {
    /// Caller input frames the input side has taken.
    std::uint64_t taken = 0;
    /// How many of them have come out, in caller input frames, with all the
    /// converters make of them (their interpolation reaches a little past
    /// each frame): judged by the output handed to the caller from the
    /// graph (not the silence served while the output primes), or with no
    /// output side by the frames handed to the graph.
    double passed = 0.0;
  };
  /// Counted from start, and again from any restart of either side's
  /// conversion (a new caller rate or channel count). Nothing taken with no
  /// input side. Processing thread, or while no block runs.
  InputProgress getInputProgress() const;

 private:
  struct Side {
    /// [0] mono, [1] stereo; allocated by setNumberOfBuses or on first use.
    std::array<std::unique_ptr<audio::ResamplingFIFO>, 2> fifos;
    audio::ResamplingFIFO* active = nullptr;
    /// Output side: the caller is being served (the FIFO was primed).
    bool started = false;
    /// Input side: caller frames the FIFO took. Output side: frames popped
    /// for the caller. See getInputProgress.
    std::uint64_t frames = 0;
    /// Output side: where, counted from the next frame the caller gets, the
    /// output of refused graph blocks starts (the first still held) and
    /// ends (the last); both 0 when the FIFO holds none.
    int failedFrom = 0;
    int failedUntil = 0;
    /// Frames pushed into and popped from the FIFO since it last started
    /// afresh: what places its converter and the graph's blocks (peakFill).
    std::uint64_t pushed = 0;
    std::uint64_t popped = 0;
  };

  /// What the limits look at on one side of a block.
  struct Shape {
    std::uint32_t channels;
    std::uint32_t frames;
    std::uint32_t sampleRate;
  };
  static Shape shapeOf(const AudioBuffer<float>& buffer);
  static Shape shapeOf(const AudioBusFormat& format);
  /// The supported bus counts (one bus per side at most, at least one side).
  bool supportsBusCounts() const;
  /// Null for a side without a buffer.
  bool withinLimits(const Shape* input, const Shape* output) const;
  /// Whether the FIFOs can hold what blocks of these shapes put in them (a
  /// side within the limits, null for a side without a bus); logs the fill
  /// where they cannot.
  bool fifosHold(const Shape* input, const Shape* output) const;
  /// The most each FIFO will hold, in frames, when every caller block from
  /// now on has these shapes: from the counts of the converters and the
  /// order in which caller blocks and graph blocks fill and drain the FIFOs
  /// (see the .cpp). `unbounded` where the output would grow without end.
  struct FifoPeaks {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    /// The output's, should frames due exactly at the end of a caller block
    /// come out with it (0 where that changes nothing).
    std::uint64_t outputEarly = 0;
  };
  FifoPeaks peakFill(const Shape* input, const Shape* output) const;
  /// A side's FIFO as blocks of this shape will find it: afresh where they
  /// switch its channel count or caller rate (configureSide).
  struct SideState {
    std::int64_t pushed = 0;
    std::int64_t popped = 0;
    std::int64_t ready = 0;
    bool started = false;
  };
  static SideState stateOf(const Side& side, const Shape& shape, bool callerToGraph);
  bool configureResamplers(AudioBuffer<float>* input, AudioBuffer<float>* output);
  bool configureSide(Side& side, std::uint32_t numberOfChannels, int inputRate, int outputRate, bool followInputRate);
  bool pushInputBufferToResampler(const AudioBuffer<float>& buffer);
  void popInputBufferFromResampler(AudioBuffer<float>& buffer);
  bool pushOutputBufferToResampler(const AudioBuffer<float>& buffer);
  void popOutputBufferFromResampler(AudioBuffer<float>& buffer);
  /// The frames the FIFO took; fewer than the buffer's are logged.
  int push(audio::ResamplingFIFO& fifo, const AudioBuffer<float>& buffer);
  void pop(audio::ResamplingFIFO& fifo, AudioBuffer<float>& buffer);
  bool callProcessCallback(AudioBuffer<float>* input, AudioBuffer<float>* output);
  /// Pushes a graph output block the callback answered `ran` for; a refused
  /// one is remembered where it lies in the FIFO. False when the FIFO could
  /// not take it all.
  bool pushGraphOutput(const AudioBuffer<float>& graphOutput, bool ran);
  void serveOutput(AudioBuffer<float>& output, int primingFrames);
  /// Restarts the counts of getInputProgress: frames taken before no longer
  /// pair with frames that come out.
  void restartProgress();

  ProcessCallback processCallback;
  int graphSampleRate;
  int bufferSize;
  unsigned numberOfInputBuses = 0;
  unsigned numberOfOutputBuses = 0;
  Side inputSide;
  Side outputSide;
  /// Graph-rate frames handed to the graph (input side).
  std::uint64_t graphFramesTaken = 0;
  /// See servedFailedBlock; set by every process call.
  bool servedFailure = false;
  buffer::AudioData<float> interleaveScratch;
  /// The "Block failed" line, reserved at construction.
  static constexpr std::size_t failureLineCapacity = 1024;
  std::string failureLine;
  buffer::AudioData<float> inputBlock;
  buffer::AudioData<float> outputBlock;
};

}  // namespace orvane
