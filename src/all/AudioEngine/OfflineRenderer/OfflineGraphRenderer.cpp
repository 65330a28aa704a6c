/*
 * Keeps the settings of an offline render and hands them to the render pass when asked.
 * Configuration entries and later changes go through the same setValue, which converts each value
 * and stores it in a member. The "process" action picks a graph, then passes it with the stored
 * file lists to the process overload that does the rendering. Set the files and a graph before
 * that action, unless the call brings its own graph.
 */
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"

#include <utility>

#include "AudioEngine/RendererGraph.h"
#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"

namespace orvane {

OfflineGraphRenderer::AudioFile::AudioFile(std::string filePath, Codec codec, std::uint32_t numberOfChannels,
                                           std::uint32_t sampleRate)
    : filePath(std::move(filePath)), codec(codec), numberOfChannels(numberOfChannels), sampleRate(sampleRate) {}

OfflineGraphRenderer::AudioFile::AudioFile(const OZAnyMap& map) {
  for (const auto& [key, value] : map) {
    if (key == "filePath") {
      filePath = OZAny::convert<std::string>(value);
    } else if (key == "codec") {
      codec = codecFromString(OZAny::convert<std::string>(value));
    } else if (key == "numberOfChannels") {
      // Stored without a range check; the counts are checked when a render starts, so a bad one
      // fails there and not here.
      numberOfChannels = OZAny::convert<unsigned int>(value);
    } else if (key == "sampleRate") {
      sampleRate = OZAny::convert<unsigned int>(value);
    } else {
      Logger::warning("[OfflineGraphRenderer::AudioFile] Unknown parameter: " + key);
    }
  }
}

namespace {

/// Every entry of a list of AudioFile maps, read before any is appended so a
/// bad entry leaves the list as it was.
std::vector<OfflineGraphRenderer::AudioFile> readAudioFiles(const OZAny& value) {
  std::vector<OfflineGraphRenderer::AudioFile> files;
  for (const OZAny& entry : OZAny::convert<OZAnyVector>(value)) files.emplace_back(OZAny::convert<OZAnyMap>(entry));
  return files;
}

void append(std::vector<OfflineGraphRenderer::AudioFile>& files, const OZAny& value) {
  std::vector<OfflineGraphRenderer::AudioFile> added = readAudioFiles(value);
  files.insert(files.end(), added.begin(), added.end());
}

}  // namespace

OfflineGraphRenderer::OfflineGraphRenderer(const std::string& /*id*/, const OZAnyMap& config) : Engine("") {
  // The members already hold their defaults here, so a key absent from the map keeps its default,
  // such as 10 ms for the block duration.
  for (const auto& [key, value] : config) (void)setValue(key, value);
}

// Defined here because the header only forward-declares AudioGraph, and deleting the held graph
// needs the complete type.
OfflineGraphRenderer::~OfflineGraphRenderer() = default;

Result<void> OfflineGraphRenderer::setValue(const std::string& key, const OZAny& value) {
  if (key == "maxNumberOfSecondsToRender") {
    maxNumberOfSecondsToRender = OZAny::convert<double>(value);
  } else if (key == "sampleRate") {
    sampleRate = OZAny::convert<unsigned int>(value);
  } else if (key == "bufferDurationMs") {
    bufferDurationMs = OZAny::convert<unsigned int>(value);
  } else if (key == "inputFiles") {
    append(inputFiles, value);
  } else if (key == "outputFiles") {
    append(outputFiles, value);
  } else if (key == "graph") {
    // Built into a local first, so a null result or an exception leaves the held graph in place.
    std::unique_ptr<AudioGraph> built = buildRendererGraph(value, *this);
    if (!built) return makeError<void>("Could not create audio graph.");
    graph = std::move(built);
  } else {
    return OrvaneObject::setValue(key, value);
  }
  return {};
}

Result<OZAny> OfflineGraphRenderer::getValue(const std::string& key) {
  if (key == "maxNumberOfSecondsToRender") return makeSuccess<OZAny>(OZAny(maxNumberOfSecondsToRender));
  return Engine::getValue(key);
}

Result<OZAny> OfflineGraphRenderer::callAction(const std::string& name, const OZAnyMap& params) {
  if (name != "process") return Engine::callAction(name, params);
  // Declared outside the branch so that a graph built for this call outlives the render; chosen
  // only borrows it or the held one.
  std::unique_ptr<AudioGraph> callGraph;
  AudioGraph* chosen = graph.get();
  if (params.hasKey("graph")) {
    callGraph = buildRendererGraph(params["graph"], *this);
    // A graph given for the call that can't be built ends the call, with no fallback to the held
    // graph.
    if (!callGraph) return makeError<OZAny>("Could not create audio graph.");
    chosen = callGraph.get();
  }
  if (chosen == nullptr) return makeError<OZAny>("Audio graph is not set.");
  Result<void> rendered = process(*chosen, inputFiles, outputFiles);
  if (rendered.isError()) return makeError<OZAny>(rendered.error());
  return makeSuccess<OZAny>(OZAny(true));
}

Result<void> OfflineGraphRenderer::processGraph(AudioGraph& graph) { return process(graph, inputFiles, outputFiles); }

}  // namespace orvane
