// The quantized trigger: it follows a playhead, starts its own on the next
// quantization boundary once play is queued, and never fires without a
// usable tempo.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Timeline/TimelineNode.h"
#include "AudioGraphNodes/Timeline/TimelineQuantizedTriggerNode.h"
#include "InitializedSDKTest.h"
#include "../NodeTestBuses.h"

using namespace orvane;
using test::TestBuses;

namespace {

using TimelineQuantizedTriggerNodeTest = test::InitializedSDKTest;

constexpr unsigned kFrames = 512;

// Feeds the trigger a playhead counting up from `start` (the frame numbers
// of a running timeline) and collects channel 0 of its output.
class PlayheadFeed {
 public:
  explicit PlayheadFeed(TimelineQuantizedTriggerNode& trigger, std::int64_t start = 0)
      : trigger(trigger), next(start) {
    AudioBusFormat in(48000, 2, kFrames), out;
    EXPECT_TRUE(trigger.setBusFormat(in, out));
  }

  // One block; answers channel 0 of the output, checking channel 1 is silent.
  std::vector<float> block() {
    input.fill([this](unsigned, unsigned channel, unsigned frame) {
      return channel == 0 ? static_cast<float>(next + frame) : 0.5f;
    });
    output.fill([](unsigned, unsigned, unsigned) { return -3.0f; });
    EXPECT_TRUE(trigger.process(input.list, output.list));
    EXPECT_EQ(output.blocks[0]->samples[1], std::vector<float>(kFrames, 0.0f));
    next += kFrames;
    return output.blocks[0]->samples[0];
  }
  // Input frame number -> output value, over `blocks` blocks.
  std::vector<std::pair<std::int64_t, float>> run(unsigned blocks) {
    std::vector<std::pair<std::int64_t, float>> result;
    for (unsigned b = 0; b < blocks; ++b) {
      const std::int64_t first = next;
      const std::vector<float> samples = block();
      for (unsigned f = 0; f < kFrames; ++f) result.emplace_back(first + f, samples[f]);
    }
    return result;
  }

  TimelineQuantizedTriggerNode& trigger;
  std::int64_t next;
  TestBuses input{{2}, kFrames}, output{{2}, kFrames};
};

// The input frame from which the output counts 0, 1, 2, ... to the end.
std::int64_t playbackStart(const std::vector<std::pair<std::int64_t, float>>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].second != 0.0f) continue;
    bool counts = true;
    for (std::size_t j = i; j < frames.size() && counts; ++j)
      counts = frames[j].second == static_cast<float>(j - i);
    if (counts) return frames[i].first;
  }
  return -1;
}

}  // namespace

TEST_F(TimelineQuantizedTriggerNodeTest, PlaybackStartsOnTheFrameReadingTheNextQuarterBar) {
  TimelineQuantizedTriggerNode trigger(OZAnyMap{});
  ASSERT_TRUE(trigger.setValue("bpm", 120).isSuccess());
  ASSERT_TRUE(trigger.setValue("quantization", 0.25).isSuccess());
  PlayheadFeed feed(trigger, 1000);
  feed.run(2);
  EXPECT_NEAR(trigger.getRemainingMsUntilTrigger(), (24000.0 - 2023.0) / 48.0, 1e-9);

  EXPECT_TRUE(OZAny::convert<bool>(trigger.callAction("play", {}).value()));
  EXPECT_FALSE(OZAny::convert<bool>(trigger.callAction("play", {}).value()));  // still queued
  const auto frames = feed.run(50);
  EXPECT_FALSE(trigger.isPlayQueued());
  EXPECT_EQ(playbackStart(frames), 24000);
  for (const auto& [input, value] : frames)
    if (input < 24000) ASSERT_EQ(value, 0.0f) << input;

  // A second request restarts the playhead on the next boundary (48000).
  EXPECT_TRUE(trigger.playQuantized());
  EXPECT_EQ(playbackStart(feed.run(60)), 48000);
}

