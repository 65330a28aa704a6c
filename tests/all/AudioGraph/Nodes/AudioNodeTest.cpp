/*
 * Checks how single-bus nodes stand between the graph's lists of buses and formats and their own
 * one-bus methods, and how a node builds its display name. The recording nodes below keep the
 * address of each entry they receive and accept everything. The tests call the list operations
 * through the base classes, then compare those addresses with the entries of the lists passed in.
 * Lists of the wrong length must be refused without the node being called at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "SDKSandbox.h"

using namespace orvane;

namespace {

// Each single-bus node records the bus and format entries it was handed, so
// a test can tell whether (and what) the list operation forwarded.
struct RecordingSource : SingleBusAudioSourceNode {
  // Addresses rather than copies, so an entry handed through can be told from an equal copy. They
  // are valid only while the list that owns the entries lives.
  std::vector<AudioBusFormat*> formats;
  std::vector<AudioBus*> buses;
  // Accepts every format, so a false result from the list operation comes from its check of the
  // list and not from the node.
  bool setBusFormat(AudioBusFormat& format) override {
    formats.push_back(&format);
    return true;
  }
  bool produce(AudioBus& bus) override {
    buses.push_back(&bus);
    return true;
  }
};

// Each call appends two addresses, input first and output second, and the expected vectors in the
// processor test rely on that order.
struct RecordingProcessor : SingleBusAudioProcessorNode {
  std::vector<AudioBusFormat*> formats;
  std::vector<AudioBus*> buses;
  bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
    formats.insert(formats.end(), {&input, &output});
    return true;
  }
  bool process(AudioBus& input, AudioBus& output) override {
    buses.insert(buses.end(), {&input, &output});
    return true;
  }
};

struct RecordingSink : SingleBusAudioSinkNode {
  std::vector<AudioBusFormat*> formats;
  std::vector<AudioBus*> buses;
  bool setBusFormat(AudioBusFormat& format) override {
    formats.push_back(&format);
    return true;
  }
  bool consume(AudioBus& bus) override {
    buses.push_back(&bus);
    return true;
  }
};

// GoogleTest builds a new fixture for each test, so each one gets its own sandbox. If
// initialisation fails in SetUp, the test body is skipped.
class AudioNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.initialize().isSuccess()); }
  SDKSandbox sandbox;
};

}  // namespace

TEST_F(AudioNodeTest, DisplayNameIsIdentifierAndTypeInParentheses) {
  struct Case {
    std::string id;
    std::optional<std::string> subtype;
    std::string displayName;
  };
  // The last case has no subtype: the space and the parentheses stay, with nothing between them.
  for (const Case& c : std::vector<Case>{{"gain1", "Orvane.Gain", "gain1 (Orvane.Gain)"},
                                         {"inputNode", "Orvane.GraphInput", "inputNode (Orvane.GraphInput)"},
                                         {"vad", std::nullopt, "vad ()"}}) {
    RecordingSink node;
    node.setObjectID(c.id);
    node.setObjectSubtype(c.subtype);
    EXPECT_EQ(node.getDisplayName(), c.displayName);
  }
}

TEST_F(AudioNodeTest, SingleBusClassesHaveOneBusPerSide) {
  RecordingSource source;
  RecordingProcessor processor;
  RecordingSink sink;
  // Each pair is inputs, then outputs: {0, 1} for the source, {1, 1} for the processor and {1, 0}
  // for the sink.
  const std::vector<std::pair<Node*, std::pair<unsigned, unsigned>>> expected{
      {&source, {0, 1}}, {&processor, {1, 1}}, {&sink, {1, 0}}};
  for (const auto& [node, counts] : expected) {
    EXPECT_EQ(node->getNumberOfInputs(), counts.first);
    EXPECT_EQ(node->getNumberOfOutputs(), counts.second);
    // The output count must also be readable by key, and agree with the getter.
    EXPECT_EQ(OZAny::convert<unsigned int>(node->getValue("numberOfOutputs").value()), counts.second);
  }
}

TEST_F(AudioNodeTest, SingleBusSourceAndSinkForwardOnlyOneEntryLists) {
  RecordingSource source;
  RecordingSink sink;
  // The base reference is needed: the node declares its own produce for a single bus, which hides
  // the list overload of the same name. The sink's consume is hidden in the same way.
  AudioSourceNode& sourceBase = source;
  AudioSinkNode& sinkBase = sink;

  AudioBusFormatVector twoFormats(2);
  AudioBusArray<2> twoBuses;
  AudioBusArray<0> noBuses;
  EXPECT_FALSE(sourceBase.setBusFormats(twoFormats));
  EXPECT_FALSE(sourceBase.produce(twoBuses));
  EXPECT_FALSE(sourceBase.produce(noBuses));
  EXPECT_FALSE(sinkBase.setBusFormats(twoFormats));
  EXPECT_FALSE(sinkBase.consume(twoBuses));
  EXPECT_FALSE(sinkBase.consume(noBuses));
  // A false result alone would not show that the node was left alone; the empty records do.
  EXPECT_TRUE(source.formats.empty() && source.buses.empty());
  EXPECT_TRUE(sink.formats.empty() && sink.buses.empty());

  AudioBusFormatVector oneFormat(1);
  AudioBusArray<1> oneBus;
  EXPECT_TRUE(sourceBase.setBusFormats(oneFormat));
  EXPECT_TRUE(sourceBase.produce(oneBus));
  EXPECT_TRUE(sinkBase.setBusFormats(oneFormat));
  EXPECT_TRUE(sinkBase.consume(oneBus));
  // The very entries of the lists are handed on, so what a node writes lands
  // in the graph's lists.
  EXPECT_EQ(source.formats, std::vector<AudioBusFormat*>{&oneFormat.getBusFormat(0)});
  EXPECT_EQ(source.buses, std::vector<AudioBus*>{&oneBus.getBus(0)});
  EXPECT_EQ(sink.formats, std::vector<AudioBusFormat*>{&oneFormat.getBusFormat(0)});
  EXPECT_EQ(sink.buses, std::vector<AudioBus*>{&oneBus.getBus(0)});
}

TEST_F(AudioNodeTest, SingleBusProcessorForwardsOnlyWhenBothListsHaveOneEntry) {
  RecordingProcessor processor;
  AudioProcessorNode& base = processor;
  AudioBusArray<0> none;
  AudioBusArray<1> oneIn, oneOut;
  AudioBusArray<2> two;
  AudioBusFormatArray<0> noFormats;
  AudioBusFormatArray<1> inFormat, outFormat;
  AudioBusFormatArray<2> twoFormats;

  // Each pair has exactly one side of the wrong length, too short or too long, so a check that
  // looked at only one of the lists would let some of them through.
  const std::vector<std::pair<AudioBusList*, AudioBusList*>> refusedBuses{
      {&none, &oneOut}, {&oneIn, &none}, {&two, &oneOut}, {&oneIn, &two}};
  for (const auto& [inputs, outputs] : refusedBuses) EXPECT_FALSE(base.process(*inputs, *outputs));
  const std::vector<std::pair<AudioBusFormatList*, AudioBusFormatList*>> refusedFormats{
      {&noFormats, &outFormat}, {&inFormat, &noFormats}, {&twoFormats, &outFormat}, {&inFormat, &twoFormats}};
  for (const auto& [inputs, outputs] : refusedFormats) EXPECT_FALSE(base.setBusFormats(*inputs, *outputs));
  EXPECT_TRUE(processor.formats.empty() && processor.buses.empty());

  EXPECT_TRUE(base.setBusFormats(inFormat, outFormat));
  EXPECT_TRUE(base.process(oneIn, oneOut));
  // Exactly two addresses, from the one accepted call. The single-entry lists were also used in
  // the refused pairs, so a call that had slipped through would show up here as extra entries.
  EXPECT_EQ(processor.formats, (std::vector<AudioBusFormat*>{&inFormat.getBusFormat(0), &outFormat.getBusFormat(0)}));
  EXPECT_EQ(processor.buses, (std::vector<AudioBus*>{&oneIn.getBus(0), &oneOut.getBus(0)}));
}
