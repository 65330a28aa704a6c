/*
 * Feeds a ducking manager one buffer at a time and checks the dB level it returns, its callbacks,
 * its log lines and the counters it publishes as text. Requests enter through triggerDucking, and
 * the next calculateDuckingAmount or process call consumes them and moves the level. Linear
 * amounts from 0 to 1 map to 0 to -48 dB. Buffers with content hold 480 frames at 48000 Hz, so
 * each lasts 10 ms and hold times can be counted in whole buffers.
 */
#include "DSP/Ducking/DuckingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "RecordingLogDestination.h"

namespace orvane {
namespace {

struct RecordingDelegate : DuckingManagerDelegate {
  // One list for both callbacks keeps their relative order, so a test can tell that a change came
  // before the target.
  std::vector<std::pair<char, float>> calls;  // 'c' changed, 't' reached target
  void duckingManagerDidChangeDuckingAmount(float amount) override { calls.emplace_back('c', amount); }
  void duckingManagerDidReachDuckingTarget(float amount) override { calls.emplace_back('t', amount); }
};

using DuckingManagerTest = LogRecordingTest;

TEST_F(DuckingManagerTest, AFreshManagerDucksInTheFourthBufferOfARequest) {
  DuckingManager manager;
  RecordingDelegate delegate;
  manager.setDelegate(&delegate);
  // Must come before the first request, because a trigger whose index is not below this count is
  // ignored.
  manager.setNumberOfDuckingSignals(1);
  for (int buffer = 1; buffer <= 3; ++buffer) {
    manager.triggerDucking(0);
    EXPECT_EQ(manager.calculateDuckingAmount(48000, 480), 0.0f) << buffer;
  }
  EXPECT_TRUE(delegate.calls.empty());
  manager.triggerDucking(0);
  EXPECT_EQ(manager.calculateDuckingAmount(48000, 480), -48.0f);  // no stored amount: full ducking
  // The count includes the current buffer, and ducking begins once it reaches 4.
  EXPECT_EQ(manager.getState().at("buffersOverDuckThreshold"), "4");
  // The delegate receives the linear amount, so -48 dB arrives as 1.0.
  EXPECT_EQ(delegate.calls, (std::vector<std::pair<char, float>>{{'c', 1.0f}, {'t', 1.0f}}));
}

TEST_F(DuckingManagerTest, HoldsTwoHundredBuffersThenReleasesOverNinetySixAt48000) {
  DuckingManager manager;
  RecordingDelegate delegate;
  manager.setDelegate(&delegate);
  manager.setNumberOfDuckingSignals(1);
  for (int buffer = 0; buffer < 10; ++buffer) {
    manager.triggerDucking(0);
    manager.calculateDuckingAmount(48000, 480);
  }
  ASSERT_EQ(manager.getCurrentDuckingAmount(), -48.0f);
  EXPECT_EQ(manager.getState().at("duckHoldBuffers"), "200");
  // Drops the callbacks from the ducking itself, so the 97 counted below belong to the release
  // alone.
  delegate.calls.clear();

  // No requests from here on: the default hold of 2 seconds is 200 buffers of 10 ms, and the level
  // must not move in that time.
  for (int buffer = 1; buffer <= 200; ++buffer)
    ASSERT_EQ(manager.calculateDuckingAmount(48000, 480), -48.0f) << buffer;
  EXPECT_TRUE(delegate.calls.empty());
  // The default release gives back 0.5 dB per buffer, so 48 dB takes 96 steps and the first one
  // lands on -47.5. These values are exact in float, which is why plain equality works.
  for (int step = 1; step <= 96; ++step)
    ASSERT_EQ(manager.calculateDuckingAmount(48000, 480), -48.0f + 0.5f * step) << step;
  EXPECT_EQ(manager.calculateDuckingAmount(48000, 480), 0.0f);
  ASSERT_EQ(delegate.calls.size(), 97u);  // 96 changes, then the target 0 reached
  EXPECT_EQ(delegate.calls[0], std::make_pair('c', 47.5f / 48.0f));
  EXPECT_EQ(delegate.calls[95].first, 'c');
  EXPECT_EQ(delegate.calls[95].second, 0.0f);
  EXPECT_EQ(delegate.calls[96].first, 't');
  EXPECT_EQ(manager.getState().at("timeDucked"), "0");
}

TEST_F(DuckingManagerTest, TheDeepestRequestOfABufferWinsAndAmountsReadBackLinear) {
  DuckingManager manager;
  manager.setNumberOfDuckingSignals(2);
  manager.setDuckingAmount(0.5f, 0);
  manager.setDuckingAmount(1.0f, 1);
  EXPECT_EQ(manager.getDuckingAmount(0), 0.5f);
  EXPECT_EQ(manager.getDuckingAmount(1), 1.0f);
  EXPECT_EQ(manager.getDuckingAmount(7), 1.0f);  // nothing stored
  EXPECT_EQ(manager.getLinearValueFromDbScale(-12.0f), 0.25f);

  manager.triggerDucking(0);
  // Half of the 48 dB range is -24. Reading the requests also consumes them, so the second call
  // finds none.
  EXPECT_EQ(manager.checkDuckingAmount(), -24.0f);
  EXPECT_EQ(manager.checkDuckingAmount(), 0.0f);  // requests are cleared
  manager.triggerDucking(0);
  manager.triggerDucking(1);
  manager.triggerDucking(2);  // beyond the count: ignored
  EXPECT_EQ(manager.checkDuckingAmount(), -48.0f);

  // Ducked at -24 dB, a deeper request follows at once.
  for (int buffer = 0; buffer < 4; ++buffer) {
    manager.triggerDucking(0);
    manager.calculateDuckingAmount(48000, 480);
  }
  EXPECT_EQ(manager.getCurrentDuckingAmount(), -24.0f);
  // A deeper request waits neither for the hold to end nor for four more buffers.
  manager.triggerDucking(1);
  EXPECT_EQ(manager.calculateDuckingAmount(48000, 480), -48.0f);
  // Resizing clears the requests and keeps the amounts.
  manager.triggerDucking(0);
  manager.setNumberOfDuckingSignals(3);
  EXPECT_EQ(manager.getDuckingSignalCount(), 3u);
  EXPECT_EQ(manager.checkDuckingAmount(), 0.0f);
  EXPECT_EQ(manager.getDuckingAmount(0), 0.5f);
}

TEST_F(DuckingManagerTest, QuietBuffersCountSoALaterRequestDucksAtOnce) {
  DuckingManager manager;
  manager.setNumberOfDuckingSignals(1);
  // Nothing is triggered here: the counter counts buffers, not requests. After ten it is already
  // past 4, so the first request takes effect in its own buffer.
  for (int buffer = 0; buffer < 10; ++buffer) manager.calculateDuckingAmount(48000, 480);
  EXPECT_EQ(manager.getState().at("buffersOverDuckThreshold"), "10");
  manager.triggerDucking(0);
  EXPECT_EQ(manager.calculateDuckingAmount(48000, 480), -48.0f);
}

TEST_F(DuckingManagerTest, RefusesAmountsOutsideZeroToOneAndReleaseAmountsThatAreNotFinite) {
  DuckingManager manager;
  manager.setDuckingAmount(0.5f, 0);
  // Removes the line logged for the accepted 0.5, so the first debug line below is the one for
  // 1.5.
  log.lines.clear();
  for (float amount : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    manager.setDuckingAmount(amount, 0);
  EXPECT_EQ(manager.getDuckingAmount(0), 0.5f);
  EXPECT_EQ(log.at(LogLevel::error),
            std::vector<std::string>(4, "New ducking amount is out of range (0,1) for signal index: 0"));
  // Refused values are written to the debug log too, not only to the error log.
  EXPECT_EQ(log.at(LogLevel::debug).front(), "Setting ducking amount to: 1.500000 for signal index: 0");
  // Zero itself is accepted, and an amount can be stored although no signal count was set.
  manager.setDuckingAmount(0.0f, 3);
  EXPECT_EQ(manager.getDuckingAmount(3), 0.0f);

  log.lines.clear();
  manager.setDuckReleaseAmount(1.0f);
  EXPECT_EQ(log.at(LogLevel::debug), std::vector<std::string>{"Setting duckReleaseAmount to: 1.000000"});
  manager.setDuckReleaseAmount(std::numeric_limits<float>::quiet_NaN());
  manager.setDuckReleaseAmount(-std::numeric_limits<float>::infinity());
  EXPECT_EQ(manager.getDuckReleaseAmount(), 1.0f);
  EXPECT_EQ(log.at(LogLevel::error).size(), 2u);
}

TEST_F(DuckingManagerTest, HoldTimesThatAreNotFiniteNonNegativeNumbersGiveBoundedHolds) {
  const struct {
    float seconds;
    const char* holdBuffers;
  } rows[] = {
      {std::numeric_limits<float>::quiet_NaN(), "0"},
      {-5.0f, "0"},
      {std::numeric_limits<float>::infinity(), "16777216"},
      {1e30f, "16777216"},
      {0.5f, "50"},
  };
  for (const auto& row : rows) {
    DuckingManager manager;
    manager.setNumberOfDuckingSignals(1);
    manager.setNumSecondsToHoldDucking(row.seconds);
    // The hold count starts at 0, so the manager must first be ducked by four requested buffers.
    // For 0.5 seconds it is then 0.5 / 0.01 = 50.
    for (int buffer = 0; buffer < 4; ++buffer) {
      manager.triggerDucking(0);
      manager.calculateDuckingAmount(48000, 480);
    }
    EXPECT_EQ(manager.getState().at("duckHoldBuffers"), row.holdBuffers) << row.seconds;
    // The seconds read back as given, even -5 or infinity; only the derived buffer count is
    // bounded. NaN is exempt because it never equals itself.
    EXPECT_TRUE(std::isnan(row.seconds) || manager.getNumSecondsToHoldDucking() == row.seconds);
  }
}

TEST_F(DuckingManagerTest, ProcessDrivesTheCompressorAndEmptyBuffersChangeNothing) {
  DuckingManager manager;
  SimpleDuckingCompressor compressor;
  manager.setCompressor(&compressor);
  EXPECT_EQ(manager.getCompressor(), &compressor);
  manager.setNumberOfDuckingSignals(1);
  manager.setDuckingAmount(0.125f, 0);  // -6 dB
  std::vector<float> music(2 * 480, 1.0f);
  for (int buffer = 0; buffer < 4; ++buffer) {
    manager.triggerDucking(0);
    // A null buffer still advances the count, so the first call with samples is the one that
    // ducks.
    manager.process(48000, 480, buffer < 3 ? nullptr : music.data());
  }
  EXPECT_EQ(compressor.getThresholdDb(), -6.0f);
  EXPECT_NEAR(music.front(), 0.501187, 1e-5);
  EXPECT_NEAR(music.back(), 0.501187, 1e-5);

  manager.triggerDucking(0);
  // A buffer of zero frames must return the current level without touching a counter or consuming
  // the pending request.
  const std::map<std::string, std::string> before = manager.getState();
  EXPECT_EQ(manager.calculateDuckingAmount(48000, 0), -6.0f);
  EXPECT_EQ(manager.getState(), before);
  EXPECT_EQ(manager.checkDuckingAmount(), -6.0f);  // the request is still pending
}

TEST_F(DuckingManagerTest, StateListsEveryCounterAsDecimalText) {
  DuckingManager manager;
  const std::map<std::string, std::string> expected{
      {"currentDuckingAmount", "0.000000"}, {"previousDuckingAmount", "0.000000"},
      {"buffersOverDuckThreshold", "0"},    {"duckHoldBuffers", "0"},
      {"numSecondsToHoldDucking", "2.000000"}, {"maxDuckedTime", "500"},
      {"timeDucked", "0"},                  {"duckReleaseAmount", "0.500000"},
  };
  EXPECT_EQ(manager.getState(), expected);
  manager.setNumberOfDuckingSignals(1);
  // 600 buffers run past the limit of 500 even though the first three are not ducked yet.
  for (int buffer = 0; buffer < 600; ++buffer) {
    manager.triggerDucking(0);
    manager.calculateDuckingAmount(48000, 480);
  }
  EXPECT_EQ(manager.getState().at("timeDucked"), "500");  // stops at maxDuckedTime
}

}  // namespace
}  // namespace orvane
