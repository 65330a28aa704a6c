/*
 * Drives the logger through its static calls and checks what reaches a destination, the console or
 * a capture. Level and destination belong to the whole process, so the tests that attach a
 * destination detach it again before they end. A line is filtered by level on its way to the
 * destination, while captures take warnings and errors before that filter. Captures nest by scope
 * and write into storage that the test reserves and reads afterwards.
 */
#include "Logging/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLogDestination.h"

using namespace orvane;

namespace {

struct LoggerTest : ::testing::Test {
  // The logger holds a bare pointer to this member, so TearDown must detach it before the fixture
  // is destroyed.
  RecordingLogDestination recorder;
  void SetUp() override {
    Logger::setLogDestination(&recorder);
    Logger::setLogLevel(LogLevel::info);
  }
  void TearDown() override {
    Logger::setLogDestination(nullptr);
    Logger::setLogLevel(LogLevel::info);
  }
};

}  // namespace

TEST(LoggerDefaults, StartsSilentAtLevelInfo) {
  EXPECT_EQ(Logger::getLogDestination(), nullptr);
  EXPECT_EQ(Logger::getLogLevel(), LogLevel::info);
  testing::internal::CaptureStdout();
  Logger::error("nobody hears this");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Levels are cumulative: each one lets through itself and the more severe ones. At info, for
// example, five calls leave three lines: error, warning and info.
TEST_F(LoggerTest, LevelFiltersMessages) {
  struct Case {
    LogLevel level;
    int expectedLines;  // of error, warning, info, debug, trace
  };
  for (const Case& c : {Case{LogLevel::none, 0}, Case{LogLevel::error, 1}, Case{LogLevel::warning, 2},
                        Case{LogLevel::info, 3}, Case{LogLevel::debug, 4}, Case{LogLevel::trace, 5}}) {
    recorder.lines.clear();
    Logger::setLogLevel(c.level);
    Logger::error("e");
    Logger::warning("w");
    Logger::info("i");
    Logger::debug(std::string("d"));
    Logger::trace(std::string("t"));
    EXPECT_EQ(static_cast<int>(recorder.lines.size()), c.expectedLines) << logLevelToString(c.level);
  }
}

TEST_F(LoggerTest, StreamLogsOnDestructionAtItsLevelAndSkipsEmptyText) {
  // The temporary stream dies at the end of this statement, and its destructor sends the assembled
  // text as one line.
  Logger::LogStream(Logger::warningStream) << "[Thing] value " << 42 << ' ' << 0.5;
  { Logger::LogStream silent(Logger::errorStream); }
  // SetUp left the level at info, so this line is dropped and the count below stays at one.
  Logger::LogStream(Logger::debugStream) << "filtered";
  ASSERT_EQ(recorder.lines.size(), 1u);
  EXPECT_EQ(recorder.lines[0].first, LogLevel::warning);
  EXPECT_EQ(recorder.lines[0].second, "[Thing] value 42 0.5");
}

// The text travels from a to b to c, and the moved-from streams must log nothing when they are
// destroyed. The stream first held by c was empty, so overwriting it adds no line either.
TEST_F(LoggerTest, MovedStreamLogsOnce) {
  {
    Logger::LogStream a(Logger::infoStream);
    a << "moved";
    Logger::LogStream b(std::move(a));
    Logger::LogStream c(Logger::infoStream);
    c = std::move(b);
  }
  ASSERT_EQ(recorder.lines.size(), 1u);
  EXPECT_EQ(recorder.lines[0].second, "moved");
}

TEST(LogLevelNames, RoundTripAndRefuseUnknown) {
  const std::vector<std::pair<LogLevel, std::string>> table = {
      {LogLevel::none, "none"},   {LogLevel::error, "error"}, {LogLevel::warning, "warning"},
      {LogLevel::info, "info"},   {LogLevel::debug, "debug"}, {LogLevel::trace, "trace"}};
  for (const auto& [level, name] : table) {
    EXPECT_EQ(logLevelToString(level), name);
    EXPECT_EQ(logLevelFromString(name), level);
  }
  // A value outside the table gets the name "none" instead of an exception.
  EXPECT_EQ(logLevelToString(static_cast<LogLevel>(7)), "none");
  Logger::setLogLevel(LogLevel::debug);
  // Names are matched with their case. The conversion throws before setLogLevel is entered, so the
  // level set above must survive.
  EXPECT_THROW(Logger::setLogLevel(logLevelFromString("Info")), std::invalid_argument);
  EXPECT_EQ(Logger::getLogLevel(), LogLevel::debug);
}

TEST(ConsoleLogDestinationTest, WritesPrefixedLines) {
  Logger::setLogDestination(ConsoleLogDestination::getInstance());
  Logger::setLogLevel(LogLevel::trace);
  testing::internal::CaptureStdout();
  Logger::error("[A] one");
  Logger::warning("two");
  Logger::info("three");
  Logger::debug("four");
  Logger::trace("five");
  // Calling the destination directly bypasses the logger's filter, which shows that the
  // destination itself drops lines of level none.
  ConsoleLogDestination::getInstance()->log(LogLevel::none, "never");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[error] [A] one\n[warning] two\n[info] three\n[debug] four\n[trace] five\n");
  Logger::setLogDestination(nullptr);
}

// A capture keeps the first warning or error line as a clause, whatever the
// logger lets through, and only while nothing else filled its storage.
TEST(LogCaptureTest, KeepsTheFirstWarningOrErrorLineAsAClause) {
  struct Case {
    const char* name;
    LogLevel loggerLevel;
    std::vector<std::pair<LogLevel, std::string>> lines;
    std::string kept;
  };
  // In the first case the leading "[Pipe] " and the final full stop are cut off. In the last one
  // no space follows the bracket, so "[x]y" is kept whole.
  const std::vector<Case> cases = {
      {"tag and full stop go", LogLevel::info, {{LogLevel::error, "[Pipe] No pipe is registered."}}, "No pipe is registered"},
      {"first line wins", LogLevel::info, {{LogLevel::warning, "first"}, {LogLevel::error, "second"}}, "first"},
      {"info and below are no reason", LogLevel::trace,
       {{LogLevel::info, "i"}, {LogLevel::debug, "d"}, {LogLevel::trace, "t"}, {LogLevel::warning, "w"}}, "w"},
      {"kept though the logger is silent", LogLevel::none, {{LogLevel::error, "[A] quiet."}}, "quiet"},
      {"a bracket that is no tag stays", LogLevel::info, {{LogLevel::error, "[x]y"}}, "[x]y"},
  };
  for (const Case& c : cases) {
    Logger::setLogLevel(c.loggerLevel);
    std::string kept;
    // A capture uses the capacity already there and does not grow it, so room must be reserved
    // before the line arrives.
    kept.reserve(64);
    {
      LogCapture capture(&kept);
      for (const auto& [level, text] : c.lines) {
        if (level == LogLevel::error) Logger::error(text.c_str());  // both overloads reach it
        else if (level == LogLevel::warning) Logger::warning(text);
        else if (level == LogLevel::info) Logger::info(text);
        else if (level == LogLevel::debug) Logger::debug(text);
        else Logger::trace(text);
      }
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
  Logger::setLogLevel(LogLevel::info);
}

// The innermost capture alone is offered a line, even if it has no storage or its storage is
// already filled. Were such lines passed outwards, the still empty outer string would keep
// "nobody's reason" or "not taken" instead of "outer line".
TEST(LogCaptureTest, InnerCapturesHideOuterOnesAndStorageIsNeverGrown) {
  std::string outer, inner, full = "mine";
  outer.reserve(32);
  inner.reserve(32);
  {
    LogCapture outerCapture(&outer);
    {
      LogCapture innerCapture(&inner);
      Logger::error("inner line");
      {
        LogCapture hidden(nullptr);
        Logger::error("nobody's reason");
      }
      LogCapture alreadyFilled(&full);
      Logger::error("not taken");
    }
    // The inner captures have ended, so the outer one is current again and takes its first line.
    Logger::error("outer line");
  }
  Logger::error("after every capture");
  EXPECT_EQ(inner, "inner line");
  EXPECT_EQ(outer, "outer line");
  EXPECT_EQ(full, "mine");

  // A line longer than the storage is cut to it: taking it never allocates.
  std::string small;
  small.reserve(20);
  // reserve may give more than the 20 characters asked for, so the expected length is taken from
  // the real capacity.
  const std::size_t capacity = small.capacity();
  {
    LogCapture capture(&small);
    Logger::error(std::string(200, 'x'));
  }
  EXPECT_EQ(small, std::string(capacity, 'x'));
  EXPECT_EQ(small.capacity(), capacity);
}
