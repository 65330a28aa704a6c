// The built-in node factory's rows for the routing and generator nodes:
// creation by type name, the published descriptions in table order, and the
// bounds on configured bus counts.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/BusSelect/BusSelectNode.h"
#include "AudioGraphNodes/BusSplitter/BusSplitterNode.h"
#include "AudioGraphNodes/BusSwitch/BusSwitchNode.h"
#include "AudioGraphNodes/ChannelSplitter/ChannelSplitterNode.h"
#include "AudioGraphNodes/Discard/DiscardNode.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/MonoBusMerger/MonoBusMergerNode.h"
#include "AudioGraphNodes/MonoToMultiChannel/MonoToMultiChannelNode.h"
#include "AudioGraphNodes/MultiChannelToMono/MultiChannelToMonoNode.h"
#include "AudioGraphNodes/Passthrough/PassthroughNode.h"
#include "AudioGraphNodes/Silence/SilenceNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "AudioGraphNodes/StereoBusMerger/StereoBusMergerNode.h"
#include "AudioGraphNodes/WhiteNoiseGenerator/WhiteNoiseGeneratorNode.h"
#include "ExceptionText.h"
#include "PublishedNodeTypes.h"
#include "SDKSandbox.h"

using namespace orvane;

using test::is;

namespace {

// Checks the built-in factory's table from three sides: that a type name yields a node of the
// right class and bus counts, that the descriptions are published with exact texts and in order,
// and that configured bus counts are bounded. Shared helpers do the comparing for the first two,
// driven by the rows listed in each test. The factory is used directly, without a graph, and hands
// out raw pointers that the caller must own. The sandbox is initialized before each test.
class FactoryRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.initialize().isSuccess()); }
  SDKSandbox sandbox;
};

}  // namespace

TEST_F(FactoryRowsTest, CreatesEachTypeByItsBareName) {
  // Each row gives the type name, the configuration, a check of the class, and the expected
  // numbers of inputs and outputs. Rows with an empty map pin the defaults, such as four inputs
  // for Mixer and four outputs for BusSplitter. The 3 and 5 of BusSelect and BusSwitch differ from
  // their declared default of 2, which shows that the configuration is read. The macro ends the
  // test if the helper fails fatally.
  ASSERT_NO_FATAL_FAILURE(test::expectCreatesEachRow({
      {"MultiChannelToMono", {}, is<MultiChannelToMonoNode>, 1, 1},
      {"BusSelect", {{"numberOfInputs", 3}}, is<BusSelectNode>, 3, 1},
      {"BusSwitch", {{"numberOfOutputs", 5}}, is<BusSwitchNode>, 1, 5},
      {"ChannelSplitter", {}, is<ChannelSplitterNode>, 1, 2},
      {"Discard", {}, is<DiscardNode>, 1, 0},
      {"Mixer", {}, is<MixerNode>, 4, 1},
      {"MonoBusMerger", {{"numberOfInputs", 6}}, is<MonoBusMergerNode>, 6, 1},
      // Created by the default constructor: the map is not looked at.
      {"MonoToMultiChannel", {{"numberOfInputs", "not a number"}}, is<MonoToMultiChannelNode>, 1, 1},
      {"Passthrough", {}, is<PassthroughNode>, 1, 1},
      {"Silence", {}, is<SilenceNode>, 0, 1},
      {"BusSplitter", {}, is<BusSplitterNode>, 1, 4},
      {"StereoBusMerger", {}, is<StereoBusMergerNode>, 2, 1},
      {"WhiteNoiseGenerator", {}, is<WhiteNoiseGeneratorNode>, 0, 1},
      {"SineGenerator", {{"frequency", 1000}}, is<SineGeneratorNode>, 0, 1},
  }));
  // The factory matches bare names only, so the last name tried below, with its prefix, yields
  // null although Mixer alone creates a node.
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> sine(factory.createNode("SineGenerator", {{"frequency", 1000}}));
  // The class of this type was checked by the table above, which is what the static cast relies
  // on. 1000 differs from the declared default of 440, so the value must come from the map.
  EXPECT_EQ(static_cast<SineGeneratorNode*>(sine.get())->getFrequency(), 1000.0f);
  // The host-only generator node has no row.
  for (const char* type : {"Generator", "GeneratorNode", "Orvane.Mixer"})
    EXPECT_EQ(factory.createNode(type, {}), nullptr);
}

