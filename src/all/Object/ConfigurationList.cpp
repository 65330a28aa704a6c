/*
 * Keeps configuration entries by name and hands them out either whole or reduced to their values.
 * Adding accepts new names, while updating touches only the value of an entry added before.
 */
#include "Object/ConfigurationList.h"

#include <stdexcept>
#include <utility>

#include "Object/SchemaEntry.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

void ConfigurationList::addConfiguration(const std::string& name, OZAnyMap entry) {
  entries.insert_or_assign(name, std::move(entry));
}

void ConfigurationList::setConfigurationValue(const std::string& name, const OZAny& value) {
  const auto found = entries.find(name);
  if (found == entries.end()) throw std::runtime_error("Configuration key not found: " + name);
  found->second.set(CONFIGURATION_FIELD_VALUE, value);
}

OZAnyMap ConfigurationList::getConfigurations() const { return entriesAsMap(entries); }

OZAnyMap ConfigurationList::getConfigurationValues() const {
  OZAnyMap result;
  for (const auto& [name, entry] : entries) {
    // An entry without a value is left out rather than listed as empty.
    if (entry.hasKey(CONFIGURATION_FIELD_VALUE)) result.set(name, entry[CONFIGURATION_FIELD_VALUE]);
  }
  return result;
}

}  // namespace orvane
