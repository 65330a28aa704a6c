#pragma once
// The actions an object declares, and how they are called.
//
// An entry is a schema map ("name", "description", "parameters": parameter
// name -> parameter entry) plus "handler", an OZAny callable of shape
// OZAny::ActionHandler. Entries are kept by name in ascending order;
// registering a name again replaces the earlier entry. The declared
// parameters are descriptive: a call passes its parameter map unchecked.
//
// Threads: control thread only. A handler's exception propagates to the caller.

#include <map>
#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

class ActionRegistry {
 public:
  /// Stores a copy of `entry` under `name`, with "name" filled in and a
  /// missing "parameters" set to an empty map. Throws std::invalid_argument
  /// "Action name mismatch: expected '<name>', got '<entry name>'" for a
  /// "name" that differs.
  void registerAction(const std::string& name, OZAnyMap entry);
  bool hasAction(const std::string& name) const;
  /// True when at least one action is registered.
  bool hasActions() const;
  /// Name -> entry, as stored (handlers included).
  OZAnyMap getActions() const;
  /// Calls the handler with `params` and returns its result. Errors:
  /// "Action `<name>` is not registered.", "Action `<name>` is not
  /// implemented." (no handler), "Action `<name>` handler is not callable.".
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params);

 private:
  std::map<std::string, OZAnyMap> entries;
};

}  // namespace orvane
