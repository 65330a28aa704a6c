#include "AudioEngine/RendererGraph.h"

#include "AudioGraph/AudioGraph.h"
#include "Object/OrvaneObjectFactory.h"
#include "Values/OZAnyMap.h"

namespace orvane {

std::unique_ptr<AudioGraph> buildRendererGraph(const OZAny& description, OrvaneObject& parent) {
  const OZAnyMap map = OZAny::convert<OZAnyMap>(description);
  std::unique_ptr<OrvaneObject> built(OrvaneObjectFactory::createGraph(map, &parent));
  auto* graph = dynamic_cast<AudioGraph*>(built.get());
  if (graph == nullptr) return nullptr;
  built.release();
  return std::unique_ptr<AudioGraph>(graph);
}

}  // namespace orvane
