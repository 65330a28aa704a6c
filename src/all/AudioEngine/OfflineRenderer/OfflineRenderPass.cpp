// OfflineGraphRenderer::process: one render of files through a graph.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/AudioGraphResampler.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioPlayer/AudioPlayer.h"
#include "FileSystem/HostPath.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

using AudioFile = OfflineGraphRenderer::AudioFile;

/// The sample store and planar view behind one bus of a render.
struct BusStore {
  BusStore(std::uint32_t channels, std::uint32_t frames, std::uint32_t rate)
      : data(channels, frames), view(channels, frames, false, rate, data.getBuffers()) {}
  buffer::AudioData<float> data;
  AudioBuffer<float> view;
};

/// Stops the graph when the render leaves, whichever way.
struct StopsGraph {
  AudioGraph& graph;
  ~StopsGraph() {
    if (graph.isRunning()) (void)graph.stop();
  }
};

/// The block limit of maxNumberOfSecondsToRender (0: none), clamped to the
/// block counter's range. Any limit renders at least one block: a duration
/// shorter than a block (0.01 s read from JSON as the float 0.00999...) must
/// not truncate to 0, which would mean no limit at all.
std::uint64_t blockLimit(double seconds, std::uint32_t bufferDurationMs) {
  if (seconds == 0.0) return 0;
  const double blocks = 1000.0 / bufferDurationMs * seconds;
  const double most = static_cast<double>(std::numeric_limits<unsigned>::max());
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(blocks < most ? blocks : most));
}

/// The bus count of the graph's input node (`input`) or output node.
unsigned graphBusCount(AudioGraph& graph, bool input) {
  const auto* node = dynamic_cast<const AudioNode*>(input ? graph.getInputNode() : graph.getOutputNode());
  if (node == nullptr) return 0;
  return input ? node->getNumberOfOutputs() : node->getNumberOfInputs();
}

/// What a request asks for, checked before any file is loaded or anything
/// sized from it is allocated: a client's counts must not decide how much
/// memory the render takes before they are known to make sense.
Result<void> checkRequest(AudioGraph& graph, const std::vector<AudioFile>& inputs,
                          const std::vector<AudioFile>& outputs) {
  // The system reads a path only up to a NUL: it would load or write a file
  // of another name.
  for (const AudioFile& file : inputs) {
    const Result<void> checked = filesystem::checkHostPath("input filePath", file.filePath);
    if (checked.isError()) return checked;
  }
  for (const AudioFile& file : outputs) {
    const Result<void> checked = filesystem::checkHostPath("output filePath", file.filePath);
    if (checked.isError()) return checked;
  }
  const unsigned inputBuses = graphBusCount(graph, true);
  if (inputs.size() > inputBuses) {
    return makeError<void>(std::to_string(inputs.size()) + " input files for the graph's " +
                           std::to_string(inputBuses) + " input buses.");
  }
  const unsigned outputBuses = graphBusCount(graph, false);
  if (outputs.size() > outputBuses) {
    return makeError<void>(std::to_string(outputs.size()) + " output files for the graph's " +
                           std::to_string(outputBuses) + " output buses.");
  }
  for (const AudioFile& file : inputs) {
    if (file.numberOfChannels > 2) {
      return makeError<void>("Input file " + file.filePath + " asks for " + std::to_string(file.numberOfChannels) +
                             " channels; players deliver 1 or 2 (0: the file's own).");
    }
  }
  for (const AudioFile& file : outputs) {
    // An empty path names no file at all.
    if (file.filePath.empty()) return makeError<void>("An output file has an empty path.");
    if (file.numberOfChannels == 0 || file.numberOfChannels > RecorderNode::maxNumberOfChannels) {
      return makeError<void>("Output file " + file.filePath + " has " + std::to_string(file.numberOfChannels) +
                             " channels; 1 to " + std::to_string(RecorderNode::maxNumberOfChannels) +
                             " can be recorded.");
    }
    // A FIFO, link or directory at the path would be refused only when the
    // file is written, after the whole render.
    const std::string refusal = filesystem::ReplacingFileWriter::refusalOfTarget(file.filePath);
    if (!refusal.empty()) return makeError<void>("Could not write output file: " + file.filePath + ": " + refusal);
    if (file.sampleRate > RecorderNode::maxRecordingSampleRate) {
      return makeError<void>("Output file " + file.filePath + " asks for " + std::to_string(file.sampleRate) +
                             " Hz; at most " + std::to_string(RecorderNode::maxRecordingSampleRate) +
                             " Hz can be recorded.");
    }
  }
  return {};
}

