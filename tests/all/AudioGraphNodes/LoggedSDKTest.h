#pragma once
// A fixture for node tests that check log lines: the SDK initialised on a
// private directory (InitializedSDKTest) and every line from info level up
// kept in `log` while the test runs.

#include "InitializedSDKTest.h"
#include "Logging/Logger.h"
#include "RecordingLogDestination.h"

namespace orvane::test {

class LoggedSDKTest : public InitializedSDKTest {
 protected:
  void SetUp() override {
    InitializedSDKTest::SetUp();
    Logger::setLogDestination(&log);
    Logger::setLogLevel(LogLevel::info);
  }
  void TearDown() override { Logger::setLogDestination(nullptr); }

  RecordingLogDestination log;
};

}  // namespace orvane::test
