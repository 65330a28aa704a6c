// Routing and generator nodes inside a running graph: the graph negotiates
// their formats from the caller's buses, lends them buffers and runs them in
// order, so these cases check that the nodes' answers compose.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/ChannelSplitter/ChannelSplitterNode.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/MonoBusMerger/MonoBusMergerNode.h"
#include "AudioGraphNodes/MonoToMultiChannel/MonoToMultiChannelNode.h"
#include "AudioGraphNodes/Passthrough/PassthroughNode.h"
#include "AudioGraphNodes/Silence/SilenceNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "NodeTestBuses.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"
#include "SignalAnalysis.h"

using namespace orvane;
using test::TestBuses;

namespace {

constexpr unsigned kFrames = 480;

float in(unsigned bus, unsigned channel, unsigned frame) {
  return 0.25f * static_cast<float>(bus + 1) + 0.01f * static_cast<float>(channel) + 0.001f * static_cast<float>(frame);
}

class RoutingNodesInAGraphTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }

  static AudioNode& input(AudioGraph& graph) { return *graph.getAudioNodeByID("inputNode"); }
  static AudioNode& output(AudioGraph& graph) { return *graph.getAudioNodeByID("outputNode"); }
  static void add(AudioGraph& graph, std::initializer_list<AudioNode*> nodes) {
    for (AudioNode* node : nodes) ASSERT_TRUE(graph.addNode(*node, false).isSuccess());
  }
  static void connect(AudioGraph& graph, AudioNode& from, unsigned fromBus, AudioNode& to, unsigned toBus) {
    ASSERT_TRUE(graph.connect(from, fromBus, to, toBus).isSuccess());
  }

  SDKSandbox sandbox;
};

}  // namespace

TEST_F(RoutingNodesInAGraphTest, SineGeneratorToTheOutputPlays1000HzInBothChannels) {
  AudioGraph graph("g", OZAnyMap());
  SineGeneratorNode sine(OZAnyMap{{"frequency", 1000}, {"amplitude", 0.5f}});
  add(graph, {&sine});
  connect(graph, sine, 0, output(graph), 0);
  ASSERT_TRUE(graph.start().isSuccess());

  std::vector<float> left, right;
  TestBuses none({}, kFrames), out({2}, kFrames);
  for (int block = 0; block < 10; ++block) {
    ASSERT_TRUE(graph.process(none.list, out.list));
    const auto& samples = out.blocks[0]->samples;
    left.insert(left.end(), samples[0].begin(), samples[0].end());
    right.insert(right.end(), samples[1].begin(), samples[1].end());
  }
  EXPECT_EQ(left, right);
  EXPECT_NEAR(test::measureFrequency(left, 48000.0), 1000.0, 0.05);
  EXPECT_NEAR(*std::max_element(left.begin(), left.end()), 0.5f, 1e-3f);
}

TEST_F(RoutingNodesInAGraphTest, MixerWithOnlyInputs1And3ConnectedOutputsTheirSum) {
  AudioGraph graph("g", OZAnyMap{{"numberOfInputs", 2}});
  MixerNode mixer(OZAnyMap{});
  add(graph, {&mixer});
  connect(graph, input(graph), 0, mixer, 1);
  connect(graph, input(graph), 1, mixer, 3);
  connect(graph, mixer, 0, output(graph), 0);
  ASSERT_TRUE(graph.start().isSuccess());

  TestBuses inputs({2, 2}, kFrames), out({2}, kFrames);
  inputs.fill(in);
  ASSERT_TRUE(graph.process(inputs.list, out.list));
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned f = 0; f < kFrames; ++f) ASSERT_EQ(out.at(0, c, f), in(0, c, f) + in(1, c, f));
  EXPECT_GT(out.at(0, 1, kFrames - 1), 1.0f);  // summed, not scaled or clipped
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

