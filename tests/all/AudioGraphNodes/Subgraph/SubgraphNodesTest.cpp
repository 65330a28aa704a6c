// Subgraph nodes: an inner graph built from a nested description runs as one
// node (checked sample for sample, and against sox in an offline render),
// its fallbacks, its errors, its ownership of the inner graph, and the
// factory rows that make the three kinds.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../LoggedSDKTest.h"
#include "../Recorder/RecorderTestSupport.h"
#include "AudioEngine/ManualGraphRenderer.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/Subgraph/SubgraphNodes.h"
#include "Codecs/WavEncoder.h"
#include "ExceptionText.h"
#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectStore.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

// inner input -> gain 0.5 -> inner output
const char* const kHalfGain = R"({"id": "inner",
  "nodes": [{"id": "gain", "type": "Orvane.Gain", "config": {"gain": 0.5}}],
  "connections": [{"sourceNode": "inputNode", "destinationNode": "gain"},
                  {"sourceNode": "gain", "destinationNode": "outputNode"}]})";

// Builds nodes and graphs from descriptions, through the same factories a real description goes
// through, and hands them out in unique_ptr, so that what a test makes is destroyed at the end of
// its scope and leaves the object store with it.
class SubgraphNodesTest : public orvane::test::LoggedSDKTest {
 protected:
  /// A node made through the object factory, as a graph description makes it.
  static std::unique_ptr<Node> makeNode(const std::string& type, const OZAnyMap& config,
                                        const std::string& id = "sub") {
    // The factory hands over a raw pointer that the returned unique_ptr then owns. An error result
    // is recorded without ending the test and gives null, so callers assert on the pointer before
    // using it. An exception thrown while the node is built passes straight through, which the
    // configuration error case relies on.
    const Result<OrvaneObject*> made =
        OrvaneObjectFactory::createNode(OZAnyMap{{"id", id}, {"type", type}, {"config", config}}, nullptr);
    EXPECT_TRUE(made.isSuccess()) << (made.isSuccess() ? "" : made.error());
    return std::unique_ptr<Node>(made.isSuccess() ? static_cast<Node*>(made.value()) : nullptr);
  }

  /// An outer graph: input -> one node of `type` with `config` -> output.
  static std::unique_ptr<AudioGraph> outerGraph(const std::string& type, const std::string& configJson) {
    // The configuration is spliced in as raw JSON, so it must be a complete object. The
    // identifiers "outer" and "sub" are fixed, and the tests use them for lookups and in the URIs
    // they expect.
    const std::string description = R"({"id": "outer", "nodes": [{"id": "sub", "type": ")" + type +
                                    R"(", "config": )" + configJson + R"(}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "sub"},
                      {"sourceNode": "sub", "destinationNode": "outputNode"}]})";
    return std::unique_ptr<AudioGraph>(
        static_cast<AudioGraph*>(OrvaneObjectFactory::createGraph(OZAnyMap(description), nullptr)));
  }

  static std::unique_ptr<AudioGraph> graphOf(const std::string& description) {
    return std::unique_ptr<AudioGraph>(
        static_cast<AudioGraph*>(OrvaneObjectFactory::createGraph(OZAnyMap(description), nullptr)));
  }

  // The sine runs on from block to block: block 1 starts at frame 512 of the same wave, so a
  // repeated or late block would not match. The channel number shifts the phase by one radian,
  // which makes swapped channels differ as well. The 512 must equal the caller's block length, or
  // the wave would jump between blocks.
  static void fillSignal(TestAudioBlock& block, unsigned blockIndex) {
    block.fill([blockIndex](std::uint32_t c, std::uint32_t f) {
      return 0.9f * std::sin(0.01f * static_cast<float>(blockIndex * 512 + f) + static_cast<float>(c));
    });
  }
};

// Looks in the process-wide object store by full URI and is true for graphs as well as nodes. An
// object inside a graph is found under its dotted path, such as "outer.sub.inner.gain".
bool isNode(const std::string& uri) { return OrvaneObjectStore::getInstance()->findObjectByURI(uri).has_value(); }

// Linux lists one directory per thread of the process in /proc/self/task, named by thread number.
// Names that begin with a dot are the directory's own "." and ".." entries and are skipped. If the
// directory cannot be opened the count is 0.
unsigned countThreads() {
  unsigned count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

}  // namespace

