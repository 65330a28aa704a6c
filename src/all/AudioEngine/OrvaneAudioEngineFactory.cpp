#include "AudioEngine/OrvaneAudioEngineFactory.h"

#include <algorithm>

#include "AudioEngine/Engine.h"
#include "AudioEngine/ManualGraphRenderer.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioEngine/RealTimeEngineTypeInfo.h"
#include "AudioEngine/RealTimeGraphRenderer.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

/// One built-in renderer.
struct BuiltInEngineType {
  OZAnyMap (*description)();
  /// The bare type names that make it ("Offline" and "OfflineGraphRenderer").
  std::vector<std::string> names;
  /// `new Renderer(id, config)`: a throwing constructor releases the
  /// allocation.
  Engine* (*create)(const std::string& id, const OZAnyMap& config);
};

OZAnyMap engineDescription(const std::string& subtype, const std::string& description) {
  return OZAnyMap{{OBJECT_TYPE_FIELD_TYPE, "engine"},
                  {OBJECT_TYPE_FIELD_SUBTYPE, subtype},
                  {OBJECT_TYPE_FIELD_DESCRIPTION, description}};
}

OZAnyMap offlineDescription() {
  return engineDescription("Orvane.Offline",
                           "Offline renderer that processes audio as fast as possible without real-time constraints.");
}

template <typename Renderer>
Engine* create(const std::string& id, const OZAnyMap& config) {
  return new Renderer(id, config);
}

OZAnyMap manualDescription() {
  return engineDescription("Orvane.Manual",
                           "Manually-driven renderer where the host pushes and pulls audio blocks explicitly.");
}

// The renderers, one row each, in the order their descriptions are listed:
// Offline, Realtime, Manual.
const std::vector<BuiltInEngineType>& builtInEngineTypes() {
  static const std::vector<BuiltInEngineType> types{
      // 1. Offline.
      {&offlineDescription, {"Offline", "OfflineGraphRenderer"}, &create<OfflineGraphRenderer>},
      // 2. Realtime.
      {&realTimeEngineTypeInfo, {"Realtime", "RealTimeGraphRenderer"}, &create<RealTimeGraphRenderer>},
      // 3. Manual ("ManualGraphRenderer" is not one of its names).
      {&manualDescription, {"Manual"}, &create<ManualGraphRenderer>},
  };
  return types;
}

}  // namespace

std::string OrvaneAudioEngineFactory::getEngineTypePrefix() const { return "Orvane"; }

std::vector<OZAnyMap> OrvaneAudioEngineFactory::getEngineObjectTypeInfos() const {
  std::vector<OZAnyMap> descriptions;
  for (const BuiltInEngineType& type : builtInEngineTypes()) descriptions.push_back(type.description());
  return descriptions;
}

Engine* OrvaneAudioEngineFactory::createEngine(const std::string& id, const std::string& type, const OZAnyMap& config) {
  for (const BuiltInEngineType& row : builtInEngineTypes()) {
    if (std::find(row.names.begin(), row.names.end(), type) != row.names.end()) return row.create(id, config);
  }
  return nullptr;
}

}  // namespace orvane
