#pragma once
// The creators of one node factory, keyed by bare node type name.
//
// A factory registers each node type it makes with a description and a
// creator. The creator is filed under the bare type name ("Gain", not
// "Orvane.Gain": the object factory strips the prefix before asking), and the
// description is entered in the process-wide object type registry as type
// "node", with its configuration schema only. Registered types stay there for
// the life of the process, also after the factory is gone, so listing node
// types through any factory lists those of every factory.
//
// Ownership: a creator returns a new node that the caller owns, or null.
//
// Threads: control thread only, one call at a time; no locks.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class Node;

/// Makes a new node from its configuration map; the caller owns the result.
/// Returns null when it cannot make one; may throw.
using NodeCreator = std::function<Node*(const OZAnyMap& config)>;

class NodeRegistry {
 public:
  /// Logs at trace level "[NodeRegistry] Registering node: fqType=<fq>
  /// displayName=<name>", files `creator` under info.type (replacing any
  /// creator filed there, silently) and registers the object type
  /// {"type": "node", "subtype": fq name, "description", "displayName",
  /// "categories" (OZAnyVector of texts), "configuration"} with the object type
  /// registry, which keeps the first description of a subtype.
  void registerNode(const NodeTypeInfo& info, NodeCreator creator);

  /// The creator filed under the bare `type`, called with `config`; null when
  /// none is filed (or the filed creator is empty). What the creator throws
  /// propagates.
  Node* createNode(const std::string& type, const OZAnyMap& config) const;

  /// All node types of the process: see getRegisteredNodeTypes.
  std::vector<NodeTypeInfo> getNodeTypes() const;

  /// One NodeTypeInfo per object type of type "node" in the object type
  /// registry, in registration order, whichever factory registered it. The
  /// subtype is cut at its first "." into namespace and type (no "." gives an
  /// empty namespace and the whole text as type); display name, description,
  /// categories and configuration come from the description; properties,
  /// actions and events are empty. A description lacking one of those keys
  /// throws std::out_of_range "Key '<key>' not found in configuration"; a
  /// value of the wrong kind throws std::invalid_argument (OZAnyMap::get).
  /// Also the basis of OrvaneObjectFactory::getNodeTypes, which needs the list
  /// without a factory at hand.
  static std::vector<NodeTypeInfo> getRegisteredNodeTypes();

 private:
  std::unordered_map<std::string, NodeCreator> creators;
};

}  // namespace orvane
