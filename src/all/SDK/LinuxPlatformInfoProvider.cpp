/*
 * Hands out the temporary directory as a C string owned by one lazily created instance that is
 * never destroyed.
 */
#include "SDK/LinuxPlatformInfoProvider.h"

namespace orvane {

LinuxPlatformInfoProvider* LinuxPlatformInfoProvider::getInstance() {
  static LinuxPlatformInfoProvider* const instance = new LinuxPlatformInfoProvider();
  return instance;
}

const char* LinuxPlatformInfoProvider::getTemporaryDirectoryPath() const { return temporaryDirectoryPath.c_str(); }

}  // namespace orvane
