#pragma once
// Splits the slash-separated addresses of data connections, such as
// "node1/events/triggered", into a resource (the text before the first "/")
// and a path of segments ("events", "triggered").
//
// No shared state; any thread may call.

#include <cstdint>
#include <string>

namespace orvane {

class URIParser {
 public:
  URIParser() = delete;

  /// Text before the first "/".
  /// Throws std::invalid_argument "URI does not contain resource: " + uri.
  static std::string getResource(const std::string& uri);
  /// Text after the first "/".
  /// Throws std::invalid_argument "URI does not contain path: " + uri.
  static std::string getPath(const std::string& uri);
  /// 0 for an empty path, else the number of "/" in the path plus one
  /// (empty segments count).
  static unsigned int getNumberOfPathSegments(const std::string& uri);
  /// The zero-based segment of the path split at every "/"; index 0 of an
  /// empty path is "". Throws std::out_of_range
  /// "Path segment index out of range: " + index for a negative index or one
  /// past the last segment, and getPath's error for a uri without "/".
  static std::string getPathSegment(const std::string& uri, int32_t index);
};

}  // namespace orvane