/// After the first input has ended, whether the render goes on. A graph with
/// a rate of its own runs behind the graph-rate resampler, which holds input
/// back (a graph block fills before it runs, and the output primes before
/// it is served): the render goes on with silence until every input frame
/// the resampler took has come out, so the files keep the whole input and
/// every graph block holding some of it runs, also for an input shorter than
/// one graph block. Without a resampler, or with no input side, nothing is
/// held and the render ends with the input as before.
class InputDrain {
 public:
  InputDrain(const AudioGraph& graph, std::uint32_t rate, std::uint32_t framesPerBlock)
      : graph(graph), rate(rate), framesPerBlock(framesPerBlock) {}

  /// Called before each block once the input has ended.
  bool goesOn() {
    if (!started) start();
    if (blocksLeft == 0) return false;
    --blocksLeft;
    return graph.getResampler()->getInputProgress().passed < static_cast<double>(taken);
  }

 private:
  void start() {
    started = true;
    const AudioGraphResampler* resampler = graph.getResampler();
    if (resampler == nullptr) return;
    const AudioGraphResampler::InputProgress progress = resampler->getInputProgress();
    taken = progress.taken;
    if (static_cast<double>(taken) <= progress.passed) return;
    // A bound, never reached by a graph that runs: what is held, plus the
    // graph block that must fill before the last of it runs and the
    // priming of the output (a graph block and a render block), with a
    // graph block and two render blocks to spare.
    const double graphBlock = static_cast<double>(resampler->getBufferSize()) * rate / resampler->getGraphSampleRate();
    const double frames = static_cast<double>(taken) - progress.passed + 3.0 * graphBlock + 2.0 * framesPerBlock;
    blocksLeft = static_cast<std::uint64_t>(std::ceil(frames / framesPerBlock)) + 2;
  }

  const AudioGraph& graph;
  const std::uint32_t rate;
  const std::uint32_t framesPerBlock;
  bool started = false;
  std::uint64_t taken = 0;
  std::uint64_t blocksLeft = 0;
};

/// Why input `file`, which the player reads at `sourceRate`, cannot be
/// rendered at `rate`: the player converts rates at most
/// AudioPlayer::maxRateRatio times apart, and plays silence without reading
/// the file beyond that, so the render would never reach the end of it.
/// Empty when it can.
std::string unconvertibleRate(const AudioFile& file, std::uint32_t sourceRate, std::uint32_t rate) {
  if (AudioPlayer::convertsBetween(sourceRate, rate)) return {};
  const auto limit = static_cast<unsigned>(AudioPlayer::maxRateRatio);
  return "Could not load input file: " + file.filePath + ": its sample rate of " + std::to_string(sourceRate) +
         " Hz is more than " + std::to_string(limit) + " times " + (sourceRate < rate ? "below" : "above") +
         " the render rate of " + std::to_string(rate) + " Hz; the player converts rates up to " +
         std::to_string(limit) + " times apart";
}

/// While the first input plays, the render writes no more than its player
/// has read of it, at the render rate, and what the player makes beyond
/// that: before each block the player has played the blocks so far, and it
/// stops in the block that finds its sound used up, so the render reaches
/// one block past the sound it made. At the render rate the player reads
/// each pass's frames and pads the pass in which its source ends with
/// silence: less than a block. Converting, it goes on converting chunks of
/// silence in that pass until the pass is full: less than a block, and the
/// last chunk, which holds the source frames of one pass rounded to the
/// nearest whole frame, and one at least: at most a block and one source
/// frame at the render rate. So two blocks besides at the render rate, and
/// three blocks and one input frame when converting (an empty input at 150
/// Hz in 1-ms blocks at 38400 Hz makes 266 frames of silence). The render
/// thus ends by construction, whatever the player does: one that played on
/// without reading its file would otherwise write until the disk is full.
class FirstInputBound {
 public:
  FirstInputBound(const AudioPlayerNode& player, const AudioFile& file, std::uint32_t rate,
                  std::uint32_t framesPerBlock)
      : player(player),
        file(file),
        rate(rate),
        framesPerBlock(framesPerBlock),
        converts(player.getSourceSampleRate() != rate) {}

  /// Before block `block` while the first input plays: why the render stops
  /// there, or empty when the block stays within the bound.
  std::string stopsAt(unsigned block) const {
    const std::uint64_t read = player.getNumberOfFramesRead();
    const double perSourceFrame = static_cast<double>(rate) / player.getSourceSampleRate();
    const double readAtRate = static_cast<double>(read) * perSourceFrame;
    const double extra = converts ? 3.0 * framesPerBlock + perSourceFrame : 2.0 * framesPerBlock;
    const double written = (static_cast<double>(block) + 1.0) * framesPerBlock;
    if (written <= readAtRate + extra) return {};
    return "The render stopped at block " + std::to_string(block) + ": its files would have run more than " +
           (converts ? "3 blocks and one input frame" : "2 blocks") + " beyond what the player of input file " +
           file.filePath + " had read of it (" + std::to_string(read) + " frames); nothing was written.";
  }

