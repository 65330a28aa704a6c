#pragma once
// Opens extension libraries with the dynamic loader and calls their entry
// point (see SDK/ExtensionLibrary.h). macOS build only; hosts reach it
// through OrvaneSDK::loadExtensions.
//
// What is refused before the loader sees it: a path holding a NUL character
// (FileSystem/HostPath.h), a path that is not absolute (the loader would
// search its own path list for it), and a library that someone other than
// root or the user the process runs as could replace. The path is followed
// name by name as the system resolves it, and every directory it passes
// through (from the root down, the directories links lie in and the ones
// they lead to included) must belong to root or that user and be writable by
// nobody else; a sticky directory such as /tmp passes only where the entry
// below it belongs to root or that user. The file must be a regular file of
// root or that user that nobody else may write to, examined as opened
// (fstat) right before the loader opens the path; with every directory on
// the way closed to others nobody else can swap the file in between.
// Failures are logged at error level with the prefix "[ExtensionManager] "
// and answered with false:
//   "Cannot open library: <reason>"      refused, or the loader's own message
//      reasons: "<path>: its directory <dir> belongs to another user (uid
//      <n>)", "<path>: its directory <dir> is writable by everyone" (or "by
//      its group"), the same of a sticky directory followed by " and its
//      entry <name> belongs to another user (uid <n>)" or " and holds no
//      <name>", "<path>: not a regular file", "<path>: belongs to another
//      user (uid <n>)", "<path>: writable by everyone" (or "by its group"),
//      "<path>: not an absolute path", checkHostPath's text
//   "Could not load symbol from library." no entry point; the library is closed
//   "Extension entry point failed: <what>" the entry point threw
//
// Threads: control thread; the entry point runs on the calling thread.

#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

class ExtensionLoader {
 public:
  ExtensionLoader() = delete;

  /// Opens the library, finds the entry point and calls it with `config`.
  /// True when the entry point was called and returned; the library then
  /// stays open for the rest of the process.
  static bool loadExtensionLibrary(const std::string& libraryPath, const OZAnyMap& config);
};

}  // namespace orvane
