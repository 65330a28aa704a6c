/*
 * Collects log lines as level and text pairs in arrival order, so that a test can ask whether an
 * exact message came at a given level, or how often its text came at any level.
 */
#pragma once
// Installs itself as the log destination at the given level for its lifetime
// and keeps every message.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Logging/Logger.h"

struct RecordingLog : orvane::LogDestination {
  explicit RecordingLog(orvane::LogLevel level = orvane::LogLevel::trace) {
    orvane::Logger::setLogDestination(this);
    orvane::Logger::setLogLevel(level);
  }
  // Detaches first, because the logger was handed a plain pointer to this object. The level goes
  // to info whatever it was before.
  ~RecordingLog() override {
    orvane::Logger::setLogDestination(nullptr);
    orvane::Logger::setLogLevel(orvane::LogLevel::info);
  }
  void log(orvane::LogLevel level, const std::string& message) override { lines.emplace_back(level, message); }

  bool has(orvane::LogLevel level, const std::string& message) const {
    return std::count(lines.begin(), lines.end(), std::make_pair(level, message)) > 0;
  }
  long count(const std::string& message) const {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.second == message; });
  }

  std::vector<std::pair<orvane::LogLevel, std::string>> lines;
};
