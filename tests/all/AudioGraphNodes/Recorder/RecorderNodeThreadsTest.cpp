// The recorder's hand-over under load: an audio thread sends blocks as fast
// as it can, changing its rate now and then, while the control thread starts
// and stops recordings and reads the node's values, and the writer thread
// drains the ring. Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "InitializedSDKTest.h"
#include "RecorderTestSupport.h"

using namespace orvane;

using RecorderNodeThreadsTest = orvane::test::InitializedSDKTest;

TEST_F(RecorderNodeThreadsTest, StartsAndStopsWhileBlocksArriveAtAHighRate) {
  RecorderNode recorder(44100, 2);
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> blocks{0};

  std::thread audio([&] {
    recordertest::BlockFeeder feeder(2, 128, 48000);
    const recordertest::Signal tone = recordertest::sine(440.0, 48000.0);
    while (running.load()) {
      // Every 64 blocks the rate changes, as after a device switch.
      feeder.setSampleRate((blocks.load() / 64) % 2 == 0 ? 48000 : 44100);
      feeder.feed(recorder, tone, 128);
      blocks.fetch_add(1);
    }
  });

  const std::string path = sandbox.at("threads.wav");
  int saved = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    recorder.start();
    EXPECT_TRUE(recorder.getIsRecording());
    EXPECT_FALSE(recorder.setIsRealtime(false));
    const std::uint64_t target = blocks.load() + 16;
    while (blocks.load() < target) std::this_thread::yield();
    (void)recorder.getValue("isRecording");
    (void)recorder.getInputSampleRate();
    if (recorder.stop(path, Codec::WAV)) ++saved;
  }
  running.store(false);
  audio.join();
  EXPECT_EQ(saved, 200);
  EXPECT_FALSE(recorder.getIsRecording());
}
