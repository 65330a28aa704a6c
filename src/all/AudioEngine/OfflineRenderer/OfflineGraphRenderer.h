#pragma once
// The engine that renders audio files through a graph as fast as the machine
// allows (subtype "Orvane.Offline"), on the caller's thread, without sound
// devices.
//
//   engine: {"type": "Orvane.Offline", "config": {
//              "inputFiles":  [{"filePath": "/in.wav"}],
//              "outputFiles": [{"filePath": "/out.mp3", "codec": "mp3", "numberOfChannels": 1}],
//              "graph": {...}}}
//   callAction("process", {})   // renders, returns when the files are written
//
// One "process" call plays input file i into graph input bus i (one player
// node per file), runs the graph in blocks of "bufferDurationMs" at the render
// rate, and records graph output bus j into output file j (one recorder node
// per file, used without its writer thread). Neither players nor recorders
// join the graph; they live for that call only. Rendering ends when the block
// limit from "maxNumberOfSecondsToRender" is reached or, with input files,
// when the first input's player stops; so with inputs the files end with up
// to two whole blocks after the input's length (three blocks and one input
// frame at the render rate when the player converts the input's rate, which
// an empty input fills with the silence of one converted frame). The render
// never goes past that: a first input whose player plays on beyond what it
// has read of the file stops the render there ("The render stopped at block
// <i>: its files would have run more than 2 blocks beyond what the player
// of input file <path> had read of it (<n> frames); nothing was
// written."). A graph with a "sampleRate"
// of its own holds input back in its graph-rate resampler (less than two
// graph blocks and one render block together): the render then goes
// on with silence until every input frame has come out of the graph, within
// the block limit, and the files are longer by that latency (and up to
// three blocks).
//
// Memory does not grow with the length of the files: each input is decoded a
// piece at a time as its player's blocks ask for it, on the caller's thread
// (so a render waits for its data and never has a gap), each recorder holds
// one block and appends it to its raw temporary file, and stopping reads that
// file back and encodes it a chunk at a time into a file written beside the
// output path and renamed over it once complete. The bytes written are those
// of decoding, recording and encoding each file whole.
//
// Render rate: "sampleRate" when set, else the first input file's own rate;
// without input files both "sampleRate" and "maxNumberOfSecondsToRender" are
// required. An output file's "sampleRate" of 0 records at the render rate.
//
// Files are opened as given: output paths are not alias-resolved here (input
// paths are, by the player node's load). An input the player cannot take
// fails the call with "Could not load input file: <path>", followed by the
// reason when the player gave one (": it has 6 channels; the player takes 1
// or 2", ": No such file or directory", ": not a WAV file (no RIFF
// header)"). So does an input whose rate is more than 256 times above or
// below the render rate, which the player cannot convert (it would play
// silence and never end), before any block: ": its sample rate of 150 Hz
// is more than 256 times below the render rate of 48000 Hz; ...".
//
// An input or output path holding a NUL character fails the call with the
// error of FileSystem/HostPath.h before any file is opened.
//
// Failures are reported, never written as if they were audio: a block size
// of 0 frames or one the graph or player cannot take, a graph that refuses a
// block ("The audio graph refused block <n>: <why>; nothing was written.",
// where why is AudioGraph::getBlockRefusal, naming a node that refused its
// formats and its reason), and a recorder that cannot write its file (the
// others still write theirs) all fail the call with a text saying which. A
// recorder whose temporary file fails (a full disk) is dropped at that block
// and its output left as it was; the other outputs render on to the end and
// are written, and the call fails naming each output that failed: "Could
// not write output file: <path> (its recording could not be written to the
// temporary file: <error>)". When every output has failed so, the render
// ends at that block with "...; nothing was written.". An output path that
// names a FIFO, socket, directory or symbolic link, whose directory is
// missing or cannot be opened, or that cannot be examined (a directory its
// user may not search, a name too long), fails the call before a block is
// rendered: "Could not write output file: <path>: it is a FIFO; ...", "...:
// its directory cannot be opened (No such file or directory)", "...: it
// cannot be examined (Permission denied)". One that becomes so during the
// render fails its output at the end, with that reason.
//
// "inputFiles" and "outputFiles" append on every set; every "process" renders
// all of them again. "start" and "stop" answer the action registry's
// not-implemented error. The progress function is for C++ hosts only.
//
// Threads: control thread only; everything, the file writing included, runs
// on the caller's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/Engine.h"
#include "Codecs/Codec.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class AudioGraph;
class AudioPlayerNode;

