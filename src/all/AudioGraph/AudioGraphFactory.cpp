#include "AudioGraph/AudioGraphFactory.h"

#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"

namespace orvane {

AudioGraph* AudioGraphFactory::createGraph(const std::string& id, const OZAnyMap& description) {
  (void)description;
  Logger::debug("[AudioGraphFactory] createGraph");
  Logger::error("[AudioGraphFactory] Could not create graph " + id + ": audio graphs are not available yet.");
  return nullptr;
}

}  // namespace orvane
