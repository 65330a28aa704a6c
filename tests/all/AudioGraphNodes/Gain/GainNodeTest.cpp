/*
 * Checks that a gain node multiplies samples by its gain, and that a gain set later glides
 * linearly to the new value over a tenth of a second. The glide tests feed constant 1 through the
 * node, so the output samples are the gain curve itself. They first run a format pass, which tells
 * the node the sample rate that sets the glide's length in frames and also ends a glide still in
 * progress. The remaining tests cover the configured start value, format negotiation, unconnected
 * buses and creation through the factory.
 */
#include "AudioGraphNodes/Gain/GainNode.h"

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

class GainNodeTest : public orvane::test::InitializedSDKTest {
 protected:
  // Reads the gain back through the node's generic action interface, where the configuration maps
  // each key to a nested map holding its "value". This checks a different path from getGain().
  static float configuredGain(GainNode& node) {
    const OZAnyMap configuration = OZAny::convert<OZAnyMap>(node.callAction("getConfiguration", {}).value());
    return configuration.get<OZAnyMap>("gain").get<float>("value");
  }

  // Runs `blocks` blocks of constant 1 through the node and returns channel 0
  // of all outputs joined, so sample i is the gain applied at frame i.
  static std::vector<float> gainsOverBlocks(GainNode& node, unsigned sampleRate, unsigned frames, unsigned blocks) {
    // Input and output are separate blocks, so the ones survive from block to block and gains do
    // not multiply up.
    TestAudioBlock in(2, frames, sampleRate, false, 1.0f), out(2, frames, sampleRate);
    std::vector<float> gains;
    for (unsigned b = 0; b < blocks; ++b) {
      AudioBus input = in.bus(), output = out.bus();
      node.process(input, output);
      // Exact equality across channels is what lets channel 0 stand for both: a gain stepped per
      // sample instead of per frame would differ here.
      EXPECT_EQ(out.channel(0), out.channel(1));
      for (float g : out.channel(0)) gains.push_back(g);
    }
    return gains;
  }

  static void negotiate(GainNode& node, unsigned sampleRate) {
    // The output format is left default so that the node fills it in. The 512 frames do not bind
    // the tests, which also run blocks of 64 and 480.
    AudioBusFormat input(sampleRate, 2, 512), output;
    ASSERT_TRUE(node.setBusFormat(input, output));
  }
};

}  // namespace

TEST_F(GainNodeTest, ConfiguredGainIsAppliedUnclampedFromTheFirstBlock) {
  struct Case {
    OZAnyMap config;
    float gain;
  };
  // The integer 2 and the double -1.0 must convert to float, an unrelated key must leave the
  // default of 1, and 2 and -1 must pass through unclamped.
  const std::vector<Case> cases{{OZAnyMap(), 1.0f},
                                {OZAnyMap{{"gain", 0.5f}}, 0.5f},
                                {OZAnyMap{{"gain", 2}}, 2.0f},
                                {OZAnyMap{{"gain", -1.0}}, -1.0f},
                                {OZAnyMap{{"other", 3.0f}}, 1.0f}};
  for (const Case& c : cases) {
    GainNode node(c.config);
    EXPECT_EQ(node.getGain(), c.gain);
    EXPECT_EQ(configuredGain(node), c.gain);
    EXPECT_EQ(OZAny::convert<float>(node.getValue("gain").value()), c.gain);
    negotiate(node, 48000);
    TestAudioBlock in(2, 64), out(2, 64);
    in.fill([](std::uint32_t c, std::uint32_t f) { return 0.01f * f - 0.3f * c; });
    AudioBus input = in.bus(), output = out.bus();
    node.process(input, output);
    // The comparison is exact because a configured gain applies from frame 0. A glide from the
    // default 1 would already fail at the first nonzero samples.
    for (std::uint32_t ch = 0; ch < 2; ++ch)
      for (std::uint32_t f = 0; f < 64; ++f) ASSERT_EQ(out.at(ch, f), in.at(ch, f) * c.gain);
  }
}

TEST_F(GainNodeTest, GainGlidesToANewTargetInExactly100Milliseconds) {
  for (unsigned sampleRate : {44100u, 48000u, 16000u}) {
    SCOPED_TRACE(sampleRate);
    GainNode node(OZAnyMap{{"gain", 0.5f}});
    negotiate(node, sampleRate);
    ASSERT_TRUE(node.setValue("gain", OZAny(1)).isSuccess());
    EXPECT_EQ(node.getGain(), 1.0f);
    EXPECT_EQ(configuredGain(node), 1.0f);

    // Gives 4410, 4800 and 1600 frames. Adding two blocks leaves at least one full block after the
    // ramp: at 48000 Hz, 4800 / 512 + 2 = 11 blocks, or 5632 frames.
    const unsigned rampFrames = sampleRate / 10;
    const std::vector<float> gains = gainsOverBlocks(node, sampleRate, 512, rampFrames / 512 + 2);
    // The first frame still has the old gain, and frame i has 0.5 + 0.5 * i / rampFrames. At 48000
    // Hz frame 2400 is near 0.75, frame 4799 is just below 1 and frame 4800 is exactly 1.
    EXPECT_EQ(gains[0], 0.5f);
    for (unsigned i = 1; i < rampFrames; ++i) {
      ASSERT_GT(gains[i], gains[i - 1]) << i;
      ASSERT_NEAR(gains[i], 0.5f + 0.5f * i / rampFrames, 1e-4f) << i;
    }
    EXPECT_LT(gains[rampFrames - 1], 1.0f);
    // Exact equality means the node must land on the target itself, with no rounding error left
    // over from the ramp's steps.
    for (unsigned i = rampFrames; i < gains.size(); ++i) ASSERT_EQ(gains[i], 1.0f) << i;
  }
}

