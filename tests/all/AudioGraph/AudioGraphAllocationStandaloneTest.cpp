// Block processing allocates nothing: the counting allocation functions
// count every heap allocation made while blocks run. The graph preallocates at
// start what the format pass and the graph-rate resampler need, so even the
// blocks that negotiate formats (the first one, and a change of block size
// or channel count) allocate nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AllocationCounting.h"
#include "AudioGraph/AudioGraph.h"
#include "GraphTestNodes.h"
#include "SDKSandbox.h"

using namespace orvane;
using namespace graphtest;

namespace {

// Allocations made by `body`.
template <typename Body>
long allocationsDuring(Body body) {
  test::AllocationCount::start();
  body();
  return test::AllocationCount::stop();
}

class AudioGraphAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.initialize().isSuccess()); }

  // 16 nodes: input → g1 … g7 → output bus 0, and g7 fanned out into
  // g8 … g14 → output bus 1 (or, for a graph with one output bus, into a
  // branch that ends at g14).
  void build(AudioGraph& graph) {
    for (int i = 0; i < 14; ++i) gains.push_back(std::make_unique<TestGain>(0.99f));
    for (auto& gain : gains) ASSERT_TRUE(graph.addNode(*gain, false).isSuccess());
    AudioNode& input = *graph.getAudioNodeByID("inputNode");
    AudioNode& output = *graph.getAudioNodeByID("outputNode");
    ASSERT_TRUE(graph.connect(input, std::nullopt, *gains[0], std::nullopt).isSuccess());
    for (int i = 1; i < 7; ++i) ASSERT_TRUE(graph.connect(*gains[i - 1], *gains[i]));
    ASSERT_TRUE(graph.connect(*gains[6], 0u, output, 0u).isSuccess());
    ASSERT_TRUE(graph.connect(*gains[6], 0u, *gains[7], std::nullopt).isSuccess());
    for (int i = 8; i < 14; ++i) ASSERT_TRUE(graph.connect(*gains[i - 1], *gains[i]));
    if (output.getNumberOfInputs() == 2) ASSERT_TRUE(graph.connect(*gains[13], 0u, output, 1u).isSuccess());
    ASSERT_EQ(graph.getNodes().size(), 16u);
  }

  SDKSandbox sandbox;
  std::vector<std::unique_ptr<TestGain>> gains;
};

}  // namespace

TEST_F(AudioGraphAllocationTest, SixteenNodesRunAThousandBlocksWithoutAllocating) {
  AudioGraph graph("g", OZAnyMap{{"numberOfOutputs", 2}});
  build(graph);
  ASSERT_TRUE(graph.start().isSuccess());
  Block in(2, 512, 48000), first(2, 512, 48000), second(2, 512, 48000);
  Block shortIn(2, 256, 48000), shortFirst(2, 256, 48000), shortSecond(2, 256, 48000);
  in.fill(0.5f);
  AudioBusArray<1> inputs(in.view);
  AudioBusArray<2> outputs;
  outputs.getBus(0).setBuffer(&first.view);
  outputs.getBus(1).setBuffer(&second.view);
  AudioBusArray<1> shortInputs(shortIn.view);
  AudioBusArray<2> shortOutputs;
  shortOutputs.getBus(0).setBuffer(&shortFirst.view);
  shortOutputs.getBus(1).setBuffer(&shortSecond.view);

  bool allRan = true;
  EXPECT_EQ(allocationsDuring([&] {
              for (int b = 0; b < 1000; ++b) allRan = graph.process(inputs, outputs) && allRan;
              // A new block size negotiates again, still without allocating.
              allRan = graph.process(shortInputs, shortOutputs) && allRan;
            }),
            0);
  EXPECT_TRUE(allRan);
  EXPECT_NEAR(second.view.getSample(1, 511), 0.5f * std::pow(0.99f, 14.0f), 1e-6f);
}

TEST_F(AudioGraphAllocationTest, TheGraphRateResamplerRunsAndSwitchesChannelsWithoutAllocating) {
  AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 160}});
  build(graph);
  ASSERT_TRUE(graph.start().isSuccess());
  Block mono(1, 441, 44100), monoOut(1, 441, 44100), stereo(2, 512, 48000), stereoOut(2, 512, 48000);
  mono.fill(0.5f);
  stereo.fill(0.5f);
  bool allRan = true;
  EXPECT_EQ(allocationsDuring([&] {
              for (int b = 0; b < 500; ++b) allRan = graph.processBuffer(&mono.view, &monoOut.view) && allRan;
              for (int b = 0; b < 500; ++b) allRan = graph.processBuffer(&stereo.view, &stereoOut.view) && allRan;
            }),
            0);
  EXPECT_TRUE(allRan);
  EXPECT_NEAR(stereoOut.view.getSample(1, 511), 0.5f * std::pow(0.99f, 7.0f), 1e-5f);
}
