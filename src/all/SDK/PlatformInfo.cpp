/*
 * Keeps the first non-null provider in a static pointer and forwards the temporary directory
 * request to it once set.
 */
#include "SDK/PlatformInfo.h"

namespace orvane {

const PlatformInfoProvider* PlatformInfo::provider = nullptr;

void PlatformInfo::setProvider(const PlatformInfoProvider* newProvider) {
  if (provider == nullptr) provider = newProvider;
}

const char* PlatformInfo::getTemporaryDirectoryPath() {
  return provider != nullptr ? provider->getTemporaryDirectoryPath() : "";
}

}  // namespace orvane
