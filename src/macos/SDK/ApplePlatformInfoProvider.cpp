#include "SDK/ApplePlatformInfoProvider.h"

#include "SDK/FoundationTemporaryDirectory.h"

namespace orvane {

ApplePlatformInfoProvider* ApplePlatformInfoProvider::getInstance() {
  static ApplePlatformInfoProvider* const instance = new ApplePlatformInfoProvider();
  return instance;
}

// Providers answer with a trailing "/"; Foundation's answer usually has one
// but is not documented to, so it is made certain here.
ApplePlatformInfoProvider::ApplePlatformInfoProvider() : temporaryDirectoryPath(foundationTemporaryDirectory()) {
  if (!temporaryDirectoryPath.empty() && temporaryDirectoryPath.back() != '/') temporaryDirectoryPath += '/';
}

const char* ApplePlatformInfoProvider::getTemporaryDirectoryPath() const { return temporaryDirectoryPath.c_str(); }

}  // namespace orvane
