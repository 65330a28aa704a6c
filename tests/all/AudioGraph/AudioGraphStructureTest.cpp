/*
 * Exercises the structure of an audio graph through its public interface: how a configuration map
 * shapes it, which nodes it holds and deletes, and which bus connections it accepts or refuses.
 * The fixture initialises the SDK before a case builds its graph, because the constructor throws
 * without it. Refusals come back as a Result whose exact text is compared, while ill-formed
 * configuration throws. The process-wide object store shows which nodes exist at a given moment,
 * and the recorded log shows what no return value carries. The input node has index 0 and the
 * output node index 1, so the first added node gets index 2.
 */
#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "ExceptionText.h"
#include "GraphTestNodes.h"
#include "Object/OrvaneObjectStore.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"

using namespace orvane;
using namespace graphtest;

namespace {

// The store is shared by the whole process, so a node left behind by one graph would still be
// found by later lookups.
OrvaneObjectStore& store() { return *OrvaneObjectStore::getInstance(); }

// Gives each case an initialised SDK and a recorded log. A failed assertion in SetUp is fatal, so
// GoogleTest then skips the body of the case.
class AudioGraphStructureTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  // Outlives the graphs and nodes that are locals of a test body, since the fixture is destroyed
  // only after the body has returned.
  SDKSandbox sandbox;
};

// Maps success to a marker text, so an unexpected success shows up as a readable mismatch and
// error() is read only from a result that failed.
std::string errorOf(const Result<void>& result) { return result.isError() ? result.error() : "(success)"; }

}  // namespace

// Each case runs in its own process: this one never initialises the SDK.
TEST(AudioGraphWithoutSDK, RefusesToBeBuiltAndLeavesNothingStored) {
  // Creates the SDK object without initialising it. That object is itself in the store, which is
  // why the count below is 1 and not 0.
  OrvaneSDK::getInstance();
  // The constructor reports the missing initialisation by throwing, as it has no Result to return.
  EXPECT_EQ(exceptionText<std::runtime_error>([] { AudioGraph graph("graph1", OZAnyMap()); }),
            "[Node] Orvane SDK has not been initialized.");
  EXPECT_EQ(store().getAllObjects().size(), 1u);  // the SDK object alone
}

// The inner block ends the graph's life halfway through, so the checks after it see what the
// destructor did.
TEST_F(AudioGraphStructureTest, AnEmptyDescriptionBuildsTheTwoBoundaryNodes) {
  {
    AudioGraph graph("graph1", OZAnyMap());
    EXPECT_EQ(graph.getObjectID(), "graph1");
    EXPECT_EQ(graph.getObjectSubtype(), "Orvane.AudioGraph");
    ASSERT_EQ(graph.getNodes().size(), 2u);
    EXPECT_EQ(graph.getNode(0), graph.getInputNode());
    EXPECT_EQ(graph.getNode(1), graph.getOutputNode());
    EXPECT_EQ(graph.getInputNode()->getNumberOfOutputs(), 1u);
    EXPECT_EQ(graph.getOutputNode()->getNumberOfInputs(), 1u);
    // These are the defaults for a description without limits: 2 channels and 3000 frames per
    // block.
    EXPECT_EQ(graph.getMaxNumberOfChannels(), 2u);
    EXPECT_EQ(graph.getMaxNumberOfFrames(), 3000u);
    // There is no resampler because the description gave neither a sample rate nor a buffer size.
    EXPECT_EQ(graph.getResampler(), nullptr);
    EXPECT_FALSE(graph.isInputNodeConnected());

    // Both boundary nodes are stored, with the graph as parent.
    EXPECT_EQ(store().findObjectByID("inputNode"), graph.getInputNode());
    // The boundary nodes are stored under fixed IDs, so they can be looked up by name like added
    // nodes.
    EXPECT_EQ(store().findObjectByID("outputNode"), graph.getOutputNode());
    EXPECT_EQ(graph.getOutputNode()->getParentObject(), &graph);
    EXPECT_EQ(OZAny::convert<std::string>(graph.getOutputNode()->getValue("type").value()), "Orvane.GraphOutput");
    EXPECT_EQ(graph.getAudioNodeByID("outputNode")->getDisplayName(), "outputNode (Orvane.GraphOutput)");
    EXPECT_EQ(graph.getAudioNodeByID("inputNode")->getDisplayName(), "inputNode (Orvane.GraphInput)");

    // The description lists are declared configuration entries, empty.
    const OZAnyMap state = OZAny::convert<OZAnyMap>(graph.callAction("getState", OZAnyMap()).value());
    // The state reports the two boundary nodes in the list although the description named none.
    EXPECT_EQ(state.get<OZAnyMap>("configuration").get<OZAnyVector>("nodes").size(), 2u);
  }
  // The graph owns its boundary nodes, so its destructor has to take them out of the store as
  // well.
  EXPECT_FALSE(store().findObjectByID("inputNode").has_value());
  EXPECT_FALSE(store().findObjectByID("outputNode").has_value());
  // Searches all debug messages rather than comparing the list, since other messages may be logged
  // around this one.
  EXPECT_NE(std::find(log.at(LogLevel::debug).begin(), log.at(LogLevel::debug).end(), "[AudioGraph] destructor"),
            log.at(LogLevel::debug).end());
}

