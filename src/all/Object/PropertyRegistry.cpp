/*
 * Keeps declared properties in a map by name and turns a read or write into a stored value, a
 * callable or a delegate call. Registration checks an entry before storing it, so the write path
 * can take `readOnly` as present. An unknown name or a missing value comes back as a failed
 * Result, while a bad registration throws. Nested reads share the set of names in progress, which
 * keeps a delegate that falls back to this registry from recursing without end.
 */
#include "Object/PropertyRegistry.h"

#include <any>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Logging/Logger.h"
#include "Object/SchemaEntry.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

bool isReadOnly(const OZAnyMap& entry) { return OZAny::convert<bool>(entry[PROPERTY_FIELD_READ_ONLY]); }

std::string quoted(const std::string& name) { return "Property `" + name + "`"; }

// Removes a name from the in-progress set when the delegate request ends,
// also by an exception.
class DelegateRequest {
 public:
  // The iterator stays valid while other names enter or leave the std::set. The caller must first
  // check that the name is absent: a second request for it would share the position and erase it
  // twice.
  DelegateRequest(std::set<std::string>& inProgress, const std::string& name)
      : names(inProgress), position(inProgress.insert(name).first) {}
  ~DelegateRequest() { names.erase(position); }
  DelegateRequest(const DelegateRequest&) = delete;
  DelegateRequest& operator=(const DelegateRequest&) = delete;

 private:
  std::set<std::string>& names;
  std::set<std::string>::iterator position;
};

}  // namespace

void PropertyRegistry::registerProperty(const std::string& name, OZAnyMap entry) {
  OZAnyMap checked = entryWithName(name, std::move(entry), PROPERTY_FIELD_NAME, "Property key mismatch");
  if (!checked.hasKey(PROPERTY_FIELD_READ_ONLY)) {
    throw std::invalid_argument(quoted(name) + " is missing required `readOnly` declaration in its schema.");
  }
  if (isReadOnly(checked)) {
    if (checked.hasKey(PROPERTY_FIELD_SETTER)) {
      throw std::invalid_argument(quoted(name) + " is marked as read-only but has a setter defined.");
    }
    if (checked.hasKey(PROPERTY_FIELD_DEFAULT_VALUE)) {
      Logger::warning(quoted(name) + " is marked as read-only and should not declare a default value.");
    }
  }
  // Reached only when no check threw, so a refused registration leaves an earlier entry of that
  // name as it was. Fields of the old and new entry are not merged.
  entries.insert_or_assign(name, std::move(checked));
}

bool PropertyRegistry::hasProperty(const std::string& name) const { return entries.contains(name); }

OZAny PropertyRegistry::getProperty(const std::string& name) const {
  const auto found = entries.find(name);
  return found == entries.end() ? OZAny() : OZAny(found->second);
}

Result<OZAny> PropertyRegistry::getPropertyValue(const std::string& name) {
  const auto found = entries.find(name);
  if (found == entries.end()) return makeError<OZAny>(quoted(name) + " does not exist.");
  const OZAnyMap& entry = found->second;
  if (entry.hasKey(PROPERTY_FIELD_VALUE)) return makeSuccess<OZAny>(entry[PROPERTY_FIELD_VALUE]);
  if (entry.hasKey(PROPERTY_FIELD_GETTER)) {
    // The local std::any owns its callable, so a getter that registers this property anew does not
    // destroy the function while it runs. any_cast needs the exact type; a callable held as
    // another type ends in the error below.
    const std::any getter = entry[PROPERTY_FIELD_GETTER].toAny();
    if (const auto* fallible = std::any_cast<OZAny::FallibleGetter>(&getter)) return (*fallible)();
    if (const auto* plain = std::any_cast<OZAny::Getter>(&getter)) return makeSuccess<OZAny>((*plain)());
    return makeError<OZAny>("Getter for property `" + name + "` is not callable.");
  }
  if (valueDelegate != nullptr && !delegateRequestsInProgress.contains(name)) {
    DelegateRequest request(delegateRequestsInProgress, name);
    Result<OZAny> answer = valueDelegate->getValueForProperty(name);
    // A failed delegate answer is dropped, error text included, and the general error below takes
    // its place.
    if (answer.isSuccess()) return answer;
  }
  return makeError<OZAny>(quoted(name) + " does not have a value.");
}

Result<void> PropertyRegistry::setPropertyValue(const std::string& name, const OZAny& value) {
  const auto found = entries.find(name);
  if (found == entries.end()) return makeError<void>(quoted(name) + " does not exist.");
  const OZAnyMap& entry = found->second;
  if (isReadOnly(entry)) return makeError<void>(quoted(name) + " is read-only.");
  // A writable entry with only a constant "value" ends here, since writing goes through a setter
  // alone.
  if (!entry.hasKey(PROPERTY_FIELD_SETTER)) return makeError<void>(quoted(name) + " does not have a value to set.");
  const std::any setter = entry[PROPERTY_FIELD_SETTER].toAny();
  if (const auto* fallible = std::any_cast<OZAny::FallibleSetter>(&setter)) return (*fallible)(value);
  if (const auto* plain = std::any_cast<OZAny::Setter>(&setter)) {
    (*plain)(value);
    return Result<void>();
  }
  return makeError<void>("Setter for property `" + name + "` is not callable.");
}

OZAnyMap PropertyRegistry::getProperties() const { return entriesAsMap(entries); }

OZAnyMap PropertyRegistry::getPropertyValues() {
  OZAnyMap result;
  // Getters may register properties; walk a copy of the names.
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries) names.push_back(name);
  for (const std::string& name : names) {
    const Result<OZAny> value = getPropertyValue(name);
    // Failed reads are skipped, but an exception from one getter ends the walk and loses the
    // values gathered so far.
    if (value.isSuccess()) result.set(name, value.value());
  }
  return result;
}

void PropertyRegistry::setValueDelegate(PropertyRegistryValueDelegate* delegate) { valueDelegate = delegate; }

}  // namespace orvane
