#pragma once
// Opens extension libraries with the dynamic loader and calls their entry
// point (see SDK/ExtensionLibrary.h). macOS build only; hosts reach it
// through OrvaneSDK::loadExtensions.
//
// What is refused before the loader sees it: a path holding a NUL character
// (FileSystem/HostPath.h), a path that is not absolute (the loader would
// search its own path list for it), and a library that someone we do not
// trust could replace. Trusted owners are root, the user the process runs
// as, and the owner of the running program's own file (read at each load
// from /proc/self/exe, on Apple systems from _NSGetExecutablePath; when it
// cannot be read, only the first two), who already decides what runs in it.
// On Linux that owner counts only where /proc is procfs and the process's
// user namespace maps the owner (an unmapped one shows as the overflow uid,
// as every other unmapped user does, so that uid counts only where every
// user is mapped). Besides its owner only the administrators' group may
// write: root's group (gid 0), on Apple systems admin (gid 80) too, so that
// an app bundle under /Applications (root:admin 0775) loads. On Linux a
// POSIX access control list, whose mask the group bits then show, may let
// write only trusted owners and that group, and the file's group only where
// it is that group (a list that cannot be read trusts nobody). The path is
// followed name by name as the system resolves it, and every directory it
// passes through (from the root down, the directories links lie in and the
// ones they lead to included) must belong to a trusted owner and be writable
// by nobody else but that group; a sticky directory such as /tmp passes only
// where the entry below it belongs to a trusted owner. The file must be a
// regular file held the same way, examined as opened (fstat) right before
// the loader opens the path; with every directory on the way closed to
// others nobody else can swap the file in between.
//
// Failures are logged at error level with the prefix "[ExtensionManager] "
// and answered with false:
//   "Cannot open library: <reason>"      refused, or the loader's own message
//      reasons: "<path>: its directory <dir> belongs to another user (uid
//      <n>)", "<path>: its directory <dir> is writable by everyone" (or "by
//      its group (gid <n>)", "by user <n> through its access control list",
//      "by group <n> through its access control list", "by whoever its
//      unreadable access control list names"), the same of a sticky
//      directory followed by " and its entry <name> belongs to another user
//      (uid <n>)" or " and holds no <name>", "<path>: not a regular file",
//      "<path>: belongs to another user (uid <n>)", "<path>: writable by
//      everyone" (or "by its group (gid <n>)", the same way), "<path>: not
//      an absolute path", checkHostPath's text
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
