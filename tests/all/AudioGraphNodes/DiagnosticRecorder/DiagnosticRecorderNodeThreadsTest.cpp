// Dumps while blocks run, under ThreadSanitizer: the node and one of its
// taps are driven by two audio threads while the control thread dumps again
// and again; every dump succeeds and every block passes through unchanged.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "AudioGraphNodes/DiagnosticRecorder/DiagnosticRecorderNode.h"
#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

using DiagnosticRecorderNodeThreadsTest = orvane::test::InitializedSDKTest;

TEST_F(DiagnosticRecorderNodeThreadsTest, DumpsWhileBlocksRunOnTwoThreads) {
  DiagnosticRecorderNode node(1);
  DiagnosticRecorderNode::TapNode* tap = node.createTap("second");
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<int> mismatches{0};

  const auto drive = [&](SingleBusAudioProcessorNode& target, std::uint32_t channels) {
    TestAudioBlock in(channels, 256), out(channels, 256);
    AudioBus inBus = in.bus(), outBus = out.bus();
    for (std::uint64_t block = 0; running.load(); ++block) {
      in.fill([&](std::uint32_t c, std::uint32_t f) { return static_cast<float>((block * 256 + f) % 1000) / 1000.0f - c; });
      target.process(inBus, outBus);
      if (out.channel(channels - 1) != in.channel(channels - 1)) mismatches.fetch_add(1);
      blocks.fetch_add(1);
    }
  };
  std::thread first([&] { drive(node, 2); });
  std::thread second([&] { drive(*tap, 1); });
  while (blocks.load() < 200) std::this_thread::yield();

  for (int dump = 0; dump < 30; ++dump) {
    const std::string base = sandbox.at("dump" + std::to_string(dump));
    ASSERT_TRUE(node.dump(base, Codec::WAV, true)) << dump;
    EXPECT_GT(std::filesystem::file_size(base + "_recording.wav"), 44u);
    EXPECT_GT(std::filesystem::file_size(base + "_second.wav"), 44u);
    const std::uint64_t target = blocks.load() + 4;
    while (blocks.load() < target) std::this_thread::yield();
  }
  running.store(false);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}