 private:
  const AudioPlayerNode& player;
  const AudioFile& file;
  const std::uint32_t rate;
  const std::uint32_t framesPerBlock;
  const bool converts;
};

/// A block the graph refused ends the render: the error names why.
Result<void> refusedBlock(unsigned block, const std::string& reason) {
  const std::string start = "The audio graph refused block " + std::to_string(block);
  if (reason.empty())
    return makeError<void>(start + " (its bus counts, formats or sizes do not fit the files); nothing was written.");
  return makeError<void>(start + ": " + reason + "; nothing was written.");
}

std::string join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
  return joined;
}

/// Why output `path` failed when its recording could not be written (the
/// recorder's own stop gives the same reason).
std::string unwritableRecording(const std::string& path, int error) {
  return RecorderNode::unwritableRecordingError(path, error);
}

}  // namespace

Result<void> OfflineGraphRenderer::process(AudioGraph& graph, const std::vector<AudioFile>& inputs,
                                           const std::vector<AudioFile>& outputs) {
  if (!(maxNumberOfSecondsToRender >= 0.0) || std::isinf(maxNumberOfSecondsToRender)) {
    return makeError<void>("maxNumberOfSecondsToRender must be a finite number of seconds, 0 or more");
  }
  const Result<void> request = checkRequest(graph, inputs, outputs);
  if (request.isError()) return request;

  // 1. Players.
  std::vector<std::unique_ptr<AudioPlayerNode>> players;
  if (inputs.empty()) {
    if (sampleRate == 0) {
      return makeError<void>("sampleRate value must be set on an OfflineGraphRenderer when there are no input files");
    }
    if (maxNumberOfSecondsToRender == 0.0) {
      return makeError<void>(
          "maxNumberOfSecondsToRender value must be set on an OfflineGraphRenderer to a non-zero value when there "
          "are no input files");
    }
  }
  for (const AudioFile& file : inputs) {
    auto player = std::make_unique<AudioPlayerNode>();
    player->setNumberOfChannels(file.numberOfChannels);
    bool loaded = false;
    try {
      loaded = player->open(file.filePath, file.codec);
    } catch (const std::exception& e) {
      Logger::error(std::string("[OfflineGraphRenderer] ") + e.what());
    }
    if (!loaded) return makeError<void>(player->withLoadRefusal("Could not load input file: " + file.filePath));
    player->play();
    players.push_back(std::move(player));
  }
  return renderPlayers(graph, players, inputs, outputs);
}

