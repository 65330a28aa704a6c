// The timer node: ticks on sample-exact block boundaries of audio time, its
// configuration and properties, and listeners that fail.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraphNodes/Timer/TimerNode.h"
#include "../NodeTestBuses.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"

using namespace orvane;
using test::TestBuses;

namespace {

// Drives a timer node block by block and checks which blocks tick, so time is counted in frames
// and no test sleeps. The timing tests go through tickingBlocks(), which attaches a listener,
// negotiates a format and feeds the blocks; its list is compared with expectedBlocks() or with
// literal block numbers. The remaining tests check event data, properties, log lines and a
// listener that throws. googletest builds a new fixture for each test, so each one also gets its
// own SDKSandbox.
class TimerNodeTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on an SDK that
    // did not initialize.
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  SDKSandbox sandbox;
};

// Negotiates, then runs `blocks` blocks of `frames` frames at `rate` and
// answers the (1-based) numbers of the blocks that ticked.
std::vector<unsigned> tickingBlocks(TimerNode& timer, std::uint32_t rate, std::uint32_t frames, unsigned blocks) {
  std::vector<unsigned> ticks;
  unsigned current = 0;
  // The listener reads current while consume() runs, so a tick is filed under the block being fed.
  // It refers to these locals, so a timer must not be fed again once this function has returned.
  timer.addEventListener("tick", [&](const std::string&, const OZAny&) { ticks.push_back(current); });
  TestBuses input({1}, frames);
  // The buffer's own rate has to agree with the rate in the negotiated format.
  input.blocks[0]->buffer.setSampleRate(rate);
  AudioBusFormat format(rate, 1, frames);
  EXPECT_TRUE(timer.setBusFormat(format));
  for (current = 1; current <= blocks; ++current) EXPECT_TRUE(timer.consume(input.list));
  return ticks;
}

// The blocks that cross each threshold first + k x period, computed here from
// frame counts alone: tick k falls in the first block whose end reaches it.
std::vector<unsigned> expectedBlocks(std::uint64_t first, std::uint64_t period, std::uint32_t frames,
                                     unsigned blocks) {
  std::vector<unsigned> result;
  // period must not be 0, or the threshold would never pass the last block. It should also be at
  // least one block long: a shorter one would list some blocks twice, while the timer ticks once
  // per block.
  for (std::uint64_t threshold = first;; threshold += period) {
    // Rounds up: threshold 48000 with 512-frame blocks gives (48000 + 511) / 512 = 94, and a
    // threshold exactly on a block's end, such as 512, stays in that block. Threshold 0 would give
    // block 0, which 1-based numbering does not have, so it counts as block 1.
    const std::uint64_t block = threshold == 0 ? 1 : (threshold + frames - 1) / frames;
    if (block > blocks) return result;
    result.push_back(static_cast<unsigned>(block));
  }
}

}  // namespace

TEST_F(TimerNodeTest, TicksInTheBlockThatCrossesEachInterval) {
  struct Case {
    const char* name;
    OZAnyMap config;
    std::uint64_t first, period;
  };
  // The first tick comes after startDelay plus one interval, or after startDelay alone with
  // fireOnStart. In frames at 48 kHz, 500 ms + 1000 ms is 24000 + 48000 = 72000, and 250 ms is
  // 12000.
  const std::vector<Case> cases{
      {"1000 ms", {{"interval", 1000}}, 48000, 48000},
      {"500 ms delay", {{"interval", 1000}, {"startDelay", 500}}, 72000, 48000},
      {"fire on start", {{"interval", 1000}, {"fireOnStart", true}}, 0, 48000},
      {"fire on start after a delay", {{"interval", 1000}, {"fireOnStart", true}, {"startDelay", 250}}, 12000, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimerNode timer(c.config);
    const std::vector<unsigned> ticks = tickingBlocks(timer, 48000, 512, 400);
    EXPECT_EQ(ticks, expectedBlocks(c.first, c.period, 512, 400));
  }
  // Literal numbers keep the check independent of expectedBlocks(): 48000 / 512 = 93.75 falls in
  // block 94, and 96000 / 512 = 187.5 in block 188.
  TimerNode timer(OZAnyMap{{"interval", 1000}});
  EXPECT_EQ(tickingBlocks(timer, 48000, 512, 200), (std::vector<unsigned>{94, 188}));
}

// 5760000 / 512 is exactly 11250, so the tick belongs to the block that ends on the threshold, not
// to the one after it. The next tick would come in block 22500, well past the 11300 fed.
TEST_F(TimerNodeTest, AMinuteAt96kHzIsAMinute) {
  TimerNode timer(OZAnyMap{{"interval", 60000}});
  // 5760000 frames; 32-bit products would wrap to a 15.3 s period.
  EXPECT_EQ(tickingBlocks(timer, 96000, 512, 11300), (std::vector<unsigned>{11250}));
}

// One millisecond is 48 frames, so the first block passes ten thresholds (48 to 480) and still has
// to tick only once.
TEST_F(TimerNodeTest, IntervalsShorterThanABlockTickOncePerBlock) {
  TimerNode timer(OZAnyMap{{"interval", 1}});
  EXPECT_EQ(tickingBlocks(timer, 48000, 512, 5), (std::vector<unsigned>{1, 2, 3, 4, 5}));
}

TEST_F(TimerNodeTest, EachTickCarriesTheConfiguredEventData) {
  TimerNode withData(OZAnyMap{{"interval", 10}, {"eventData", OZAnyMap{{"id", 7}}}});
  std::vector<std::string> received;
  withData.addEventListener("tick",
                            [&](const std::string&, const OZAny& data) { received.push_back(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(data))); });
  // Without eventData the listener still receives a value, of the empty kind.
  TimerNode without(OZAnyMap{{"interval", 10}});
  std::vector<int> kinds;
  without.addEventListener("tick", [&](const std::string&, const OZAny& data) { kinds.push_back(data.type()); });
  TestBuses input({1}, 480);
  for (int i = 0; i < 3; ++i) {
    withData.consume(input.list);
    without.consume(input.list);
  }
  EXPECT_EQ(received, std::vector<std::string>(3, R"({"id":7})"));
  EXPECT_EQ(kinds, std::vector<int>(3, OZAny::kindEmpty));
  EXPECT_EQ(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(withData.getValue("eventData").value())), R"({"id":7})");
}

