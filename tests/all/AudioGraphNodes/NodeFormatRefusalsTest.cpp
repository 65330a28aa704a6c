// A node that refuses its formats says why, and the graph's refusal carries
// it after its own text: "<node> refused its <side> formats [...]: <reason>".
// One row per node and refusal a graph can meet, run in a quiet host (no log
// destination), where the reason reaches the answer all the same.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/ManualGraphRenderer.h"
#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/AdvancedMute/AdvancedMuteNode.h"
#include "AudioGraphNodes/Crossfader/CrossfaderNode.h"
#include "AudioGraphNodes/Invert/InvertNode.h"
#include "AudioGraphNodes/Offset/OffsetNode.h"
#include "AudioGraphNodes/Tap/TapAudioNode.h"
#include "InitializedSDKTest.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectFactory.h"
#include "TestAudioBlock.h"

using namespace orvane;
using test::TestAudioBlock;

namespace {

/// One caller bus of a block.
struct Bus {
  // Only the channel count has no default: {1} is a mono bus of 480 frames at 48000 Hz, {1, 240} a
  // shorter one, and {1, 480, 0} one without a sample rate.
  std::uint32_t channels;
  std::uint32_t frames = 480;
  std::uint32_t rate = 48000;
};

/// A bus format in the text of the graph's refusals.
std::string format(std::uint32_t channels, std::uint32_t frames = 480, std::uint32_t rate = 48000) {
  // The parameters start with the channels, the value that varies most in the rows, but the text
  // starts with the rate: format(1, 160, 16000) gives "(sampleRate: 16000, numberOfChannels: 1,
  // numberOfFrames: 160)". The text is compared exactly, so spacing and order matter.
  return "(sampleRate: " + std::to_string(rate) + ", numberOfChannels: " + std::to_string(channels) +
         ", numberOfFrames: " + std::to_string(frames) + ")";
}
// The text of a bus whose format nobody has set, such as an unconnected second input: all three
// values read 0.
const std::string unset = format(0, 0, 0);

/// The refusal texts of a processor, a sink and a source.
std::string processorRefused(const std::string& node, const std::string& inputs, const std::string& outputs,
                             const std::string& reason) {
  // A processor's refusal lists both sides, even when one side alone is at fault. Several buses on
  // a side are passed as one string, joined by a comma and a space in bus order.
  return node + " refused its input formats [" + inputs + "] and output formats [" + outputs + "]: " + reason;
}
std::string sinkRefused(const std::string& node, const std::string& inputs, const std::string& reason) {
  // A sink has no output side, so its text names the input formats alone.
  return node + " refused its input formats [" + inputs + "]: " + reason;
}
std::string sourceRefused(const std::string& node, const std::string& outputs, const std::string& reason) {
  // A source is the mirror case. The graph's own input node counts as one, since it feeds the
  // caller's buses into the graph.
  return node + " refused its output formats [" + outputs + "]: " + reason;
}

/// A graph description: `graphKeys` (such as "maxNumberOfFrames"), one node
/// and its connections to the graph's boundary nodes.
std::string describe(const std::string& node, const std::string& connections, const std::string& graphKeys = "") {
  // `graphKeys` is raw JSON without a trailing comma; the comma is added here when the text is not
  // empty. Passing "numberOfInputs": 2 gives an object that opens with that key and goes on with
  // "nodes" and "connections".
  return "{" + graphKeys + (graphKeys.empty() ? "" : ", ") + R"("nodes": [)" + node + R"(], "connections": [)" +
         connections + "]}";
}
std::string node(const std::string& id, const std::string& type, const std::string& config = "{}") {
  // The id and type are inserted without escaping and `config` must itself be a JSON object.
  // node("gain", "Gain") gives an entry with id "gain", type "Orvane.Gain" and an empty config.
  // The id and full type come back in the refusal as "gain (Orvane.Gain)".
  return R"({"id": ")" + id + R"(", "type": "Orvane.)" + type + R"(", "config": )" + config + "}";
}
std::string link(const std::string& from, const std::string& to, const std::string& buses = "") {
  // `buses` goes in just before the closing brace, so a text that is not empty must begin with its
  // own comma, as in `, "sourceBusIndex": 1`. Without it the connection names no bus.
  return R"({"sourceNode": ")" + from + R"(", "destinationNode": ")" + to + "\"" + buses + "}";
}
/// input -> id -> output; input -> id; id -> output.
std::string chain(const std::string& id) { return link("inputNode", id) + ", " + link(id, "outputNode"); }
// Used for sinks, and for processors whose output is to stay unset.
std::string fed(const std::string& id) { return link("inputNode", id); }
// Used for sources, and for processors whose input is to stay unset.
std::string feeding(const std::string& id) { return link(id, "outputNode"); }

