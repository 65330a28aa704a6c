// The level nodes inside a real graph: the graph negotiates their formats,
// hands them its pool's buffers and runs them in order.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Invert/InvertNode.h"
#include "AudioGraphNodes/Mute/MuteNode.h"
#include "AudioGraphNodes/StereoPanner/StereoPannerNode.h"
#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

class LevelNodesGraphTest : public orvane::test::InitializedSDKTest {
 protected:
  // input → nodes... → output, in the order given.
  static void chain(AudioGraph& graph, const std::vector<AudioNode*>& nodes) {
    // Connects each node to the one before it, starting at the graph's built-in input node. With
    // an empty list the input would go straight to the output.
    const AudioNode* previous = graph.getAudioNodeByID("inputNode");
    for (AudioNode* node : nodes) {
      ASSERT_TRUE(graph.addNode(*node, false).isSuccess());
      ASSERT_TRUE(graph.connect(*previous, std::nullopt, *node, std::nullopt).isSuccess());
      previous = node;
    }
    ASSERT_TRUE(graph.connect(*previous, std::nullopt, *graph.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
  }
};

}  // namespace

TEST_F(LevelNodesGraphTest, StereoChainRunsAcrossBlockSizesAndFollowsTheControls) {
  AudioGraph graph("g", OZAnyMap());
  GainNode gain(OZAnyMap{{"gain", 0.5f}});
  StereoPannerNode panner;
  InvertNode invert1, invert2;
  MuteNode mute;
  panner.setPan(0.5f);
  // Expected result: the gain halves both channels, the pan of 0.5 halves the left one again, and
  // the two inverters cancel out. Left is scaled by 0.25 and right by 0.5.
  chain(graph, {&gain, &panner, &invert1, &invert2, &mute});
  ASSERT_TRUE(graph.start().isSuccess());

  // Each block size gets its own format pass; the glide in progress ends there.
  for (const std::uint32_t frames : {512u, 256u, 256u}) {
    TestAudioBlock in(2, frames), out(2, frames);
    // The factor runs from -2 to 2. At frame 4 the left input is 1.6 and must come out as 0.4; the
    // right is -1.2 and must come out as -0.6.
    in.fill([](std::uint32_t c, std::uint32_t f) { return (c == 0 ? 0.8f : -0.6f) * ((f % 5) - 2.0f); });
    ASSERT_TRUE(graph.processBuffer(&in.buffer(), &out.buffer()));
    for (std::uint32_t f = 0; f < frames; ++f) {
      // Exact comparison works because scaling by 0.5 loses no precision in these samples.
      ASSERT_EQ(out.at(0, f), in.at(0, f) * 0.5f * 0.5f);
      ASSERT_EQ(out.at(1, f), in.at(1, f) * 0.5f);
    }
  }

  ASSERT_TRUE(mute.callAction("mute", {}).isSuccess());
  // The output starts at 5, so the zeros prove that the muted graph wrote silence. The block size
  // matches the last loop pass, so no new format pass is due that would cut the later glide short.
  TestAudioBlock in(2, 256, 48000, false, 1.0f), out(2, 256, 48000, false, 5.0f);
  ASSERT_TRUE(graph.processBuffer(&in.buffer(), &out.buffer()));
  EXPECT_EQ(out.channel(0), std::vector<float>(256, 0.0f));
  ASSERT_TRUE(mute.callAction("unmute", {}).isSuccess());

  // A new gain arrives 100 ms (4800 frames) later.
  ASSERT_TRUE(gain.setValue("gain", OZAny(1.0f)).isSuccess());
  // The input is constant 1 and the pan leaves the right channel alone, so these samples are the
  // gain curve. Twenty blocks of 256 give 5120 frames, which runs past the end of the glide at
  // frame 4800.
  std::vector<float> right;
  for (int block = 0; block < 20; ++block) {
    ASSERT_TRUE(graph.processBuffer(&in.buffer(), &out.buffer()));
    for (float x : out.channel(1)) right.push_back(x);
  }
  EXPECT_EQ(right[0], 0.5f);
  EXPECT_LT(right[4799], 1.0f);
  EXPECT_EQ(right[4800], 1.0f);
  EXPECT_EQ(right.back(), 1.0f);
}

TEST_F(LevelNodesGraphTest, AMonoGraphRefusesTheStereoPanner) {
  AudioGraph graph("g", OZAnyMap());
  StereoPannerNode panner;
  chain(graph, {&panner});
  // Starting succeeds because no format is known yet. The refusal comes with the first mono
  // buffer, when the graph negotiates.
  ASSERT_TRUE(graph.start().isSuccess());
  TestAudioBlock in(1, 128), out(1, 128);
  EXPECT_FALSE(graph.processBuffer(&in.buffer(), &out.buffer()));
  // The refusal does not stick: a stereo buffer triggers a new negotiation and the same graph
  // runs.
  TestAudioBlock stereoIn(2, 128), stereoOut(2, 128);
  EXPECT_TRUE(graph.processBuffer(&stereoIn.buffer(), &stereoOut.buffer()));
}