TEST_F(FactoryRowsTest, PublishesTheDescriptionsInTableOrder) {
  const std::vector<std::string> mixing{"Audio Processing", "Mixing"};
  // Each row holds the type name, the display name, the description and the categories. The texts
  // are compared with what the nodes publish, so rewording a description means changing it here
  // too.
  const std::vector<test::PublishedRow> rows{
      {"MultiChannelToMono", "Multi-Channel to Mono",
       "Converts a multi-channel audio bus to a mono audio bus by mixing all input channels.", mixing},
      {"BusSelect", "Bus Select",
       "Selects and forwards a single audio bus from multiple input audio buses to it's output.", mixing},
      {"BusSwitch", "Bus Switch",
       "Forwards a single input audio bus to a single output audio bus out of multiple output audio buses.", mixing},
      {"ChannelSplitter", "Channel Splitter", "Splits a multi channel audio bus to multiple mono audio buses.", mixing},
      {"Discard",
       "Discard",
       "Does no operation, use it for closing open ends in a graph, where you want no processing to happen.",
       {"Audio Processing"}},
      {"Mixer", "Mixer", "Mixes multiple audio buses into a single audio bus.", mixing},
      {"MonoBusMerger", "Mono Bus Merger", "Converts n mono audio buses into a single audio bus with n channels.",
       mixing},
      {"MonoToMultiChannel", "Mono to Multi-Channel",
       "Converts a mono audio bus to a multi-channel audio bus by copying the mono signal to all output channels.",
       mixing},
      {"Passthrough", "Passthrough", "Passes an audio signal through.", {"Audio Processing", "Utility"}},
      {"Silence", "Silence", "Puts out silence to all channels.", {"Generation"}},
      {"BusSplitter", "Bus Splitter", "Splits a single audio bus into multiple audio buses.", mixing},
      {"StereoBusMerger", "Stereo Bus Merger",
       "Converts n stereo audio buses into a single audio bus with n*2 channels.", mixing},
      {"WhiteNoiseGenerator", "White Noise Generator", "Generates white noise.", {"Generation"}},
      {"SineGenerator",
       "Sine Generator",
       "Generates a sine wave with the given frequency and amplitude.",
       {"Generation"}},
  };
  // Other node types of the table may sit between these; their relative
  // order is the table's.
  const std::vector<OZAnyMap> published = test::expectPublishedInOrder(rows);
  // The helper returns the published maps in the order of rows, so index i refers to the same type
  // in both lists.
  for (std::size_t i = 0; i < published.size(); ++i) {
    // Only these two publish a configuration entry. Others, such as Mixer, also accept a bus
    // count, as the last test shows, but do not declare it.
    const bool declaresBusCount = rows[i].type == "BusSelect" || rows[i].type == "BusSwitch";
    EXPECT_EQ(published[i].get<OZAnyMap>("configuration").empty(), !declaresBusCount) << rows[i].type;
  }
}

