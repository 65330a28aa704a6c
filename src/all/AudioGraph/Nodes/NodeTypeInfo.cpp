/*
 * Turns a node type description into its map form and looks up single schema entries by name. The
 * four getters differ just in the map they search and the message opening they pass to one shared
 * helper.
 */
#include "AudioGraph/Nodes/NodeTypeInfo.h"

#include <stdexcept>

#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

OZAnyMap entryOf(const NodeTypeInfo& info, const OZAnyMap& entries, const std::string& key, const char* opening) {
  if (!entries.hasKey(key)) {
    // Each opening ends with an unclosed quote that this line closes after the key:
    // "[NodeTypeInfo] Property key 'gain' not found for node type 'Orvane.Gain'."
    throw std::runtime_error(std::string(opening) + key + "' not found for node type '" + info.getFQTypeName() + "'.");
  }
  return entries.get<OZAnyMap>(key);
}

}  // namespace

// The dot is added even when the namespace is empty, so a bare "Gain" gives ".Gain".
std::string NodeTypeInfo::getFQTypeName() const { return typeNamespace + "." + type; }

OZAnyMap NodeTypeInfo::toMap() const {
  return OZAnyMap{
      {"namespace", typeNamespace},
      {OBJECT_TYPE_FIELD_TYPE, type},
      {"fqType", getFQTypeName()},
      {OBJECT_TYPE_FIELD_DISPLAY_NAME, displayName},
      {OBJECT_TYPE_FIELD_DESCRIPTION, description},
      {OBJECT_TYPE_FIELD_CATEGORIES, OZAnyVector(categories)},
      {OBJECT_TYPE_FIELD_CONFIGURATION, configuration},
      {OBJECT_TYPE_FIELD_PROPERTIES, properties},
      {OBJECT_TYPE_FIELD_ACTIONS, actions},
      {OBJECT_TYPE_FIELD_EVENTS, events},
  };
}

OZAnyMap NodeTypeInfo::getConfiguration(const std::string& key) const {
  return entryOf(*this, configuration, key, "[NodeTypeInfo] Configuration key '");
}

OZAnyMap NodeTypeInfo::getProperty(const std::string& key) const {
  return entryOf(*this, properties, key, "[NodeTypeInfo] Property key '");
}

OZAnyMap NodeTypeInfo::getAction(const std::string& key) const {
  return entryOf(*this, actions, key, "[NodeTypeInfo] Action key '");
}

OZAnyMap NodeTypeInfo::getEvent(const std::string& key) const {
  return entryOf(*this, events, key, "[NodeTypeInfo] Event key '");
}

}  // namespace orvane
