#pragma once
// A log destination that keeps every admitted line, installed for the life of
// a test fixture at level trace (so trace lines are seen too) and removed
// afterwards.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Logging/Logger.h"

struct RecordingLogDestination : orvane::LogDestination {
  std::vector<std::pair<orvane::LogLevel, std::string>> lines;

  void log(orvane::LogLevel level, const std::string& message) override { lines.emplace_back(level, message); }

  /// The messages logged at `level`, in order.
  std::vector<std::string> at(orvane::LogLevel level) const {
    std::vector<std::string> messages;
    for (const auto& [lineLevel, message] : lines)
      if (lineLevel == level) messages.push_back(message);
    return messages;
  }
};

/// Base fixture: `log` records everything logged while the test runs.
struct LogRecordingTest : ::testing::Test {
  RecordingLogDestination log;

  void SetUp() override {
    orvane::Logger::setLogDestination(&log);
    orvane::Logger::setLogLevel(orvane::LogLevel::trace);
  }
  void TearDown() override {
    orvane::Logger::setLogDestination(nullptr);
    orvane::Logger::setLogLevel(orvane::LogLevel::info);
  }
};