TEST_F(SubgraphNodesTest, AProcessorRunsItsInnerGainSampleForSampleInsideAnOuterGraph) {
  auto outer = outerGraph("Orvane.SubgraphProcessor", std::string(R"({"graph": )") + kHalfGain + "}");
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(outer->start().isSuccess());
  TestAudioBlock in(2, 512), out(2, 512);
  for (unsigned block = 0; block < 4; ++block) {
    fillSignal(in, block);
    // The input stays within 0.9, so its half can never be 7: a sample that the graph leaves
    // unwritten fails the comparison below.
    out.fill(7.0f);
    ASSERT_TRUE(outer->processBuffer(&in.buffer(), &out.buffer()));
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t f = 0; f < 512; ++f) ASSERT_EQ(out.at(c, f), 0.5f * in.at(c, f)) << c << " " << f;
  }
  ASSERT_TRUE(outer->stop().isSuccess());

  // The inner graph's URI continues the node's, so its nodes are addressable.
  auto* sub = dynamic_cast<SubgraphProcessorNode*>(outer->getNodeByID("sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->getAudioGraph()->getURI(), sub->getURI() + ".inner");
  // The path is built from three identifiers: the outer graph's, the node's, and the "inner" of
  // the nested description.
  EXPECT_EQ(sub->getAudioGraph()->getURI(), "outer.sub.inner");
  EXPECT_TRUE(isNode("outer.sub.inner.gain"));
  // Destroying the outer graph must destroy the whole nest. Neither the full path of the inner
  // gain nor the bare identifier of the inner graph may still lead to an object.
  outer.reset();
  EXPECT_FALSE(isNode("outer.sub.inner.gain"));
  EXPECT_FALSE(isNode("inner"));
}

// A value set inside the inner graph is a change of the outer graph that
// runs the node (a graph refusing its blocks is asked again with it); a value
// refused, or one set in another graph, is none.
TEST_F(SubgraphNodesTest, AValueSetInsideTheInnerGraphCountsAsAChangeOfTheOuterGraph) {
  auto outer = outerGraph("Orvane.SubgraphProcessor", std::string(R"({"graph": )") + kHalfGain + "}");
  auto other = outerGraph("Orvane.SubgraphProcessor", std::string(R"({"graph": )") + kHalfGain + "}");
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(outer->start().isSuccess());
  // The references stay valid for as long as the outer graph owns the node and the node owns its
  // inner graph. The cast to a reference throws if "sub" is of another kind, so no null check is
  // needed for it.
  Node& innerGain = *dynamic_cast<SubgraphProcessorNode&>(*outer->getNodeByID("sub")).getAudioGraph()->getNodeByID("gain");
  // The count is read after the start, so whatever starting adds to it does not matter here. Two
  // refused keys and one accepted value in the unrelated graph must then leave it as it was.
  const std::uint64_t before = outer->getChangeCount();
  ASSERT_TRUE(innerGain.setValue("noSuchKey", 1.0f).isError());
  ASSERT_TRUE(outer->setValue("noSuchKey", 1.0f).isError());
  ASSERT_TRUE(other->getNodeByID("sub")->setValue("title", std::string("elsewhere")).isSuccess());
  EXPECT_EQ(outer->getChangeCount(), before);
  ASSERT_TRUE(innerGain.setValue("gain", 0.25f).isSuccess());
  EXPECT_EQ(outer->getChangeCount(), before + 1);
  ASSERT_TRUE(outer->getNodeByID("sub")->setValue("title", std::string("here")).isSuccess());
  ASSERT_TRUE(outer->setValue("objectID", std::string("renamed")).isSuccess());
  // The inner gain, the title of the hosting node and the outer graph's own identifier are one
  // change each, three in total. A change inside the nest must therefore count once, not once per
  // graph it passes through.
  EXPECT_EQ(outer->getChangeCount(), before + 3);
  ASSERT_TRUE(outer->stop().isSuccess());
}

TEST_F(SubgraphNodesTest, AnOfflineRenderThroughTheInnerGainMatchesSoxVolumeHalf) {
  REQUIRE_TOOLS("sox");
  const std::string in = sandbox.at("in.wav"), ref = sandbox.at("ref.wav"), out = sandbox.at("out.wav");
  // The -D option switches off sox's dither. With dither the two files would carry random noise,
  // and a comparison sample by sample would no longer be exact enough for the small tolerance
  // below. The gain of -2 dB keeps the sines below full scale.
  ASSERT_TRUE(codectest::runTool("sox -D -n -r 48000 -b 16 -c 2 '" + in + "' synth 1 sine 440 sine 663 gain -2"));
  ASSERT_TRUE(codectest::runTool("sox -D '" + in + "' '" + ref + "' vol 0.5"));

  auto graph = outerGraph("Orvane.SubgraphProcessor", std::string(R"({"graph": )") + kHalfGain + "}");
  ASSERT_NE(graph, nullptr);
  OfflineGraphRenderer renderer("", OZAnyMap());
  ASSERT_TRUE(renderer
                  .process(*graph, {OfflineGraphRenderer::AudioFile(in, Codec::WAV, 2, 0)},
                           {OfflineGraphRenderer::AudioFile(out, Codec::WAV, 2, 0)})
                  .isSuccess());

  const std::vector<std::int16_t> expected = recordertest::wavSamples(ref), rendered = recordertest::wavSamples(out);
  // One second of stereo at 48000 Hz is 48000 * 2 = 96000 samples. The rendered file may be longer
  // than that, so its size has a lower bound only, and the loop compares just the samples that the
  // reference has.
  ASSERT_EQ(expected.size(), 96000u);
  ASSERT_GE(rendered.size(), expected.size());
  // sox rounds the halved sample; the library truncates its float, and its
  // 16-bit writer may store one step nearer zero: two steps apart at most.
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(rendered[i], expected[i], 2) << "sample " << i;
}

TEST_F(SubgraphNodesTest, WithoutAUsableInnerGraphEachKindFallsBackWithoutStaleSamples) {
  // The bus counts are what the node must report after construction, and `result` is what its
  // process or produce call must return. A refused block must still leave silence in the output,
  // so a false result is checked together with the samples.
  struct Case {
    const char* name;
    std::string type;
    std::string configJson;
    unsigned inputs, outputs;
    bool result;
    bool outputsCopyInputs;  // else silent
  };
  // Only the input count is given, so the output count stays at its default of 1. With two inputs
  // against one output the node has to refuse the block even though its inner graph is usable.
  const std::string twoInputs = std::string(R"({"numberOfInputs": 2, "graph": )") + kHalfGain + "}";
  // Nothing reaches the inner output node: its outputs stay silent.
  const std::string deadEnd = R"({"graph": {"nodes": [{"id": "g", "type": "Orvane.Gain"}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "g"}]}})";
  // Blocks longer than the inner graph's buffers fail inside it.
  const std::string tooSmall = R"({"graph": {"maxNumberOfFrames": 128, "nodes": [{"id": "g", "type": "Orvane.Gain"}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "g"},
                      {"sourceNode": "g", "destinationNode": "outputNode"}]}})";
  // The blocks below have 512 frames, four times the 128 that the `tooSmall` inner graph allows,
  // so that row fails while a block runs and not during construction.
  const std::vector<Case> cases{
      {"processor without graph passes through", "SubgraphProcessor", "{}", 1, 1, true, true},
      {"two inputs against one output refuse", "SubgraphProcessor", twoInputs, 2, 1, false, false},
      {"inner output node unconnected", "SubgraphProcessor", deadEnd, 1, 1, true, false},
      {"inner block fails", "SubgraphProcessor", tooSmall, 1, 1, false, false},
      {"source without graph is silent", "SubgraphSource", "{}", 0, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Node> node = makeNode("Orvane." + c.type, OZAnyMap(c.configJson));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getNumberOfInputs(), c.inputs);
    ASSERT_EQ(node->getNumberOfOutputs(), c.outputs);
    TestAudioBlock a(2, 512), b(2, 512), out(2, 512);
    a.fill(0.25f);
    b.fill(-0.5f);
    out.fill(3.0f);  // what a pool buffer may still hold from another node
    // The buses start without buffers, and the inputs get theirs according to the case. One output
    // bus is enough, as each row expects exactly one output.
    AudioBusVector inputs(c.inputs), outputs(1);
    if (c.inputs > 0) inputs.getBus(0).setBuffer(&a.buffer());
    if (c.inputs > 1) inputs.getBus(1).setBuffer(&b.buffer());
    outputs.getBus(0).setBuffer(&out.buffer());
    bool result;
    // A processor and a source are run through different base classes. If the node were neither,
    // the reference cast in the else branch would throw and fail the test.
    if (auto* processor = dynamic_cast<AudioProcessorNode*>(node.get()))
      result = processor->process(inputs, outputs);
    else
      result = dynamic_cast<AudioSourceNode&>(*node).produce(outputs);
    EXPECT_EQ(result, c.result);
    // The two checks take one frame from the middle of the right channel and the last frame of the
    // left. A pass-through must give the 0.25 of the first input; 3.0 would mean that the old
    // content was left in place.
    EXPECT_EQ(out.at(1, 100), c.outputsCopyInputs ? 0.25f : 0.0f);
    EXPECT_EQ(out.at(0, 511), c.outputsCopyInputs ? 0.25f : 0.0f);
  }
}