/// A node for host code only (no node type), added to the graph and chained
/// between the boundary nodes.
using HostNode = std::function<std::unique_ptr<AudioNode>()>;
// Returns a factory and not a node, because the rows are copied into a vector while a unique_ptr
// cannot be copied. The arguments are captured by value, so the factory stays valid after the row
// that made it is gone, and each call makes a new node.
template <typename NodeClass, typename... Arguments>
HostNode hostNode(const std::string& id, Arguments... arguments) {
  return [=]() -> std::unique_ptr<AudioNode> {
    auto made = std::make_unique<NodeClass>(arguments...);
    // The id is what the refusal names the node by. No type is set, so the expected texts show
    // empty brackets, as in "offset ()".
    made->setObjectID(id);
    return made;
  };
}

// One refusal to provoke: the graph to build, the caller's buses for one block and the exact text
// expected. An empty bus list means that the block has no bus on that side.
struct Row {
  const char* what;
  std::string description;
  std::vector<Bus> inputs;
  std::vector<Bus> outputs;
  std::string refusal;
  // When this is set, the test adds the made node to the graph and connects it on each side that
  // has caller buses. It defaults to null for rows whose description already contains their node.
  HostNode hostNode = nullptr;
};

/// Caller buses over blocks the list owns.
struct CallerBuses {
  // The bus list gets its size up front, and each bus is then pointed at a block of its own.
  explicit CallerBuses(const std::vector<Bus>& buses) : list(static_cast<unsigned>(buses.size())) {
    for (unsigned i = 0; i < buses.size(); ++i) {
      // Each block lives in its own heap allocation, so the buffer address handed to the bus stays
      // valid when the vector grows and moves its pointers.
      blocks.push_back(std::make_unique<TestAudioBlock>(buses[i].channels, buses[i].frames, buses[i].rate));
      list.getBus(i).setBuffer(&blocks.back()->buffer());
    }
  }
  // Declared before the list, so the blocks are destroyed after the buses that point into them. An
  // object of this type must stay alive for the whole process call.
  std::vector<std::unique_ptr<TestAudioBlock>> blocks;
  AudioBusVector list;
};

// Runs each test on an initialised SDK without a log destination. A reason that reached the
// graph's answer only by way of the log would therefore be lost and fail the test.
class NodeFormatRefusalsTest : public test::InitializedSDKTest {
 protected:
  void SetUp() override {
    // The base sets up the SDK first; the destination is removed after that, so it is null when
    // the test body starts.
    InitializedSDKTest::SetUp();
    Logger::setLogDestination(nullptr);  // a quiet host
  }

  static std::unique_ptr<AudioGraph> graphOf(const std::string& description) {
    // The caller takes ownership of the graph that the object factory returns. The cast is not
    // checked at run time, so the description must be one of an audio graph. A null result stays
    // null, and the test asserts on it before use.
    return std::unique_ptr<AudioGraph>(
        static_cast<AudioGraph*>(OrvaneObjectFactory::createGraph(OZAnyMap(description), nullptr)));
  }
};

