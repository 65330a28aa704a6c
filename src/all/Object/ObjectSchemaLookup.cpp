/*
 * Four public functions share one helper and differ only in the section they read and the word
 * used in the error text. The helper goes down two levels, first to the section, then to the key,
 * and throws at the first one missing.
 */
#include "Object/ObjectSchemaLookup.h"

#include <stdexcept>

#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// `section` serves both as the map key and in the first error text; `entryKind` appears only in
// the second.
OZAnyMap lookUp(const OZAnyMap& objectTypeInfo, const std::string& section, const char* entryKind,
                const std::string& key) {
  if (!objectTypeInfo.hasKey(section)) {
    throw std::runtime_error("[OrvaneObjectRegistry] Object type info has no " + section + " map; cannot look up '" +
                             key + "'.");
  }
  const OZAnyMap entries = OZAny::convert<OZAnyMap>(objectTypeInfo[section]);
  if (!entries.hasKey(key)) {
    throw std::runtime_error(std::string("[OrvaneObjectRegistry] ") + entryKind + " key '" + key +
                             "' not found in object type info.");
  }
  return OZAny::convert<OZAnyMap>(entries[key]);
}

}  // namespace

OZAnyMap getObjectConfiguration(const OZAnyMap& objectTypeInfo, const std::string& key) {
  return lookUp(objectTypeInfo, OBJECT_TYPE_FIELD_CONFIGURATION, "Configuration", key);
}

OZAnyMap getObjectProperty(const OZAnyMap& objectTypeInfo, const std::string& key) {
  return lookUp(objectTypeInfo, OBJECT_TYPE_FIELD_PROPERTIES, "Property", key);
}

OZAnyMap getObjectAction(const OZAnyMap& objectTypeInfo, const std::string& key) {
  return lookUp(objectTypeInfo, OBJECT_TYPE_FIELD_ACTIONS, "Action", key);
}

OZAnyMap getObjectEvent(const OZAnyMap& objectTypeInfo, const std::string& key) {
  return lookUp(objectTypeInfo, OBJECT_TYPE_FIELD_EVENTS, "Event", key);
}

}  // namespace orvane