// Counts are given both unsigned (2u) and signed (3), and both forms must be read.
TEST_F(AudioGraphStructureTest, ReadsItsConfigurationKeys) {
  AudioGraph graph("g", OZAnyMap{{"numberOfInputs", 2u},
                                 {"numberOfOutputs", 3},
                                 {"maxNumberOfChannels", 4},
                                 {"maxNumberOfFrames", 4096},
                                 {"sampleRate", 16000},
                                 {"bufferSize", 160},
                                 {"id", "g"}});
  EXPECT_EQ(graph.getInputNode()->getNumberOfOutputs(), 2u);
  EXPECT_EQ(graph.getOutputNode()->getNumberOfInputs(), 3u);
  EXPECT_EQ(graph.getMaxNumberOfChannels(), 4u);
  EXPECT_EQ(graph.getMaxNumberOfFrames(), 4096u);
  // Fatal on failure, because the next two lines dereference the resampler.
  ASSERT_NE(graph.getResampler(), nullptr);
  EXPECT_EQ(graph.getResampler()->getGraphSampleRate(), 16000);
  EXPECT_EQ(graph.getResampler()->getBufferSize(), 160);
  // An unknown key is logged and does not stop the build. Comparing the whole list also proves
  // that none of the six known keys was reported.
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{"[AudioGraph] Unknown configuration key: id"});

  // The constructor that takes plain numbers sets the channel limit first and the frame limit
  // second. With 0 and 512 as the last two arguments no resampler is made.
  AudioGraph byNumbers(1, 256, 0, 512);
  EXPECT_EQ(byNumbers.getObjectID(), "");
  EXPECT_EQ(byNumbers.getMaxNumberOfChannels(), 1u);
  EXPECT_EQ(byNumbers.getMaxNumberOfFrames(), 256u);
  EXPECT_EQ(byNumbers.getResampler(), nullptr);
}

// Limits are checked in the constructor. A constructor that throws never gets its destructor run,
// so a boundary node stored before the throw would have to be cleaned up separately.
TEST_F(AudioGraphStructureTest, RefusesIllTypedAndOversizedKeysBeforeAllocating) {
  const auto build = [](const OZAnyMap& config) { AudioGraph graph("g", config); };
  EXPECT_THROW(build(OZAnyMap{{"numberOfInputs", "two"}}), std::invalid_argument);
  // The exception type depends on the key: text for a frame count fails as a bad cast, text for an
  // input count as an invalid argument. Code that catches only std::invalid_argument misses this
  // one.
  EXPECT_THROW(build(OZAnyMap{{"maxNumberOfFrames", "many"}}), std::bad_any_cast);
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { build(OZAnyMap{{"numberOfOutputs", 1000000}}); }),
            "[AudioGraph] numberOfOutputs must be at most 64.");
  // A negative count gets the upper-limit message. Read as unsigned, -1 becomes a huge number and
  // so fails the "at most 64" check.
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { build(OZAnyMap{{"maxNumberOfChannels", -1}}); }),
            "[AudioGraph] maxNumberOfChannels must be at most 64.");
  // One above the limit, so this pins the highest accepted value to no more than 48000.
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { build(OZAnyMap{{"maxNumberOfFrames", 48001}}); }),
            "[AudioGraph] maxNumberOfFrames must be at most 48000.");
  // Checked once after all the refused builds, so a node left by one of them would show here.
  EXPECT_FALSE(store().findObjectByID("inputNode").has_value());
}

