#pragma once
// The platform information a JVM host gives: a temporary directory path.
//
// Made and owned by a Java PlatformInfoProvider object. It is not installed
// as the library's provider (the SDK keeps the one its constructor installs);
// JVM hosts set the SDK's temporary directory through the OrvaneSDK natives.
//
// Threads: control thread only.

#include <string>
#include <utility>

#include "SDK/PlatformInfoProvider.h"

class OZPlatformInfoProvider : public orvane::PlatformInfoProvider {
 public:
  explicit OZPlatformInfoProvider(std::string temporaryDirectoryPath)
      : temporaryDirectoryPath(std::move(temporaryDirectoryPath)) {}

  /// Valid while the provider lives.
  const char* getTemporaryDirectoryPath() const override { return temporaryDirectoryPath.c_str(); }

 private:
  std::string temporaryDirectoryPath;
};
