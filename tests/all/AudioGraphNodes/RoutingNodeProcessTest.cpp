// Per-block behaviour of the routing nodes, driven directly with owned
// buffers: what each output carries, the unconnected-bus rules, and the
// selection rules of bus select and bus switch.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
#include "AudioGraphNodes/StereoBusMerger/StereoBusMergerNode.h"
#include "NodeTestBuses.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"

using namespace orvane;
using test::TestBuses;

namespace {

constexpr unsigned kFrames = 32;
// A stale value an output holds before the block: a node that should write a
// sample and does not leaves it visible.
constexpr float kStale = 9.0f;
// The same value under a second name, for expectations that a node leaves the sample alone.
constexpr float kNotWritten = kStale;

// Every input sample distinct, and large enough that sums leave [-1, 1].
float in(unsigned bus, unsigned channel, unsigned frame) {
  // The steps are 0.5 per bus, 0.01 per channel and 0.0001 per frame. Over 32 frames the last part
  // reaches 0.0031, below one channel step, so a sample from the wrong bus, channel or frame has
  // another value. Bus 1, channel 0, frame 5 gives 1.0 + 0.01 + 0.0005 = 1.0105.
  return 0.5f * static_cast<float>(bus + 1) + 0.01f * static_cast<float>(channel + 1) +
         0.0001f * static_cast<float>(frame);
}

using NodeMaker = std::function<std::unique_ptr<AudioProcessorNode>()>;

// Captures the map by value, so the maker can outlive the table's temporary and build a fresh node
// on each call.
template <typename NodeClass>
NodeMaker make(OZAnyMap config) {
  return [config] { return std::make_unique<NodeClass>(config); };
}
// Chosen by empty parentheses. Writing make<X>({}) picks the overload above and passes an empty
// map, which gives the node its default bus counts.
template <typename NodeClass>
NodeMaker make() {
  return [] { return std::make_unique<NodeClass>(); };
}

class RoutingNodeProcessTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    // Recording is set up first, so lines written by initialize() are caught and can be cleared
    // below.
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
    log.lines.clear();  // initialisation's own lines
  }
  SDKSandbox sandbox;

  // One line each; the tests repeat element 0 as often as they expect the warning.
  static const std::vector<std::string> selectWarning, switchWarning;
};

}  // namespace

// Compared as a whole, prefix included, so any change to the node's wording has to be made here
// too.
const std::vector<std::string> RoutingNodeProcessTest::selectWarning{
    "[BusSelectNode][process] Current selected bus is bigger than number of input buses, outputting silence..."};
const std::vector<std::string> RoutingNodeProcessTest::switchWarning{
    "[BusSwitchNode][process] Current selected bus is bigger than number of output buses, outputting silence..."};