TEST_F(AudioGraphStructureTest, AddsAndRemovesNodes) {
  AudioGraph graph("g", OZAnyMap());
  TestGain gain;
  ASSERT_TRUE(graph.addNode(gain, false).isSuccess());
  // The same node cannot be added twice, and the refusal must not use up an index: the node is
  // still found at 2 below.
  EXPECT_EQ(errorOf(graph.addNode(gain, false)),
            "Could not add node because the node is already added to the audio graph.");
  EXPECT_EQ(graph.getNode(2), &gain);
  // Connects the input node so that the later check can tell whether removing the gain also
  // removed its connections.
  ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, gain, std::nullopt).isSuccess());

  // The boundary nodes are fixed parts of the graph, and each has its own refusal text.
  EXPECT_EQ(errorOf(graph.removeNode(*graph.getInputNode())), "Could not remove input node from audio graph.");
  EXPECT_EQ(errorOf(graph.removeNode(*graph.getOutputNode())), "Could not remove output node from audio graph.");
  ASSERT_TRUE(graph.removeNode(gain).isSuccess());
  EXPECT_EQ(errorOf(graph.removeNode(gain)), "Could not remove node because the node is not added to the audio graph.");
  EXPECT_FALSE(graph.hasNode(gain));
  EXPECT_FALSE(graph.isInputNodeConnected());  // its connections went with it

  // A node added again takes a fresh index.
  ASSERT_TRUE(graph.addNode(gain, false).isSuccess());
  // Indexes are not reused: the old index 2 stays empty and the node now sits at 3, so an index
  // kept from before the removal cannot silently refer to a newer node.
  EXPECT_EQ(graph.getNode(2), nullptr);
  EXPECT_EQ(graph.getNode(3), &gain);
}

// The second argument of addNode decides ownership: with true the graph deletes the node, with
// false the caller keeps it and must destroy it.
TEST_F(AudioGraphStructureTest, DestroysOnlyTheNodesItOwns) {
  // Allocated with new because the graph will delete it. A local variable handed over as owned
  // would be destroyed twice.
  auto* owned = new TestGain();
  owned->setObjectID("owned");
  store().addObject(owned);
  TestGain borrowed;
  borrowed.setObjectID("borrowed");
  store().addObject(&borrowed);
  {
    AudioGraph graph("g", OZAnyMap());
    ASSERT_TRUE(graph.addNode(*owned, true).isSuccess());
    ASSERT_TRUE(graph.addNode(borrowed, false).isSuccess());
    // Joins an owned and a borrowed node, so the graph is torn down while an edge between the two
    // kinds still exists.
    ASSERT_TRUE(graph.connect(*owned, borrowed));
  }
  // Asks the store by ID, because the pointer itself dangles once the graph is gone.
  EXPECT_FALSE(store().findObjectByID("owned").has_value());
  EXPECT_EQ(store().findObjectByID("borrowed"), &borrowed);

  AudioGraph graph("g", OZAnyMap());
  auto* removed = new TestGain();
  removed->setObjectID("removed");
  store().addObject(removed);
  ASSERT_TRUE(graph.addNode(*removed, true).isSuccess());
  // Removing an owned node destroys it at once rather than when the graph ends, so the pointer
  // must not be used after this call.
  ASSERT_TRUE(graph.removeNode(*removed).isSuccess());
  EXPECT_FALSE(store().findObjectByID("removed").has_value());
  const auto debug = log.at(LogLevel::debug);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "[AudioGraph] Removing owned node"), debug.end());
}

