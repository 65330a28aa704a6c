#pragma once
// Opens extension libraries with the dynamic loader and calls their entry
// point (see SDK/ExtensionLibrary.h). macOS build only; hosts reach it
// through OrvaneSDK::loadExtensions.
//
// What is refused before the loader sees it: a path holding a NUL character
// (FileSystem/HostPath.h), a path that is not absolute (the loader would
// search its own path list for it), a library in a directory anyone may
// write to (the directory named, or the one a link leads to; sticky ones
// such as /tmp too), a file that is not a regular file, and a file that
// anyone may write to. The file is examined as opened (fstat), right before
// the loader opens the path; with both directories closed to others nobody
// else can swap the file in between. Failures are logged at
// error level with the prefix "[ExtensionManager] " and answered with false:
//   "Cannot open library: <reason>"      refused, or the loader's own message
//      reasons: "<path>: writable by everyone", "<path>: its directory <dir>
//      is writable by everyone", "<path>: not a regular file", "<path>: not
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
