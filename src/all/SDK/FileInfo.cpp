#include "SDK/FileInfo.h"

namespace orvane {

OZAnyMap FileInfo::toMap() const {
  OZAnyMap map{{"path", path}, {"name", name}, {"size", size}, {"mimeType", mimeType}};
  if (data) map.set("data", *data);
  return map;
}

}  // namespace orvane