TEST_F(SubgraphNodesTest, ASinkRunsItsInnerGraphAndNeverWritesItsInputs) {
  // inner: input -> pass-through -> discard; a sink with it, and one
  // without a graph.
  const std::string description = R"({"graph": {"nodes": [{"id": "keep", "type": "Orvane.Passthrough"},
      {"id": "drop", "type": "Orvane.Discard"}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "keep"},
                      {"sourceNode": "keep", "destinationNode": "drop"}]}})";
  // The sink must accept the block with or without an inner graph. A sink without one has nothing
  // to run, yet returning false would count as a failed block.
  for (const std::string& config : {description, std::string("{}")}) {
    std::unique_ptr<Node> node = makeNode("Orvane.SubgraphSink", OZAnyMap(config));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getNumberOfOutputs(), 0u);
    TestAudioBlock in(2, 256);
    in.fill(0.75f);
    AudioBusArray<1> inputs(in.buffer());
    EXPECT_TRUE(dynamic_cast<AudioSinkNode&>(*node).consume(inputs));
    // The input is shared with the upstream node's other consumers.
    EXPECT_EQ(in.at(0, 0), 0.75f);
    // The last frame of the other channel is checked too, so a write that touched part of the
    // block would be seen at either end.
    EXPECT_EQ(in.at(1, 255), 0.75f);
  }
}

