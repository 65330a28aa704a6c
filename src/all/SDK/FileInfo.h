#pragma once
// The description of one asset file, as the asset actions return it.
//
// A listing carries path, name, size and MIME type of each file; a download
// also carries the whole content as Base64 text in `data`.
//
// A plain value; no shared state.

#include <optional>
#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

struct FileInfo {
  std::string path;                 ///< absolute path of the file
  std::string name;                 ///< the text after the last "/" of path
  unsigned int size = 0;            ///< bytes (low 32 bits); 0 when it cannot be read
  std::string mimeType;             ///< from the extension; "application/octet-stream" when unknown
  std::optional<std::string> data;  ///< the whole content in Base64, only when asked for

  /// {"path", "name", "size" (unsigned int), "mimeType"} and "data" only when present.
  OZAnyMap toMap() const&;
  /// The same, moving the texts in rather than copying them (a download's
  /// data is the size of the file and then some).
  OZAnyMap toMap() &&;
};

}  // namespace orvane
