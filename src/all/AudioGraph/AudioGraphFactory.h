#pragma once
// Builds audio graphs from their descriptions.
//
// A description is a map (or JSON text). The graph's configuration is the map
// under "configuration" when that key exists, else the map under "config",
// else the description itself; with either key present, every other
// top-level key is copied over the configuration (replacing a key of the
// same name), and the unused one of the two is dropped:
//
//   {"config": {"nodes": [], "maxNumberOfFrames": 3000}, "maxNumberOfFrames": 4096}
//     -> the graph is built from {"nodes": [], "maxNumberOfFrames": 4096}
//
// The object factory calls createGraph with the whole map it was given (an
// engine's "graph" entry, a subgraph node's description) and then sets the
// graph's identifier, parent and store entry itself. The JVM bindings use
// parseJSON.
//
// Threads: control thread only. Nodes need an initialised SDK.

#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

class AudioGraph;

/// The "configuration" map, else the "config" map, else `description`
/// itself. A "configuration" or "config" value that is not a map throws
/// std::bad_any_cast.
OZAnyMap getObjectConfig(const OZAnyMap& description);

class AudioGraphFactory {
 public:
  AudioGraphFactory() = delete;

  /// A new graph owned by the caller, built from getObjectConfig(description)
  /// with the other top-level keys over it. The description is read in
  /// place (only the keys other than the three lists are copied, and only
  /// when they must be merged), so building a description nested in nodes
  /// to any depth holds it once. Logs the debug line
  /// "[AudioGraphFactory] createGraph". A configuration that is not a map
  /// logs "[AudioGraphFactory] Could not cast graph config to map." and gives
  /// null. Exceptions of the AudioGraph constructor (a description it cannot
  /// build) pass to the caller; the half-built graph is released.
  static AudioGraph* createGraph(const std::string& id, const OZAnyMap& description);

  /// Parses the JSON text and calls createGraph with an empty identifier.
  /// Every failure (text that is not a JSON object, a description that does
  /// not build) logs "[AudioGraphFactory] Could not parse JSON config." and
  /// gives null. The caller owns the graph.
  static AudioGraph* parseJSON(const std::string& json);
  static AudioGraph* parseJSON(const char* json);
};

}  // namespace orvane
