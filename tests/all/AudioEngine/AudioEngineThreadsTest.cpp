// The secondary-output list as the primary stream thread sees it while the
// control side changes it (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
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