TEST_F(GainNodeTest, ANewTargetRestartsTheGlideFromWhereItIs) {
  GainNode node;
  negotiate(node, 48000);
  node.setGain(0.0f);
  const std::vector<float> first = gainsOverBlocks(node, 48000, 480, 5);  // half way down
  // Five blocks are 2400 of the 4800 frames, so the last one, frame 2399, has a gain of about
  // 0.5002.
  EXPECT_NEAR(first.back(), 0.5f, 1e-3f);
  node.setGain(1.0f);
  // The new glide takes the full 4800 frames although it covers only half the distance, so its
  // slope is half as steep. Eleven blocks give 5280 frames, enough to see it arrive.
  const std::vector<float> second = gainsOverBlocks(node, 48000, 480, 11);
  EXPECT_NEAR(second.front(), 0.5f, 1e-3f);  // no jump
  EXPECT_LT(second[4799], 1.0f);
  EXPECT_EQ(second[4800], 1.0f);
}

TEST_F(GainNodeTest, AFormatPassEndsAFadeAtTheCurrentGain) {
  GainNode node;
  negotiate(node, 48000);
  node.setGain(0.25f);
  // Runs 1024 of 4800 frames, which leaves the gain near 0.84. The next format pass must drop the
  // rest of the glide, so the following block starts at exactly 0.25.
  gainsOverBlocks(node, 48000, 512, 2);
  negotiate(node, 48000);
  for (float g : gainsOverBlocks(node, 48000, 512, 1)) ASSERT_EQ(g, 0.25f);
}

TEST_F(GainNodeTest, NegotiatesAnyMatchingFormat) {
  GainNode node;
  AudioBusFormat in(44100, 6, 128), out;
  EXPECT_TRUE(node.setBusFormat(in, out));
  EXPECT_EQ(out, in);
  // An output format that is already set counts as a demand: the node refuses the differing sample
  // rate instead of overwriting it.
  AudioBusFormat other(48000, 6, 128);
  EXPECT_FALSE(node.setBusFormat(in, other));
}

TEST_F(GainNodeTest, WorksAcrossLayoutsAndTreatsAnUnconnectedInputAsSilence) {
  GainNode node(OZAnyMap{{"gain", 0.5f}});
  negotiate(node, 48000);
  // Three channels and 16 frames differ from the negotiated two and 512, so the node has to take
  // its sizes from the buffers it is given.
  TestAudioBlock interleaved(3, 16, 48000, true), planar(3, 16);
  interleaved.fill([](std::uint32_t c, std::uint32_t f) { return 1.0f + c + 0.5f * f; });
  AudioBus input = interleaved.bus(), output = planar.bus();
  node.process(input, output);
  for (std::uint32_t c = 0; c < 3; ++c)
    for (std::uint32_t f = 0; f < 16; ++f) ASSERT_EQ(planar.at(c, f), interleaved.at(c, f) * 0.5f);

  // A bus without a buffer. The planar output still holds nonzero samples from the run above, so
  // the zeros prove that the node wrote silence.
  AudioBus unconnected;
  node.process(unconnected, output);
  for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(planar.channel(c), std::vector<float>(16, 0.0f));
  EXPECT_TRUE(node.process(input, unconnected));
}

TEST_F(GainNodeTest, FactoryHandsTheConfigurationToTheNode) {
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> node(factory.createNode("Gain", OZAnyMap{{"gain", 0.5f}}));
  auto* gain = dynamic_cast<GainNode*>(node.get());
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->getGain(), 0.5f);
  EXPECT_EQ(configuredGain(*gain), 0.5f);

  const NodeTypeInfo info = GainNode::getNodeTypeInfo();
  EXPECT_EQ(info.getFQTypeName(), "Orvane.Gain");
  EXPECT_EQ(info.description, "Changes the gain of the audio that flows through this node.");
  EXPECT_EQ(info.categories, (std::vector<std::string>{"Audio Processing", "Utility"}));
  EXPECT_EQ(info.getConfiguration("gain").get<std::string>("description"),
            "The gain of the audio signal. The range is [0, 1].");
  EXPECT_FALSE(info.getProperty("gain").get<bool>("readOnly"));
  EXPECT_FALSE(info.getProperty("gain").hasKey("default"));
}