class OfflineGraphRenderer : public Engine {
 public:
  /// One input or output file.
  struct AudioFile {
    std::string filePath;
    Codec codec = Codec::WAV;
    /// Input: the channels the player delivers (0: the file's own, at most
    /// 2). Output: the channels recorded from the bus.
    std::uint32_t numberOfChannels = 2;
    /// Output only: the file's rate, 0 for the render rate.
    std::uint32_t sampleRate = 0;

    AudioFile() = default;
    AudioFile(std::string filePath, Codec codec, std::uint32_t numberOfChannels, std::uint32_t sampleRate);
    /// Defaults, then the keys "filePath", "codec" (codecFromString, which
    /// throws std::invalid_argument "Invalid codec string: ..."),
    /// "numberOfChannels" and "sampleRate"; any other key logs the warning
    /// "[OfflineGraphRenderer::AudioFile] Unknown parameter: <key>".
    explicit AudioFile(const OZAnyMap& map);
  };

  /// Called after every rendered block with its index (0, 1, 2, ...).
  using ProgressUpdateFunction = void (*)(unsigned blockIndex, void* userPointer);

  /// The largest block the player nodes take: bufferDurationMs x rate / 1000
  /// beyond it is refused before anything is allocated.
  static constexpr std::uint32_t maxFramesPerBlock = 48000;

  /// Engine with an empty identifier (the object factory sets it), then every
  /// entry of `config` in key order through setValue (results dropped; a
  /// wrongly typed value throws).
  OfflineGraphRenderer(const std::string& id, const OZAnyMap& config);
  ~OfflineGraphRenderer() override;

  /// "maxNumberOfSecondsToRender" (number), "sampleRate", "bufferDurationMs"
  /// (unsigned), "inputFiles", "outputFiles" (lists of AudioFile maps,
  /// appended; a list with a bad entry appends nothing and throws), "graph"
  /// (a description: replaces the held graph, else "Could not create audio
  /// graph."; a description the graph refuses throws its reason, see
  /// RendererGraph.h). Other keys: OrvaneObject::setValue.
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// "maxNumberOfSecondsToRender"; other keys: Engine::getValue.
  Result<OZAny> getValue(const std::string& key) override;
  /// "process" {"graph"?}: renders through the graph given for this call or
  /// the held one ("Audio graph is not set."); true, or the render's error.
  /// A per-call description the graph refuses throws its reason.
  /// Other names: Engine::callAction.
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

  double getMaxNumberOfSecondsToRender() const { return maxNumberOfSecondsToRender; }
  void setMaxNumberOfSecondsToRender(double seconds) { maxNumberOfSecondsToRender = seconds; }
  std::uint32_t getSampleRate() const { return sampleRate; }
  void setSampleRate(std::uint32_t rate) { sampleRate = rate; }
  std::uint32_t getBufferDurationMs() const { return bufferDurationMs; }
  void setBufferDurationMs(std::uint32_t milliseconds) { bufferDurationMs = milliseconds; }
  void setProgressUpdateFunction(ProgressUpdateFunction function) { progressUpdateFunction = function; }
  void* getUserPointer() const { return userPointer; }
  void setUserPointer(void* pointer) { userPointer = pointer; }
  const std::vector<AudioFile>& getInputFiles() const { return inputFiles; }
  const std::vector<AudioFile>& getOutputFiles() const { return outputFiles; }

  /// Renders `inputs` through `graph` into `outputs` (see above). The graph
  /// must be stopped; it is started for the call and stopped again.
  Result<void> process(AudioGraph& graph, const std::vector<AudioFile>& inputs, const std::vector<AudioFile>& outputs);
  /// process(graph, inputFiles, outputFiles).
  Result<void> processGraph(AudioGraph& graph);

 protected:
  /// What `process` does once its request is checked and its players are
  /// loaded and playing, one per entry of `inputs` (whose paths the errors
  /// name): the render rate, the refusal of inputs the players cannot
  /// convert to it, and the render. Reachable to a test, which can then
  /// render players whose sources it made.
  Result<void> renderPlayers(AudioGraph& graph, std::vector<std::unique_ptr<AudioPlayerNode>>& players,
                             const std::vector<AudioFile>& inputs, const std::vector<AudioFile>& outputs);

 private:
  std::vector<AudioFile> inputFiles;
  std::vector<AudioFile> outputFiles;
  double maxNumberOfSecondsToRender = 0.0;
  std::uint32_t sampleRate = 0;
  std::uint32_t bufferDurationMs = 10;
  ProgressUpdateFunction progressUpdateFunction = nullptr;
  void* userPointer = nullptr;
  std::unique_ptr<AudioGraph> graph;
};

}  // namespace orvane
