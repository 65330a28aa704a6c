#pragma once
// What the SDK asks of its platform: a default temporary directory, below
// which it keeps its asset directories and recorder files until
// initialisation names another.
//
// The Linux build provides LinuxPlatformInfoProvider; other builds and the JVM
// bindings provide their own. Install one with PlatformInfo::setProvider.
//
// Threads: read on the control thread while the SDK object is constructed.

namespace orvane {

class PlatformInfoProvider {
 public:
  virtual ~PlatformInfoProvider() = default;

  /// The temporary directory path, with a trailing "/". The text stays valid
  /// as long as the provider lives.
  virtual const char* getTemporaryDirectoryPath() const = 0;
};

}  // namespace orvane
