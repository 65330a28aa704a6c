#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "Logging/Logger.h"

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
