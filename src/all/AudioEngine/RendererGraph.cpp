#include "AudioEngine/RendererGraph.h"

#include <exception>

#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectFactory.h"
#include "Values/OZAnyMap.h"

namespace orvane {

std::unique_ptr<AudioGraph> buildRendererGraph(const OZAny& description, OrvaneObject& parent) {
  const OZAnyMap map = OZAny::convert<OZAnyMap>(description);
  std::unique_ptr<OrvaneObject> built;
  try {
    built.reset(OrvaneObjectFactory::createGraph(map, &parent));
  } catch (const std::exception& e) {
    Logger::error(std::string("[Engine] Could not build audio graph: ") + e.what());
    return nullptr;
  }
  auto* graph = dynamic_cast<AudioGraph*>(built.get());
  if (graph == nullptr) return nullptr;
  built.release();
  return std::unique_ptr<AudioGraph>(graph);
}

}  // namespace orvane
