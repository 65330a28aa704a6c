#pragma once
// The static description of one node type.
//
// Every node class publishes one through its static getNodeTypeInfo(): the
// namespace and bare type name (together the subtype, "Orvane.Gain"), a display
// name, a one-sentence description, node categories (NODE_CATEGORY_* texts) and
// the schema of its configuration, properties, actions and events, each a map
// from name to an entry in the layouts of "Schema/SchemaConstants.h".
//
// The description is descriptive only: nothing enforces its defaults or
// ranges. Node constructors read their own entries back through the four
// getters, for example to register a property with its declared entry.
//
// Only the configuration schema reaches the object type registry (see
// NodeRegistry::registerNode); descriptions rebuilt from there have empty
// properties, actions and events.
//
// A plain aggregate, built with designated initialisers:
//   NodeTypeInfo{.typeNamespace = ORVANE_NODE_NAMESPACE, .type = "Gain", .displayName = "Gain", ...}
// Copies are deep; moving moves every member.
//
// Threads: a value; build and read it on the control side.

#include <string>
#include <vector>

#include "Values/OZAnyMap.h"

namespace orvane {

struct NodeTypeInfo {
  /// Type namespace, "Orvane" for the built-in node types. (Named so because
  /// `namespace` is a keyword; it is the "namespace" key of toMap().)
  std::string typeNamespace;
  /// Bare type name, such as "Gain".
  std::string type;
  /// Human-readable name, such as "Pipe Source".
  std::string displayName;
  /// One-sentence description.
  std::string description;
  /// Node category texts, in order.
  std::vector<std::string> categories;
  /// Configuration key -> configuration entry map.
  OZAnyMap configuration;
  /// Property name -> property entry map.
  OZAnyMap properties;
  /// Action name -> action entry map.
  OZAnyMap actions;
  /// Event name -> event entry map.
  OZAnyMap events;

  /// typeNamespace + "." + type, e.g. "Orvane.Gain".
  std::string getFQTypeName() const;

  /// Exactly ten keys: "namespace", "type", "fqType", "displayName",
  /// "description" (texts), "categories" (an OZAnyVector of texts, in order),
  /// "configuration", "properties", "actions", "events" (the maps as they are).
  OZAnyMap toMap() const;

  /// The entry map stored under `key`. A missing key throws std::runtime_error
  /// "[NodeTypeInfo] Configuration key '<key>' not found for node type '<fq>'."
  /// (and "Property key", "Action key", "Event key" for the others). An entry
  /// that is not a map throws std::invalid_argument (OZAnyMap::get).
  OZAnyMap getConfiguration(const std::string& key) const;
  OZAnyMap getProperty(const std::string& key) const;
  OZAnyMap getAction(const std::string& key) const;
  OZAnyMap getEvent(const std::string& key) const;
};

}  // namespace orvane