TEST_F(SubgraphNodesTest, ConfigurationErrorsAndUnknownKeysReportTheirOwnTexts) {
  // The nested "config" is a number where a map belongs, so the graph factory gives back no graph.
  // The node then throws a text that names its own class, which tells a maintainer which of the
  // three kinds failed.
  const std::string factoryMakesNothing = R"({"graph": {"config": 5}})";
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { makeNode("Orvane.SubgraphProcessor", OZAnyMap(factoryMakesNothing)); }),
            "Could not create graph in SubgraphProcessorNode.");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { makeNode("Orvane.SubgraphSink", OZAnyMap(factoryMakesNothing)); }),
            "Could not create graph in SubgraphSinkNode.");
  // The sink also logs its failure. This looks at the last logged error, so it must come directly
  // after the sink's failure and before the next node is made.
  EXPECT_EQ(log.at(LogLevel::error).back(), "[SubgraphSinkNode] Could not create graph.");

  // A description the graph cannot build fails with the graph's own text.
  const std::string unknownType = R"({"graph": {"nodes": [{"id": "first", "type": "Orvane.Gain"},
      {"id": "x", "type": "Orvane.NoSuchNode"}]}})";
  // The Gain stands before the unknown type in the list, so the failure can come when one inner
  // node already exists. The store is searched for "first" further down to show that it was
  // cleaned up.
  const std::string text =
      exceptionText<std::runtime_error>([&] { makeNode("Orvane.SubgraphSource", OZAnyMap(unknownType)); });
  EXPECT_NE(text.find("Could not add node to the audio graph"), std::string::npos) << text;
  // A graph of the wrong type is an invalid argument, unlike a graph that could not be created,
  // which is a runtime error. The two count checks after it use the values just outside the range
  // of 1 to 64, one at each end.
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { makeNode("Orvane.SubgraphProcessor", OZAnyMap(R"({"graph": 3})")); }),
            typeMismatchText("graph"));
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { makeNode("Orvane.SubgraphProcessor", OZAnyMap(R"({"numberOfInputs": 0})")); }),
            "[SubgraphProcessorNode] numberOfInputs must be between 1 and 64, got 0.");
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { makeNode("Orvane.SubgraphSource", OZAnyMap(R"({"numberOfOutputs": 65})")); }),
            "[SubgraphSourceNode] numberOfOutputs must be between 1 and 64, got 65.");
  // Nothing of the failed nodes stays in the store.
  EXPECT_FALSE(isNode("sub"));
  EXPECT_FALSE(isNode("first"));

  // The failures above have filled the log. Clearing it leaves only what the next construction
  // writes.
  log.lines.clear();
  makeNode("Orvane.SubgraphProcessor",
           OZAnyMap(std::string(R"({"numberOfInputs": 1, "numberOfOutputs": 1, "x": 1, "graph": )") + kHalfGain + "}"));
  // Lines from other classes are left out by their prefix. The node must report "x" once and must
  // not report the three keys it does know.
  std::vector<std::string> unknown;
  for (const std::string& line : log.at(LogLevel::error))
    if (line.rfind("[SubgraphProcessorNode]", 0) == 0) unknown.push_back(line);
  EXPECT_EQ(unknown, std::vector<std::string>{"[SubgraphProcessorNode] Unknown parameter: x"});
}