// Builds the table of refusals. It is a function and not a constant, so the strings and factories
// are made when the test runs, after the file's own constants such as `unset` have been
// initialised.
std::vector<Row> rows() {
  // The two formats that most rows use, both 480 frames at 48000 Hz. A text with another rate or
  // length is spelled out through `format`.
  const std::string mono = format(1), stereo = format(2);
  // The description for host nodes: it declares no node and no connection, because the test adds
  // both through the graph's own calls.
  const std::string noConnections = R"({"nodes": [], "connections": []})";
  // Each row gives its name, description, caller inputs, caller outputs, expected text and perhaps
  // a host node. Numbers in a reason follow from the row: the resampler turns 480 frames at 48000
  // Hz into 480 × 16000 / 48000 = 160 frames, the stereo merger's 2 inputs need 2 × 2 = 4
  // channels, and the tap's 32001 × 3 = 96003 samples exceed its 96000. Rows with blocks of 3
  // channels, or of 6000 frames and more, also state a matching graph maximum, so that the refusal
  // compared is the node's.
  return {
      // Boundary nodes: the caller's buses of one block share a rate and a length.
      {"caller input without a rate", describe(node("gain", "Gain"), chain("gain")), {{1, 480, 0}}, {{1}},
       sourceRefused("inputNode (Orvane.GraphInput)", format(1, 480, 0), "The caller's bus 0 has no sample rate")},
      {"caller inputs of two rates",
       describe(node("mix", "Mixer", R"({"numberOfInputs": 2})"),
                link("inputNode", "mix") + ", " + link("inputNode", "mix", R"(, "sourceBusIndex": 1)") + ", " +
                    feeding("mix"),
                R"("numberOfInputs": 2)"),
       {{1}, {1, 480, 44100}}, {{1}},
       sourceRefused("inputNode (Orvane.GraphInput)", mono + ", " + format(1, 480, 44100),
                     "The caller's buses differ in sample rate: 48000 Hz on bus 0, 44100 Hz on bus 1")},
      {"caller outputs of two lengths",
       describe(node("split", "BusSplitter", R"({"numberOfOutputs": 2})"),
                fed("split") + ", " + link("split", "outputNode") + ", " +
                    link("split", "outputNode", R"(, "sourceBusIndex": 1)"),
                R"("numberOfOutputs": 2)"),
       {{1}}, {{1}, {1, 240}},
       sinkRefused("outputNode (Orvane.GraphOutput)", mono + ", " + format(1, 240),
                   "The caller's buses differ in length: 480 frames on bus 0, 240 frames on bus 1")},

      // Media.
      {"recorder of 3 channels fed stereo",
       describe(node("rec", "Recorder", R"({"numberOfRecordedChannels": 3})"), fed("rec")), {{2}}, {},
       sinkRefused("rec (Orvane.Recorder)", stereo, "It records 3 channels, not 2")},
      {"recorder of 3 channels at another rate",
       describe(node("rec", "Recorder", R"({"numberOfRecordedChannels": 3, "recordingSampleRate": 44100})"),
                fed("rec"), R"("maxNumberOfChannels": 3)"),
       {{3}}, {},
       sinkRefused("rec (Orvane.Recorder)", format(3),
                   "Cannot record 3 channels at 48000 Hz to 44100 Hz: at most 2 channels can be resampled")},
      {"player asked for 3 channels", describe(node("player", "AudioPlayer"), feeding("player"), R"("maxNumberOfChannels": 3)"),
       {}, {{3}},
       sourceRefused("player (Orvane.AudioPlayer)", format(3),
                     "The audio player plays at most 2 channels; refusing 3 channels")},
      {"diagnostic recorder at 96000 Hz", describe(node("diag", "DiagnosticRecorder"), chain("diag")), {{2, 480, 96000}},
       {{2, 480, 96000}},
       processorRefused("diag (Orvane.DiagnosticRecorder)", format(2, 480, 96000), format(2, 480, 96000),
                        "It keeps at most 2 channels at up to 48000 Hz, not 2 channels at 96000 Hz")},

      // Resampling nodes.
      {"resampled source beyond its ring",
       describe(node("src", "ResampledSource", R"({"sampleRate": 16000, "node": {"type": "Orvane.SineGenerator"}})"),
                feeding("src"), R"("maxNumberOfFrames": 6000)"),
       {}, {{2, 6000}},
       sourceRefused("src (Orvane.ResampledSource)", format(2, 6000),
                     "It takes blocks of at most 5999 frames, not 6000 (2 channels, 48000 Hz outside, 16000 Hz inside)")},
      {"resampled source of 3 channels",
       describe(node("src", "ResampledSource", R"({"sampleRate": 16000, "node": {"type": "Orvane.SineGenerator"}})"),
                feeding("src"), R"("maxNumberOfChannels": 3)"),
       {}, {{3}}, sourceRefused("src (Orvane.ResampledSource)", format(3), "It carries at most 2 channels, not 3")},
      {"resampled sink whose recorder refuses",
       describe(node("sink", "ResampledSink",
                     R"({"sampleRate": 16000, "node": {"type": "Orvane.Recorder", "config": {"numberOfRecordedChannels": 1}}})"),
                fed("sink")),
       {{2}}, {}, sinkRefused("sink (Orvane.ResampledSink)", stereo, "It records 1 channel, not 2")},
      {"resampler at another input rate",
       describe(node("rs", "Resampler", R"({"inputSampleRate": 44100, "outputSampleRate": 16000})"), fed("rs")), {{1}},
       {},
       processorRefused("rs (Orvane.Resampler)", mono, unset,
                        "Input bus sample rate must match inputSampleRate setting 44100")},
      {"resampler whose output is fixed otherwise",
       describe(node("rs", "Resampler", R"({"outputSampleRate": 16000})"), chain("rs")), {{1}}, {{1}},
       processorRefused("rs (Orvane.Resampler)", mono, mono,
                        "Its input " + mono + " makes its output " + format(1, 160, 16000) + ", not " + mono)},

      // Dynamics and analysis.
      {"music ducking whose music and output differ",
       describe(node("duck", "MusicDucking"), chain("duck")), {{2}}, {{1}},
       processorRefused("duck (Orvane.MusicDucking)", stereo + ", " + unset, mono,
                        "Music input and output bus formats do not match. Input: " + stereo + ", Output: " + mono)},
      {"noise gate fed mono", describe(node("gate", "NoiseGate"), chain("gate")), {{1}}, {{1}},
       processorRefused("gate (Orvane.NoiseGate)", mono, mono, "It takes 2 channels, not 1")},
      {"clipping detector fed stereo", describe(node("clip", "ClippingDetector"), fed("clip")), {{2}}, {},
       sinkRefused("clip (Orvane.ClippingDetector)", stereo, "It takes 1 channel, not 2")},
      {"VU meter fed stereo", describe(node("vu", "VUMeter"), fed("vu")), {{2}}, {},
       sinkRefused("vu (Orvane.VUMeter)", stereo, "It takes 1 channel, not 2")},
      {"tap beyond its store", R"({"maxNumberOfChannels": 3, "maxNumberOfFrames": 32001, "nodes": [], "connections": []})",
       {{3, 32001}}, {},
       sinkRefused("tap ()", format(3, 32001), "It takes blocks of at most 96000 samples (frames x channels), not 32001 x 3"),
       hostNode<TapAudioNode>("tap")},

      // Level and panning.
      {"gain between mono and stereo", describe(node("gain", "Gain"), chain("gain")), {{1}}, {{2}},
       processorRefused("gain (Orvane.Gain)", mono, stereo, "Its input and output must have the same format")},
      {"mute between mono and stereo", describe(node("mute", "Mute"), chain("mute")), {{1}}, {{2}},
       processorRefused("mute (Orvane.Mute)", mono, stereo, "Its input and output must have the same format")},
      {"passthrough between mono and stereo", describe(node("pass", "Passthrough"), chain("pass")), {{1}}, {{2}},
       processorRefused("pass (Orvane.Passthrough)", mono, stereo, "Its input and output must have the same format")},
      {"offset between mono and stereo", noConnections, {{1}}, {{2}},
       processorRefused("offset ()", mono, stereo, "Its input and output must have the same format"),
       hostNode<OffsetNode>("offset", 0.25f)},
      {"stereo panner fed mono", describe(node("pan", "StereoPanner"), chain("pan")), {{1}}, {{1}},
       processorRefused("pan (Orvane.StereoPanner)", mono, mono, "It takes 2 channels, not 1")},
      {"advanced mute between mono and stereo", noConnections, {{1}}, {{2}},
       processorRefused("mute ()", mono, stereo, "Its input 0 and output 0 must have the same format"),
       hostNode<AdvancedMuteNode>("mute", OZAnyMap{{"numberOfBuses", 1u}})},
      {"invert between mono and stereo", noConnections, {{1}}, {{2}},
       processorRefused("invert ()", mono, stereo, "Its input 0 and output 0 must have the same format"),
       hostNode<InvertNode>("invert")},
      {"crossfader between mono and stereo", noConnections, {{1}}, {{2}},
       processorRefused("fader ()", mono + ", " + unset, stereo, "Its inputs and output must all have the same format"),
       hostNode<CrossfaderNode>("fader")},

      // Routing.
      {"mixer between mono and stereo", describe(node("mix", "Mixer", R"({"numberOfInputs": 2})"), chain("mix")),
       {{1}}, {{2}},
       processorRefused("mix (Orvane.Mixer)", mono + ", " + unset, stereo,
                        "Its inputs and output must all have the same format")},
      {"bus splitter between mono and stereo",
       describe(node("split", "BusSplitter", R"({"numberOfOutputs": 2})"), chain("split")), {{1}}, {{2}},
       processorRefused("split (Orvane.BusSplitter)", mono, stereo + ", " + unset,
                        "Its input and outputs must all have the same format")},
      {"bus select fed mono and stereo",
       describe(node("select", "BusSelect", R"({"numberOfInputs": 2})"),
                link("inputNode", "select") + ", " + link("inputNode", "select", R"(, "sourceBusIndex": 1)"),
                R"("numberOfInputs": 2)"),
       {{1}, {2}}, {},
       processorRefused("select (Orvane.BusSelect)", mono + ", " + stereo, unset,
                        "Its inputs must all have the same format")},
      {"bus switch into stereo and mono",
       describe(node("switch", "BusSwitch", R"({"numberOfOutputs": 2})"),
                link("switch", "outputNode") + ", " + link("switch", "outputNode", R"(, "sourceBusIndex": 1)"),
                R"("numberOfOutputs": 2)"),
       {}, {{2}, {1}},
       processorRefused("switch (Orvane.BusSwitch)", unset, stereo + ", " + mono,
                        "Its outputs must all have the same format")},
      {"channel splitter into stereo", describe(node("split", "ChannelSplitter"), chain("split")), {{2}}, {{2}},
       processorRefused("split (Orvane.ChannelSplitter)", stereo, stereo + ", " + unset,
                        "Its outputs are mono blocks of one format, " + mono + ", not output 0's " + stereo)},
      {"channel splitter from stereo outputs", describe(node("split", "ChannelSplitter"), feeding("split")), {},
       {{2}},
       processorRefused("split (Orvane.ChannelSplitter)", unset, stereo + ", " + unset,
                        "Each output carries 1 channel, not 2")},
      {"mono bus merger fed stereo",
       describe(node("merge", "MonoBusMerger", R"({"numberOfInputs": 2})"), chain("merge")), {{2}}, {{2}},
       processorRefused("merge (Orvane.MonoBusMerger)", stereo + ", " + stereo, stereo, "Each input takes 1 channel, not 2")},
      {"mono bus merger with differing inputs",
       describe(node("merge", "MonoBusMerger", R"({"numberOfInputs": 2})"),
                link("inputNode", "merge") + ", " + link("inputNode", "merge", R"(, "sourceBusIndex": 1)"),
                R"("numberOfInputs": 2)"),
       {{1}, {2}}, {},
       processorRefused("merge (Orvane.MonoBusMerger)", mono + ", " + stereo, unset,
                        "Its inputs must all have the same format")},
      {"stereo bus merger into stereo",
       describe(node("merge", "StereoBusMerger", R"({"numberOfInputs": 2})"), feeding("merge")), {}, {{2}},
       processorRefused("merge (Orvane.StereoBusMerger)", unset + ", " + unset, stereo,
                        "Its output takes 4 channels (2 per input), not 2")},
      {"multi-channel to mono into stereo", describe(node("down", "MultiChannelToMono"), chain("down")), {{2}},
       {{2}}, processorRefused("down (Orvane.MultiChannelToMono)", stereo, stereo, "Its output carries 1 channel, not 2")},
      {"multi-channel to mono fed mono", describe(node("down", "MultiChannelToMono"), chain("down")), {{1}}, {{1}},
       processorRefused("down (Orvane.MultiChannelToMono)", mono, mono,
                        "Its input must be " + stereo + " for this output, not " + mono)},
      {"mono to multi-channel fed stereo", describe(node("up", "MonoToMultiChannel"), chain("up")), {{2}}, {{2}},
       processorRefused("up (Orvane.MonoToMultiChannel)", stereo, stereo,
                        "Its input must be " + mono + " for this output, not " + stereo)},
      {"mono to multi-channel fed stereo alone", describe(node("up", "MonoToMultiChannel"), fed("up")), {{2}}, {},
       processorRefused("up (Orvane.MonoToMultiChannel)", stereo, unset, "It takes 1 channel, not 2")},
      {"subgraph processor between mono and stereo",
       describe(node("sub", "SubgraphProcessor"), chain("sub")), {{1}}, {{2}},
       processorRefused("sub (Orvane.SubgraphProcessor)", mono, stereo,
                        "Its inputs and outputs must all have the same format")},
      {"pipe source without its pipe", describe(node("reader", "PipeSource"), feeding("reader")), {}, {{1}},
       sourceRefused("reader (Orvane.PipeSource)", mono, "Pipe ID is not set")},

      // Timing.
      {"timeline into mono", describe(node("timeline", "Timeline", R"({"numberOfOutputs": 1})"), feeding("timeline")), {}, {{1}},
       sourceRefused("timeline (Orvane.Timeline)", mono, "Each output carries 2 channels, not 1 on output 0")},
      {"quantized trigger between mono and stereo",
       describe(node("trigger", "TimelineQuantizedTrigger"), chain("trigger")), {{1}}, {{2}},
       processorRefused("trigger (Orvane.TimelineQuantizedTrigger)", mono, stereo,
                        "Its input and output must have the same format")},
      {"synchronized player between mono and stereo",
       describe(node("sync", "SynchronizedAudioPlayer"), chain("sync")), {{1}}, {{2}},
       processorRefused("sync (Orvane.SynchronizedAudioPlayer)", mono, stereo,
                        "Its input and output must have the same format")},
  };
}

}  // namespace

