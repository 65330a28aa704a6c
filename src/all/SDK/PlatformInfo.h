#pragma once
// Static access point to the installed PlatformInfoProvider.
//
// The OrvaneSDK constructor installs the platform's provider and then reads
// its default temporary directory from here. The first provider installed
// stays for the life of the process, so a host or binding that wants another
// one installs it before the SDK object is first created.
//
// Ownership: the provider is borrowed and must outlive every reader (the
// built-in providers are never destroyed).
//
// Threads: control thread only; no lock.

#include "SDK/PlatformInfoProvider.h"

namespace orvane {

class PlatformInfo {
 public:
  PlatformInfo() = delete;

  /// Installs `provider` when none is installed yet; later calls change
  /// nothing, and a provider once installed cannot be removed. A null
  /// `provider` installs nothing.
  static void setProvider(const PlatformInfoProvider* provider);

  /// The installed provider's temporary directory, or "" when none is installed.
  static const char* getTemporaryDirectoryPath();

 private:
  static const PlatformInfoProvider* provider;
};

}  // namespace orvane
