/*
 * Translates between "@alias" paths and real ones by matching text against one ordered table.
 * Registration normalises what goes in: only valid names are stored, and directories lose one
 * trailing slash. Both directions of translation rely on this, since the part after the alias or
 * directory keeps its own leading "/". Lookups leave the table unchanged, so a path without a
 * match simply comes back as given.
 */
#include "SDK/AssetPathResolver.h"

#include <algorithm>

#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"

namespace orvane {

void AssetPathResolver::registerAlias(const std::string& alias, const std::string& path) {
  if (!isValidAlias(alias)) return;
  // Every path resolved through it would name another file than it says.
  if (const Result<void> checked = filesystem::checkHostPath("alias directory", path); checked.isError()) {
    Logger::warning("[AssetPathResolver] " + checked.error());
    return;
  }
  // "/" alone is stored as empty text, so with alias "root", "@root/a.wav" still resolves to
  // "/a.wav".
  std::string directory = path;
  if (!directory.empty() && directory.back() == '/') directory.pop_back();
  aliases[alias] = directory;
}

bool AssetPathResolver::unregisterAlias(const std::string& alias) { return aliases.erase(alias) > 0; }

void AssetPathResolver::clearAliases() { aliases.clear(); }

bool AssetPathResolver::hasAlias(const std::string& alias) const { return aliases.count(alias) > 0; }

std::optional<std::string> AssetPathResolver::getAliasPath(const std::string& alias) const {
  const auto found = aliases.find(alias);
  if (found == aliases.end()) return std::nullopt;
  return found->second;
}

bool AssetPathResolver::isValidAlias(const std::string& alias) {
  // Spelled out rather than std::isalnum, whose answer depends on the locale.
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  return !alias.empty() && std::all_of(alias.begin(), alias.end(), allowed);
}

bool AssetPathResolver::isVirtualPath(const std::string& path) { return !path.empty() && path.front() == '@'; }

std::string AssetPathResolver::resolve(const std::string& path) const {
  if (!isVirtualPath(path)) return path;
  const auto slash = path.find('/');
  // For "@out/a.wav" the slash is at 4, so the 3 characters from index 1 give "out". "@/a.wav"
  // gives an empty alias, which registration never stores.
  const std::string alias = slash == std::string::npos ? path.substr(1) : path.substr(1, slash - 1);
  const auto found = aliases.find(alias);
  if (found == aliases.end()) return path;
  return slash == std::string::npos ? found->second : found->second + path.substr(slash);
}

std::string AssetPathResolver::toAliasedPath(const std::string& path) const {
  const std::pair<const std::string, std::string>* best = nullptr;
  for (const auto& entry : aliases) {
    const std::string& directory = entry.second;
    if (directory.empty() || path.compare(0, directory.size(), directory) != 0) continue;
    // A shared text prefix is not enough: "/data/out" must not match "/data/out2/a.wav", where
    // index 9 holds "2". The size test comes first so that an exact match needs no next character.
    const bool contains = path.size() == directory.size() || path[directory.size()] == '/';
    // Strictly longer only: on a tie the alias met first (alphabetical) stays.
    if (contains && (best == nullptr || directory.size() > best->second.size())) best = &entry;
  }
  if (best == nullptr) return path;
  return "@" + best->first + path.substr(best->second.size());
}

}  // namespace orvane
