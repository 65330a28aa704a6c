/*
 * Cuts an address at its first slash and splits the rest by searching for further slashes. The two
 * segment methods start from getPath, so a uri without a slash fails there, before any segment is
 * counted or indexed.
 */
#include "Utilities/URIParser.h"

#include <algorithm>
#include <stdexcept>

namespace orvane {

std::string URIParser::getResource(const std::string& uri) {
  const auto slash = uri.find('/');
  if (slash == std::string::npos) throw std::invalid_argument("URI does not contain resource: " + uri);
  return uri.substr(0, slash);
}

std::string URIParser::getPath(const std::string& uri) {
  const auto slash = uri.find('/');
  if (slash == std::string::npos) throw std::invalid_argument("URI does not contain path: " + uri);
  return uri.substr(slash + 1);
}

unsigned int URIParser::getNumberOfPathSegments(const std::string& uri) {
  const std::string path = getPath(uri);
  if (path.empty()) return 0;
  return static_cast<unsigned int>(std::count(path.begin(), path.end(), '/')) + 1;
}

std::string URIParser::getPathSegment(const std::string& uri, int32_t index) {
  const std::string path = getPath(uri);
  const auto outOfRange = [index] {
    return std::out_of_range("Path segment index out of range: " + std::to_string(index));
  };
  if (index < 0) throw outOfRange();
  std::size_t start = 0;
  for (int32_t i = 0; i < index; ++i) {
    const auto slash = path.find('/', start);
    if (slash == std::string::npos) throw outOfRange();
    // For "node1/events/triggered" and index 1 the path's slash is at 6, so start becomes 7. After
    // a trailing slash start equals the path's length, which substr accepts and answers with an
    // empty text.
    start = slash + 1;
  }
  const auto end = path.find('/', start);
  return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace orvane
