#pragma once
// Builds audio graphs from their descriptions.
//
// The object factory calls createGraph with the whole map it was given (an
// engine's "graph" entry, a subgraph node's description) and then sets the
// graph's identifier, parent and store entry itself.
//
// Graphs cannot be built yet: createGraph logs why and answers null, which
// every caller already treats as a failed build. Building from the
// description (and the JSON text entry points) arrives with the graph.
//
// Threads: control thread only.

#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

class AudioGraph;

class AudioGraphFactory {
 public:
  AudioGraphFactory() = delete;

  /// A new graph owned by the caller, or null (the reason is logged).
  static AudioGraph* createGraph(const std::string& id, const OZAnyMap& description);
};

}  // namespace orvane
