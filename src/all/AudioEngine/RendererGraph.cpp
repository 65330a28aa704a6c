#include "AudioEngine/RendererGraph.h"

#include "AudioGraph/AudioGraph.h"
#include "Object/OrvaneObjectFactory.h"
#include "Values/OZAnyMap.h"

namespace orvane {

std::unique_ptr<AudioGraph> buildRendererGraph(const OZAny& description, OrvaneObject& parent) {
  // Read in place, not copied: a description can be large and deeply nested.
  std::unique_ptr<OrvaneObject> built(OrvaneObjectFactory::createGraph(OZAny::mapView(description), &parent));
  auto* graph = dynamic_cast<AudioGraph*>(built.get());
  if (graph == nullptr) return nullptr;
  built.release();
  return std::unique_ptr<AudioGraph>(graph);
}

}  // namespace orvane