TEST_F(AudioGraphStructureTest, RefusesCyclesAndLeavesNoEdgeBehind) {
  AudioGraph graph("g", OZAnyMap());
  // Two gains of 0.5 in a row turn an input of 1.0 into 0.25, a value that shows the signal passed
  // through both nodes.
  TestGain first(0.5f), second(0.5f);
  ASSERT_TRUE(graph.addNode(first, false).isSuccess() && graph.addNode(second, false).isSuccess());
  AudioNode& input = *graph.getAudioNodeByID("inputNode");
  AudioNode& output = *graph.getAudioNodeByID("outputNode");
  ASSERT_TRUE(graph.connect(input, std::nullopt, first, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.connect(first, second));
  ASSERT_TRUE(graph.connect(second, std::nullopt, output, std::nullopt).isSuccess());

  const std::string cyclic = "Could not connect node because the connection would make the audio graph cyclic.";
  // Would close the loop first, second, first. Bus 0 of first is already taken by the input node,
  // yet the answer names the cycle, so that check has precedence over the one for a taken bus.
  EXPECT_EQ(errorOf(graph.connect(second, 0u, first, 0u)), cyclic);
  EXPECT_EQ(errorOf(graph.connect(second, 0u, second, 0u)), cyclic);  // a self-loop

  // A refused edge left behind would make first and second wait on each
  // other, so neither could be ordered and the block would not reach the
  // output.
  ASSERT_TRUE(graph.start().isSuccess());
  // One channel of 64 frames, within the default limits of 2 channels and 3000 frames.
  Block in(1, 64, 48000), out(1, 64, 48000);
  in.fill(1.0f);
  ASSERT_TRUE(graph.processBuffer(&in.view, &out.view));
  // 1.0 * 0.5 * 0.5 = 0.25. These values are exact in binary floating point, so comparing for
  // equality is sound.
  EXPECT_EQ(out.channel(0), std::vector<float>(64, 0.25f));
}

// An input bus accepts a single connection. Later attempts are refused and the first one stays.
TEST_F(AudioGraphStructureTest, ATakenInputBusStaysWithItsFirstConnection) {
  AudioGraph graph("g", OZAnyMap());
  TestSource one, two;
  TestGain gain;
  for (Node* node : std::vector<Node*>{&one, &two, &gain}) ASSERT_TRUE(graph.addNode(*node, false).isSuccess());
  ASSERT_TRUE(graph.connect(one, gain));
  // The lookup returns the general audio node type, so the result is cast to a sink for the
  // two-argument connect.
  ASSERT_TRUE(graph.connect(gain, *dynamic_cast<AudioSinkNode*>(graph.getAudioNodeByID("outputNode"))));
  // Naming bus 0 reports that this bus is taken, while leaving the index out below searches for a
  // free bus and reports that there is none.
  EXPECT_EQ(errorOf(graph.connect(two, std::nullopt, gain, 0u)),
            "Could not connect node because the destination bus is already connected.");
  EXPECT_EQ(errorOf(graph.connect(two, std::nullopt, gain, std::nullopt)),
            "Could not connect node because the destination node has no available input buses.");
  // The refused attempts left no edge from the input node's side either.
  EXPECT_EQ(errorOf(graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, gain, 0u)),
            "Could not connect node because the destination bus is already connected.");
  // An edge recorded before the bus check failed would make the input node count as connected.
  EXPECT_FALSE(graph.isInputNodeConnected());
  EXPECT_TRUE(graph.isOutputNodeConnected());
}

