/*
 * Checks that PlatformInfo answers the temporary directory from the first non-null provider
 * installed, and empty text before that. The cases pass providers to a static setter and read the
 * path back through a static getter, so the order of the setter calls decides each result.
 */
#include "SDK/PlatformInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "SDK/LinuxPlatformInfoProvider.h"

using namespace orvane;

namespace {

struct FixedProvider : PlatformInfoProvider {
  std::string path;
  explicit FixedProvider(std::string path) : path(std::move(path)) {}
  const char* getTemporaryDirectoryPath() const override { return path.c_str(); }
};

}  // namespace

// Each case runs in its own process, so each starts with no provider installed.

TEST(PlatformInfo, AnswersEmptyTextUntilAProviderIsInstalled) {
  ASSERT_NE(PlatformInfo::getTemporaryDirectoryPath(), nullptr);
  EXPECT_STREQ(PlatformInfo::getTemporaryDirectoryPath(), "");
  PlatformInfo::setProvider(nullptr);  // installs nothing, so a later provider still takes
  EXPECT_STREQ(PlatformInfo::getTemporaryDirectoryPath(), "");

  // Static storage keeps the provider, and the string its c_str() points into, alive until the
  // process ends; PlatformInfo is handed only a bare pointer.
  static const FixedProvider first("/data/first/");
  PlatformInfo::setProvider(&first);
  EXPECT_STREQ(PlatformInfo::getTemporaryDirectoryPath(), "/data/first/");
}

TEST(PlatformInfo, FirstProviderStays) {
  static const FixedProvider a("/a/");
  static const FixedProvider b("/b/");
  PlatformInfo::setProvider(&a);
  PlatformInfo::setProvider(&b);
  // Neither a second test provider, nor the platform's own, nor null displaces the one installed
  // first.
  PlatformInfo::setProvider(LinuxPlatformInfoProvider::getInstance());
  PlatformInfo::setProvider(nullptr);
  EXPECT_STREQ(PlatformInfo::getTemporaryDirectoryPath(), "/a/");
}

TEST(LinuxPlatformInfoProvider, IsOneInstanceAnsweringTmp) {
  LinuxPlatformInfoProvider* provider = LinuxPlatformInfoProvider::getInstance();
  EXPECT_EQ(provider, LinuxPlatformInfoProvider::getInstance());
  EXPECT_STREQ(provider->getTemporaryDirectoryPath(), "/tmp/");

  PlatformInfo::setProvider(provider);
  EXPECT_STREQ(PlatformInfo::getTemporaryDirectoryPath(), "/tmp/");
}
