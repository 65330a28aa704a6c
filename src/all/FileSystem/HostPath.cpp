/*
 * Refuses paths that hold a NUL character, with one wording for both forms: the logging check
 * calls the Result check, which builds the escaped text only once it has found a NUL.
 */
#include "FileSystem/HostPath.h"

#include "Logging/Logger.h"

namespace orvane::filesystem {

bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string escapeNul(std::string_view text) {
  std::string escaped;
  // The reserve is a lower bound, since each NUL grows by one: the three characters a, NUL, b
  // become four.
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\0')
      escaped += "\\0";
    else
      escaped += c;
  }
  return escaped;
}

Result<void> checkHostPath(std::string_view what, std::string_view path) {
  if (!holdsNul(path)) return {};
  return makeError<void>("Refused " + std::string(what) + " \"" + escapeNul(path) +
                         "\": a path cannot hold a NUL character.");
}

bool refusesHostPath(std::string_view logPrefix, std::string_view what, std::string_view path) {
  const Result<void> checked = checkHostPath(what, path);
  if (checked.isSuccess()) return false;
  Logger::error(std::string(logPrefix) + checked.error());
  return true;
}

}  // namespace orvane::filesystem
