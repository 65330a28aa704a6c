#include "AudioGraph/AudioGraphFactory.h"

#include <any>

#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

const std::string kConfigurationKey = "configuration";
const std::string kConfigKey = "config";

}  // namespace

OZAnyMap getObjectConfig(const OZAnyMap& description) {
  if (description.hasKey(kConfigurationKey)) return OZAny::convert<OZAnyMap>(description[kConfigurationKey]);
  if (description.hasKey(kConfigKey)) return OZAny::convert<OZAnyMap>(description[kConfigKey]);
  return description;
}

// The description is read where it lies, never copied whole: a node of it
// may hold a subgraph's description, and so on to any depth, so a copy per
// level would hold the innermost level as many times as there are levels.
AudioGraph* AudioGraphFactory::createGraph(const std::string& id, const OZAnyMap& description) {
  Logger::debug("[AudioGraphFactory] createGraph");
  const std::string* configKey = description.hasKey(kConfigurationKey) ? &kConfigurationKey
                                 : description.hasKey(kConfigKey)       ? &kConfigKey
                                                                        : nullptr;
  if (configKey == nullptr) return new AudioGraph(id, description);
  const OZAnyMap* inner = nullptr;
  try {
    inner = &OZAny::mapView(description[*configKey]);
  } catch (const std::bad_any_cast&) {
    Logger::error("[AudioGraphFactory] Could not cast graph config to map.");
    return nullptr;
  }
  // The merged configuration: the inner keys, then the other top-level keys
  // over them. Only the settings are copied; the three lists, which hold the
  // nodes' own descriptions, are passed where they lie.
  OZAnyMap settings;
  AudioGraph::DescribedLists lists;
  const auto place = [&settings, &lists](const std::string& key, const OZAny& value) {
    if (key == "nodes") {
      lists.nodes = &value;
    } else if (key == "connections") {
      lists.connections = &value;
    } else if (key == "dataConnections") {
      lists.dataConnections = &value;
    } else {
      settings.set(key, value);
    }
  };
  for (const auto& [key, value] : *inner) place(key, value);
  for (const auto& [key, value] : description)
    if (key != kConfigurationKey && key != kConfigKey) place(key, value);
  return new AudioGraph(id, settings, lists);
}

AudioGraph* AudioGraphFactory::parseJSON(const std::string& json) {
  try {
    return createGraph("", OZAnyMap::jsonToMap(json));
  } catch (...) {
    // Unparsable text and descriptions that do not build answer alike.
  }
  Logger::error("[AudioGraphFactory] Could not parse JSON config.");
  return nullptr;
}

AudioGraph* AudioGraphFactory::parseJSON(const char* json) {
  if (json == nullptr) {
    Logger::error("[AudioGraphFactory] Could not parse JSON config.");
    return nullptr;
  }
  return parseJSON(std::string(json));
}

}  // namespace orvane