// Leaving out a bus index means "the lowest free bus", so a bus already in use is shared only when
// its index is given.
TEST_F(AudioGraphStructureTest, DefaultBusesPickTheLowestFreeOneAndFanOutNeedsAnExplicitBus) {
  // The graph's inputs are the output buses of its input node, and its outputs are the input buses
  // of its output node, so each boundary node has two here.
  AudioGraph graph("g", OZAnyMap{{"numberOfInputs", 2}, {"numberOfOutputs", 2}});
  AudioNode& input = *graph.getAudioNodeByID("inputNode");
  AudioNode& output = *graph.getAudioNodeByID("outputNode");
  TestGain a, b;
  ASSERT_TRUE(graph.addNode(a, false).isSuccess() && graph.addNode(b, false).isSuccess());

  EXPECT_TRUE(graph.connect(input, std::nullopt, a, std::nullopt).isSuccess());  // bus 0
  EXPECT_TRUE(graph.connect(input, std::nullopt, b, std::nullopt).isSuccess());  // bus 1
  // Buses 0 and 1 of the input node are both in use now, so the search for a free one fails
  // although fan-out would be allowed.
  EXPECT_EQ(errorOf(graph.connect(input, std::nullopt, output, std::nullopt)),
            "Could not connect node because the source node has no available output buses.");
  EXPECT_TRUE(graph.connect(input, 0u, output, std::nullopt).isSuccess());  // fan-out of bus 0
  // A node without output buses gets a different text from one whose buses are merely all in use.
  EXPECT_EQ(errorOf(graph.connect(output, std::nullopt, a, std::nullopt)),
            "Could not connect node because the source node has no output buses.");
  EXPECT_EQ(errorOf(graph.connect(a, std::nullopt, input, std::nullopt)),
            "Could not connect node because the destination node has no input buses.");
}

// Two connections over different buses run between the same pair of nodes, and the pair must count
// as connected until both are gone.
TEST_F(AudioGraphStructureTest, AnEdgeGoesWithTheLastConnectionBetweenTwoNodes) {
  AudioGraph graph("g", OZAnyMap{{"numberOfInputs", 2}, {"numberOfOutputs", 2}});
  AudioNode& input = *graph.getAudioNodeByID("inputNode");
  AudioNode& output = *graph.getAudioNodeByID("outputNode");
  ASSERT_TRUE(graph.connect(input, 0u, output, 0u).isSuccess());
  ASSERT_TRUE(graph.connect(input, 1u, output, 1u).isSuccess());
  // Leaves the connection from bus 1 to bus 1. Dropping the edge here would make the next check
  // fail.
  ASSERT_TRUE(graph.disconnect(input, 0, output, 0).isSuccess());
  EXPECT_TRUE(graph.isInputNodeConnected());
  ASSERT_TRUE(graph.disconnect(input, 1, output, 1).isSuccess());
  EXPECT_FALSE(graph.isInputNodeConnected());
  EXPECT_FALSE(graph.isOutputNodeConnected());
}

TEST_F(AudioGraphStructureTest, IndexAndBusChecksAnswerWithTheirMessages) {
  AudioGraph graph("g", OZAnyMap());
  // Never added to the graph, so calls that name it by reference must be refused before any index
  // is used.
  TestGain stranger;
  // The entries run in order on the same graph while the list is built, and as all are refused
  // none affects the next. Index 7 belongs to no node, and bus 1 is the first one out of range
  // because each boundary node has a single bus.
  const std::vector<std::pair<Result<void>, std::string>> cases{
      {graph.connectAudioBuses(7, 0, 1, 0), "Could not connect node because the source node does not exist."},
      {graph.connectAudioBuses(0, 0, 7, 0), "Could not connect node because the destination node does not exist."},
      {graph.connectAudioBuses(0, 1, 1, 0), "Could not connect node because the source bus index is out of range."},
      {graph.connectAudioBuses(0, 0, 1, 1),
       "Could not connect node because the destination bus index is out of range."},
      {graph.disconnectAudioBuses(7, 0, 1, 0), "Could not disconnect node because the source node does not exist."},
      {graph.disconnectAudioBuses(0, 0, 7, 0),
       "Could not disconnect node because the destination node does not exist."},
      {graph.disconnectAudioBuses(0, 1, 1, 0),
       "Could not disconnect node because the source bus index is out of range."},
      {graph.disconnectAudioBuses(0, 0, 1, 1),
       "Could not disconnect node because the destination bus index is out of range."},
      {graph.disconnectAudioBuses(0, 0, 1, 0),
       "Could not disconnect node because the specified connection does not exist."},
      {graph.connect(stranger, std::nullopt, *graph.getAudioNodeByID("outputNode"), std::nullopt),
       "Could not connect node because the source node is not added to the graph."},
      {graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, stranger, std::nullopt),
       "Could not connect node because the destination node is not added to the graph."},
      {graph.disconnect(stranger, 0, *graph.getAudioNodeByID("outputNode"), 0),
       "Could not disconnect node because the source node is not added to the graph."},
      {graph.disconnect(*graph.getAudioNodeByID("inputNode"), 0, stranger, 0),
       "Could not disconnect node because the destination node is not added to the graph."},
  };
  for (const auto& [result, message] : cases) EXPECT_EQ(errorOf(result), message);
}