TEST_F(TimerNodeTest, UnknownKeysAreLoggedAndTheOthersApply) {
  TimerNode timer(OZAnyMap{{"interval", 250}, {"period", 5}, {"startDelay", 100}});
  // Comparing the whole list also shows that the two known keys logged no error.
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{"[TimerNode] Unknown parameter: period"});
  EXPECT_EQ(timer.getInterval(), 250u);
  EXPECT_EQ(timer.getStartDelay(), 100u);
  EXPECT_FALSE(timer.getFireOnStart());
}

TEST_F(TimerNodeTest, PropertiesReadAndWriteExceptEventData) {
  TimerNode timer(OZAnyMap{});
  EXPECT_EQ(OZAny::convert<unsigned int>(timer.getValue("interval").value()), 1000u);
  EXPECT_EQ(OZAny::convert<unsigned int>(timer.getValue("startDelay").value()), 0u);
  EXPECT_FALSE(OZAny::convert<bool>(timer.getValue("fireOnStart").value()));
  EXPECT_EQ(timer.getValue("eventData").value().type(), OZAny::kindEmpty);
  ASSERT_TRUE(timer.setValue("interval", 20).isSuccess());
  // A numeric string is converted, so this reads back as 30.
  ASSERT_TRUE(timer.setValue("startDelay", "30").isSuccess());
  ASSERT_TRUE(timer.setValue("fireOnStart", true).isSuccess());
  EXPECT_EQ(timer.getInterval(), 20u);
  EXPECT_EQ(timer.getStartDelay(), 30u);
  EXPECT_TRUE(timer.getFireOnStart());
  // eventData can be read but setValue() answers an error for it; it is supplied through the
  // constructor's map.
  EXPECT_TRUE(timer.setValue("eventData", "x").isError());

  const OZAnyMap properties = TimerNode::getNodeTypeInfo().properties;
  // The JSON is compared as exact text with its keys in alphabetical order, so a changed
  // description or limit has to be changed here too.
  EXPECT_EQ(OZAnyMap::mapToJson(properties.get<OZAnyMap>("interval")),
            R"({"description":"Interval in milliseconds between timer events.","max":60000,"min":1,)"
            R"("readOnly":false,"type":"int","unit":"ms"})");
  EXPECT_EQ(OZAnyMap::mapToJson(properties.get<OZAnyMap>("eventData")),
            R"({"description":"Custom data to include with each timer event.","readOnly":false,"type":"string"})");
}

// A tick listener that throws must not end the audio block with an exception.
TEST_F(TimerNodeTest, AThrowingListenerIsCaughtAndLogged) {
  TimerNode timer(OZAnyMap{{"interval", 1}});
  int calls = 0;
  timer.addEventListener("tick", [&](const std::string&, const OZAny&) {
    ++calls;
    throw std::runtime_error("listener failed");
  });
  TestBuses input({1}, 64);
  EXPECT_NO_THROW(EXPECT_TRUE(timer.consume(input.list)));
  // The second block shows that a listener stays attached, and the timer keeps ticking, after a
  // throw.
  EXPECT_NO_THROW(EXPECT_TRUE(timer.consume(input.list)));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(log.at(LogLevel::error).back(), "[TimerNode] A tick listener failed: listener failed");
}
