#pragma once
// A fresh directory below /tmp for each test, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

struct TemporaryDirectoryTest : ::testing::Test {
  std::string dir;

  void SetUp() override {
    char pattern[] = "/tmp/orvane-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  /// Creates (or replaces) the file `name` with `content`; returns its path.
  std::string put(const std::string& name, const std::string& content = "") const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
};