Result<void> OfflineGraphRenderer::renderPlayers(AudioGraph& graph,
                                                 std::vector<std::unique_ptr<AudioPlayerNode>>& players,
                                                 const std::vector<AudioFile>& inputs,
                                                 const std::vector<AudioFile>& outputs) {
  // The render rate, and inputs the players cannot convert to it.
  std::uint32_t rate = sampleRate;
  if (rate == 0 && !players.empty()) rate = players.front()->getSourceSampleRate();
  for (std::size_t i = 0; i < players.size(); ++i) {
    const std::string refusal = unconvertibleRate(inputs[i], players[i]->getSourceSampleRate(), rate);
    if (!refusal.empty()) return makeError<void>(refusal);
  }

  // 2. Block size, checked before anything is started or allocated.
  const double framesExact = bufferDurationMs * (rate / 1000.0);
  if (!(framesExact >= 1.0)) {
    return makeError<void>("A block of bufferDurationMs " + std::to_string(bufferDurationMs) + " ms at " +
                           std::to_string(rate) + " Hz holds no frame.");
  }
  if (framesExact > maxFramesPerBlock || framesExact > graph.getMaxNumberOfFrames()) {
    return makeError<void>("A block of bufferDurationMs " + std::to_string(bufferDurationMs) + " ms at " +
                           std::to_string(rate) + " Hz is larger than the " +
                           std::to_string(std::min(maxFramesPerBlock, graph.getMaxNumberOfFrames())) +
                           " frames the graph and players take.");
  }
  const auto frames = static_cast<std::uint32_t>(framesExact);

  // 3. The graph runs for this call only.
  Result<void> started = graph.start();
  if (started.isError()) return started;
  StopsGraph stopsGraph{graph};

  // 4. Input bus i carries player i.
  std::vector<std::unique_ptr<BusStore>> stores;
  AudioBusVector inputBuses(static_cast<unsigned>(players.size()));
  for (std::size_t i = 0; i < players.size(); ++i) {
    const std::uint32_t channels = players[i]->getNumberOfChannels();
    if (channels == 0) return makeError<void>("Input file " + inputs[i].filePath + " has no channels.");
    stores.push_back(std::make_unique<BusStore>(channels, frames, rate));
    inputBuses.getBus(static_cast<unsigned>(i)).setBuffer(&stores.back()->view);
    AudioBusFormat format(rate, channels, frames);
    if (!players[i]->setBusFormat(format)) {
      return makeError<void>("The player of " + inputs[i].filePath + " refuses " + format.toString() + ".");
    }
  }

  // 5. Output bus j feeds recorder j.
  std::vector<std::unique_ptr<RecorderNode>> recorders;
  AudioBusVector outputBuses(static_cast<unsigned>(outputs.size()));
  for (std::size_t j = 0; j < outputs.size(); ++j) {
    const AudioFile& file = outputs[j];
    stores.push_back(std::make_unique<BusStore>(file.numberOfChannels, frames, rate));
    outputBuses.getBus(static_cast<unsigned>(j)).setBuffer(&stores.back()->view);
    try {
      recorders.push_back(std::make_unique<RecorderNode>(file.sampleRate != 0 ? file.sampleRate : rate,
                                                         file.numberOfChannels, frames, rate));
      AudioBusFormat format(rate, file.numberOfChannels, frames);
      if (!recorders.back()->setBusFormat(format)) {
        return makeError<void>("The recorder of " + file.filePath + " refuses " + format.toString() + ".");
      }
      recorders.back()->setIsRealtime(false);
      recorders.back()->start();
    } catch (const std::exception& e) {
      return makeError<void>("Could not record output file " + file.filePath + ": " + e.what());
    }
  }

  // 6, 7. Blocks until the limit or the first input's end (and what the
  // graph held of it, see InputDrain), within FirstInputBound.
  // A recording whose temporary file could not be written (a full disk, a
  // file-size limit) can no longer be saved whole: its recorder is dropped
  // at once, giving back its disk space to the others, which render on to
  // the end. Only when every output has failed does rendering on serve
  // nothing, so the render ends there.
  std::vector<std::string> failed;
  std::size_t recording = recorders.size();
  const std::uint64_t limit = blockLimit(maxNumberOfSecondsToRender, bufferDurationMs);
  InputDrain drain(graph, rate, frames);
  std::optional<FirstInputBound> bound;
  if (!players.empty()) bound.emplace(*players.front(), inputs.front(), rate, frames);
  for (unsigned block = 0;; ++block) {
    if (limit != 0 && block >= limit) break;
    if (!players.empty()) {
      if (!players.front()->isPlaying()) {
        if (!drain.goesOn()) break;
      } else if (const std::string stop = bound->stopsAt(block); !stop.empty()) {
        return makeError<void>(stop);
      }
    }
    for (std::size_t i = 0; i < players.size(); ++i) players[i]->produce(inputBuses.getBus(static_cast<unsigned>(i)));
    // A refused block would reach the files as silence; the recorders are
    // dropped unwritten instead.
    if (!graph.process(inputBuses, outputBuses)) return refusedBlock(block, graph.getBlockRefusal());
    for (std::size_t j = 0; j < recorders.size(); ++j) {
      if (recorders[j] == nullptr) continue;
      recorders[j]->consume(outputBuses.getBus(static_cast<unsigned>(j)));
      if (const int error = recorders[j]->getTemporaryFileError()) {
        failed.push_back(unwritableRecording(outputs[j].filePath, error));
        recorders[j].reset();
        --recording;
      }
    }
    if (progressUpdateFunction != nullptr) progressUpdateFunction(block, userPointer);
    if (!recorders.empty() && recording == 0) {
      return makeError<void>("Could not write output file: " + join(failed) + "; nothing was written.");
    }
  }

  // 8, 9. Every recorder writes its file, whether or not another failed.
  (void)graph.stop();
  for (std::size_t j = 0; j < recorders.size(); ++j) {
    if (recorders[j] == nullptr) continue;
    // Each recording ends with the render, saved or not (a path that became
    // unusable meanwhile, a full disk): no take is kept for a later stop.
    if (recorders[j]->stop(outputs[j].filePath, outputs[j].codec, RecorderNode::FailedSave::endsTake)) continue;
    Logger::error("[OfflineGraphRenderer] Could not stop recorder.");
    // The recorder's reason names the path (a FIFO or link there, a full disk).
    const std::string& why = recorders[j]->getOutputError();
    failed.push_back(why.empty() ? outputs[j].filePath : why);
  }
  if (!failed.empty()) return makeError<void>("Could not write output file: " + join(failed));
  return {};
}

}  // namespace orvane
