#pragma once
// Internal to the value layer: the recursive halves of OZAnyMap::jsonToMap and
// OZAnyMap::mapToJson, over nlohmann JSON values. Other code converts through
// those two static functions, so that nlohmann stays out of its headers.
//
// Reading and writing recurse once per level of nesting. Text from outside is
// therefore refused before parsing when it nests arrays and objects deeper
// than maxJsonNestingDepth (the outermost value counts as level 1); maps built
// in code are trusted to stay shallow.

#include <cstddef>

#include <nlohmann/json.hpp>

#include "Values/OZAnyMap.h"
#include "Values/OZAnyVector.h"

namespace orvane {

inline constexpr std::size_t maxJsonNestingDepth = 512;

/// Members of a JSON value, read by the rules of OZAnyMap::jsonToMap. A
/// non-object with items throws nlohmann's invalid_iterator 207.
OZAnyMap jsonToMapInternal(const nlohmann::json& object);
/// Elements of a JSON array, in order.
OZAnyVector jsonToVectorInternal(const nlohmann::json& array);
/// A JSON object of the map's members, written by the map rules of
/// OZAnyMap::mapToJson; throws std::invalid_argument "... for key: <key>".
nlohmann::json mapToJsonInternal(const OZAnyMap& map);
/// A JSON array of the list's elements, written by the list rules; throws
/// std::invalid_argument "... in vector".
nlohmann::json vectorToJsonInternal(const OZAnyVector& vector);

}  // namespace orvane
