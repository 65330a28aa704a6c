// The secondary-output list as the primary stream thread sees it while the
// control side changes it, and a graph that waits on the stream thread for a
// pipe the control side makes (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngineTestSupport.h"
#include "RecordingLogDestination.h"
#include "Waiting.h"

using namespace orvane;
using namespace enginetest;
using namespace std::chrono_literals;

TEST(AudioEngineThreads, FeedNeverSeesAFreedListWhileOutputsAreAddedAndRemoved) {
  ORVANE_REQUIRE_PULSE_SERVER();
  LogRecorder log(LogLevel::warning);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());

  std::atomic<unsigned> feeds{0};
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread feeder([&](std::stop_token stop) {
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* outputs[] = {left.data(), right.data()};
    while (!stop.stop_requested()) {
      engine.feedSecondaryOutputs(outputs, 2, 256, 48000);
      feeds.fetch_add(1);
    }
  });
  // Devices no stream plays on (the engine is stopped, so none starts): the
  // list itself is what changes under the feed, from the feeder's first
  // block on and until it has fed 200 more, however the threads are scheduled.
  ASSERT_TRUE(test::waitUntil([&] { return feeds.load() > 0; }));
  const unsigned feedsAtStart = feeds.load();
  for (int round = 0; round < 50 || feeds.load() < feedsAtStart + 200; ++round) {
    std::vector<uint32_t> ids;
    for (uint32_t d = 0; d < 4; ++d) {
      SystemAudioDevice device;
      device.id = 90 + d;
      device.name = "Fake " + std::to_string(d);
      device.outputChannels = 2;
      ids.push_back(engine.addSecondaryOutput({device, 2}).value());
    }
    ASSERT_TRUE(engine.removeSecondaryOutput(ids[1]).isSuccess());
    if (round % 2 == 0) engine.clearSecondaryOutputs();
    else for (uint32_t id : {ids[0], ids[2], ids[3]}) ASSERT_TRUE(engine.removeSecondaryOutput(id).isSuccess());
  }
  feeder.request_stop();
  feeder.join();
  EXPECT_GE(feeds.load(), feedsAtStart + 200);
}

TEST_F(EngineTest, RunningSecondaryIsRemovedWhileTheStreamsFeedAndDrainIt) {
  LogRecorder log(LogLevel::warning);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  ToneGraph tone(1000.0f, 0.0f);
  ASSERT_TRUE(engine.start(&tone.graph, StreamParameters()).isSuccess());
  const SystemAudioDevice sink44 = deviceNamed(engine, pulsetest::sink44k);
  for (int round = 0; round < 2; ++round) {
    const uint32_t id = engine.addSecondaryOutput({sink44, 2}).value();
    ASSERT_TRUE(engine.isSecondaryOutputRunning(id));
    // The primary stream feeds the secondary on every block meanwhile.
    ASSERT_TRUE(tone.sine.waitForBlocks(tone.sine.blocks.load() + 10));
    ASSERT_TRUE(engine.removeSecondaryOutput(id).isSuccess());
  }
  EXPECT_TRUE(engine.stop().isSuccess());
}

// Pipe sources whose pipes appear only after "start" (the pipe sinks of the
// same graph take the names they read). The engine starts; while the graph
// refuses, it is asked again only when something changed, and each new
// reason it gives is logged once; from the block the last pipe appears in,
// the sources play the pipes' audio.
TEST_F(EngineTest, AGraphWaitingForPipesIsAskedAgainOnlyWhenSomethingChanged) {
  LogRecorder log(LogLevel::info);
  PipeWaitingGraph waiting({"first", "second"});
  CountingPipeSource& first = *waiting.readers[0];
  CountingPipeSource& second = *waiting.readers[1];

  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  StreamParameters mono;  // the meters measure one channel
  mono.numberOfOutputChannels = 1;
  ASSERT_TRUE(engine.start(&waiting.graph, mono).isSuccess()) << log.all();
  EXPECT_TRUE(engine.getIsRunning());
  const std::string refusing = "[AudioEngine] The audio graph refuses its blocks, which play silence until it "
                               "takes one: ";
  const auto warnings = [&](const std::string& reader) {
    return log.countContaining(LogLevel::warning, refusing + reader + " (");
  };
  // The reason is in the log by the time start returns.
  ASSERT_EQ(warnings("first"), 1) << log.all();
  for (const std::string& line : log.at(LogLevel::warning)) {
    if (line.rfind(refusing, 0) != 0) continue;
    EXPECT_NE(line.find(") refused its output formats [("), std::string::npos) << line;
    const std::string reason = ")]: No pipe is registered under its pipeID.";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), reason.size())), reason) << line;
  }
  EXPECT_EQ(second.negotiations.load(), 0u) << "the format pass stopped at the first refusal";

  // A value set on a node may lift a refusal: the graph is asked once more,
  // and gives the reason it gave before, which is not logged again.
  ASSERT_TRUE(waiting.silent.setValue("title", OZAny(std::string("muted"))).isSuccess());
  ASSERT_TRUE(test::waitUntil([&] { return first.negotiations.load() >= 2; }));

  // The first pipe: the graph is asked again and now waits for the second.
  ASSERT_TRUE(waiting.makePipe(0));
  ASSERT_TRUE(test::waitUntil([&] { return warnings("second") == 1; })) << log.all();
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] The audio graph takes"), 0) << log.all();

  ASSERT_TRUE(waiting.makePipe(1));
  ASSERT_TRUE(test::waitUntil([&] { return waiting.hears(0) && waiting.hears(1); }));
  // The tone through each pipe: a peak of 0.5, 10·log10(0.5) dB on the meters.
  EXPECT_NEAR(waiting.meters[0]->getPeakDBFS(), -3.01f, 0.1f);
  EXPECT_NEAR(waiting.meters[1]->getPeakDBFS(), -3.01f, 0.1f);
  const std::string resumed = "[AudioEngine] The audio graph takes its blocks after refusing ";
  ASSERT_TRUE(test::waitUntil([&] { return log.countContaining(LogLevel::info, resumed) == 1; })) << log.all();
  ASSERT_TRUE(engine.stop().isSuccess());

  // Asked once per change: the first block, the value, each pipe.
  EXPECT_EQ(first.negotiations.load(), 4u);
  EXPECT_EQ(second.negotiations.load(), 2u);
  EXPECT_EQ(warnings("first"), 1);
  EXPECT_EQ(warnings("second"), 1);
  EXPECT_EQ(log.countContaining(LogLevel::warning, refusing), 2) << log.all();
  EXPECT_EQ(log.countContaining(LogLevel::info, resumed), 1);
  // The graph's own lines come with the first refusal only.
  EXPECT_EQ(log.count(LogLevel::error, "[PipeSourceNode] No pipe is registered under its pipeID."), 1);
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioGraph] Could not set audio formats for all nodes"), 1);
}
