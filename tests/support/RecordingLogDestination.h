#pragma once
// A log destination that keeps every line it is given, for tests that check
// what was logged.

#include <string>
#include <utility>
#include <vector>

#include "Logging/Logger.h"

namespace orvane::test {

struct RecordingLogDestination : LogDestination {
  std::vector<std::pair<LogLevel, std::string>> lines;
  void log(LogLevel level, const std::string& message) override { lines.emplace_back(level, message); }
};

}  // namespace orvane::test
