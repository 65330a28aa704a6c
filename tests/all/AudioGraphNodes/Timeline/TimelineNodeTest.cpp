// The timeline node: its playhead under the transport commands, looping,
// reversing and the limits of its frame arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraphNodes/Timeline/TimelineNode.h"
#include "ExceptionText.h"
#include "../NodeTestBuses.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"

using namespace orvane;
using test::TestBuses;

namespace {

constexpr unsigned kFrames = 512;

class TimelineNodeTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }

  // A timeline with `buses` stereo outputs negotiated at 48 kHz, 512 frames.
  static void negotiate(TimelineNode& timeline) {
    AudioBusFormatVector formats(timeline.getNumberOfOutputs());
    for (unsigned i = 0; i < formats.getNumberOfBuses(); ++i) formats.getBusFormat(i) = AudioBusFormat(48000, 2, kFrames);
    ASSERT_TRUE(timeline.setBusFormats(formats));
  }

  // One block; channel 0 of bus 0, after checking that every bus carries it
  // and every other channel is silent (the buffers start as garbage).
  std::vector<float> block(TimelineNode& timeline) {
    outputs.fill([](unsigned, unsigned, unsigned) { return -7.0f; });
    EXPECT_TRUE(timeline.produce(outputs.list));
    for (unsigned bus = 0; bus < outputs.blocks.size(); ++bus) {
      EXPECT_EQ(outputs.blocks[bus]->samples[0], outputs.blocks[0]->samples[0]);
      EXPECT_EQ(outputs.blocks[bus]->samples[1], std::vector<float>(kFrames, 0.0f));
    }
    return outputs.blocks[0]->samples[0];
  }

  static std::vector<float> ramp(double from, double step = 1.0) {
    std::vector<float> values(kFrames);
    for (unsigned f = 0; f < kFrames; ++f) values[f] = static_cast<float>(from + step * f);
    return values;
  }

  SDKSandbox sandbox;
  TestBuses outputs{{2, 2}, kFrames};
};

const std::vector<float> kSilence(kFrames, 0.0f);

}  // namespace

TEST_F(TimelineNodeTest, TransportStartsPausesResumesAndStops) {
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  negotiate(timeline);
  EXPECT_EQ(block(timeline), kSilence);
  EXPECT_EQ(block(timeline), kSilence);

  ASSERT_TRUE(timeline.callAction("start", {}).value().type() == OZAny::kindBool);
  EXPECT_EQ(block(timeline), ramp(0));
  EXPECT_EQ(block(timeline), ramp(512));
  timeline.callAction("pause", {});
  EXPECT_EQ(block(timeline), kSilence);
  EXPECT_EQ(timeline.getPositionFrames(), 1024);
  timeline.callAction("start", {});
  EXPECT_EQ(block(timeline), ramp(1024));
  timeline.callAction("stop", {});
  EXPECT_EQ(block(timeline), kSilence);
  timeline.callAction("start", {});
  EXPECT_EQ(block(timeline), ramp(0));
  EXPECT_NEAR(OZAny::convert<float>(timeline.getValue("position").value()), 512.0f / 48000.0f, 1e-7f);
}

TEST_F(TimelineNodeTest, SetPositionMovesTheNextBlock) {
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  negotiate(timeline);
  timeline.start();
  block(timeline);
  ASSERT_TRUE(timeline.callAction("setPosition", {{"position", 2.0}}).isSuccess());
  EXPECT_EQ(block(timeline), ramp(96000));
  EXPECT_EQ(block(timeline), ramp(96512));
}

TEST_F(TimelineNodeTest, OnlyTheLastCommandBetweenTwoBlocksCounts) {
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  negotiate(timeline);
  timeline.start();
  block(timeline);
  timeline.setPosition(1.0f);
  timeline.pause();
  EXPECT_EQ(block(timeline), kSilence);
  EXPECT_EQ(timeline.getPositionFrames(), 512);  // the position command was overwritten
}

TEST_F(TimelineNodeTest, LoopWrapsAfterTheBlockThatPassesTheEnd) {
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  negotiate(timeline);
  ASSERT_TRUE(timeline.callAction("loop", {{"enabled", true}, {"start", 1.0f}, {"end", 2.0f}}).isSuccess());
  timeline.start();
  float highest = 0.0f;
  std::vector<float> samples;
  unsigned blocks = 0;
  do {
    samples = block(timeline);
    highest = std::max(highest, samples.back());
    ++blocks;
  } while (samples.back() < 96000.0f);
  EXPECT_EQ(blocks, 188u);
  EXPECT_EQ(samples, ramp(95744));  // ends at 96255
  EXPECT_EQ(block(timeline), ramp(48000));
  for (int i = 0; i < 400; ++i) highest = std::max(highest, block(timeline).back());
  EXPECT_EQ(highest, 96255.0f);

  timeline.callAction("loop", {{"enabled", false}});
  for (int i = 0; i < 200; ++i) highest = std::max(highest, block(timeline).back());
  EXPECT_GT(highest, 96255.0f);
}

