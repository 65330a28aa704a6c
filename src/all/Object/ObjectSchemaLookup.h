#pragma once
// Reading one entry out of an object type description (the map layout of
// SchemaConstants.h), for the constructors that declare their schema from
// their class's static description:
//
//   registerProperty("volume", getObjectProperty(typeInfo, "volume"), getter, setter);
//
// Each function returns a copy of the entry of `key` in its section. A missing
// section or key throws std::runtime_error with the texts below; a section or
// entry that is not a map throws std::bad_any_cast.
//
// Threads: any; the functions only read their arguments.

#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

/// Section "configuration". Errors: "[OrvaneObjectRegistry] Object type info has
/// no configuration map; cannot look up '<key>'." and "[OrvaneObjectRegistry]
/// Configuration key '<key>' not found in object type info."
OZAnyMap getObjectConfiguration(const OZAnyMap& objectTypeInfo, const std::string& key);
/// Section "properties", texts as above with "properties" and "Property".
OZAnyMap getObjectProperty(const OZAnyMap& objectTypeInfo, const std::string& key);
/// Section "actions", texts as above with "actions" and "Action".
OZAnyMap getObjectAction(const OZAnyMap& objectTypeInfo, const std::string& key);
/// Section "events", texts as above with "events" and "Event".
OZAnyMap getObjectEvent(const OZAnyMap& objectTypeInfo, const std::string& key);

}  // namespace orvane
