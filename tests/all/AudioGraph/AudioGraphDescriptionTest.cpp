/*
 * Checks how audio graphs are built from JSON or map descriptions, and how they are edited and
 * queried by named actions. A description passes through the graph factory, which merges its
 * configuration, adds nodes and then makes connections; the tests look at the resulting graph, its
 * reported state, the recorded log and the object store. Faults surface in different ways
 * depending on the entry point: as an exception, as a null graph with a log entry, or as an error
 * result from an action. Several tests also start the graph and run a block through it, and others
 * check that a refused operation leaves no object stored.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/AudioGraphFactory.h"
#include "ExceptionText.h"
#include "GraphTestNodes.h"
#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectStore.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"
#include "Values/OZAnyMap.h"

using namespace orvane;
using namespace graphtest;

namespace {

OrvaneObjectStore& store() { return *OrvaneObjectStore::getInstance(); }

class AudioGraphDescriptionTest : public LogRecordingTest {
 protected:
  // The base class sets up first, and the sandbox is initialised on top of it. A failed assertion
  // here keeps the test body from running against an uninitialised SDK.
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  SDKSandbox sandbox;
};

// Takes ownership of the graph. The result is null when the configuration is not a map, while
// other faults in the description leave as exceptions, so callers check for one or the other.
std::unique_ptr<AudioGraph> build(const std::string& json) {
  return std::unique_ptr<AudioGraph>(AudioGraphFactory::createGraph("g", OZAnyMap::jsonToMap(json)));
}

OZAnyMap stateOf(AudioGraph& graph) {
  const Result<OZAny> state = graph.callAction("getState", OZAnyMap());
  EXPECT_TRUE(state.isSuccess());
  return OZAny::convert<OZAnyMap>(state.value());
}

// The "configuration" lists of "getState" as compact JSON, for comparison.
std::string listJSON(AudioGraph& graph, const std::string& key) {
  // The list is wrapped under its own key again because mapToJson takes a map; the expected texts
  // therefore read like {"connections":[]}.
  return OZAnyMap::mapToJson(OZAnyMap{{key, stateOf(graph).get<OZAnyMap>("configuration").getAny(key)}});
}

// The placeholder lets an unexpected success fail as a readable text mismatch instead of asking a
// successful result for its error.
std::string errorOf(const Result<OZAny>& result) { return result.isError() ? result.error() : "(success)"; }

// Halves the signal between the two boundary nodes. No bus index is given, so the connections rely
// on the default choice of buses.
const char* const kGainChain = R"({
  "nodes": [{"id": "gain", "type": "Orvane.Gain", "config": {"gain": 0.5}}],
  "connections": [{"sourceNode": "inputNode", "destinationNode": "gain"},
                  {"sourceNode": "gain", "destinationNode": "outputNode"}]})";

}  // namespace

TEST_F(AudioGraphDescriptionTest, AnEmptyDescriptionGivesTheTwoBoundaryNodesAndEmptyLists) {
  std::unique_ptr<AudioGraph> graph = build("{}");
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->getNodes().size(), 2u);
  EXPECT_EQ(graph->getInputNode()->getNumberOfOutputs(), 1u);
  EXPECT_EQ(graph->getOutputNode()->getNumberOfInputs(), 1u);
  EXPECT_EQ(graph->getResampler(), nullptr);

  // The state lists the boundary nodes even though the description named none, with the input
  // before the output.
  const OZAnyVector nodeStates = stateOf(*graph).get<OZAnyMap>("configuration").get<OZAnyVector>("nodes");
  ASSERT_EQ(nodeStates.size(), 2u);
  EXPECT_EQ(OZAny::convert<OZAnyMap>(nodeStates[0]).get<std::string>("objectID"), "inputNode");
  EXPECT_EQ(OZAny::convert<OZAnyMap>(nodeStates[1]).get<std::string>("objectID"), "outputNode");
  EXPECT_EQ(listJSON(*graph, "connections"), R"({"connections":[]})");
  EXPECT_EQ(listJSON(*graph, "dataConnections"), R"({"dataConnections":[]})");
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

TEST_F(AudioGraphDescriptionTest, TopLevelKeysAreMergedOverConfigurationOrConfig) {
  struct Case {
    const char* description;
    unsigned frames;
    unsigned outputs;
  };
  // A key beside the nested map overrides the same key inside it: 2048 beats the nested 1024. In
  // the third case the output count stays at 1, which shows that the 3 inside the dropped map is
  // not merged in.
  const Case cases[] = {
      {R"({"config": {"nodes": []}, "maxNumberOfFrames": 4096})", 4096, 1},
      {R"({"config": {"maxNumberOfFrames": 1024}, "maxNumberOfFrames": 2048})", 2048, 1},
      // "configuration" wins and "config" is dropped altogether.
      {R"({"configuration": {"maxNumberOfFrames": 512}, "config": {"numberOfOutputs": 3}})", 512, 1},
      {R"({"maxNumberOfFrames": 256, "numberOfOutputs": 2})", 256, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::unique_ptr<AudioGraph> graph = build(c.description);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->getMaxNumberOfFrames(), c.frames);
    EXPECT_EQ(graph->getOutputNode()->getNumberOfInputs(), c.outputs);
  }
  // Without a nested map the keys of the object itself serve as its configuration. A nested value
  // that is not a map throws here.
  EXPECT_EQ(getObjectConfig(OZAnyMap{{"a", 1}}).get<int>("a"), 1);
  EXPECT_THROW(getObjectConfig(OZAnyMap{{"config", 5}}), std::bad_any_cast);

  // Through the factory the same kind of fault gives null and a log entry instead of an exception.
  // Comparing the whole log also shows that the descriptions above logged no errors.
  EXPECT_EQ(build(R"({"configuration": 5})"), nullptr);
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{"[AudioGraphFactory] Could not cast graph config to map."});
}

TEST_F(AudioGraphDescriptionTest, BuildsARunningChainThroughTheObjectFactory) {
  OrvaneObject* made = OrvaneObjectFactory::createGraph(OZAnyMap::jsonToMap(kGainChain), nullptr);
  ASSERT_NE(made, nullptr);
  std::unique_ptr<AudioGraph> graph(dynamic_cast<AudioGraph*>(made));
  ASSERT_NE(graph, nullptr);
  // The description carries no ID, so the factory supplied one, and the graph can be found in the
  // store under it.
  EXPECT_EQ(graph->getObjectID(), "graph1");
  EXPECT_EQ(store().findObjectByID("graph1"), graph.get());
  Node* gain = graph->getNodeByID("gain");
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->getParentObject(), graph.get());
  EXPECT_EQ(gain->getObjectSubtype(), "Orvane.Gain");
  // The bus indexes left out of the description appear as 0 in the state. Keys come out in
  // alphabetical order, which the literal text depends on.
  EXPECT_EQ(listJSON(*graph, "connections"),
            R"({"connections":[{"destinationBusIndex":0,"destinationNode":"gain","sourceBusIndex":0,)"
            R"("sourceNode":"inputNode"},{"destinationBusIndex":0,"destinationNode":"outputNode",)"
            R"("sourceBusIndex":0,"sourceNode":"gain"}]})");

  ASSERT_TRUE(graph->start().isSuccess());
  Block in(1, 64, 48000), out(1, 64, 48000);
  in.fill(0.8f);
  ASSERT_TRUE(graph->processBuffer(&in.view, &out.view));
  // 0.8 times the gain of 0.5 is 0.4. Checking the first and the last of the 64 frames shows that
  // the gain applies from the start and does not drift across the block.
  EXPECT_FLOAT_EQ(out.view.getSample(0, 0), 0.4f);
  EXPECT_FLOAT_EQ(out.view.getSample(0, 63), 0.4f);
  ASSERT_TRUE(graph->stop().isSuccess());

  graph.reset();  // the graph owns the node it made
  EXPECT_FALSE(store().findObjectByID("gain").has_value());
}

TEST_F(AudioGraphDescriptionTest, BoundaryEntriesCreateNothingAndUnknownKeysAreOnlyLogged) {
  // The output is listed before the input and neither has an ID, yet the connection finds them as
  // inputNode and outputNode: these types stand for nodes the graph already has.
  std::unique_ptr<AudioGraph> graph = build(R"({"id": "g", "nodes": [{"type": "Orvane.GraphOutput"},
      {"type": "Orvane.GraphInput"}], "connections": [{"sourceNode": "inputNode", "destinationNode": "outputNode"}]})");
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->getNodes().size(), 2u);
  EXPECT_TRUE(graph->isOutputNodeConnected());
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{"[AudioGraph] Unknown configuration key: id"});
  // Adding a boundary type later succeeds as well and answers with the ID of the existing node.
  EXPECT_EQ(graph->addNode(OZAnyMap{{"type", "Orvane.GraphOutput"}}).value(), "outputNode");
}

TEST_F(AudioGraphDescriptionTest, RefusedDescriptionsNameTheirFaultAndLeaveNothingStored) {
  struct Case {
    const char* description;
    const char* error;
  };
  // Faults are placed at different stages, some after a valid gain entry, so that the store check
  // below also covers nodes listed before the fault. A connection with dotted names such as
  // vad.start is handled as a data connection although it stands under "connections", which is why
  // its error speaks of one.
  const Case cases[] = {
      {R"({"nodes": 5})", "Could not cast nodes field to array."},
      {R"({"nodes": [5]})", "Could not cast nodes field to array."},
      {R"({"nodes": [{"id": "gain", "type": "Orvane.Gain", "config": {"gain": [1]}}]})",
       "Could not cast nodes field to array."},
      {R"({"nodes": [{"id": "gain", "type": "Orvane.Gain"}, {"type": "Orvane.Nope"}]})",
       "Could not add node to the audio graph: Could not create node: Could not create node with type "
       "\"Orvane.Nope\"."},
      {R"({"nodes": [{"id": "gain", "type": "Orvane.Gain"}], "connections": {}})",
       "Could not cast connections field to array."},
      {R"({"connections": [{"destinationNode": "outputNode"}]})", "Connection does not contain a sourceNode field."},
      {R"({"connections": [{"sourceNode": "inputNode"}]})", "Connection does not contain a destinationNode field."},
      {R"({"connections": [{"sourceNode": "gain", "destinationNode": "outputNode"}]})",
       "Could not create connection: Could not find source or destination node."},
      {R"({"nodes": [{"id": "vad", "type": "Orvane.Gain"}],
           "connections": [{"sourceNode": "vad.start", "destinationNode": "mute1.mute"}]})",
       "Could not create data connection: Could not find destination node with ID: mute1"},
      {R"({"dataConnections": 5})", "Could not cast dataConnections field to array."},
      {R"({"dataConnections": [{"source": "inputNode/events/x"}]})",
       "Could not create data connection: Could not read 'destination' field from connection configuration"},
      {R"({"dataConnections": [{"source": "inputNode/x", "destination": "outputNode/actions/y"}]})",
       "Could not create data connection: Source must be of type 'events' and destination of type 'actions'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Both the exception type and its full text must match. The text keeps the messages of the
    // inner steps, so a change of wording in node creation shows up here too.
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { build(c.description); }), c.error);
    EXPECT_FALSE(store().findObjectByID("gain").has_value());
    // The boundary nodes must be gone as well, not just the nodes named in the description;
    // otherwise a failed build would leave their IDs taken.
    EXPECT_FALSE(store().findObjectByID("inputNode").has_value());
  }
  // The log entry carries the same text as the exception behind a fixed prefix. Only the newest
  // entry is compared, so it belongs to the last case of the table.
  EXPECT_EQ(log.at(LogLevel::error).back(), std::string("[AudioGraph] Could not configure audio graph: ") +
                                                 cases[std::size(cases) - 1].error);
  // A node entry must name its type.
  EXPECT_THROW(build(R"({"nodes": [{"id": "gain"}]})"), std::out_of_range);
}

TEST_F(AudioGraphDescriptionTest, SizesAreBoundedBeforeAnythingIsAllocated) {
  struct Case {
    const char* description;
    const char* error;  // null: builds
  };
  // The limits are inclusive: 48000 frames build and 48001 are refused, and 65 is one more than
  // the 64 allowed for channels and buses. Zero inputs and outputs are accepted.
  const Case cases[] = {
      {R"({"maxNumberOfFrames": 48000, "bufferSize": 48000, "sampleRate": 48000})", nullptr},
      {R"({"maxNumberOfFrames": 48001})", "[AudioGraph] maxNumberOfFrames must be at most 48000."},
      {R"({"bufferSize": 48001})", "[AudioGraph] bufferSize must be at most 48000."},
      {R"({"maxNumberOfChannels": 65})", "[AudioGraph] maxNumberOfChannels must be at most 64."},
      {R"({"numberOfInputs": 65})", "[AudioGraph] numberOfInputs must be at most 64."},
      {R"({"numberOfInputs": 0, "numberOfOutputs": 0})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    if (c.error == nullptr) {
      EXPECT_NE(build(c.description), nullptr);
    } else {
      // A size out of bounds throws invalid_argument, unlike the runtime_error for a faulty node
      // or connection list.
      EXPECT_EQ(exceptionText<std::invalid_argument>([&] { build(c.description); }), c.error);
    }
  }
}

TEST_F(AudioGraphDescriptionTest, AGraphWithoutInputsRunsASourceToItsOutput) {
  std::unique_ptr<AudioGraph> graph = build(R"({"numberOfInputs": 0,
      "nodes": [{"id": "sine", "type": "Orvane.SineGenerator"}],
      "connections": [{"sourceNode": "sine", "destinationNode": "outputNode"}]})");
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->getInputNode()->getNumberOfOutputs(), 0u);
  ASSERT_TRUE(graph->start().isSuccess());
  Block out(1, 480, 48000);
  // With no input buses there is nothing to feed, so a null input buffer is accepted and the
  // generator alone drives the output.
  ASSERT_TRUE(graph->processBuffer(nullptr, &out.view));
  float peak = 0.0f;
  // A sine passes through zero, so the largest magnitude in the block is tested rather than a
  // sample at a fixed place.
  for (float sample : out.channel(0)) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.1f);
  ASSERT_TRUE(graph->stop().isSuccess());
}

TEST_F(AudioGraphDescriptionTest, ParseJSONBuildsOrAnswersNull) {
  std::unique_ptr<AudioGraph> graph(AudioGraphFactory::parseJSON(kGainChain));
  ASSERT_NE(graph, nullptr);
  // parseJSON takes no ID, so the graph's ID is empty, whereas its nodes keep the IDs from the
  // description.
  EXPECT_EQ(graph->getObjectID(), "");
  EXPECT_NE(graph->getNodeByID("gain"), nullptr);
  graph.reset();

  // Text that is not JSON, JSON with a refused description, and a null pointer all end alike. The
  // second throws when built through createGraph, but here the caller gets null and one general
  // log message.
  for (const char* bad : {"not json", R"({"nodes": 5})", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(AudioGraphFactory::parseJSON(bad), nullptr);
    EXPECT_EQ(log.at(LogLevel::error).back(), "[AudioGraphFactory] Could not parse JSON config.");
  }
}

TEST_F(AudioGraphDescriptionTest, EditingActionsAnswerLikeTheirOperations) {
  std::unique_ptr<AudioGraph> graph = build(kGainChain);
  ASSERT_NE(graph, nullptr);
  AudioGraph& g = *graph;

  // The action's value is the ID of the new node, which later actions use to refer to it.
  EXPECT_EQ(OZAny::convert<std::string>(
                g.callAction("addNode", OZAnyMap{{"id", "mute"}, {"type", "Orvane.Mute"}}).value()),
            "mute");
  EXPECT_EQ(errorOf(g.callAction("addNode", OZAnyMap{{"type", "Orvane.Nope"}})),
            "Could not create node: Could not create node with type \"Orvane.Nope\".");
  EXPECT_EQ(errorOf(g.callAction("removeNode", OZAnyMap{{"id", "nobody"}})), "Could not find audio node with ID: nobody");
  EXPECT_EQ(errorOf(g.callAction("removeNode", OZAnyMap{{"id", "inputNode"}})),
            "Could not remove input node from audio graph.");
  // A missing required key throws, whereas an ID that names no node comes back as an error result.
  EXPECT_THROW(g.callAction("removeNode", OZAnyMap()), std::out_of_range);

  // The gain already feeds the output: fan-out names its bus.
  const OZAnyMap gainToMute{{"sourceNode", "gain"}, {"sourceBusIndex", 0}, {"destinationNode", "mute"}};
  EXPECT_TRUE(g.callAction("connect", gainToMute).isSuccess());
  // The first call took the mute's free input, so repeating it finds none left and is refused.
  EXPECT_EQ(errorOf(g.callAction("connect", gainToMute)),
            "Could not connect node because the destination node has no available input buses.");
  OZAnyMap disconnect{{"sourceNode", "gain"}, {"destinationNode", "mute"}, {"sourceBusIndex", 0}};
  // Unlike connect, disconnect does not choose a destination bus by itself; the index must be
  // given, so the call throws until the key is set below.
  EXPECT_THROW(g.callAction("disconnect", disconnect), std::out_of_range);
  disconnect.set("destinationBusIndex", 0);
  EXPECT_TRUE(g.callAction("disconnect", disconnect).isSuccess());
  // The connection went with the call before, so the same request now answers with an error
  // instead of passing silently.
  EXPECT_EQ(errorOf(g.callAction("disconnect", disconnect)),
            "Could not disconnect node because the specified connection does not exist.");
  disconnect.set("destinationNode", "nobody");
  EXPECT_EQ(errorOf(g.callAction("disconnect", disconnect)), "Could not find source or destination node.");

  // Removing a node the graph made also destroys it, which is why its ID disappears from the
  // store.
  EXPECT_TRUE(g.callAction("removeNode", OZAnyMap{{"id", "mute"}}).isSuccess());
  EXPECT_FALSE(store().findObjectByID("mute").has_value());
  EXPECT_EQ(errorOf(g.callAction("noSuchAction", OZAnyMap())), "Action `noSuchAction` is not a valid action.");
}

TEST_F(AudioGraphDescriptionTest, ARunningGraphRefusesANewNodeBeforeMakingIt) {
  std::unique_ptr<AudioGraph> graph = build(kGainChain);
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(graph->start().isSuccess());
  // Counted after the start, so that objects made by building or starting the graph do not enter
  // the comparison.
  const std::size_t stored = store().getAllObjects().size();
  EXPECT_EQ(errorOf(graph->callAction("addNode", OZAnyMap{{"id", "late"}, {"type", "Orvane.Mute"}})),
            "Could not add node to audio graph: Could not add node because the audio graph is running.");
  // The total would also reveal a node created under some other ID, which the lookup of "late"
  // alone would miss.
  EXPECT_EQ(store().getAllObjects().size(), stored);
  EXPECT_FALSE(store().findObjectByID("late").has_value());
  // The boundary entries stand for existing nodes, so they still answer.
  EXPECT_EQ(graph->addNode(OZAnyMap{{"type", "Orvane.GraphInput"}}).value(), "inputNode");
  ASSERT_TRUE(graph->stop().isSuccess());
}