// The loop wraps when the playhead reaches its end: a pass runs whole blocks
// until one reaches or passes the end, and the next block starts at the loop
// start. Hosts run 10 ms blocks and loop whole bars, so the end usually falls
// on a block boundary: the block ending on the frame before the end is the
// last of the pass, and the end itself is never played. Otherwise the last
// block of a pass carries positions beyond the end, up to one block's worth.
TEST_F(TimelineNodeTest, LoopWrapsWhenThePlayheadReachesTheEnd) {
  struct Case {
    std::uint32_t rate, blockFrames;
    float start, end;  // seconds
  };
  const std::vector<Case> cases{
      // Every pass ends on a block boundary: 10 ms blocks, whole bars at 120 BPM.
      {48000, 480, 1.0f, 2.0f},
      {44100, 441, 0.0f, 4.0f},
      {96000, 960, 2.0f, 4.0f},
      {48000, 256, 0.0f, 2.0f},
      // The first pass from 0 passes the end, the later ones reach it exactly.
      {48000, 128, 0.5f, 1.5f},
      // The first pass reaches the end exactly, the later ones pass it.
      {48000, 64, 0.25f, 0.5f},
      // No pass ends on a block boundary.
      {48000, 512, 1.0f, 2.0f},
      {48000, 1024, 0.0f, 2.0f},
      {44100, 512, 0.0f, 2.0f},
  };
  for (const Case& c : cases) {
    const std::int64_t loopStart = static_cast<std::int64_t>(c.rate * c.start);
    const std::int64_t loopEnd = static_cast<std::int64_t>(c.rate * c.end);
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.blockFrames) + ", loop " +
                 std::to_string(loopStart) + " .. " + std::to_string(loopEnd));
    TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 1}});
    AudioBusFormatVector formats(1);
    formats.getBusFormat(0) = AudioBusFormat(c.rate, 2, c.blockFrames);
    ASSERT_TRUE(timeline.setBusFormats(formats));
    ASSERT_TRUE(timeline.callAction("loop", {{"enabled", true}, {"start", c.start}, {"end", c.end}}).isSuccess());
    timeline.start();
    TestBuses buses({2}, c.blockFrames);

    // Three passes: from 0, then twice from the loop start.
    std::int64_t passStart = 0;
    std::int64_t highest = 0;
    std::size_t wrongBlocks = 0;
    for (int pass = 0; pass < 3; ++pass, passStart = loopStart) {
      const std::int64_t blocks = (loopEnd - passStart + c.blockFrames - 1) / c.blockFrames;
      for (std::int64_t b = 0; b < blocks; ++b) {
        ASSERT_TRUE(timeline.produce(buses.list));
        const std::vector<float>& playhead = buses.blocks[0]->samples[0];
        const std::int64_t first = passStart + b * c.blockFrames;
        std::vector<float> expected(c.blockFrames);
        for (std::uint32_t f = 0; f < c.blockFrames; ++f) expected[f] = static_cast<float>(first + f);
        if (playhead != expected && wrongBlocks++ < 3)
          ADD_FAILURE() << "pass " << pass << ", block " << b << " begins at " << playhead.front() << ", not " << first;
        highest = std::max(highest, static_cast<std::int64_t>(playhead.back()));
      }
    }
    EXPECT_EQ(wrongBlocks, 0u);
    const bool everyPassAligned = loopEnd % c.blockFrames == 0 && (loopEnd - loopStart) % c.blockFrames == 0;
    if (everyPassAligned) EXPECT_EQ(highest, loopEnd - 1) << "the end itself was played";
    EXPECT_LT(highest, loopEnd + c.blockFrames - 1);
  }
}

TEST_F(TimelineNodeTest, ReverseCountsDownPastZero) {
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  negotiate(timeline);
  timeline.start();
  block(timeline);
  ASSERT_TRUE(timeline.callAction("reverse", {{"enabled", true}}).isSuccess());
  EXPECT_EQ(block(timeline), ramp(512, -1.0));
  EXPECT_EQ(block(timeline), ramp(0, -1.0));
}

// 120 BPM at 48 kHz is 96000 frames per bar: a loop of one bar starts on the
// first quantum boundary after (position - one bar).
TEST_F(TimelineNodeTest, QuantizedLoopFallsOnBoundariesAtTheSetTempo) {
  struct Case {
    double quantization;
    float loopStart;
  };
  // From 120000: one-bar quanta give n = 1 (96000), quarter bars n = 2 (48000).
  for (const Case& c : {Case{1.0, 96000.0f}, Case{0.25, 48000.0f}}) {
    SCOPED_TRACE(c.quantization);
    TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
    negotiate(timeline);
    ASSERT_TRUE(timeline.setValue("bpm", 120).isSuccess());
    timeline.setPosition(2.5f);
    EXPECT_EQ(block(timeline), kSilence);
    ASSERT_EQ(timeline.getPositionFrames(), 120000);
    ASSERT_TRUE(timeline.callAction("loop", {{"enabled", true}, {"quantization", c.quantization}, {"length", 1.0}})
                    .isSuccess());
    timeline.start();
    std::vector<float> samples;
    do samples = block(timeline);
    while (samples.back() < c.loopStart + 96000.0f - 1.0f);
    EXPECT_EQ(block(timeline).front(), c.loopStart);
  }
}

