#pragma once
// The properties an object declares, and how their values are read and written.
//
// An entry is a schema map ("name", "type", "description", "readOnly", optional
// "unit", "min", "max", "options", "default") plus how the value is found:
//   "value"   a constant value;
//   "getter"  an OZAny callable of shape OZAny::FallibleGetter or OZAny::Getter;
//   "setter"  an OZAny callable of shape OZAny::FallibleSetter or OZAny::Setter.
// Entries are kept by name in ascending order; registering a name again
// replaces the earlier entry. "default" is never applied.
//
// Reading a property (getPropertyValue) tries, in this order: the stored
// "value", the "getter", then the value delegate, which is the owning object's
// own getValue, so a subclass may answer a declared property there. When that
// getValue falls back to the base and the request comes back here for the same
// name, the nested request does not ask the delegate again: it fails with
// "Property `<name>` does not have a value.", and so does the outer one.
//
// Threads: control thread only. Exceptions thrown by getters, setters and the
// delegate propagate to the caller.

#include <map>
#include <set>
#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

/// Answers the value of a declared property that has neither "value" nor
/// "getter". OrvaneObject implements it with its virtual getValue.
class PropertyRegistryValueDelegate {
 public:
  virtual ~PropertyRegistryValueDelegate() = default;
  virtual Result<OZAny> getValueForProperty(const std::string& key) = 0;
};

class PropertyRegistry {
 public:
  /// Stores a copy of `entry` under `name`. Throws std::invalid_argument for a
  /// "name" that differs ("Property key mismatch: expected '<name>', got
  /// '<entry name>'"), a missing "readOnly" ("Property `<name>` is missing
  /// required `readOnly` declaration in its schema.") and a read-only entry with
  /// a "setter" ("Property `<name>` is marked as read-only but has a setter
  /// defined."). A missing "name" is filled in; a read-only entry with a
  /// "default" is registered with a warning.
  void registerProperty(const std::string& name, OZAnyMap entry);
  bool hasProperty(const std::string& name) const;
  /// The entry as an OZAny map, or the empty value for an unknown name.
  OZAny getProperty(const std::string& name) const;
  /// The current value; see the lookup order above. Errors:
  /// "Property `<name>` does not exist.", "Getter for property `<name>` is not
  /// callable.", "Property `<name>` does not have a value.".
  Result<OZAny> getPropertyValue(const std::string& name);
  /// Calls the entry's setter; a stored "value" is never changed. Errors:
  /// "Property `<name>` does not exist.", "Property `<name>` is read-only.",
  /// "Setter for property `<name>` is not callable.", "Property `<name>` does
  /// not have a value to set.", or the setter's own error.
  Result<void> setPropertyValue(const std::string& name, const OZAny& value);
  /// Name -> entry, as stored (callables included).
  OZAnyMap getProperties() const;
  /// Name -> current value, for the properties whose value can be read.
  OZAnyMap getPropertyValues();
  /// Borrowed; null (the default) means no delegate.
  void setValueDelegate(PropertyRegistryValueDelegate* delegate);

 private:
  std::map<std::string, OZAnyMap> entries;
  PropertyRegistryValueDelegate* valueDelegate = nullptr;
  std::set<std::string> delegateRequestsInProgress;
};

}  // namespace orvane