TEST_F(AudioGraphStructureTest, ConnectsFromAMap) {
  // Two output buses let the explicit index 1 below be told apart from the default, which would be
  // 0.
  AudioGraph graph("g", OZAnyMap{{"numberOfOutputs", 2}});
  TestGain gain;
  gain.setObjectID("gain");
  ASSERT_TRUE(graph.addNode(gain, false).isSuccess());
  // Without bus indexes the connection uses the lowest free bus on both sides.
  EXPECT_TRUE(graph.connect(OZAnyMap{{"sourceNode", "inputNode"}, {"destinationNode", "gain"}}).isSuccess());
  EXPECT_TRUE(graph
                  .connect(OZAnyMap{{"sourceNode", "gain"},
                                    {"destinationNode", "outputNode"},
                                    {"sourceBusIndex", 0},
                                    {"destinationBusIndex", 1}})
                  .isSuccess());
  // Nothing is connected on bus 0, which proves that the map's index 1 was used and not the
  // default.
  EXPECT_EQ(errorOf(graph.disconnect(gain, 0, *graph.getAudioNodeByID("outputNode"), 0)),
            "Could not disconnect node because the specified connection does not exist.");
  // An unknown ID is answered with an error, whereas a missing key or an ill-typed index throws.
  EXPECT_EQ(errorOf(graph.connect(OZAnyMap{{"sourceNode", "gain"}, {"destinationNode", "nobody"}})),
            "Could not find source or destination node.");
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { (void)graph.connect(OZAnyMap{{"sourceNode", "gain"}}); }),
            "Key 'destinationNode' not found in configuration");
  // An index that is not a number must not fall back to the default bus.
  EXPECT_THROW((void)graph.connect(OZAnyMap{{"sourceNode", "gain"}, {"destinationNode", "outputNode"},
                                            {"sourceBusIndex", "first"}}),
               std::invalid_argument);
}

// The structure is frozen between start() and stop(), and each of the four edits has to check for
// that itself.
TEST_F(AudioGraphStructureTest, RefusesEditsWhileRunning) {
  AudioGraph graph("g", OZAnyMap());
  TestGain gain, spare;
  ASSERT_TRUE(graph.addNode(gain, false).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());
  EXPECT_EQ(errorOf(graph.addNode(spare, false)), "Could not add node because the audio graph is running.");
  EXPECT_EQ(errorOf(graph.removeNode(gain)), "Could not remove node because the audio graph is running.");
  EXPECT_EQ(errorOf(graph.connectAudioBuses(0, 0, 2, 0)),
            "Could not connect node because the audio graph is started.");
  // This connection does not exist either, but the answer names the running graph, so that check
  // comes first.
  EXPECT_EQ(errorOf(graph.disconnectAudioBuses(0, 0, 2, 0)),
            "Could not disconnect node because the audio graph is started.");
  ASSERT_TRUE(graph.stop().isSuccess());
  // The call refused above now succeeds, so the refusal left nothing half-made and stopping lifts
  // the restriction.
  EXPECT_TRUE(graph.connectAudioBuses(0, 0, 2, 0).isSuccess());
}
