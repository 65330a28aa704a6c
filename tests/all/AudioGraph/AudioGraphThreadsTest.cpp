// The control side mutes the graph's boundary nodes and changes a gain while
// another thread processes blocks: the values cross as single atomics, read
// once per block, so every block comes out whole (all silence, or all the
// input times one gain) and ThreadSanitizer sees no race.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stop_token>
#include <thread>

#include "AudioGraph/AudioGraph.h"
#include "GraphTestNodes.h"
#include "SDKSandbox.h"

using namespace orvane;
using namespace graphtest;

TEST(AudioGraphThreads, ControlWritesReachTheProcessingThreadAsWholeBlocks) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  TestGain gain(1.0f);
  AudioGraph graph("g", OZAnyMap());
  ASSERT_TRUE(graph.addNode(gain, false).isSuccess());
  ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, gain, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.connect(gain, std::nullopt, *graph.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());

  std::atomic<bool> done{false};
  std::atomic<int> writes{0};
  std::set<float> blockValues;
  bool blocksWhole = true;
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread audio([&](std::stop_token stop) {
    Block in(2, 256, 48000), out(2, 256, 48000);
    in.fill(1.0f);
    // At least 3000 blocks, and enough of them while the control side writes.
    for (int b = 0; (b < 3000 || writes.load() < 300) && !stop.stop_requested(); ++b) {
      if (!graph.processBuffer(&in.view, &out.view)) blocksWhole = false;
      const float first = out.view.getSample(0, 0);
      for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 256; ++f)
          if (out.view.getSample(c, f) != first) blocksWhole = false;
      blockValues.insert(first);
    }
    done = true;
  });
  Node& input = *graph.getInputNode();
  Node& output = *graph.getOutputNode();
  for (int i = 0; !done; ++i) {
    ASSERT_TRUE(input.setValue("isMuted", OZAny(i % 3 == 1)).isSuccess());
    ASSERT_TRUE(output.setValue("isMuted", OZAny(i % 5 == 2)).isSuccess());
    gain.gain.store(i % 2 == 0 ? 0.5f : 0.25f);
    writes.fetch_add(1);
    std::this_thread::yield();
  }
  audio.join();
  ASSERT_TRUE(graph.stop().isSuccess());

  EXPECT_TRUE(blocksWhole);
  for (float value : blockValues) EXPECT_TRUE(value == 0.0f || value == 1.0f || value == 0.5f || value == 0.25f) << value;
}
