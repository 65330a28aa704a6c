#pragma once
// The platform information of the macOS build: the temporary directory is
// Foundation's temporary directory for the current user, read once when the
// provider is created, with a trailing "/" ("" when Foundation has none, in
// which case the SDK starts without a temporary directory).
//
// The OrvaneSDK constructor of the macOS build installs this provider where
// the Linux build installs LinuxPlatformInfoProvider.
//
// Lifetime: one instance, created on the first getInstance() and never
// destroyed, so the text it returns stays valid until the process ends.
//
// Threads: control thread only; creation on first use is not guarded.

#include <string>

#include "SDK/PlatformInfoProvider.h"

namespace orvane {

class ApplePlatformInfoProvider : public PlatformInfoProvider {
 public:
  /// The single instance.
  static ApplePlatformInfoProvider* getInstance();

  /// The directory read at creation; the same text on every call.
  const char* getTemporaryDirectoryPath() const override;

 private:
  ApplePlatformInfoProvider();

  std::string temporaryDirectoryPath;
};

}  // namespace orvane