TEST_F(SubgraphNodesTest, ABorrowedGraphReplacesTheOwnedOneOnlyWhileTheOuterGraphIsStopped) {
  std::unique_ptr<Node> node = makeNode("Orvane.SubgraphProcessor", OZAnyMap(std::string(R"({"graph": )") + kHalfGain + "}"));
  // A reference to the concrete class is needed for setAudioGraph, onGraphStart and onGraphStop.
  // It dangles once the node is reset below.
  auto& sub = dynamic_cast<SubgraphProcessorNode&>(*node);
  ASSERT_TRUE(isNode("sub.inner.gain"));

  // A borrowed graph: input -> gain 2 -> output.
  AudioGraph borrowed("borrowed", OZAnyMap(R"({"nodes": [{"id": "double", "type": "Orvane.Gain", "config": {"gain": 2.0}}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "double"},
                      {"sourceNode": "double", "destinationNode": "outputNode"}]})"));
  // The lender starts the graph itself, before lending it. The end of the test checks that it is
  // still running, so a node that stopped a graph it does not own would be noticed.
  ASSERT_TRUE(borrowed.start().isSuccess());

  sub.onGraphStart();  // the outer graph runs the node
  // While the outer graph runs, the exchange must be refused as a whole: it returns false and the
  // owned graph keeps its nodes in the store.
  EXPECT_FALSE(sub.setAudioGraph(&borrowed));
  EXPECT_TRUE(isNode("sub.inner.gain"));
  sub.onGraphStop();
  EXPECT_TRUE(sub.setAudioGraph(&borrowed));
  EXPECT_FALSE(isNode("gain"));  // the owned graph was stopped and freed

  TestAudioBlock in(1, 64, 48000, false, 0.25f), out(1, 64);
  AudioBusArray<1> inputs(in.buffer()), outputs(out.buffer());
  EXPECT_TRUE(sub.process(inputs, outputs));
  // The value shows which graph ran: 0.25 through the borrowed gain of 2 gives 0.5, while the
  // owned gain of 0.5 would have given 0.125.
  EXPECT_EQ(out.at(0, 63), 0.5f);
  // Locals are destroyed in reverse order, so without this reset the borrowed graph would go
  // first, while the node still refers to it.
  node.reset();
  // Borrowed: still there, still running.
  EXPECT_TRUE(borrowed.isRunning());
  EXPECT_TRUE(isNode("double"));
  ASSERT_TRUE(borrowed.stop().isSuccess());
}

TEST_F(SubgraphNodesTest, CreatingAndDestroyingNodesWithARecordingInnerGraphLeavesNoThreadOrObjectBehind) {
  const std::string description = R"({"graph": {"nodes": [
      {"id": "rec", "type": "Orvane.Recorder", "config": {"numberOfRecordedChannels": 2}}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "rec"}]}})";
  const OZAnyMap config(description);
  // Objects are counted before the warm-up, because even the first node may leave none behind.
  // Threads are counted after it, because a thread that the process starts once and keeps is not a
  // leak of the node.
  const std::size_t objectsBefore = OrvaneObjectStore::getInstance()->getAllObjects().size();
  {
    // The first node warms up whatever the process keeps (the log, the store).
    std::unique_ptr<Node> warmUp = makeNode("Orvane.SubgraphSink", config);
  }
  const unsigned threadsBefore = countThreads();
  // The recorder is never stopped in the loop. The node goes out of scope while its inner graph is
  // still recording, so destruction alone has to end the writer thread and remove the objects.
  for (int cycle = 0; cycle < 1000; ++cycle) {
    std::unique_ptr<Node> node = makeNode("Orvane.SubgraphSink", config);
    AudioGraph* inner = dynamic_cast<SubgraphSinkNode&>(*node).getAudioGraph();
    ASSERT_NE(inner, nullptr);
    // A recording recorder runs a writer thread of its own.
    ASSERT_TRUE(inner->getNodeByID("rec")->callAction("start", OZAnyMap()).isSuccess());
    // This shows that the action really starts a thread. Without it, equal counts at the end would
    // also be reached if recording never began.
    if (cycle == 0) EXPECT_EQ(countThreads(), threadsBefore + 1);
  }
  // A thousand cycles make even a rare leak likely to show, and both counts must return exactly to
  // where they started.
  EXPECT_EQ(countThreads(), threadsBefore);
  EXPECT_EQ(OrvaneObjectStore::getInstance()->getAllObjects().size(), objectsBefore);
}

