// Dumps while blocks run, under ThreadSanitizer: the node and one of its
// taps are driven by two audio threads while the control thread dumps again
// and again; every dump succeeds and every block passes through unchanged.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "AudioGraphNodes/DiagnosticRecorder/DiagnosticRecorderNode.h"
#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"
#include "Waiting.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

using DiagnosticRecorderNodeThreadsTest = orvane::test::InitializedSDKTest;

TEST_F(DiagnosticRecorderNodeThreadsTest, DumpsWhileBlocksRunOnTwoThreads) {
  DiagnosticRecorderNode node(1);
  DiagnosticRecorderNode::TapNode* tap = node.createTap("second");
  // Blocks run by each thread: each tap holds audio only once its own thread
  // has run, so a dump waits for both counts, never for their sum.
  std::atomic<std::uint64_t> nodeBlocks{0}, tapBlocks{0};
  std::atomic<int> mismatches{0};

  const auto drive = [&](const std::stop_token& stop, SingleBusAudioProcessorNode& target, std::uint32_t channels,
                         std::atomic<std::uint64_t>& blocks) {
    TestAudioBlock in(channels, 256), out(channels, 256);
    AudioBus inBus = in.bus(), outBus = out.bus();
    for (std::uint64_t block = 0; !stop.stop_requested(); ++block) {
      in.fill([&](std::uint32_t c, std::uint32_t f) { return static_cast<float>((block * 256 + f) % 1000) / 1000.0f - c; });
      target.process(inBus, outBus);
      if (out.channel(channels - 1) != in.channel(channels - 1)) mismatches.fetch_add(1);
      blocks.fetch_add(1);
    }
  };
  const auto bothRun = [&](std::uint64_t more) {
    const std::uint64_t nodeTarget = nodeBlocks.load() + more, tapTarget = tapBlocks.load() + more;
    return test::waitUntil([&] { return nodeBlocks.load() >= nodeTarget && tapBlocks.load() >= tapTarget; });
  };
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread first([&](std::stop_token stop) { drive(stop, node, 2, nodeBlocks); });
  std::jthread second([&](std::stop_token stop) { drive(stop, *tap, 1, tapBlocks); });
  ASSERT_TRUE(bothRun(100));

  for (int dump = 0; dump < 30; ++dump) {
    const std::string base = sandbox.at("dump" + std::to_string(dump));
    ASSERT_TRUE(node.dump(base, Codec::WAV, true)) << dump;
    EXPECT_GT(std::filesystem::file_size(base + "_recording.wav"), 44u);
    EXPECT_GT(std::filesystem::file_size(base + "_second.wav"), 44u);
    ASSERT_TRUE(bothRun(4));
  }
  first.request_stop();
  second.request_stop();
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}
