#include "AudioEngine/ManualGraphRenderer.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioEngine/RendererGraph.h"
#include "AudioGraph/AudioGraph.h"
#include "Conversion/SampleConversion.h"
#include "Values/OZAnyMap.h"

namespace orvane {

struct ManualGraphRenderer::Impl {
  std::shared_ptr<AudioGraph> graph;
  buffer::AudioData<float> inputScratch{maxInterleavedChannels, maxInterleavedFrames};
  buffer::AudioData<float> outputScratch{maxInterleavedChannels, maxInterleavedFrames};
};

namespace {

const std::string GRAPH_NOT_SET = "Audio graph is not set.";

/// The shape of one "process" block, read once from its parameters.
struct BlockShape {
  std::uint32_t channels;
  std::uint32_t frames;
  std::uint32_t sampleRate;
  /// Interleaved and more than one channel: goes through the scratch.
  bool interleaved;
};

/// The view of one side ("inputBuffer" or "outputBuffer") of a block: absent
/// when the key is absent, an error text when the memory cannot be used.
/// An interleaved side is viewed over `scratch` (planar); filling or
/// draining the scratch is the caller's.
Result<std::optional<AudioBuffer<float>>> viewOf(const OZAnyMap& params, const std::string& key,
                                                 const BlockShape& shape, buffer::AudioData<float>& scratch) {
  using View = std::optional<AudioBuffer<float>>;
  if (!params.hasKey(key)) return makeSuccess<View>(std::nullopt);
  float* samples = params[key].toPtr();
  if (samples == nullptr) return makeError<View>("\"" + key + "\" must be a non-null sample pointer.");
  if (shape.channels == 1) return makeSuccess<View>(AudioBuffer<float>(1, shape.frames, shape.sampleRate, samples));
  if (shape.interleaved) {
    return makeSuccess<View>(
        AudioBuffer<float>(shape.channels, shape.frames, false, shape.sampleRate, scratch.getBuffers()));
  }
  // Planar: the pointer is the host's array of channel pointers.
  auto** channels = reinterpret_cast<float**>(samples);
  for (std::uint32_t c = 0; c < shape.channels; ++c) {
    if (channels[c] == nullptr) return makeError<View>("\"" + key + "\" holds a null channel pointer.");
  }
  return makeSuccess<View>(AudioBuffer<float>(shape.channels, shape.frames, false, shape.sampleRate, channels));
}

}  // namespace

ManualGraphRenderer::ManualGraphRenderer(const std::string& id, const OZAnyMap& config)
    : Engine(id), impl(std::make_unique<Impl>()) {
  for (const auto& [key, value] : config) (void)setValue(key, value);
}

ManualGraphRenderer::~ManualGraphRenderer() = default;

Result<void> ManualGraphRenderer::setValue(const std::string& key, const OZAny& value) {
  if (key != "graph") return OrvaneObject::setValue(key, value);
  std::unique_ptr<AudioGraph> graph = buildRendererGraph(value, *this);
  if (!graph) return makeError<void>("Could not create audio graph.");
  setGraph(std::shared_ptr<AudioGraph>(std::move(graph)));
  return {};
}

Result<OZAny> ManualGraphRenderer::getValue(const std::string& key) {
  if (key != "graph") return Engine::getValue(key);
  if (!impl->graph) return makeError<OZAny>(GRAPH_NOT_SET);
  return impl->graph->getValue("objectID");
}

Result<OZAny> ManualGraphRenderer::callAction(const std::string& name, const OZAnyMap& params) {
  if (name == "process") return process(params);
  return Engine::callAction(name, params);
}

void ManualGraphRenderer::setGraph(std::shared_ptr<AudioGraph> graph) {
  impl->graph = std::move(graph);
  // The start's outcome is not the setter's: a graph that cannot start
  // refuses its blocks, and the graph logs why.
  if (impl->graph && !impl->graph->isRunning()) (void)impl->graph->start();
}

std::shared_ptr<AudioGraph> ManualGraphRenderer::getGraph() const { return impl->graph; }

Result<OZAny> ManualGraphRenderer::process(const OZAnyMap& params) {
  if (!impl->graph) return makeError<OZAny>(GRAPH_NOT_SET);
  BlockShape shape{params.get<unsigned int>("numChannels"), params.get<unsigned int>("numFrames"),
                   params.get<unsigned int>("sampleRate"), false};
  if (shape.channels == 0 || shape.frames == 0) {
    return makeError<OZAny>("\"numChannels\" and \"numFrames\" must be greater than 0.");
  }
  shape.interleaved = shape.channels > 1 && params.hasKey("isInterleaved") && params.get<bool>("isInterleaved");
  if (shape.interleaved && (shape.channels > maxInterleavedChannels || shape.frames > maxInterleavedFrames)) {
    return makeError<OZAny>("Interleaved blocks take at most 2 channels and 48000 frames.");
  }

  auto input = viewOf(params, "inputBuffer", shape, impl->inputScratch);
  if (input.isError()) return makeError<OZAny>(input.error());
  auto output = viewOf(params, "outputBuffer", shape, impl->outputScratch);
  if (output.isError()) return makeError<OZAny>(output.error());
  std::optional<AudioBuffer<float>>& in = std::get<0>(input);
  std::optional<AudioBuffer<float>>& out = std::get<0>(output);

  if (in && shape.interleaved) {
    conversion::deinterleave(params["inputBuffer"].toPtr(), impl->inputScratch.getBuffers(), shape.channels,
                             shape.frames);
  }
  // The graph logs why it refuses a block. The host hears of it too, and
  // gets silence rather than whatever its memory or the scratch held.
  if (!impl->graph->processBuffer(in ? &*in : nullptr, out ? &*out : nullptr)) {
    if (out) {
      if (shape.interleaved) {
        std::fill_n(params["outputBuffer"].toPtr(), std::size_t{shape.channels} * shape.frames, 0.0f);
      } else {
        out->clear();  // the host's own memory
      }
    }
    const std::string& reason = impl->graph->getBlockRefusal();
    if (reason.empty()) return makeError<OZAny>("The audio graph refused the block; the output holds silence.");
    return makeError<OZAny>("The audio graph refused the block: " + reason + "; the output holds silence.");
  }
  if (out && shape.interleaved) {
    conversion::interleave(impl->outputScratch.getBuffers(), params["outputBuffer"].toPtr(), shape.channels,
                           shape.frames);
  }
  return makeSuccess<OZAny>(OZAny(true));
}

}  // namespace orvane