TEST_F(SubgraphNodesTest, TheFactoryRowsMakeTheThreeKindsWithTheirDescriptions) {
  struct Row {
    std::string type, displayName, description;
  };
  const std::vector<Row> rows{
      {"SubgraphSource", "Subgraph Source", "Encapsulates multiple nodes into a SourceNode."},
      {"SubgraphSink", "Subgraph Sink", "Encapsulates multiple nodes into a SinkNode."},
      {"SubgraphProcessor", "Subgraph Processor", "Encapsulates multiple nodes into a ProcessorNode."},
  };
  // The order must be that of `rows`, since the loop below pairs the two lists by index.
  const std::vector<NodeTypeInfo> infos{SubgraphSourceNode::getNodeTypeInfo(), SubgraphSinkNode::getNodeTypeInfo(),
                                        SubgraphProcessorNode::getNodeTypeInfo()};
  OrvaneNodeFactory factory;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].type);
    EXPECT_EQ(infos[i].type, rows[i].type);
    EXPECT_EQ(infos[i].displayName, rows[i].displayName);
    EXPECT_EQ(infos[i].description, rows[i].description);
    EXPECT_EQ(infos[i].categories, (std::vector<std::string>{"Audio Processing", "Utility"}));
    EXPECT_TRUE(infos[i].configuration.empty());
    // The node factory is called directly here and takes the bare type name. The "Orvane." prefix
    // used in descriptions belongs to the object factory. An empty configuration must be enough
    // for each of the three kinds.
    std::unique_ptr<Node> node(factory.createNode(rows[i].type, OZAnyMap()));
    ASSERT_NE(node, nullptr);
  }
  // The counts are taken from the configuration even when there is no inner graph.
  std::unique_ptr<Node> processor(factory.createNode("SubgraphProcessor", OZAnyMap{{"numberOfInputs", 3}, {"numberOfOutputs", 3}}));
  EXPECT_EQ(processor->getNumberOfInputs(), 3u);
  EXPECT_EQ(processor->getNumberOfOutputs(), 3u);
}

TEST_F(SubgraphNodesTest, ASinkAndASourceRunInnerGraphsThatConnectTheBoundaryNodeTheyLack) {
  // The sink's inner chain ends at its output node, the natural way to write
  // one; its gain also feeds a pipe the outer graph reads back. The source's
  // inner input node feeds a discard node while a sine plays.
  auto outer = graphOf(R"({"id": "outer", "numberOfOutputs": 2, "nodes": [
      {"id": "sink", "type": "Orvane.SubgraphSink", "config": {"graph": {
        "nodes": [{"id": "half", "type": "Orvane.Gain", "config": {"gain": 0.5}}, {"id": "tap", "type": "Orvane.PipeSink"}],
        "connections": [{"sourceNode": "inputNode", "destinationNode": "half"},
                        {"sourceNode": "half", "destinationNode": "outputNode"},
                        {"sourceNode": "half", "destinationNode": "tap", "sourceBusIndex": 0}]}}},
      {"id": "tapped", "type": "Orvane.PipeSource"},
      {"id": "source", "type": "Orvane.SubgraphSource", "config": {"graph": {
        "nodes": [{"id": "tone", "type": "Orvane.SineGenerator", "config": {"frequency": 1000, "amplitude": 0.5}},
                  {"id": "drop", "type": "Orvane.Discard"}],
        "connections": [{"sourceNode": "tone", "destinationNode": "outputNode"},
                        {"sourceNode": "inputNode", "destinationNode": "drop"}]}}}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "sink"},
                      {"sourceNode": "tapped", "destinationNode": "outputNode", "destinationBusIndex": 0},
                      {"sourceNode": "source", "destinationNode": "outputNode", "destinationBusIndex": 1}]})");
  ASSERT_NE(outer, nullptr);
  AudioGraph* sinkInner = dynamic_cast<SubgraphSinkNode&>(*outer->getNodeByID("sink")).getAudioGraph();
  // The description gives the pipe no ID, so the ID is read from the sink's inner tap and handed
  // to the source in the outer graph. This has to happen before the blocks run, because a pipe
  // source without an ID refuses its formats.
  const OZAny pipe = sinkInner->getNodeByID("tap")->getValue("pipeID").value();
  ASSERT_TRUE(outer->getNodeByID("tapped")->setValue("pipeID", pipe).isSuccess());
  ASSERT_TRUE(outer->start().isSuccess());
  // Messages from building and starting are dropped, so the check for errors at the end speaks of
  // the processed blocks alone.
  log.lines.clear();

  TestAudioBlock in(2, 480, 48000, false, 0.25f), tapped(2, 480), tone(2, 480);
  AudioBusArray<1> inputs(in.buffer());
  AudioBusArray<2> outputs;
  outputs.getBus(0).setBuffer(&tapped.buffer());
  outputs.getBus(1).setBuffer(&tone.buffer());
  // The buffers are overwritten by each block, so the checks below see the third one.
  for (int block = 0; block < 3; ++block) ASSERT_TRUE(outer->process(inputs, outputs));
  // The input of 0.25 halved by the sink's inner gain gives 0.125. The tap follows the gain, so
  // 0.25 here would mean that it was fed around it.
  EXPECT_EQ(tapped.channel(0), std::vector<float>(480, 0.125f));
  EXPECT_EQ(tapped.channel(1), std::vector<float>(480, 0.125f));
  float peak = 0.0f;
  // A 1000 Hz tone at 48000 Hz repeats every 48 frames, so 480 frames hold ten full cycles, and
  // the largest sample comes well within 0.01 of the amplitude.
  for (std::uint32_t f = 0; f < 480; ++f) peak = std::max(peak, std::abs(tone.at(1, f)));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
  // No block failed inside either node.
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{});
  ASSERT_TRUE(outer->stop().isSuccess());
}

