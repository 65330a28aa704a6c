#pragma once
// The configuration entries an object declares, each with its current value.
//
// An entry is a schema map ("name", "type", "description", optional
// "default", "min", "max", "options") plus "value", the value the object was
// configured with. Entries are kept by name in ascending order; adding a name
// again replaces the earlier entry. Entries are not checked and "default" is
// never applied.
//
// Threads: control thread only, like the object that owns the list.

#include <map>
#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

class ConfigurationList {
 public:
  /// Stores a copy of `entry` under `name`.
  void addConfiguration(const std::string& name, OZAnyMap entry);
  /// Sets "value" of a stored entry; throws std::runtime_error
  /// "Configuration key not found: <name>" for an unknown name.
  void setConfigurationValue(const std::string& name, const OZAny& value);
  /// Name -> full entry (including "value").
  OZAnyMap getConfigurations() const;
  /// Name -> "value", for the entries that have one.
  OZAnyMap getConfigurationValues() const;

 private:
  std::map<std::string, OZAnyMap> entries;
};

}  // namespace orvane
