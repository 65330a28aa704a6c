#include "SDK/ApplePlatformInfoProvider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SDK/OrvaneJSONRPC.h"
#include "SDK/OrvaneSDK.h"
#include "SDK/PlatformInfo.h"
#include "SDKSandbox.h"
#include "StandinControl.h"

using namespace orvane;

// Each case runs in its own process: the provider and the SDK object are
// created fresh, after the case has chosen Foundation's answer.

TEST(ApplePlatformInfoProvider, IsOneInstanceReadingFoundationOnce) {
  standins::setTemporaryDirectory("/private/var/folders/q1/T");
  ApplePlatformInfoProvider* provider = ApplePlatformInfoProvider::getInstance();
  const char* path = provider->getTemporaryDirectoryPath();
  EXPECT_STREQ(path, "/private/var/folders/q1/T/");  // the trailing "/" providers promise

  // A changed answer after creation must have no effect on the instance or its text.
  standins::setTemporaryDirectory("/elsewhere/");
  EXPECT_EQ(ApplePlatformInfoProvider::getInstance(), provider);
  // This compares pointers, not characters: a pointer obtained earlier has to stay valid and
  // current.
  EXPECT_EQ(provider->getTemporaryDirectoryPath(), path);  // the same text, read at creation
  EXPECT_STREQ(path, "/private/var/folders/q1/T/");
}

TEST(ApplePlatformInfoProvider, KeepsAnAnswerEndingInASlash) {
  // The slash is added only where it is missing, so this must not end in two.
  standins::setTemporaryDirectory("/var/folders/q1/T/");
  EXPECT_STREQ(ApplePlatformInfoProvider::getInstance()->getTemporaryDirectoryPath(), "/var/folders/q1/T/");
}

TEST(ApplePlatformInfoProvider, NoDirectoryLeavesTheSDKWithout) {
  // An empty answer must stay empty, since a slash added to it would name the root directory.
  standins::setTemporaryDirectory("");
  EXPECT_STREQ(ApplePlatformInfoProvider::getInstance()->getTemporaryDirectoryPath(), "");
  EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), "");
}

TEST(ApplePlatformInfoProvider, IsTheProviderTheSDKInstalls) {
  SDKSandbox sandbox;
  standins::setTemporaryDirectory(sandbox.directory);
  EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), sandbox.directory + "/");
  EXPECT_EQ(PlatformInfo::getTemporaryDirectoryPath(),
            ApplePlatformInfoProvider::getInstance()->getTemporaryDirectoryPath());  // the same text
  ASSERT_TRUE(OrvaneSDK::getInstance()->initialize(OZAnyMap()).isSuccess());
  // Both directories are expected below the temporary directory once initialize has succeeded.
  EXPECT_TRUE(std::filesystem::is_directory(sandbox.at("system")));
  EXPECT_TRUE(std::filesystem::is_directory(sandbox.at("output")));
}

TEST(MacOSBuild, ReportsItsBuildConstants) {
  EXPECT_EQ(OrvaneSDK::getVersionName(), "3.2.2");
  EXPECT_EQ(OrvaneSDK::getBuildNumber(), 493u);
  OrvaneSDK* sdk = OrvaneSDK::getInstance();
  // The version is held as a string and the build number as an unsigned integer, which is why the
  // JSON replies below quote only the first.
  EXPECT_EQ(OZAny::convert<std::string>(sdk->getValue("versionName").value()), "3.2.2");
  EXPECT_EQ(OZAny::convert<unsigned int>(sdk->getValue("buildNumber").value()), 493u);
  OrvaneJSONRPC rpc;
  // The reply is compared as whole text, so the order of its keys and its spacing count too.
  EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"getValue","params":{"objectURI":"orvane","key":"versionName"}})"),
            R"({"id":1,"jsonrpc":"2.0","result":"3.2.2"})");
  EXPECT_EQ(rpc.processCommand(R"({"id":2,"method":"getValue","params":{"objectURI":"orvane","key":"buildNumber"}})"),
            R"({"id":2,"jsonrpc":"2.0","result":493})");
}