// Runs each row through a new graph: build it, add a host node if there is one, start, offer one
// block and compare the graph's refusal with the expected text. Nothing carries over from one row
// to the next.
TEST_F(NodeFormatRefusalsTest, EachNodeThatRefusesItsFormatsGivesItsReason) {
  for (const Row& row : rows()) {
    // Adds the row's name to any failure reported inside the loop, as all rows share the same
    // assertions.
    SCOPED_TRACE(row.what);
    // Locals are destroyed in reverse order, so declaring the node before the graph keeps it alive
    // until the graph that refers to it is gone. For rows without a factory it is null.
    const std::unique_ptr<AudioNode> hostNode = row.hostNode ? row.hostNode() : nullptr;  // outlives the graph
    const std::unique_ptr<AudioGraph> graph = graphOf(row.description);
    ASSERT_NE(graph, nullptr);
    if (hostNode) {
      // The graph gets a reference, while the unique_ptr above goes on owning the node.
      ASSERT_TRUE(graph->addNode(*hostNode, false).isSuccess());
      // Only the sides for which the row has caller buses are connected. The tap has inputs alone
      // and is left without an output connection; the other host nodes are chained between both
      // boundary nodes.
      if (!row.inputs.empty())
        ASSERT_TRUE(graph->connect(*graph->getAudioNodeByID("inputNode"), std::nullopt, *hostNode, std::nullopt)
                        .isSuccess());
      if (!row.outputs.empty())
        ASSERT_TRUE(graph->connect(*hostNode, std::nullopt, *graph->getAudioNodeByID("outputNode"), std::nullopt)
                        .isSuccess());
    }
    // Starting must succeed even though the formats will be refused: the caller's formats become
    // known with the first block, so that is where the refusal belongs.
    ASSERT_TRUE(graph->start().isSuccess());
    // The blocks must outlive the process call, because the lists passed to it merely point at
    // them.
    CallerBuses inputs(row.inputs), outputs(row.outputs);
    // A refused block makes the call return false. It must not count as processed, even though the
    // graph was started without an error.
    EXPECT_FALSE(graph->process(inputs.list, outputs.list));
    // The whole text is compared, so a change to a node's wording, to the formats shown or to
    // their order has to be made in the row too. It is read while the graph is still running.
    EXPECT_EQ(graph->getBlockRefusal(), row.refusal);
    ASSERT_TRUE(graph->stop().isSuccess());
  }
}