TEST_F(TimelineNodeTest, ConversionsAreDefinedForEveryInput) {
  EXPECT_EQ(TimelineNode::secondsToFrame(2.0f, 48000), 96000);
  EXPECT_EQ(TimelineNode::secondsToFrame(-0.5f, 48000), -24000);
  EXPECT_EQ(TimelineNode::secondsToFrame(std::nanf(""), 48000), 0);
  EXPECT_EQ(TimelineNode::secondsToFrame(1e9f, 48000), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(TimelineNode::secondsToFrame(-std::numeric_limits<float>::infinity(), 48000),
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(TimelineNode::frameToSeconds(24000, 48000), 0.5f);
  EXPECT_EQ(TimelineNode::frameToSeconds(24000, 0), 0.0f);

  TimelineNode timeline(OZAnyMap{});
  EXPECT_EQ(timeline.getNumberOfOutputs(), 4u);
  EXPECT_EQ(OZAny::convert<float>(timeline.getValue("position").value()), 0.0f);  // rate not known yet
  timeline.setBpm(std::nanf(""));
  EXPECT_EQ(timeline.getBpm(), 0);
  timeline.setBpm(-1e20f);
  EXPECT_EQ(timeline.getBpm(), std::numeric_limits<std::int32_t>::min());
  ASSERT_TRUE(timeline.setValue("bpm", std::nan("")).isSuccess());
  EXPECT_EQ(timeline.getBpm(), 0);
  // No tempo: the quantized loop divides by zero in doubles, and the range
  // saturates instead of being undefined.
  timeline.setQuantizedLoop(0.25f, 1.0f);
  timeline.setQuantizedLoop(0.0f, 0.0f);
}

TEST_F(TimelineNodeTest, PositionSaturatesInsteadOfWrapping) {
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  negotiate(timeline);
  timeline.setPosition(1e6f);  // 4.8e10 frames
  block(timeline);
  timeline.start();
  EXPECT_EQ(block(timeline), std::vector<float>(kFrames, 2147483647.0f));
  EXPECT_EQ(timeline.getPositionFrames(), std::numeric_limits<std::int32_t>::max());
  timeline.setReverse(true);
  timeline.setPosition(-1e6f);
  block(timeline);
  EXPECT_EQ(timeline.getPositionFrames(), std::numeric_limits<std::int32_t>::min());
}

TEST_F(TimelineNodeTest, BusCountIsCappedAndEveryBusMustBeStereo) {
  TimelineNode capped(OZAnyMap{{"numberOfOutputs", 65}});
  EXPECT_EQ(capped.getNumberOfOutputs(), 64u);
  EXPECT_EQ(log.at(LogLevel::warning), std::vector<std::string>{"[TimelineNode] numberOfOutputs 65 is capped at 64."});
  TimelineNode inert(OZAnyMap{{"numberOfOutputs", 0}});
  AudioBusFormatVector none(0);
  EXPECT_TRUE(inert.setBusFormats(none));
  AudioBusVector noBuses(0);
  EXPECT_TRUE(inert.produce(noBuses));

  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  AudioBusFormatVector formats(2);
  formats.getBusFormat(0) = AudioBusFormat(44100, 2, 256);
  formats.getBusFormat(1) = AudioBusFormat(44100, 1, 256);
  EXPECT_FALSE(timeline.setBusFormats(formats));
  formats.getBusFormat(1) = AudioBusFormat(44100, 2, 256);
  EXPECT_TRUE(timeline.setBusFormats(formats));
  EXPECT_EQ(formats.getBusFormat(1), AudioBusFormat(44100, 2, 256));
  EXPECT_EQ(timeline.getSampleRate(), 44100u);

  // Buses nothing has decided (unconnected ones) take the decided format.
  formats.getBusFormat(0) = AudioBusFormat();
  formats.getBusFormat(1) = AudioBusFormat(22050, 2, 128);
  EXPECT_TRUE(timeline.setBusFormats(formats));
  EXPECT_EQ(formats.getBusFormat(0), AudioBusFormat(22050, 2, 128));
  EXPECT_EQ(timeline.getSampleRate(), 22050u);
  AudioBusFormatVector undecided(2);
  EXPECT_FALSE(timeline.setBusFormats(undecided));
}

TEST_F(TimelineNodeTest, ActionsNeedTheirParameters) {
  TimelineNode timeline(OZAnyMap{});
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { timeline.callAction("setPosition", {}); }),
            "Key 'position' not found in configuration");
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { timeline.callAction("loop", {{"enabled", true}, {"start", 1}}); }),
            "Key 'end' not found in configuration");
  EXPECT_TRUE(timeline.callAction("jump", {}).isError());
  EXPECT_TRUE(timeline.setValue("tempo", 1).isError());
}
