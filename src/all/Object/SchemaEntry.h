#pragma once
// Helpers shared by the configuration, property, action and event registries.

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "Values/OZAnyMap.h"

namespace orvane {

/// `entry` (taken by value: pass an rvalue to spare the copy) whose "name" is `name`: filled in when missing; when
/// present and different, throws std::invalid_argument
/// "<mismatchText>: expected '<name>', got '<entry name>'".
inline OZAnyMap entryWithName(const std::string& name, OZAnyMap entry, const std::string& nameKey,
                              const char* mismatchText) {
  OZAnyMap named = std::move(entry);
  if (!named.hasKey(nameKey)) {
    named.set(nameKey, OZAny(name));
    return named;
  }
  const std::string declared = named.get<std::string>(nameKey);
  if (declared != name) {
    throw std::invalid_argument(std::string(mismatchText) + ": expected '" + name + "', got '" + declared + "'");
  }
  return named;
}

/// The entries of a registry as one map, name -> entry.
inline OZAnyMap entriesAsMap(const std::map<std::string, OZAnyMap>& entries) {
  OZAnyMap result;
  for (const auto& [name, entry] : entries) result.set(name, OZAny(entry));
  return result;
}

}  // namespace orvane
