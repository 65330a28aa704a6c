#pragma once
// The tests' one log recorder: a destination that keeps every admitted line.
//
//   LogRecordingTest      base fixture: `log` records everything (level
//                         trace) while the test runs;
//   LogRecorder           records while it lives, at the level it is given
//                         (trace by default), then puts the previous
//                         destination and level back;
//   RecordingLogDestination  the destination alone, for tests of the logger.
//
// Lines may be logged from any thread (stream threads included): logging and
// every query lock. `lines` itself may be read or cleared directly only while
// no other thread logs.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Logging/Logger.h"

struct RecordingLogDestination : orvane::LogDestination {
  std::vector<std::pair<orvane::LogLevel, std::string>> lines;

  void log(orvane::LogLevel level, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(level, message);
  }

  /// The messages logged at `level`, in order.
  std::vector<std::string> at(orvane::LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> messages;
    for (const auto& [lineLevel, message] : lines)
      if (lineLevel == level) messages.push_back(message);
    return messages;
  }

  /// A line of exactly this level and message was logged.
  bool has(orvane::LogLevel level, const std::string& message) const { return count(level, message) > 0; }

  /// Lines whose message is exactly `message`, at any level.
  long count(const std::string& message) const {
    return countWhere([&](orvane::LogLevel, const std::string& line) { return line == message; });
  }
  /// Lines of exactly this level and message.
  long count(orvane::LogLevel level, const std::string& message) const {
    return countWhere([&](orvane::LogLevel lineLevel, const std::string& line) {
      return lineLevel == level && line == message;
    });
  }
  /// Lines at `level`.
  long count(orvane::LogLevel level) const {
    return countWhere([&](orvane::LogLevel lineLevel, const std::string&) { return lineLevel == level; });
  }
  /// Lines holding `text` anywhere, at any level.
  long countContaining(const std::string& text) const {
    return countWhere([&](orvane::LogLevel, const std::string& line) { return line.find(text) != std::string::npos; });
  }
  /// Lines of this level holding `text` anywhere.
  long countContaining(orvane::LogLevel level, const std::string& text) const {
    return countWhere([&](orvane::LogLevel lineLevel, const std::string& line) {
      return lineLevel == level && line.find(text) != std::string::npos;
    });
  }

  /// Every message, one per line, for failure output.
  std::string all() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const auto& line : lines) text += line.second + "\n";
    return text;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }

 private:
  template <typename Predicate>
  long countWhere(Predicate matches) const {
    std::lock_guard<std::mutex> lock(mutex);
    long found = 0;
    for (const auto& [level, message] : lines) found += matches(level, message) ? 1 : 0;
    return found;
  }

  mutable std::mutex mutex;
};

/// Records what is logged while it exists, at `level` and above, then puts
/// the previous destination and level back.
class LogRecorder : public RecordingLogDestination {
 public:
  explicit LogRecorder(orvane::LogLevel level = orvane::LogLevel::trace)
      : previousLevel(orvane::Logger::getLogLevel()), previous(orvane::Logger::getLogDestination()) {
    orvane::Logger::setLogLevel(level);
    orvane::Logger::setLogDestination(this);
  }
  ~LogRecorder() override {
    orvane::Logger::setLogDestination(previous);
    orvane::Logger::setLogLevel(previousLevel);
  }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

 private:
  orvane::LogLevel previousLevel;
  orvane::LogDestination* previous;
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
