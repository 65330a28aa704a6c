// OrvaneSDK::loadExtensions, which only the macOS build has.

#include <exception>

#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"
#include "SDK/ExtensionLoader.h"
#include "SDK/OrvaneSDK.h"

namespace orvane {

namespace {

const std::string kPrefix = "[OrvaneSDK] ";

}  // namespace

// Reads a whole map before loading anything, so the result does not depend on whether libraryPath
// or config comes first in it. An entry without a config key hands the loader a
// default-constructed OZAnyMap.
void OrvaneSDK::loadExtensions(std::vector<OZAnyMap> extensions) {
  for (const OZAnyMap& entry : extensions) {
    std::string libraryPath;
    OZAnyMap config;
    bool usable = true;
    // A value of the wrong kind skips its entry only: no failure stops the list.
    for (const auto& [key, value] : entry) {
      try {
        if (key == "libraryPath") {
          libraryPath = OZAny::convert<std::string>(value);
        } else if (key == "config") {
          config = OZAny::convert<OZAnyMap>(value);
        } else {
          // An unknown key leaves `usable` true: the entry still loads from the keys that are
          // known.
          Logger::warning(kPrefix + "Unknown parameter: " + key);
        }
      } catch (const std::exception& error) {
        Logger::warning(kPrefix + "Invalid " + key + " in extension config: " + error.what());
        // The loop goes on after a bad value, so other bad keys of the same entry are reported too
        // before the entry is skipped.
        usable = false;
      }
    }
    if (!usable) continue;
    // Covers both an absent key and one given as an empty text.
    if (libraryPath.empty()) {
      Logger::warning(kPrefix + "Missing libraryPath in extension config.");
      continue;
    }
    if (!ExtensionLoader::loadExtensionLibrary(libraryPath, config)) {
      Logger::warning(kPrefix + "Failed to load extension library: " + filesystem::escapeNul(libraryPath));
    }
  }
}

}  // namespace orvane
