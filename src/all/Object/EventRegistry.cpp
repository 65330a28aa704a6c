/*
 * Keeps event declarations in a map by name, passing each through the shared name check first, so
 * a rejected declaration leaves the map unchanged.
 */
#include "Object/EventRegistry.h"

#include "Object/SchemaEntry.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

void EventRegistry::registerEvent(const std::string& name, const OZAnyMap& entry) {
  entries.insert_or_assign(name, entryWithName(name, entry, EVENT_FIELD_NAME, "Event name mismatch"));
}

bool EventRegistry::hasEvent(const std::string& name) const { return entries.contains(name); }

bool EventRegistry::hasEvents() const { return !entries.empty(); }

OZAnyMap EventRegistry::getEvents() const { return entriesAsMap(entries); }

}  // namespace orvane
