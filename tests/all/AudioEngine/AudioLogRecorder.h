/*
 * Registers itself as the logger's destination on construction and detaches on destruction, so a
 * test only has to keep it in scope and then query the captured lines. Logging threads and the
 * querying test meet at one mutex, which guards the line list.
 */
#pragma once
// Collects log lines while it lives (the logger's destination, at debug
// level). Safe for lines logged from stream threads.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Logging/Logger.h"

class AudioLogRecorder : public orvane::LogDestination {
 public:
  explicit AudioLogRecorder(orvane::LogLevel level = orvane::LogLevel::debug) {
    orvane::Logger::setLogLevel(level);
    orvane::Logger::setLogDestination(this);
  }
  ~AudioLogRecorder() override {
    // Detaching comes first, so the logger no longer points at this object when its members are
    // destroyed. The level then becomes info, whatever it was before.
    orvane::Logger::setLogDestination(nullptr);
    orvane::Logger::setLogLevel(orvane::LogLevel::info);
  }

  void log(orvane::LogLevel level, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(level, message);
  }

  /// Lines that contain `text`.
  int count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex);
    int found = 0;
    // A line counts once however often it holds the text; an empty text matches every line.
    for (const auto& line : lines) found += line.second.find(text) != std::string::npos ? 1 : 0;
    return found;
  }

  /// Lines of `level` that contain `text`.
  int count(orvane::LogLevel level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex);
    int found = 0;
    for (const auto& line : lines) {
      found += line.first == level && line.second.find(text) != std::string::npos ? 1 : 0;
    }
    return found;
  }

  std::string all() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const auto& line : lines) text += line.second + "\n";
    return text;
  }

 private:
  // Mutable so the const queries can lock it. It is not recursive: no method may call another
  // locking one while holding it.
  mutable std::mutex mutex;
  std::vector<std::pair<orvane::LogLevel, std::string>> lines;
};