// The answer a host gets: the manual engine's "process" names the recorder
// that refused its stereo blocks and why.
TEST_F(NodeFormatRefusalsTest, TheManualEnginesAnswerCarriesTheReason) {
  // The input feeds both the recorder and the graph's output. The recorder expects 3 channels, so
  // the stereo block below is refused because of it, although the direct path could carry the
  // block.
  const std::string description =
      describe(node("rec", "Recorder", R"({"numberOfRecordedChannels": 3})"),
               fed("rec") + ", " + link("inputNode", "outputNode", R"(, "sourceBusIndex": 0)"));
  ManualGraphRenderer manual("manual", OZAnyMap{{"graph", OZAnyMap(description)}});
  // Interleaved stereo needs 2 × 480 = 960 floats in each vector. The action receives bare
  // pointers, so these sizes must agree with numChannels and numFrames, and the vectors must live
  // until the call returns.
  std::vector<float> input(2 * 480, 0.25f), output(2 * 480, 9.0f);
  // The block goes through the public action, not through the graph directly, so this covers the
  // path by which the reason reaches a host.
  const Result<OZAny> processed = manual.callAction(
      "process", OZAnyMap{{"numChannels", 2u}, {"numFrames", 480u}, {"sampleRate", 48000u}, {"isInterleaved", true},
                          {"inputBuffer", input.data()}, {"outputBuffer", output.data()}});
  // The refusal must arrive as an error result, which is also what makes reading `error()` below
  // meaningful.
  ASSERT_TRUE(processed.isError());
  // The engine wraps the graph's refusal, the same text that the rows above compare, in a sentence
  // of its own: what was refused comes before it and what the output holds after it.
  EXPECT_EQ(processed.error(), "The audio graph refused the block: rec (Orvane.Recorder) refused its input formats [" +
                                   format(2) + "]: It records 3 channels, not 2; the output holds silence.");
}

// A reason longer than the room for it is cut, never written past it.
TEST_F(NodeFormatRefusalsTest, AReasonTooLongForItsRoomIsCut) {
  std::string reason;
  // The string has room for more than the 3000 characters of the reason, so a shorter result can
  // only come from the refusal's own limit and not from the room in the string.
  reason.reserve(4096);
  const std::string longText(3000, 'x');
  {
    // The inner braces end the capture before the text is examined below.
    LogCapture capture(&reason);
    // `refuse` takes a printf-style format and returns false, so a node can give its reason and
    // its answer in one return statement. The long text is passed as an argument to "%s" and not
    // as the format itself.
    EXPECT_FALSE(refusal::refuse("LongNode", "%s", longText.c_str()));
  }
  // The room also has to hold the "[LongNode] " prefix of 11 characters and one terminating
  // character, although the captured reason shows neither. What remains is the capacity minus 12,
  // all of it the letter x, so the cut loses the end of the reason and nothing before it.
  EXPECT_EQ(reason, std::string(refusal::kReasonCapacity - 1 - std::string("[LongNode] ").size(), 'x'));
}
