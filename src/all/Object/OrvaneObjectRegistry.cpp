/*
 * Keeps the type descriptions in one list and answers lookups by scanning it from the front.
 * Registration checks that the required keys are there, reads the identifying pair as text and
 * compares it with the stored entries before appending. Both query methods hand out copies, so
 * callers cannot alter the catalogue.
 */
#include "Object/OrvaneObjectRegistry.h"

#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

std::string textField(const OZAnyMap& description, const std::string& key) {
  return OZAny::convert<std::string>(description[key]);
}

}  // namespace

OrvaneObjectRegistry* OrvaneObjectRegistry::getInstance() {
  // Never destroyed: descriptions stay readable until the process ends, also
  // from static destructors of other units.
  static OrvaneObjectRegistry* const instance = new OrvaneObjectRegistry();
  return instance;
}

void OrvaneObjectRegistry::registerObjectType(const OZAnyMap& description) {
  for (const std::string* key : {&OBJECT_TYPE_FIELD_TYPE, &OBJECT_TYPE_FIELD_SUBTYPE, &OBJECT_TYPE_FIELD_DESCRIPTION}) {
    if (!description.hasKey(*key)) {
      Logger::error("[OrvaneObjectRegistry] Object info is missing required '" + *key + "' field.");
      return;
    }
  }

  // Both conversions run before the list is touched, so a throw leaves it unchanged. They also
  // ensure that stored entries have a readable type and subtype, which the later scans rely on.
  const std::string type = textField(description, OBJECT_TYPE_FIELD_TYPE);
  const std::string subtype = textField(description, OBJECT_TYPE_FIELD_SUBTYPE);
  for (const OZAnyMap& entry : objectTypes) {
    // Both fields must match: two entries of type "node" with different subtypes can stand side by
    // side.
    if (textField(entry, OBJECT_TYPE_FIELD_TYPE) == type && textField(entry, OBJECT_TYPE_FIELD_SUBTYPE) == subtype) {
      Logger::warning("[OrvaneObjectRegistry] Object type '" + type + "' with subtype '" + subtype +
                      "' has already been registered.");
      return;
    }
  }
  objectTypes.push_back(description);
}

std::vector<OZAnyMap> OrvaneObjectRegistry::getObjectTypes() const { return objectTypes; }

std::vector<OZAnyMap> OrvaneObjectRegistry::getObjectTypesForType(const std::string& type) const {
  std::vector<OZAnyMap> matching;
  for (const OZAnyMap& entry : objectTypes) {
    if (textField(entry, OBJECT_TYPE_FIELD_TYPE) == type) matching.push_back(entry);
  }
  return matching;
}

}  // namespace orvane
