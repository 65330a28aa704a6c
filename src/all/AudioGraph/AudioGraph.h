#pragma once
// A directed graph of audio nodes connected by buses: the object an engine
// runs, of object type "graph" and subtype "Orvane.AudioGraph".
//
// Graphs are built from a description ("nodes", "connections",
// "dataConnections" and the buffer limits) through AudioGraphFactory, which
// the object factory calls for an engine's "graph" entry and for subgraph
// nodes.
//
// Declared here so far: the graph's object type description, which the SDK
// registers during initialisation. The graph structure, its configuration,
// processing and actions are added to this class with the graph itself.

#include "Object/OrvaneObject.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class AudioGraph : public OrvaneObject {
 public:
  /// A fresh copy of the graph's type description: "type" "graph", "subtype"
  /// "Orvane.AudioGraph", "description", and "configuration" with the entries
  /// "nodes", "connections" and "dataConnections" (each {"name", "type":
  /// "array", "description"}). No properties, actions or events are declared.
  static OZAnyMap getObjectTypeInfo();
};

}  // namespace orvane