TEST_F(TimelineQuantizedTriggerNodeTest, WithoutAUsableQuantumNothingFires) {
  struct Case {
    const char* name;
    int bpm;
    double quantization;
  };
  for (const Case& c : {Case{"bpm never set", 0, 0.25}, Case{"quantization 0", 120, 0.0},
                        Case{"negative tempo", -120, 0.25}, Case{"NaN quantization", 120, std::nan("")}}) {
    SCOPED_TRACE(c.name);
    TimelineQuantizedTriggerNode trigger;
    trigger.setBpm(c.bpm);
    trigger.setQuantization(c.quantization);
    PlayheadFeed feed(trigger);
    EXPECT_TRUE(trigger.playQuantized());
    for (const auto& [input, value] : feed.run(200)) ASSERT_EQ(value, 0.0f) << input;
    EXPECT_TRUE(trigger.isPlayQueued());
    EXPECT_EQ(trigger.getRemainingMsUntilTrigger(), std::numeric_limits<double>::infinity());
  }
}

// With a one-bar cooldown the node counts its own playhead after a trigger,
// so a request queued at once can fall only a bar of playback later.
TEST_F(TimelineQuantizedTriggerNodeTest, CooldownDefersTheNextTriggerToABarOfOwnPlayback) {
  TimelineQuantizedTriggerNode trigger;
  trigger.setBpm(120);
  trigger.setCooldown(1.0);
  PlayheadFeed feed(trigger);
  trigger.playQuantized();
  EXPECT_EQ(playbackStart(feed.run(50)), 24000);
  trigger.playQuantized();
  const auto frames = feed.run(250);
  EXPECT_EQ(playbackStart(frames), 24000 + 96000);
}

TEST_F(TimelineQuantizedTriggerNodeTest, OddInputSamplesAreReadAsDefinedFrames) {
  TimelineQuantizedTriggerNode trigger;
  trigger.setBpm(120);
  AudioBusFormat in(48000, 1, 8), out;
  ASSERT_TRUE(trigger.setBusFormat(in, out));
  EXPECT_EQ(out, in);
  TestBuses input({1}, 8), output({1}, 8);
  const float odd[] = {std::nanf(""), std::numeric_limits<float>::infinity(), 3e9f, -3e9f,
                       -std::numeric_limits<float>::infinity(), 23999.9f, 24000.0f, 0.0f};
  input.fill([&](unsigned, unsigned, unsigned frame) { return odd[frame]; });
  trigger.playQuantized();
  EXPECT_TRUE(trigger.process(input.list, output.list));  // fires on the saturated jump
  EXPECT_FALSE(trigger.isPlayQueued());
  AudioBus unconnected;
  EXPECT_TRUE(trigger.process(input.list.getBus(0), unconnected));
}

// timeline (bus 0 of its default four) -> trigger -> output: the trigger's
// playhead starts on the quarter bar after "play" as the graph carries the
// timeline's playhead to it.
TEST_F(TimelineQuantizedTriggerNodeTest, FollowsATimelineInAGraph) {
  AudioGraph graph("g", OZAnyMap());
  TimelineNode timeline(OZAnyMap{});
  TimelineQuantizedTriggerNode trigger;
  ASSERT_TRUE(graph.addNode(timeline, false).isSuccess());
  ASSERT_TRUE(graph.addNode(trigger, false).isSuccess());
  ASSERT_TRUE(graph.connect(timeline, 0, trigger, 0).isSuccess());
  ASSERT_TRUE(graph.connect(trigger, 0, *graph.getAudioNodeByID("outputNode"), 0).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());
  trigger.setBpm(120);
  timeline.start();
  trigger.playQuantized();
  TestBuses none({}, kFrames), out({2}, kFrames);
  std::vector<float> played;
  for (int b = 0; b < 60; ++b) {
    ASSERT_TRUE(graph.process(none.list, out.list));
    played.insert(played.end(), out.blocks[0]->samples[0].begin(), out.blocks[0]->samples[0].end());
  }
  for (std::size_t i = 0; i < played.size(); ++i)
    ASSERT_EQ(played[i], i < 24000 ? 0.0f : static_cast<float>(i - 24000)) << i;
}
