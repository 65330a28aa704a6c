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

AudioGraph* AudioGraphFactory::createGraph(const std::string& id, const OZAnyMap& description) {
  Logger::debug("[AudioGraphFactory] createGraph");
  OZAnyMap config;
  try {
    config = getObjectConfig(description);
  } catch (const std::bad_any_cast&) {
    Logger::error("[AudioGraphFactory] Could not cast graph config to map.");
    return nullptr;
  }
  if (description.hasKey(kConfigurationKey) || description.hasKey(kConfigKey)) {
    for (const auto& [key, value] : description)
      if (key != kConfigurationKey && key != kConfigKey) config.set(key, value);
  }
  return new AudioGraph(id, config);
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
