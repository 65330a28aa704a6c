#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "Logging/Logger.h"
#include "RecordingLogDestination.h"

using namespace orvane;

// Two threads log at once through the console destination: every line must
// come out whole, with its own prefix, while a third thread changes the level.
TEST(LoggerThreads, ConsoleLinesNeverInterleave) {
  Logger::setLogDestination(ConsoleLogDestination::getInstance());
  Logger::setLogLevel(LogLevel::info);
  constexpr int kLines = 2000;
  testing::internal::CaptureStdout();
  auto writer = [](char c, bool warning) {
    const std::string body(40, c);
    for (int i = 0; i < kLines; ++i) {
      if (warning) Logger::warning(body); else Logger::error(body);
    }
  };
  std::thread a(writer, 'a', false);
  std::thread b(writer, 'b', true);
  std::thread levels([] {
    for (int i = 0; i < 1000; ++i) Logger::setLogLevel(i % 2 ? LogLevel::info : LogLevel::trace);
  });
  a.join();
  b.join();
  levels.join();
  const std::string out = testing::internal::GetCapturedStdout();
  Logger::setLogDestination(nullptr);
  std::istringstream lines(out);
  std::string line;
  int countA = 0, countB = 0;
  while (std::getline(lines, line)) {
    if (line == "[error] " + std::string(40, 'a')) ++countA;
    else if (line == "[warning] " + std::string(40, 'b')) ++countB;
    else FAIL() << "torn line: " << line;
  }
  EXPECT_EQ(countA, kLines);
  EXPECT_EQ(countB, kLines);
}

// A silence keeps the lines of its own thread from the destination until
// its scope (the outermost of nested ones) ends; captures still take them,
// and other threads log as before.
TEST(LoggerThreads, ASilenceQuietsItsOwnThreadOnly) {
  LogRecorder log(LogLevel::info);
  std::string kept;
  kept.reserve(64);
  {
    LogCapture capture(&kept);
    LogSilence silence;
    {
      LogSilence nested;
      Logger::error("[Node] No pipe.");
    }
    Logger::warning(std::string("still silent"));
    std::thread other([] { Logger::info("another thread"); });
    other.join();
  }
  Logger::info("heard again");
  EXPECT_EQ(kept, "No pipe");
  EXPECT_EQ(log.all(), "another thread\nheard again\n");
}