TEST_F(SubgraphNodesTest, AnInnerGraphThatCannotTakeTheBlockRefusesItsFormatsAndTheHostHearsWhy) {
  // This is the exact text of a format in the refusals: both hosts below offer stereo blocks of
  // 480 frames at 48000 Hz.
  const std::string format = "(sampleRate: 48000, numberOfChannels: 2, numberOfFrames: 480)";
  const std::string beyond128 = "Output bus 0 of node 'inputNode (Orvane.GraphInput)' needs " + format +
                                ", beyond the graph's buffers of 2 channels (maxNumberOfChannels) and 128 frames "
                                "(maxNumberOfFrames)";
  // Each row is run through two hosts, an offline renderer and a manual one, and both must report
  // the same reason. A processor names its input and output formats, a sink its inputs only and a
  // source its outputs only.
  struct Case {
    const char* name;
    std::string type;
    std::string innerJson;
    std::string refused;  // the node's formats as the refusal names them
    std::string innerReason;
    // The inner graph's kind: only a refusal that waits outside the graph
    // (a pipe) may pass.
    AudioGraph::BlockRefusalKind kind = AudioGraph::BlockRefusalKind::lasting;
  };
  // The limit of 128 frames is below the 480 of the blocks. The channel limit is not set, and the
  // expected text shows its default of 2.
  const std::string chainOf128 = R"({"maxNumberOfFrames": 128, "nodes": [{"id": "g", "type": "Orvane.Gain"}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "g"}, {"sourceNode": "g", "destinationNode": "outputNode"}]})";
  const std::vector<Case> cases{
      {"processor with blocks beyond its inner graph", "SubgraphProcessor", chainOf128,
       "input formats [" + format + "] and output formats [" + format + "]", beyond128},
      {"sink with blocks beyond its inner graph", "SubgraphSink", chainOf128, "input formats [" + format + "]",
       beyond128},
      {"source with blocks beyond its inner graph", "SubgraphSource",
       R"({"maxNumberOfFrames": 128, "nodes": [{"id": "tone", "type": "Orvane.SineGenerator"}],
           "connections": [{"sourceNode": "tone", "destinationNode": "outputNode"}]})",
       "output formats [" + format + "]",
       "Output bus 0 of node 'tone (Orvane.SineGenerator)' needs " + format +
           ", beyond the graph's buffers of 2 channels (maxNumberOfChannels) and 128 frames (maxNumberOfFrames)"},
      {"source whose inner pipe source has no pipe", "SubgraphSource",
       R"({"nodes": [{"id": "pipe", "type": "Orvane.PipeSource"}],
           "connections": [{"sourceNode": "pipe", "destinationNode": "outputNode"}]})",
       "output formats [" + format + "]",
       "pipe (Orvane.PipeSource) refused its output formats [" + format + "]: Pipe ID is not set",
       AudioGraph::BlockRefusalKind::passing},
  };

  // These are 4800 stereo frames, enough for ten blocks of 480, so a render that failed later than
  // block 0 would be told apart by its message.
  std::vector<float> samples(2 * 4800, 0.25f);
  const std::string in = sandbox.at("in.wav"), out = sandbox.at("out.wav");
  codectest::writeBytes(in, WavEncoder::encode(samples, 48000, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sources feed the outer output node; the others read the outer input,
    // which also reaches the output directly when the node has no output.
    const bool source = c.type == "SubgraphSource", sink = c.type == "SubgraphSink";
    const std::string description =
        R"({"id": "outer", "nodes": [{"id": "sub", "type": "Orvane.)" + c.type + R"(", "config": {"graph": )" +
        c.innerJson + R"(}}], "connections": [)" +
        (source ? R"({"sourceNode": "sub", "destinationNode": "outputNode"})"
         : sink ? R"({"sourceNode": "inputNode", "destinationNode": "sub"},
                     {"sourceNode": "inputNode", "destinationNode": "outputNode", "sourceBusIndex": 0})"
                : R"({"sourceNode": "inputNode", "destinationNode": "sub"},
                     {"sourceNode": "sub", "destinationNode": "outputNode"})") +
        "]}";
    // The message nests from the outside in: the outer graph names the node and its formats, and
    // the node then passes on the reason that its inner graph gave.
    const std::string refusal = "sub (Orvane." + c.type + ") refused its " + c.refused +
                                ": Its inner graph refuses these formats: " + c.innerReason;

    {
      // Each host gets a graph of its own, and this one is gone before the manual renderer builds
      // the next from the same description.
      auto graph = graphOf(description);
      ASSERT_NE(graph, nullptr);
      OfflineGraphRenderer renderer("", OZAnyMap());
      const Result<void> rendered = renderer.process(*graph, {OfflineGraphRenderer::AudioFile(in, Codec::WAV, 2, 0)},
                                                     {OfflineGraphRenderer::AudioFile(out, Codec::WAV, 2, 0)});
      ASSERT_TRUE(rendered.isError());
      EXPECT_EQ(rendered.error(), "The audio graph refused block 0: " + refusal + "; nothing was written.");
      // The graph keeps the kind of its last refusal after the render has ended. A block too long
      // for the buffers stays too long, while a missing pipe can still be set later.
      EXPECT_EQ(graph->getBlockRefusalKind(), c.kind);
      // A refusal at the first block must leave no file behind, not even an empty one.
      EXPECT_FALSE(std::filesystem::exists(out));
    }

    ManualGraphRenderer manual("manual", OZAnyMap{{"graph", OZAnyMap(description)}});
    // The output starts at 9 so that the silence promised in the error message has to be written.
    std::vector<float> input(2 * 480, 0.25f), output(2 * 480, 9.0f);
    // The buffers travel as raw pointers, so both vectors must outlive the call and hold
    // numChannels * numFrames = 960 interleaved samples.
    const Result<OZAny> processed = manual.callAction(
        "process", OZAnyMap{{"numChannels", 2u}, {"numFrames", 480u}, {"sampleRate", 48000u}, {"isInterleaved", true},
                            {"inputBuffer", input.data()}, {"outputBuffer", output.data()}});
    ASSERT_TRUE(processed.isError());
    EXPECT_EQ(processed.error(), "The audio graph refused the block: " + refusal + "; the output holds silence.");
    EXPECT_EQ(output, std::vector<float>(2 * 480, 0.0f));
  }
}

