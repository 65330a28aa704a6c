#pragma once
// A private temporary directory for the SDK of one test process, removed
// afterwards, and the SDK initialised on it. The SDK singleton is never
// reset, so a test process initialises it at most once; tests of the
// uninitialised SDK are separate test cases.
//
//   SDKSandbox sandbox;
//   ASSERT_TRUE(sandbox.initialize().isSuccess());
//   sandbox.at("output")   // <sandbox>/output, the output asset directory

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "SDK/OrvaneSDK.h"

struct SDKSandbox {
  /// Canonical, without a trailing "/".
  std::string directory;

  SDKSandbox() {
    char pattern[] = "/tmp/orvane-sdk-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory = std::filesystem::canonical(pattern).string();
  }
  ~SDKSandbox() { std::filesystem::remove_all(directory); }
  SDKSandbox(const SDKSandbox&) = delete;
  SDKSandbox& operator=(const SDKSandbox&) = delete;

  std::string at(const std::string& relative) const { return directory + "/" + relative; }

  /// OrvaneSDK::initialize with "tempDirPath" set to the sandbox (unless
  /// `config` names one).
  orvane::Result<void> initialize(orvane::OZAnyMap config = orvane::OZAnyMap()) const {
    if (!config.hasKey("tempDirPath")) config.set("tempDirPath", directory);
    return orvane::OrvaneSDK::getInstance()->initialize(config);
  }
};
