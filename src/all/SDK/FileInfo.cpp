/*
 * Turns a file description into a map; the const overload copies the struct and runs the moving
 * one, so keys match.
 */
#include "SDK/FileInfo.h"

#include <utility>

namespace orvane {

OZAnyMap FileInfo::toMap() const& { return FileInfo(*this).toMap(); }

OZAnyMap FileInfo::toMap() && {
  OZAnyMap map;
  map.set("path", OZAny(std::move(path)));
  map.set("name", OZAny(std::move(name)));
  map.set("size", OZAny(size));
  map.set("mimeType", OZAny(std::move(mimeType)));
  if (data) map.set("data", OZAny(std::move(*data)));
  return map;
}

}  // namespace orvane