TEST_F(FactoryRowsTest, BusSelectAndBusSwitchDeclareTheirEntries) {
  const OZAnyMap select = BusSelectNode::getNodeTypeInfo().toMap();
  // Compared as JSON text, so a changed key, value or number type shows. Keys appear in
  // alphabetical order, which a new entry in the expected text has to follow.
  EXPECT_EQ(OZAnyMap::mapToJson(select.get<OZAnyMap>("configuration")),
            R"({"numberOfInputs":{"default":2,"description":"The number of input audio buses to select from.",)"
            R"("max":64,"min":2,"name":"Number of Input Buses","type":"int"}})");
  // The highest index is 63, one below the 64 buses allowed above; the two limits have to change
  // together. No default is declared for this property, unlike its counterpart in BusSwitch.
  EXPECT_EQ(OZAnyMap::mapToJson(select.get<OZAnyMap>("properties")),
            R"({"selectedBus":{"description":"The currently selected bus index.","max":63,"min":0,)"
            R"("readOnly":false,"type":"int"}})");
  const OZAnyMap busSwitch = BusSwitchNode::getNodeTypeInfo().toMap();
  EXPECT_EQ(OZAnyMap::mapToJson(busSwitch.get<OZAnyMap>("configuration")),
            R"({"numberOfOutputs":{"default":2,"description":"The number of output audio buses to select from.",)"
            R"("max":64,"min":2,"name":"Number of Output Buses","type":"int"}})");
  // The property is named selectedBusIndex here but selectedBus in BusSelect, so code that sets
  // either one cannot share the key.
  EXPECT_EQ(OZAnyMap::mapToJson(busSwitch.get<OZAnyMap>("properties")),
            R"({"selectedBusIndex":{"default":0,"description":"The index of the output bus to which the input )"
            R"(audio will be routed.","max":63,"min":0,"readOnly":false,"type":"int"}})");
  // The limits are floats and print with a decimal point; an integer 1 in the declaration would
  // print as 1 and fail the comparison.
  EXPECT_EQ(OZAnyMap::mapToJson(SineGeneratorNode::getNodeTypeInfo().properties),
            R"({"amplitude":{"default":1.0,"description":"The amplitude of the sine wave in the range of [0, 1].",)"
            R"("max":1.0,"min":0.0,"readOnly":false,"type":"float"},"frequency":{"default":440.0,"description":)"
            R"("The frequency of the sine wave in Hz.","max":22000.0,"min":0.0,"readOnly":false,"type":"float"}})");
}

// Bus counts size the node's bus lists, so they are bounded before anything
// is built; the declared minimum of 2 for select and switch is not enforced.
TEST_F(FactoryRowsTest, BusCountsFrom1To64AreAcceptedAndOthersRefused) {
  // Pairs each type with the key that sets its count. A type belongs here when its bus count is
  // configurable, and it then needs an entry in className as well.
  const std::vector<std::pair<std::string, std::string>> counted{
      {"BusSelect", "numberOfInputs"},        {"BusSwitch", "numberOfOutputs"}, {"BusSplitter", "numberOfOutputs"},
      {"ChannelSplitter", "numberOfOutputs"}, {"Mixer", "numberOfInputs"},      {"MonoBusMerger", "numberOfInputs"},
      {"StereoBusMerger", "numberOfInputs"},
  };
  // Messages begin with the class name, not the type name used for creation, for example
  // [MixerNode] for Mixer.
  const std::map<std::string, std::string> className{
      {"BusSelect", "BusSelectNode"},
      {"BusSwitch", "BusSwitchNode"},
      {"BusSplitter", "BusSplitterNode"},
      {"ChannelSplitter", "ChannelSplitterNode"},
      {"Mixer", "MixerNode"},
      {"MonoBusMerger", "MonoBusMergerNode"},
      {"StereoBusMerger", "StereoBusMergerNode"},
  };
  OrvaneNodeFactory factory;
  for (const auto& [type, key] : counted) {
    SCOPED_TRACE(type);
    // Both ends of the accepted range; 64 also matches the maximum that BusSelect and BusSwitch
    // declare.
    for (unsigned count : {1u, 64u}) {
      std::unique_ptr<Node> node(factory.createNode(type, {{key, count}}));
      // The key tells which side of the node the count applies to: numberOfInputs is read back
      // from the inputs, numberOfOutputs from the outputs.
      const bool inputsCounted = key == "numberOfInputs";
      EXPECT_EQ(inputsCounted ? node->getNumberOfInputs() : node->getNumberOfOutputs(), count);
    }
    // 0 and 65 are the nearest values outside the range. The message prints the count as unsigned,
    // so with a 32-bit unsigned -1 is reported as 4294967295, and the cast below builds the same
    // text.
    for (int count : {0, 65, -1}) {
      EXPECT_EQ(exceptionText<std::invalid_argument>([&] {
                  factory.createNode(type, {{key, count}});
                }),
                "[" + className.at(type) + "] " + key + " must be between 1 and 64, got " +
                    std::to_string(static_cast<unsigned>(count)) + ".");
    }
    // A value of the wrong type throws the same exception class but with a different text, one
    // that depends on the key and not on the node type. MonoToMultiChannel in the first test
    // accepts such a value because it ignores its map.
    EXPECT_EQ(exceptionText<std::invalid_argument>([&] {
                factory.createNode(type, {{key, "many"}});
              }),
              typeMismatchText(key));
  }
}
