#pragma once
// The process-wide catalogue of object type descriptions.
//
// One OZAnyMap per kind of object that can exist: the SDK object, the graph,
// each engine subtype, each node type of every node factory, each extension.
// Hosts read it through the SDK's "getObjectTypes" and "getNodeTypes" actions
// to learn what they can create and how to configure it, and the node
// factories rebuild their type lists from it. It holds descriptions, never
// objects.
//
// A description has the layout of "Schema/SchemaConstants.h": "type",
// "subtype" and "description" are required; "displayName", "categories",
// "configuration", "properties", "actions" and "events" are optional and not
// checked. Entries are kept as copies, in registration order, and are never
// removed or changed; no two share the pair ("type", "subtype") read as text.
//
// Registration order in this system: node types of extension factories
// (registered as those factories are built), then, from OrvaneSDK::initialize,
// the SDK object, the engine types and the graph, then the built-in node types;
// extensions are entered as they are registered with the extension manager.
//
// Lifetime: created empty on the first getInstance() and never destroyed; it
// only grows, deinitialising the SDK removes nothing.
//
// Threads: control thread only, one call at a time; no lock, and creation on
// first use is not guarded.

#include <string>
#include <vector>

#include "Values/OZAnyMap.h"

namespace orvane {

class OrvaneObjectRegistry {
 public:
  /// The single registry.
  static OrvaneObjectRegistry* getInstance();

  /// Appends a copy of `description` unless it is refused:
  /// - a missing "type", "subtype" or "description" (checked in this order)
  ///   logs the error "[OrvaneObjectRegistry] Object info is missing required
  ///   '<key>' field." for the first one missing, and the description is dropped;
  /// - a pair ("type", "subtype") already present logs the warning
  ///   "[OrvaneObjectRegistry] Object type '<type>' with subtype '<subtype>' has
  ///   already been registered." and the first registration stays.
  /// The caller is not told. "type" and "subtype" are read as text with
  /// OZAny::convert<std::string>; a value that cannot be read (a map, a list,
  /// nothing) throws std::bad_any_cast and nothing is stored.
  void registerObjectType(const OZAnyMap& description);

  /// Copies of all descriptions, in registration order.
  std::vector<OZAnyMap> getObjectTypes() const;

  /// Copies of the descriptions whose "type", read as text, equals `type`, in
  /// registration order.
  std::vector<OZAnyMap> getObjectTypesForType(const std::string& type) const;

 private:
  OrvaneObjectRegistry() = default;

  std::vector<OZAnyMap> objectTypes;
};

}  // namespace orvane
