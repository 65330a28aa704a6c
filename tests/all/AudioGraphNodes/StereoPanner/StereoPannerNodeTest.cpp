/*
 * Runs a stereo panner node directly on audio blocks, with no graph around it. A pan value is set
 * on the node, a block is processed, and the output is compared exactly with the input scaled by
 * one gain per channel. Other cases offer the node pairs of bus formats to settle, give it
 * interleaved and unconnected buses, and create it through the node factory.
 */
#include "AudioGraphNodes/StereoPanner/StereoPannerNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

using StereoPannerNodeTest = orvane::test::InitializedSDKTest;

}  // namespace

TEST_F(StereoPannerNodeTest, PanTable) {
  struct Case {
    float pan, left, right;
  };
  // Panning to one side keeps that side at full gain and scales the other by 1 minus the pan's
  // magnitude: 0.25 gives left 0.75, right 1. The value is not clamped, so 2 gives left 1 - 2 =
  // -1, an inverted channel.
  const std::vector<Case> cases{{-1.0f, 1.0f, 0.0f},  {-0.5f, 1.0f, 0.5f}, {-0.25f, 1.0f, 0.75f}, {0.0f, 1.0f, 1.0f},
                                {0.25f, 0.75f, 1.0f}, {0.5f, 0.5f, 1.0f},  {1.0f, 0.0f, 1.0f},    {2.0f, -1.0f, 1.0f}};
  StereoPannerNode node;
  EXPECT_EQ(node.getPan(), 0.0f);
  TestAudioBlock input(2, 64), output(2, 64);
  input.fill([](std::uint32_t c, std::uint32_t f) { return (c == 0 ? 0.5f : -0.75f) + 0.001f * f; });
  AudioBus inBus = input.bus(), outBus = output.bus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    node.setPan(c.pan);
    EXPECT_EQ(node.getPan(), c.pan);
    node.process(inBus, outBus);
    for (std::uint32_t f = 0; f < 64; ++f) {
      ASSERT_EQ(output.at(0, f), input.at(0, f) * c.left);
      ASSERT_EQ(output.at(1, f), input.at(1, f) * c.right);
    }
  }
}

TEST_F(StereoPannerNodeTest, NegotiatesStereoOnly) {
  struct Case {
    AudioBusFormat in, out;
    bool accepted;
  };
  const AudioBusFormat stereo(48000, 2, 256), mono(48000, 1, 256), unset;
  const std::vector<Case> cases{{stereo, unset, true}, {unset, stereo, true}, {unset, unset, true},
                                {mono, unset, false},  {unset, mono, false},  {stereo, mono, false},
                                {AudioBusFormat(48000, 2, 128), stereo, false}};
  StereoPannerNode node;
  // Each case is copied because setBusFormat fills in an unset side in place.
  for (Case c : cases) {
    EXPECT_EQ(node.setBusFormat(c.in, c.out), c.accepted) << c.in.toString() << " " << c.out.toString();
    if (c.accepted) EXPECT_EQ(c.in, c.out);
  }
}

TEST_F(StereoPannerNodeTest, PansInterleavedBlocksAndSilencesAnUnconnectedInput) {
  StereoPannerNode node;
  node.setPan(0.5f);
  TestAudioBlock input(2, 8, 48000, true, 0.8f), output(2, 8, 48000, true, 3.0f);
  AudioBus inBus = input.bus(), outBus = output.bus(), unconnected;
  node.process(inBus, outBus);
  EXPECT_EQ(output.channel(0), std::vector<float>(8, 0.4f));
  EXPECT_EQ(output.channel(1), std::vector<float>(8, 0.8f));
  // The output still holds 0.4 and 0.8 from the call before, so zeros show that silence was
  // written rather than the block left alone.
  node.process(unconnected, outBus);
  EXPECT_EQ(output.channel(1), std::vector<float>(8, 0.0f));
}

TEST_F(StereoPannerNodeTest, FactoryMakesAPannerWithItsDescription) {
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> node(factory.createNode("StereoPanner", OZAnyMap{{"pan", 1.0f}}));
  auto* panner = dynamic_cast<StereoPannerNode*>(node.get());
  ASSERT_NE(panner, nullptr);
  // A pan given in the configuration is not taken up; the node starts centred.
  EXPECT_EQ(panner->getPan(), 0.0f);
  const NodeTypeInfo info = StereoPannerNode::getNodeTypeInfo();
  EXPECT_EQ(info.displayName, "Stereo Panner");
  EXPECT_EQ(info.description,
            "A simple stereo panner node that pans a stereo signal between left and right channels.");
  EXPECT_EQ(info.categories, (std::vector<std::string>{"Audio Processing", "Mixing"}));
  EXPECT_TRUE(info.configuration.empty() && info.properties.empty() && info.actions.empty() && info.events.empty());
}
