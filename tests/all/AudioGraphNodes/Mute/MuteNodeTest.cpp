/*
 * Checks that the mute node keeps one flag behind its actions, its property and its C++ accessors,
 * and that the flag decides between copying the input and writing silence. The tests set the flag
 * through one route and read it through another, then run blocks with the flag changing between
 * them. The last test builds the node through the factory and reads its type description, where a
 * configuration value must leave the flag untouched.
 */
#include "AudioGraphNodes/Mute/MuteNode.h"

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

using MuteNodeTest = orvane::test::InitializedSDKTest;

// Reads the flag through the generic property interface, so that a test can compare that route
// with `getIsMuted`.
bool isMutedProperty(MuteNode& node) { return OZAny::convert<bool>(node.getValue("isMuted").value()); }

}  // namespace

TEST_F(MuteNodeTest, ActionsAndPropertyDriveOneFlag) {
  MuteNode node;
  EXPECT_FALSE(node.getIsMuted());
  struct Step {
    std::string action;
    bool muted;
  };
  // The repeated "mute" shows that the action sets the flag and does not toggle it. The unexpected
  // argument passed with each action must do no harm.
  for (const Step& step : std::vector<Step>{{"mute", true}, {"mute", true}, {"unmute", false}, {"mute", true}}) {
    const Result<OZAny> result = node.callAction(step.action, OZAnyMap{{"ignored", 1}});
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value().type(), 0);
    EXPECT_EQ(isMutedProperty(node), step.muted);
  }
  ASSERT_TRUE(node.setValue("isMuted", OZAny(false)).isSuccess());
  EXPECT_FALSE(node.getIsMuted());
  node.setIsMuted(true);
  EXPECT_TRUE(isMutedProperty(node));

  // Other names reach the node base.
  node.setObjectSubtype("Orvane.Mute");
  // The state is built by the base class, yet it must contain this node's property with its
  // current value, true since the setter call above.
  const OZAnyMap state = OZAny::convert<OZAnyMap>(node.callAction("getState", {}).value());
  EXPECT_EQ(state.get<std::string>("type"), "Orvane.Mute");
  EXPECT_TRUE(state.get<OZAnyMap>("properties").get<bool>("isMuted"));
  EXPECT_EQ(node.callAction("toggle", {}).error(), "Action `toggle` is not a valid action.");
}

TEST_F(MuteNodeTest, MutedBlocksAreSilentAndOthersCopyTheInput) {
  MuteNode node;
  AudioBusFormat in(48000, 2, 32), out;
  ASSERT_TRUE(node.setBusFormat(in, out));
  EXPECT_EQ(out, in);

  TestAudioBlock input(2, 32), output(2, 32, 48000, false, 7.0f);
  input.fill([](std::uint32_t c, std::uint32_t f) { return 0.25f * c - 0.01f * f; });
  AudioBus inBus = input.bus(), outBus = output.bus(), unconnected;
  // The block after the muted one must copy the input again, so muting leaves nothing behind. The
  // output's initial 7.0 would reveal samples that were never written.
  for (bool muted : {false, true, false}) {
    node.setIsMuted(muted);
    node.process(inBus, outBus);
    for (std::uint32_t c = 0; c < 2; ++c)
      EXPECT_EQ(output.channel(c), muted ? std::vector<float>(32, 0.0f) : input.channel(c));
  }
  // The node is unmuted here, so this silence comes from the input bus having no buffer.
  node.process(unconnected, outBus);
  EXPECT_EQ(output.channel(1), std::vector<float>(32, 0.0f));
}

TEST_F(MuteNodeTest, FactoryIgnoresTheConfigurationAndTheTypeDescriptionDeclaresOnlyTheProperty) {
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> node(factory.createNode("Mute", OZAnyMap{{"isMuted", true}, {"gain", "x"}}));
  auto* mute = dynamic_cast<MuteNode*>(node.get());
  // The cast proves that the factory made this class; the accessor below needs the concrete type.
  ASSERT_NE(mute, nullptr);
  EXPECT_FALSE(mute->getIsMuted());

  const NodeTypeInfo info = MuteNode::getNodeTypeInfo();
  EXPECT_EQ(info.description, "Node that mutes and unmutes an audio stream.");
  EXPECT_EQ(info.categories, (std::vector<std::string>{"Audio Processing", "Utility"}));
  EXPECT_EQ(info.getProperty("isMuted").get<std::string>("description"), "Enables or disables muting.");
  EXPECT_FALSE(info.getProperty("isMuted").get<bool>("default"));
  EXPECT_TRUE(info.configuration.empty() && info.actions.empty() && info.events.empty());
}
