#pragma once
// The events an object declares.
//
// An entry is a schema map ("name", "description", optional "data": field
// name -> data entry). Entries are kept by name in ascending order;
// registering a name again replaces the earlier entry. Declaring is
// descriptive: an object may emit undeclared events, and listeners may
// subscribe to any name (see EventEmitter).
//
// Threads: control thread only.

#include <map>
#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

class EventRegistry {
 public:
  /// Stores a copy of `entry` under `name`, with "name" filled in. Throws
  /// std::invalid_argument "Event name mismatch: expected '<name>', got
  /// '<entry name>'" for a "name" that differs.
  void registerEvent(const std::string& name, const OZAnyMap& entry);
  bool hasEvent(const std::string& name) const;
  /// True when at least one event is registered.
  bool hasEvents() const;
  /// Name -> entry.
  OZAnyMap getEvents() const;

 private:
  std::map<std::string, OZAnyMap> entries;
};

}  // namespace orvane