// A diamond whose branches differ in depth: input → mixer directly, and
// input → near → far → mixer. The mixer may run only once both branches have
// run; run after the shallow one alone, it reads the deep branch's buffer
// before this block was written to it. Every order of adding the nodes, and
// a signal that changes from block to block, so a stale buffer shows.
TEST_F(RoutingNodesInAGraphTest, AMixerRunsOnlyAfterAllOfItsBranchesHaveRun) {
  const auto signal = [](unsigned block) {
    return [block](unsigned, unsigned channel, unsigned frame) { return in(block, channel, frame); };
  };
  std::vector<int> order = {0, 1, 2};
  do {
    SCOPED_TRACE(::testing::Message() << "added in order " << order[0] << order[1] << order[2]);
    AudioGraph graph("g", OZAnyMap());
    MixerNode mixer(OZAnyMap{{"numberOfInputs", 2}});
    PassthroughNode near, far;
    AudioNode* const nodes[] = {&mixer, &near, &far};
    for (int index : order) add(graph, {nodes[index]});
    connect(graph, input(graph), 0, mixer, 0);
    connect(graph, input(graph), 0, near, 0);
    connect(graph, near, 0, far, 0);
    connect(graph, far, 0, mixer, 1);
    connect(graph, mixer, 0, output(graph), 0);
    ASSERT_TRUE(graph.start().isSuccess());

    for (unsigned block = 0; block < 3; ++block) {
      TestBuses inputs({2}, kFrames), out({2}, kFrames);
      inputs.fill(signal(block));
      ASSERT_TRUE(graph.process(inputs.list, out.list));
      for (unsigned c = 0; c < 2; ++c)
        for (unsigned f = 0; f < kFrames; ++f)
          ASSERT_EQ(out.at(0, c, f), 2.0f * in(block, c, f)) << "block " << block << ", channel " << c << ", frame " << f;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

TEST_F(RoutingNodesInAGraphTest, SilenceTakesTheStereoFormatOfTheGraphOutput) {
  AudioGraph graph("g", OZAnyMap());
  SilenceNode silence;
  add(graph, {&silence});
  connect(graph, silence, 0, output(graph), 0);
  ASSERT_TRUE(graph.start().isSuccess());
  TestBuses none({}, kFrames), out({2}, kFrames);
  out.fill([](unsigned, unsigned, unsigned) { return 9.0f; });
  ASSERT_TRUE(graph.process(none.list, out.list));
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned f = 0; f < kFrames; ++f) ASSERT_EQ(out.at(0, c, f), 0.0f);
}

// input (mono) → MonoToMultiChannel → ChannelSplitter → MonoBusMerger → output.
// Nothing downstream has fixed the converter's output when its turn comes, so
// the mono input makes it stereo; splitting and merging it back carries the
// mono signal in both channels.
TEST_F(RoutingNodesInAGraphTest, MonoUpmixedSplitAndMergedBackCarriesTheMonoSignalInBothChannels) {
  AudioGraph graph("g", OZAnyMap());
  MonoToMultiChannelNode upmix;
  ChannelSplitterNode splitter(OZAnyMap{});
  MonoBusMergerNode merger(OZAnyMap{});
  add(graph, {&upmix, &splitter, &merger});
  connect(graph, input(graph), 0, upmix, 0);
  connect(graph, upmix, 0, splitter, 0);
  connect(graph, splitter, 0, merger, 0);
  connect(graph, splitter, 1, merger, 1);
  connect(graph, merger, 0, output(graph), 0);
  ASSERT_TRUE(graph.start().isSuccess());

  TestBuses mono({1}, kFrames), out({2}, kFrames);
  mono.fill(in);
  ASSERT_TRUE(graph.process(mono.list, out.list));
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned f = 0; f < kFrames; ++f) ASSERT_EQ(out.at(0, c, f), in(0, 0, f));
}

TEST_F(RoutingNodesInAGraphTest, AStereoSourceIntoAMonoBusMergerFailsTheFormatPass) {
  AudioGraph graph("g", OZAnyMap());
  MonoBusMergerNode merger(OZAnyMap{{"numberOfInputs", 1}});
  merger.setObjectID("merger");
  add(graph, {&merger});
  connect(graph, input(graph), 0, merger, 0);
  connect(graph, merger, 0, output(graph), 0);
  ASSERT_TRUE(graph.start().isSuccess());

  TestBuses stereo({2}, kFrames), out({1}, kFrames);
  EXPECT_FALSE(graph.process(stereo.list, out.list));
  const auto errors = log.at(LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Could not set bus formats for processor node: merger ()"), std::string::npos) << errors[0];
}
