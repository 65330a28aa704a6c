// Pipes under ThreadSanitizer: sinks are created, renamed and destroyed on
// the control thread while a source's blocks run on an audio thread, and a
// pipe the audio thread writes itself keeps delivering through it all; a
// pipe's destruction waits for blocks of its own readers only.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"
#include "Waiting.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

using PipeNodesThreadsTest = orvane::test::InitializedSDKTest;

TEST_F(PipeNodesThreadsTest, SinksComeAndGoWhileASourcesBlocksRun) {
  // The audio thread runs a feeding sink and the source, as one graph would.
  PipeSinkNode feeder{OZAnyMap()};
  ASSERT_TRUE(feeder.setValue("pipeID", "feed").isSuccess());
  PipeSourceNode source{OZAnyMap()};
  source.setPipeID("shared");
  std::atomic<std::uint64_t> blocks{0}, delivered{0};

  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread audio([&](std::stop_token stop) {
    TestAudioBlock in(2, 256, 48000, false, 0.5f), out(2, 256);
    AudioBus inBus = in.bus(), outBus = out.bus();
    AudioBusFormat format(48000, 2, 256);
    if (!feeder.setBusFormat(format)) {
      ADD_FAILURE() << "the feeding sink refused its format";  // the waits below then fail too
      return;
    }
    while (!stop.stop_requested()) {
      if (blocks.load() % 64 == 0) source.setBusFormat(format);
      if (source.produce(outBus)) {
        EXPECT_EQ(out.at(1, 255), 0.5f);
        delivered.fetch_add(1);
      }
      feeder.consume(inBus);
      blocks.fetch_add(1);
    }
  });
  const auto waitForBlocks = [&](std::uint64_t count) {
    const std::uint64_t target = blocks.load() + count;
    return test::waitUntil([&] { return blocks.load() >= target; });
  };

  for (int cycle = 0; cycle < 300; ++cycle) {
    auto sink = std::make_unique<PipeSinkNode>(OZAnyMap());
    ASSERT_TRUE(sink->setValue("pipeID", "shared").isSuccess());
    ASSERT_TRUE(waitForBlocks(2));  // the source has found the new pipe
    if (cycle % 3 == 0) ASSERT_TRUE(sink->setValue("pipeID", "elsewhere").isSuccess());
    if (cycle % 5 == 0) source.setPipeID(cycle % 10 == 0 ? "feed" : "shared");
    sink.reset();  // destroyed while the source's blocks run
  }
  source.setPipeID("feed");
  const std::uint64_t before = delivered.load();
  ASSERT_TRUE(test::waitUntil([&] { return delivered.load() >= before + 10; }));
}

TEST_F(PipeNodesThreadsTest, APipesDestructionWaitsForItsOwnReadersOnlyNotForOthersInTheMiddleOfABlock) {
  // An audio thread in the middle of a block of a reader of another pipe,
  // held there until the end of the test.
  Pipe other;
  ASSERT_TRUE(other.setName("other"));
  PipeReader busyReader;
  busyReader.setPipeID("other");
  std::atomic<bool> inBlock{false}, release{false};
  std::thread audio([&] {
    const PipeReader::Block block(busyReader);
    inBlock.store(true);
    while (!release.load()) std::this_thread::yield();
  });
  while (!inBlock.load()) std::this_thread::yield();

  // Pipes of their own names, with an idle reader, come and go meanwhile.
  std::atomic<bool> done{false};
  std::thread control([&] {
    PipeReader idleReader;
    idleReader.setPipeID("mine");
    for (int i = 0; i < 100; ++i) {
      Pipe pipe;
      pipe.setName("mine");
      pipe.setName("yours");
    }
    done.store(true);
  });
  // The control thread waits for nothing here; the bound only keeps a
  // failure from hanging the test (it would wait for the held block).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  const bool finishedWhileTheOtherBlockRan = done.load();
  release.store(true);
  audio.join();
  control.join();
  EXPECT_TRUE(finishedWhileTheOtherBlockRan);
}
