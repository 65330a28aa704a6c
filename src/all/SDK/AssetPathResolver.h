#pragma once
// Path aliases such as "@output/recording.wav".
//
// A host names its asset files through short aliases instead of directories
// that differ per device and per installation. The resolver keeps the table
// from alias to directory and turns a virtual path ("@" + alias, optionally
// followed by "/" and the rest) into a real path and back.
//
// Resolution is pure text work: nothing here touches the file system, and a
// resolved path is not checked for containment (the asset manager does that
// for its file operations; players and recorders open what their host names).
//
//   AssetPathResolver resolver;
//   resolver.registerAlias("out", "/data/out/");
//   resolver.resolve("@out/a.wav");          // "/data/out/a.wav"
//   resolver.toAliasedPath("/data/out/a.wav"); // "@out/a.wav"
//
// Threads: none. The table is not locked; it belongs to the control thread.

#include <map>
#include <optional>
#include <string>

namespace orvane {

class AssetPathResolver {
 public:
  /// Maps `alias` to `path` with one trailing "/" removed, replacing an
  /// earlier entry. An invalid alias (see isValidAlias) is ignored silently;
  /// a path holding a NUL character is ignored with a warning
  /// (FileSystem/HostPath.h), leaving an earlier entry in place.
  void registerAlias(const std::string& alias, const std::string& path);
  /// True when an entry was removed.
  bool unregisterAlias(const std::string& alias);
  void clearAliases();

  bool hasAlias(const std::string& alias) const;
  /// The directory of `alias`, or nothing when it is not registered.
  std::optional<std::string> getAliasPath(const std::string& alias) const;

  /// Not empty, and only ASCII letters, ASCII digits, "_" and "-".
  static bool isValidAlias(const std::string& alias);
  /// Not empty and beginning with "@".
  static bool isVirtualPath(const std::string& path);

  /// "@alias" or "@alias/rest" with a registered alias becomes the alias's
  /// directory followed by "" or "/rest". Every other text, an unregistered
  /// or malformed alias included, comes back unchanged.
  std::string resolve(const std::string& path) const;

  /// The inverse: a path equal to or below a registered directory becomes
  /// "@alias" plus the rest. The longest such directory wins; on equal length
  /// the alias first in alphabetical order. A directory registered as the
  /// empty text never matches. Other paths come back unchanged.
  std::string toAliasedPath(const std::string& path) const;

 private:
  std::map<std::string, std::string> aliases;  // alias -> directory, ordered by alias
};

}  // namespace orvane
