#pragma once
// The platform information of the Linux build: the temporary directory is
// "/tmp/".
//
// Lifetime: one instance, created on the first getInstance() and never
// destroyed, so the text it returns stays valid until the process ends.
//
// Threads: control thread only; creation on first use is not guarded.

#include <string>

#include "SDK/PlatformInfoProvider.h"

namespace orvane {

class LinuxPlatformInfoProvider : public PlatformInfoProvider {
 public:
  /// The single instance.
  static LinuxPlatformInfoProvider* getInstance();

  /// "/tmp/".
  const char* getTemporaryDirectoryPath() const override;

 private:
  LinuxPlatformInfoProvider() = default;

  std::string temporaryDirectoryPath = "/tmp/";
};

}  // namespace orvane