// An inner graph with a rate of its own runs through its resampler, which
// needs a buffer on the side the node lacks: a sink's inner output node
// receives the block, a source's inner input node reads silence.
TEST_F(SubgraphNodesTest, AnInnerGraphAtItsOwnRateRunsWhereTheNodeLacksABoundary) {
  // At 16000 Hz a buffer of 160 frames lasts 10 ms, as do 480 frames at 48000 Hz, so one outer
  // block matches one inner block at a ratio of 3 to 1.
  const std::string sinkConfig = R"({"graph": {"sampleRate": 16000, "bufferSize": 160,
      "nodes": [{"id": "g", "type": "Orvane.Gain"}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "g"}, {"sourceNode": "g", "destinationNode": "outputNode"}]}})";
  const std::string sourceConfig = R"({"graph": {"sampleRate": 16000, "bufferSize": 160,
      "nodes": [{"id": "tone", "type": "Orvane.SineGenerator", "config": {"frequency": 1000, "amplitude": 0.5}},
                {"id": "drop", "type": "Orvane.Discard"}],
      "connections": [{"sourceNode": "tone", "destinationNode": "outputNode"}, {"sourceNode": "inputNode", "destinationNode": "drop"}]}})";
  std::unique_ptr<Node> sinkNode = makeNode("Orvane.SubgraphSink", OZAnyMap(sinkConfig), "sink");
  std::unique_ptr<Node> sourceNode = makeNode("Orvane.SubgraphSource", OZAnyMap(sourceConfig), "source");
  auto& sink = dynamic_cast<AudioSinkNode&>(*sinkNode);
  auto& source = dynamic_cast<AudioSourceNode&>(*sourceNode);
  AudioBusFormatArray<1> formats;
  // No outer graph negotiates here, so the test sets the formats itself, before the first block.
  formats.getBusFormat(0) = AudioBusFormat(48000, 2, 480);
  ASSERT_TRUE(sink.setBusFormats(formats));
  ASSERT_TRUE(source.setBusFormats(formats));

  TestAudioBlock in(2, 480, 48000, false, 0.25f), out(2, 480);
  AudioBusArray<1> inputs(in.buffer()), outputs(out.buffer());
  for (int block = 0; block < 10; ++block) {
    ASSERT_TRUE(sink.consume(inputs)) << block;
    ASSERT_TRUE(source.produce(outputs)) << block;
  }
  // Only the last of the ten blocks is measured, so a delay at the start does not count. The bound
  // of 0.4 lies below the tone's amplitude of 0.5 and leaves room for the resampling.
  float peak = 0.0f;
  for (std::uint32_t f = 0; f < 480; ++f) peak = std::max(peak, std::abs(out.at(0, f)));
  EXPECT_GT(peak, 0.4f);
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{});
}