TEST_F(RoutingNodeProcessTest, EachOutputSampleComesFromWhereTheNodeRoutesIt) {
  // Adds the named buses at the same channel and frame. The mixer rows capture it by reference,
  // which is sound because it outlives the table.
  auto sum = [](std::vector<unsigned> buses, unsigned channel, unsigned frame) {
    float total = 0.0f;
    for (unsigned bus : buses) total += in(bus, channel, frame);
    return total;
  };
  struct Case {
    std::string name;
    NodeMaker node;
    std::vector<std::uint32_t> inputChannels, outputChannels;  // 0: not connected
    // Called with the output's bus, channel and frame; returns the value that sample must hold
    // after the block.
    std::function<float(unsigned bus, unsigned channel, unsigned frame)> expected;
  };
  // The bus switch row expects zeros on the outputs not selected, so they are cleared and do not
  // keep the stale value. Nodes made from an empty map rely on default counts: four inputs for the
  // mixer, two for the stereo merger. In the stereo merger rows output channel c comes from bus c
  // / 2, channel c % 2, so channel 3 is the right side of input 1.
  const std::vector<Case> cases{
      {"bus select forwards input 0 by default",
       make<BusSelectNode>({{"numberOfInputs", 3}}),
       {2, 2, 2},
       {2},
       [](unsigned, unsigned c, unsigned f) { return in(0, c, f); }},
      {"bus switch sends to output 0 by default",
       make<BusSwitchNode>({{"numberOfOutputs", 3}}),
       {2},
       {2, 2, 2},
       [](unsigned b, unsigned c, unsigned f) { return b == 0 ? in(0, c, f) : 0.0f; }},
      {"bus splitter copies to every output",
       make<BusSplitterNode>({{"numberOfOutputs", 3}}),
       {2},
       {2, 0, 2},
       [](unsigned, unsigned c, unsigned f) { return in(0, c, f); }},
      {"channel splitter: output 2 of a stereo input is never written",
       make<ChannelSplitterNode>({{"numberOfOutputs", 3}}),
       {2},
       {1, 1, 1},
       [](unsigned b, unsigned, unsigned f) { return b < 2 ? in(0, b, f) : kNotWritten; }},
      {"channel splitter drops channels beyond its outputs",
       make<ChannelSplitterNode>({{"numberOfOutputs", 2}}),
       {4},
       {1, 1},
       [](unsigned b, unsigned, unsigned f) { return in(0, b, f); }},
      {"mixer sums inputs 1 and 3 without scaling",
       make<MixerNode>({{"numberOfInputs", 4}}),
       {0, 2, 0, 2},
       {2},
       [&](unsigned, unsigned c, unsigned f) {
         // At channel 0, frame 0 this is 1.01 + 2.01 = 3.02, so clipping or averaging in the mixer
         // would show.
         return sum({1, 3}, c, f);
       }},
      {"mixer of four connected inputs",
       make<MixerNode>({}),
       {2, 2, 2, 2},
       {2},
       [&](unsigned, unsigned c, unsigned f) {
         // At channel 0, frame 0 the sum is 0.51 + 1.01 + 1.51 + 2.01 = 5.04; an average would be
         // 1.26.
         return sum({0, 1, 2, 3}, c, f);
       }},
      {"mono merger: one channel per input, unconnected input silent",
       make<MonoBusMergerNode>({{"numberOfInputs", 3}}),
       {1, 0, 1},
       {3},
       [](unsigned, unsigned c, unsigned f) { return c == 1 ? 0.0f : in(c, 0, f); }},
      {"stereo merger orders L0 R0 L1 R1",
       make<StereoBusMergerNode>({}),
       {2, 2},
       {4},
       [](unsigned, unsigned c, unsigned f) { return in(c / 2, c % 2, f); }},
      {"stereo merger: unconnected input silent",
       make<StereoBusMergerNode>({}),
       {0, 2},
       {4},
       [](unsigned, unsigned c, unsigned f) { return c < 2 ? 0.0f : in(1, c % 2, f); }},
      {"mono to multichannel copies into every channel",
       make<MonoToMultiChannelNode>(),
       {1},
       {3},
       [](unsigned, unsigned, unsigned f) { return in(0, 0, f); }},
      {"multichannel to mono averages",
       make<MultiChannelToMonoNode>(),
       {2},
       {1},
       [&](unsigned, unsigned, unsigned f) { return (in(0, 0, f) + in(0, 1, f)) / 2.0f; }},
      {"multichannel to mono averages three channels",
       make<MultiChannelToMonoNode>(),
       {3},
       {1},
       [&](unsigned, unsigned, unsigned f) { return (in(0, 0, f) + in(0, 1, f) + in(0, 2, f)) / 3.0f; }},
      {"passthrough copies",
       make<PassthroughNode>(),
       {2},
       {2},
       [](unsigned, unsigned c, unsigned f) { return in(0, c, f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new node for each row, so no selection or other state carries over.
    auto node = c.node();
    TestBuses inputs(c.inputChannels, kFrames), outputs(c.outputChannels, kFrames);
    inputs.fill(in);
    // Filled before the block, so a skipped sample reads 9 and cannot pass for silence.
    outputs.fill([](unsigned, unsigned, unsigned) { return kStale; });
    node->process(inputs.list, outputs.list);
    for (unsigned b = 0; b < c.outputChannels.size(); ++b) {
      // An unconnected output has no samples to read; that the block ran without touching it is
      // the check.
      if (!outputs.isConnected(b)) continue;
      for (unsigned ch = 0; ch < outputs.numberOfChannels(b); ++ch)
        for (unsigned f = 0; f < kFrames; ++f)
          ASSERT_NEAR(outputs.at(b, ch, f), c.expected(b, ch, f), 1e-6f) << "bus " << b << " channel " << ch;
    }
  }
}

// At frame 5 the three channels are 0.5105, 0.5205 and 0.5305. Their sum is 1.5615, while the
// normalized result would be 0.5205, so a value above 1 rules out both division and clipping.
TEST_F(RoutingNodeProcessTest, MultiChannelToMonoWithoutNormalizeSumsBeyondFullScale) {
  MultiChannelToMonoNode node;
  node.setNormalize(false);
  EXPECT_FALSE(node.getNormalize());
  TestBuses inputs({3}, kFrames), outputs({1}, kFrames);
  inputs.fill(in);
  node.process(inputs.list, outputs.list);
  EXPECT_NEAR(outputs.at(0, 0, 5), in(0, 0, 5) + in(0, 1, 5) + in(0, 2, 5), 1e-6f);
  EXPECT_GT(outputs.at(0, 0, 5), 1.0f);
}

// An input without a buffer is silence; an output without a buffer is
// skipped. Every processor kind, both ways round.
TEST_F(RoutingNodeProcessTest, UnconnectedInputsAreSilenceAndUnconnectedOutputsAreSkipped) {
  // Holds the connected layout only. Each pass below replaces one side with the same number of
  // unconnected buses.
  struct Case {
    std::string name;
    NodeMaker node;
    std::vector<std::uint32_t> inputChannels, outputChannels;
  };
  // Where the map is empty, the number of buses listed has to equal the node's default count.
  const std::vector<Case> cases{
      {"bus select", make<BusSelectNode>({}), {2, 2}, {2}},
      {"bus switch", make<BusSwitchNode>({}), {2}, {2, 2}},
      {"bus splitter", make<BusSplitterNode>({{"numberOfOutputs", 2}}), {2}, {2, 2}},
      {"channel splitter", make<ChannelSplitterNode>({}), {2}, {1, 1}},
      {"mixer", make<MixerNode>({{"numberOfInputs", 2}}), {2, 2}, {2}},
      {"mono merger", make<MonoBusMergerNode>({}), {1, 1}, {2}},
      {"stereo merger", make<StereoBusMergerNode>({}), {2, 2}, {4}},
      {"mono to multichannel", make<MonoToMultiChannelNode>(), {1}, {2}},
      {"multichannel to mono", make<MultiChannelToMonoNode>(), {2}, {1}},
      {"passthrough", make<PassthroughNode>(), {2}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = c.node();
    // Keeps the bus count and sets each channel count to 0, so the node sees the right number of
    // buses and only the buffers are missing.
    TestBuses noInputs(std::vector<std::uint32_t>(c.inputChannels.size(), 0), kFrames);
    TestBuses outputs(c.outputChannels, kFrames);
    outputs.fill([](unsigned, unsigned, unsigned) { return kStale; });
    node->process(noInputs.list, outputs.list);
    // Compared exactly, because silence must be true zeros. All outputs are connected in this
    // pass, so none needs skipping.
    for (unsigned b = 0; b < c.outputChannels.size(); ++b)
      for (unsigned ch = 0; ch < c.outputChannels[b]; ++ch)
        for (unsigned f = 0; f < kFrames; ++f) ASSERT_EQ(outputs.at(b, ch, f), 0.0f) << "bus " << b;

    // The second pass uses the same node, now with real inputs and no output buffers.
    TestBuses inputs(c.inputChannels, kFrames);
    TestBuses noOutputs(std::vector<std::uint32_t>(c.outputChannels.size(), 0), kFrames);
    inputs.fill(in);
    node->process(inputs.list, noOutputs.list);  // must not touch a missing buffer
    // With nowhere to write, the node must not have changed its input either.
    EXPECT_EQ(inputs.at(0, 0, 3), in(0, 0, 3));
  }
}

TEST_F(RoutingNodeProcessTest, SilenceClearsConnectedOutputsAndDiscardConsumesAnything) {
  SilenceNode silence;
  // The unconnected list serves twice, as an output for silence and as an input for discard; both
  // must still report success.
  TestBuses outputs({2}, kFrames), unconnected({0}, kFrames);
  outputs.fill([](unsigned, unsigned, unsigned) { return kStale; });
  EXPECT_TRUE(silence.produce(outputs.list));
  EXPECT_TRUE(silence.produce(unconnected.list));
  // Looks at the last frame, which a clear that stops short of the block's end would leave at 9.
  for (unsigned ch = 0; ch < 2; ++ch) EXPECT_EQ(outputs.at(0, ch, kFrames - 1), 0.0f);

  DiscardNode discard;
  TestBuses inputs({2}, kFrames);
  inputs.fill(in);
  EXPECT_TRUE(discard.consume(inputs.list));
  EXPECT_TRUE(discard.consume(unconnected.list));
  // Consuming must leave the caller's samples unchanged.
  EXPECT_EQ(inputs.at(0, 1, 4), in(0, 1, 4));
}

// The two ways to select differ: the property checks the range and keeps the old value on error,
// while the setter stores any index and reports a bad one by returning false.
TEST_F(RoutingNodeProcessTest, BusSelectRefusesAnOutOfRangePropertyButStoresItFromCode) {
  BusSelectNode node(OZAnyMap{{"numberOfInputs", 3}});
  TestBuses inputs({2, 2, 2}, kFrames), output({2}, kFrames);
  inputs.fill(in);

  // With three inputs the valid indexes are 0 to 2, so 3 is the smallest one refused.
  EXPECT_EQ(node.setValue("selectedBus", 3).error(),
            "SelectedBus cannot be bigger than or equal than number of input buses.");
  EXPECT_EQ(node.getSelectedBus(), 0u);
  ASSERT_TRUE(node.setValue("selectedBus", 2).isSuccess());
  EXPECT_EQ(OZAny::convert<int>(node.getValue("selectedBus").value()), 2);
  EXPECT_TRUE(node.process(inputs.list, output.list));
  // The sample comes from bus 2: 1.5 + 0.02 + 0.0007 = 1.5207.
  EXPECT_EQ(output.at(0, 1, 7), in(2, 1, 7));

  // Each configuration entry is itself a map, with the number under "value".
  const OZAnyMap configuration = OZAny::convert<OZAnyMap>(node.callAction("getConfiguration", {}).value());
  EXPECT_EQ(configuration.get<OZAnyMap>("numberOfInputs").get<unsigned int>("value"), 3u);
  EXPECT_EQ(node.getNumberOfInputBuses(), 3u);

  EXPECT_FALSE(node.setSelectedBus(7));
  // Stored in spite of the false result, which is what lets the next blocks reach the silence
  // path.
  EXPECT_EQ(node.getSelectedBus(), 7u);
  // Called twice to show that the warning is repeated on each block and not logged just once.
  EXPECT_FALSE(node.process(inputs.list, output.list));
  EXPECT_FALSE(node.process(inputs.list, output.list));
  // The buffer still held samples of bus 2 from the earlier block, so a zero proves that it was
  // cleared.
  EXPECT_EQ(output.at(0, 1, 7), 0.0f);
  EXPECT_EQ(log.at(LogLevel::warning), std::vector<std::string>(2, selectWarning[0]));
}

// The constructor takes index 5 although the node has two outputs by default. The range is
// enforced when the property is set and checked again in each block.
TEST_F(RoutingNodeProcessTest, BusSwitchWithAnOutOfRangeConfiguredIndexIsSilentUntilSetInRange) {
  BusSwitchNode node(OZAnyMap{{"selectedBusIndex", 5}});
  TestBuses input({2}, kFrames), outputs({2, 2}, kFrames);
  input.fill(in);
  outputs.fill([](unsigned, unsigned, unsigned) { return kStale; });

  EXPECT_EQ(node.getSelectedBus(), 5u);
  EXPECT_FALSE(node.process(input.list, outputs.list));
  EXPECT_FALSE(node.process(input.list, outputs.list));
  // Input and stale values are all positive, so the sum is zero only if both samples are.
  EXPECT_EQ(outputs.at(0, 0, 0) + outputs.at(1, 1, kFrames - 1), 0.0f);
  EXPECT_EQ(log.at(LogLevel::warning), std::vector<std::string>(2, switchWarning[0]));

  // Index 2 equals the output count and is refused; 1 is the highest that fits.
  EXPECT_EQ(node.setValue("selectedBusIndex", 2).error(),
            "SelectedBus cannot be bigger than or equal than number of output buses.");
  ASSERT_TRUE(node.setValue("selectedBusIndex", 1).isSuccess());
  EXPECT_EQ(OZAny::convert<int>(node.getValue("selectedBusIndex").value()), 1);
  EXPECT_TRUE(node.process(input.list, outputs.list));
  EXPECT_EQ(outputs.at(1, 0, 3), in(0, 0, 3));
  // The output not selected is written with zeros also when the selection is valid.
  EXPECT_EQ(outputs.at(0, 0, 3), 0.0f);
  // Still the two warnings from before, so a block with a valid selection logs nothing.
  EXPECT_EQ(log.at(LogLevel::warning).size(), 2u);

  // Only the property is registered; the bus count stays a description entry.
  const OZAnyMap configuration = OZAny::convert<OZAnyMap>(node.callAction("getConfiguration", {}).value());
  EXPECT_TRUE(configuration.empty());
}

TEST_F(RoutingNodeProcessTest, TheSelectionWarningIsNotBuiltWhenWarningsAreOff) {
  Logger::setLogLevel(LogLevel::error);
  BusSelectNode node(OZAnyMap{});
  // With two inputs, 2 is the first index out of range.
  node.setSelectedBus(2);
  TestBuses inputs({1, 1}, kFrames), output({1}, kFrames);
  // The failure is still reported through the return value, whatever the log level.
  EXPECT_FALSE(node.process(inputs.list, output.list));
  EXPECT_TRUE(log.lines.empty());
}

// Two mismatches are tried: two channels into one for passthrough, and 32 frames into 16 for the
// mixer.
TEST_F(RoutingNodeProcessTest, BuffersOfAnotherShapeGiveSilenceRatherThanAnException) {
  PassthroughNode passthrough;
  MixerNode mixer(OZAnyMap{{"numberOfInputs", 2}});
  TestBuses stereo({2, 2}, kFrames), mono({1}, kFrames), shorter({2}, kFrames / 2);
  stereo.fill(in);
  mono.fill([](unsigned, unsigned, unsigned) { return kStale; });
  shorter.fill([](unsigned, unsigned, unsigned) { return kStale; });

  // Passthrough has a single input, so it gets a list with just the first of the two stereo buses.
  AudioBusVector firstStereo(stereo.list.getBus(0));
  EXPECT_NO_THROW(passthrough.process(firstStereo, mono.list));
  // Neither the stale 9 nor the input's 0.5100: the output is cleared, not partly copied.
  EXPECT_EQ(mono.at(0, 0, 0), 0.0f);
  EXPECT_NO_THROW(mixer.process(stereo.list, shorter.list));
  EXPECT_EQ(shorter.at(0, 1, 0), 0.0f);
}
