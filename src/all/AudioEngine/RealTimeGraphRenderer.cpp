/*
 * Turns string keys, action names and maps into calls on one AudioEngine and wraps the answers as
 * results. The constructor applies the configuration first, then creates the engine from the
 * resulting stream parameters, then registers the secondary-output actions. A graph set through
 * setValue is held until "start" hands it to the engine as a raw pointer, so it has to outlive the
 * running stream; the running check in setValue and the order in the destructor see to that. Other
 * keys and actions go on to the base classes.
 */
#include "AudioEngine/RealTimeGraphRenderer.h"

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/RealTimeEngineTypeInfo.h"
#include "AudioEngine/RendererGraph.h"
#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"
#include "Object/ObjectSchemaLookup.h"

namespace orvane {

namespace {

#if defined(__APPLE__)
constexpr AudioIO::AudioAPI kBuildApi = AudioIO::coreAudioApi;
#else
constexpr AudioIO::AudioAPI kBuildApi = AudioIO::pulseAudioApi;
#endif

// A success carries an empty OZAny, because an action has to return a value even where the engine
// call yields none.
Result<OZAny> toAnyResult(const Result<void>& result) {
  if (result.isError()) return makeError<OZAny>(result.error());
  return makeSuccess<OZAny>(OZAny());
}

OZAnyVector deviceMaps(const std::vector<SystemAudioDevice>& devices) {
  OZAnyVector maps;
  for (const SystemAudioDevice& device : devices) maps.push_back(OZAny(device.toMap()));
  return maps;
}

}  // namespace

struct RealTimeGraphRenderer::Impl {
  // Null while the constructor applies the configuration, which is why setValue tests the pointer
  // before it asks whether the engine runs.
  std::unique_ptr<AudioEngine> engine;
  std::shared_ptr<AudioGraph> graph;
  // setValue only changes this copy; the engine receives it at construction and again with each
  // "start" action.
  StreamParameters defaultStreamParameters;
};

RealTimeGraphRenderer::RealTimeGraphRenderer(const std::string& id, const OZAnyMap& config)
    : Engine(id), impl(std::make_unique<Impl>()) {
  Logger::info("[RealTimeGraphRenderer] Initializing...");
  // Error results are dropped here, so a key answered with an error does not stop construction. An
  // exception does, for example from a "graph" value that is not a map.
  for (const auto& [key, value] : config) (void)setValue(key, value);
  // Has to follow the loop, so that the configured "defaultStreamParameters" are already in place.
  impl->engine = std::make_unique<AudioEngine>(kBuildApi, impl->defaultStreamParameters);

  const OZAnyMap typeInfo = realTimeEngineTypeInfo();
  registerAction("addSecondaryOutput", getObjectAction(typeInfo, "addSecondaryOutput"), [this](const OZAnyMap& params) {
    SecondaryOutputConfig output;
    output.device = SystemAudioDevice::fromMap(OZAny::convert<OZAnyMap>(params.at("device")));
    output.numberOfChannels = OZAny::convert<unsigned int>(params.at("numberOfChannels"));
    const Result<uint32_t> added = impl->engine->addSecondaryOutput(output);
    if (added.isError()) return makeError<OZAny>(added.error());
    // The cast stores the id as unsigned int, the same type that "removeSecondaryOutput" converts
    // its "id" to.
    return makeSuccess<OZAny>(OZAny(static_cast<unsigned int>(added.value())));
  });
  registerAction("removeSecondaryOutput", getObjectAction(typeInfo, "removeSecondaryOutput"),
                 [this](const OZAnyMap& params) {
                   if (!params.hasKey("id")) return makeError<OZAny>("Missing 'id' parameter");
                   return toAnyResult(impl->engine->removeSecondaryOutput(OZAny::convert<unsigned int>(params.at("id"))));
                 });
  registerAction("clearSecondaryOutputs", getObjectAction(typeInfo, "clearSecondaryOutputs"),
                 [this](const OZAnyMap&) {
                   impl->engine->clearSecondaryOutputs();
                   return makeSuccess<OZAny>(OZAny(true));
                 });
}

RealTimeGraphRenderer::~RealTimeGraphRenderer() {
  // The engine stops its streams before the graph they process goes.
  impl->engine.reset();
  impl->graph.reset();
}

AudioEngine& RealTimeGraphRenderer::getAudioEngine() { return *impl->engine; }

std::shared_ptr<AudioGraph> RealTimeGraphRenderer::getGraph() const { return impl->graph; }

Result<void> RealTimeGraphRenderer::setValue(const std::string& key, const OZAny& value) {
  if (key == "graph") {
    // A value that is not a description throws, running or not.
    (void)OZAny::mapView(value);
    if (impl->engine && impl->engine->getIsRunning()) {
      return makeError<void>("Cannot set the audio graph while the engine is running.");
    }
    // The new graph is complete before the held one is replaced, so a description that gives null
    // or throws leaves the earlier graph in place.
    std::unique_ptr<AudioGraph> graph = buildRendererGraph(value, *this);
    if (!graph) return makeError<void>("Could not create audio graph.");
    impl->graph = std::move(graph);
    return {};
  }
  if (key == "defaultStreamParameters") {
    impl->defaultStreamParameters.fromMap(OZAny::convert<OZAnyMap>(value));
    return {};
  }
  return OrvaneObject::setValue(key, value);
}

Result<OZAny> RealTimeGraphRenderer::getValue(const std::string& key) {
  if (key == "graph") {
    if (!impl->graph) return makeError<OZAny>("No audio graph is set.");
    // Reading gives the identifier and not the description, so the result cannot be passed back to
    // setValue, which needs a map.
    return makeSuccess<OZAny>(OZAny(impl->graph->getObjectID()));
  }
  if (key == "isRunning") return makeSuccess<OZAny>(OZAny(impl->engine->getIsRunning()));
  if (key == "inputDevices") return makeSuccess<OZAny>(OZAny(deviceMaps(impl->engine->getInputDevices())));
  if (key == "secondaryOutputs") return makeSuccess<OZAny>(OZAny(deviceMaps(impl->engine->getSecondaryOutputs())));
  if (key == "outputDevices") {
    // Primary and secondaries are fetched once, before the loop, so each device is compared with
    // the same answer. With devices 1, 2 and 3, primary 2 and secondary 3, device 1 gets false for
    // both flags, 2 is marked as primary and 3 as secondary.
    const std::optional<SystemAudioDevice> primary = impl->engine->getCurrentOutputDevice();
    const std::vector<SystemAudioDevice> secondaries = impl->engine->getSecondaryOutputs();
    OZAnyVector maps;
    for (const SystemAudioDevice& device : impl->engine->getOutputDevices()) {
      OZAnyMap map = device.toMap();
      // Without a current output device the flag is false for every entry.
      map.set("isUsedAsPrimaryOutput", primary.has_value() && primary->id == device.id);
      bool secondary = false;
      for (const SystemAudioDevice& used : secondaries) secondary = secondary || used.id == device.id;
      map.set("isUsedAsSecondaryOutput", secondary);
      maps.push_back(OZAny(map));
    }
    return makeSuccess<OZAny>(OZAny(maps));
  }
  return Engine::getValue(key);
}

Result<OZAny> RealTimeGraphRenderer::callAction(const std::string& name, const OZAnyMap& params) {
  if (name == "start") {
    if (!impl->graph) return makeError<OZAny>("[RealTimeGraphRenderer] No audio graph is set.");
    // The engine gets a plain pointer while impl->graph keeps the ownership, so the graph must not
    // be replaced until the stream has stopped.
    return toAnyResult(impl->engine->start(impl->graph.get(), impl->defaultStreamParameters));
  }
  if (name == "stop") return toAnyResult(impl->engine->stop());
  if (name == "getState") {
    Result<OZAny> state = Engine::callAction(name, params);
    OZAnyMap map = OZAny::convert<OZAnyMap>(state.value());
    // The "graph" key is present even when no graph is set; it then holds an empty value.
    map.set("graph", impl->graph ? impl->graph->callAction("getState", OZAnyMap()).value() : OZAny());
    return makeSuccess<OZAny>(OZAny(map));
  }
  return Engine::callAction(name, params);
}

}  // namespace orvane
