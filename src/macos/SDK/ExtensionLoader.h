#pragma once
// Opens extension libraries with the dynamic loader and calls their entry
// point (see SDK/ExtensionLibrary.h). macOS build only; hosts reach it
// through OrvaneSDK::loadExtensions.
//
// What is refused before the loader sees it: a path that is not absolute
// (the loader would search its own path list for it) and a file that anyone
// may write to. Failures are logged at error level with the prefix
// "[ExtensionManager] " and answered with false:
//   "Cannot open library: <reason>"      refused, or the loader's own message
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
