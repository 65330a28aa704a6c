/*
 * Splits each registration in two: the creator goes into this instance's map under the bare type,
 * the description into the shared object type registry under the full subtype. Creation reads just
 * the map, and listing reads just the shared registry, rebuilding each NodeTypeInfo from its
 * stored description. A listed type may therefore have no creator here.
 */
#include "AudioGraph/Nodes/NodeRegistry.h"

#include <utility>

#include "Logging/Logger.h"
#include "Object/OrvaneObjectRegistry.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string NODE_OBJECT_TYPE = "node";

// Reverses the map written by registerNode. "Orvane.Gain" has its first dot at index 6, giving
// "Orvane" and "Gain"; "A.B.C" gives "A" and "B.C".
NodeTypeInfo nodeTypeFromDescription(const OZAnyMap& description) {
  NodeTypeInfo info;
  const std::string subtype = description.get<std::string>(OBJECT_TYPE_FIELD_SUBTYPE);
  const std::size_t dot = subtype.find('.');
  if (dot == std::string::npos) {
    info.type = subtype;
  } else {
    info.typeNamespace = subtype.substr(0, dot);
    info.type = subtype.substr(dot + 1);
  }
  info.displayName = description.get<std::string>(OBJECT_TYPE_FIELD_DISPLAY_NAME);
  info.description = description.get<std::string>(OBJECT_TYPE_FIELD_DESCRIPTION);
  for (const OZAny& category : description.get<OZAnyVector>(OBJECT_TYPE_FIELD_CATEGORIES)) {
    info.categories.push_back(OZAny::convert<std::string>(category));
  }
  info.configuration = description.get<OZAnyMap>(OBJECT_TYPE_FIELD_CONFIGURATION);
  return info;
}

}  // namespace

void NodeRegistry::registerNode(const NodeTypeInfo& info, NodeCreator creator) {
  const std::string fqType = info.getFQTypeName();
  Logger::LogStream(Logger::traceStream) << "[NodeRegistry] Registering node: fqType=" << fqType
                                         << " displayName=" << info.displayName;
  // Assignment replaces an earlier creator, while the object type registry keeps the first
  // description, so registering a type twice pairs the new creator with the old description.
  creators[info.type] = std::move(creator);

  // Only the configuration schema is published: properties, actions and events
  // are known to the node class's own description alone.
  OrvaneObjectRegistry::getInstance()->registerObjectType(OZAnyMap{
      {OBJECT_TYPE_FIELD_TYPE, NODE_OBJECT_TYPE},
      {OBJECT_TYPE_FIELD_SUBTYPE, fqType},
      {OBJECT_TYPE_FIELD_DESCRIPTION, info.description},
      {OBJECT_TYPE_FIELD_DISPLAY_NAME, info.displayName},
      {OBJECT_TYPE_FIELD_CATEGORIES, OZAnyVector(info.categories)},
      {OBJECT_TYPE_FIELD_CONFIGURATION, info.configuration},
  });
}

Node* NodeRegistry::createNode(const std::string& type, const OZAnyMap& config) const {
  const auto found = creators.find(type);
  // An empty std::function can be filed, and calling it would throw std::bad_function_call, so it
  // is answered like an unknown type.
  if (found == creators.end() || !found->second) return nullptr;
  return found->second(config);
}

std::vector<NodeTypeInfo> NodeRegistry::getNodeTypes() const { return getRegisteredNodeTypes(); }

std::vector<NodeTypeInfo> NodeRegistry::getRegisteredNodeTypes() {
  std::vector<NodeTypeInfo> types;
  for (const OZAnyMap& description : OrvaneObjectRegistry::getInstance()->getObjectTypesForType(NODE_OBJECT_TYPE)) {
    types.push_back(nodeTypeFromDescription(description));
  }
  return types;
}

}  // namespace orvane
