#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "GraphTestNodes.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"

using namespace orvane;
using namespace graphtest;

namespace {

class AudioGraphProcessingTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }

  // input → node → output on graph `g`.
  static void chain(AudioGraph& g, AudioNode& node) {
    ASSERT_TRUE(g.addNode(node, false).isSuccess());
    ASSERT_TRUE(g.connect(*g.getAudioNodeByID("inputNode"), std::nullopt, node, std::nullopt).isSuccess());
    ASSERT_TRUE(g.connect(node, std::nullopt, *g.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
  }

  long count(LogLevel level, const std::string& message) const {
    const auto lines = log.at(level);
    return std::count(lines.begin(), lines.end(), message);
  }

  SDKSandbox sandbox;
};

// A two-input sink that answers true and sets nothing (a faulty node).
struct SilentTwoInputSink : AudioSinkNode {
  SilentTwoInputSink() : AudioSinkNode(2) { setObjectID("lazy"); }
  bool setBusFormats(AudioBusFormatList&) override { return true; }
  bool consume(AudioBusList&) override { return true; }
};

// A gain whose negotiation throws (a faulty node).
struct ThrowingGain : TestGain {
  ThrowingGain() { setObjectID("broken"); }
  bool setBusFormat(AudioBusFormat&, AudioBusFormat&) override { throw std::runtime_error("out of order"); }
};

}  // namespace

TEST_F(AudioGraphProcessingTest, RunsABlockThroughAGainAndNegotiatesAgainWhenTheBlockSizeChanges) {
  AudioGraph graph("g", OZAnyMap());
  TestGain gain(0.5f);
  chain(graph, gain);
  ASSERT_TRUE(graph.start().isSuccess());

  for (const std::uint32_t frames : {512u, 512u, 256u, 256u}) {
    Block in(1, frames, 48000), out(1, frames, 48000);
    in.fill([](std::uint32_t, std::uint32_t f) { return static_cast<float>(f % 7) - 3.0f; });
    ASSERT_TRUE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(gain.negotiated, AudioBusFormat(48000, 1, frames));
    for (std::uint32_t f = 0; f < frames; ++f) ASSERT_EQ(out.view.getSample(0, f), in.view.getSample(0, f) * 0.5f);
  }
  EXPECT_EQ(gain.formatCalls, 2);
  EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] IO formats changed"), 2);
  EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] Executing gain ()"), 0);  // no identifier: display name " ()"
  EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] Executing  ()"), 4);
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

TEST_F(AudioGraphProcessingTest, StartsAndStopsOnceAndCallsTheHooks) {
  HookCounter hooks;
  {
    AudioGraph graph("g", OZAnyMap());
    chain(graph, hooks);
    Block in(1, 64, 48000), out(1, 64, 48000);
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(count(LogLevel::error, "[AudioGraph] process is called on an audio graph that is not started."), 1);
    EXPECT_EQ(graph.stop().error(), "[AudioGraph] Could not stop audio graph because it is not running.");
    ASSERT_TRUE(graph.start().isSuccess());
    EXPECT_EQ(graph.start().error(), "Could not start audio graph because it is already running.");
    EXPECT_EQ(hooks.starts, 1);
    EXPECT_TRUE(graph.processBuffer(&in.view, &out.view));
    ASSERT_TRUE(graph.stop().isSuccess());
    EXPECT_EQ(hooks.stops, 1);
    EXPECT_FALSE(graph.isRunning());

    // Started again, and destroyed running: no stop hook then.
    ASSERT_TRUE(graph.start().isSuccess());
    EXPECT_TRUE(graph.processBuffer(&in.view, &out.view));
  }
  EXPECT_EQ(hooks.starts, 2);
  EXPECT_EQ(hooks.stops, 1);
  EXPECT_EQ(hooks.blocks, 2);
}

TEST_F(AudioGraphProcessingTest, ASourceWiredOnlyToTheOutputTakesTheOutputFormat) {
  AudioGraph graph("g", OZAnyMap());
  TestSource source(0.25f);
  ASSERT_TRUE(graph.addNode(source, false).isSuccess());
  ASSERT_TRUE(graph.connect(source, *dynamic_cast<AudioSinkNode*>(graph.getAudioNodeByID("outputNode"))));
  ASSERT_TRUE(graph.start().isSuccess());

  Block out(2, 128, 44100);
  ASSERT_TRUE(graph.processBuffer(nullptr, &out.view));
  EXPECT_EQ(out.channel(1), std::vector<float>(128, 0.25f));
  EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] Executing inputNode (Orvane.GraphInput)"), 0);

  // A list for the unconnected input node is ignored, even one of the wrong
  // size, and does not make the next block negotiate again.
  Block in(1, 128, 44100);
  AudioBusArray<2> twoInputs;
  twoInputs.getBus(0).setBuffer(&in.view);
  AudioBusArray<1> outputs(out.view);
  EXPECT_TRUE(graph.processBuffer(&in.view, &out.view));
  EXPECT_TRUE(graph.process(twoInputs, outputs));
  EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] IO formats changed"), 1);
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

TEST_F(AudioGraphProcessingTest, RefusesABlockWhoseBusCountsDoNotMatchTheConnectedNodes) {
  AudioGraph graph("g", OZAnyMap());
  HookCounter hooks;
  chain(graph, hooks);
  ASSERT_TRUE(graph.start().isSuccess());
  Block in(1, 64, 48000), out(1, 64, 48000);
  AudioBusArray<2> twoInputs(in.view);
  AudioBusArray<1> oneOutput(out.view);
  AudioBusArray<0> noOutputs;
  EXPECT_FALSE(graph.process(twoInputs, oneOutput));
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
  EXPECT_FALSE(graph.process(twoInputs, noOutputs));
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{
                "[AudioGraph] Input AudioBusList's number of audio buses (2) must match AudioGraph's number of "
                "input buses (1)",
                "[AudioGraph] Input AudioBusList's number of audio buses (2) must match AudioGraph's number of "
                "input buses (1)",
                "[AudioGraph] Output AudioBusList's number of audio buses (0) must match AudioGraph's number of "
                "output buses (1)"}));
  EXPECT_EQ(hooks.blocks, 0);
  EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] IO formats changed"), 0);
  // The first line of the refused block is what a host is told.
  EXPECT_EQ(graph.getBlockRefusal(),
            "Input AudioBusList's number of audio buses (2) must match AudioGraph's number of input buses (1)");
}

TEST_F(AudioGraphProcessingTest, RefusesFormatsBeyondTheBufferCapacityAndRecovers) {
  AudioGraph graph(1, 3000, 0, 512);
  TestGain gain(2.0f);
  chain(graph, gain);
  ASSERT_TRUE(graph.start().isSuccess());

  Block stereoIn(2, 256, 48000), stereoOut(2, 256, 48000);
  EXPECT_FALSE(graph.processBuffer(&stereoIn.view, &stereoOut.view));
  Block longIn(1, 3001, 48000), longOut(1, 3001, 48000);
  EXPECT_FALSE(graph.processBuffer(&longIn.view, &longOut.view));
  ASSERT_EQ(log.at(LogLevel::error).size(), 2u);
  EXPECT_EQ(log.at(LogLevel::error)[0],
            "[AudioGraph] Output bus 0 of node 'inputNode (Orvane.GraphInput)' needs (sampleRate: 48000, "
            "numberOfChannels: 2, numberOfFrames: 256), beyond the graph's buffers of 1 channels "
            "(maxNumberOfChannels) and 3000 frames (maxNumberOfFrames).");

  EXPECT_EQ(graph.getBlockRefusal(),
            "Output bus 0 of node 'inputNode (Orvane.GraphInput)' needs (sampleRate: 48000, numberOfChannels: 1, "
            "numberOfFrames: 3001), beyond the graph's buffers of 1 channels (maxNumberOfChannels) and 3000 frames "
            "(maxNumberOfFrames)");
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);

  Block in(1, 3000, 48000), out(1, 3000, 48000);
  in.fill(0.25f);
  EXPECT_TRUE(graph.processBuffer(&in.view, &out.view));
  EXPECT_EQ(out.channel(0), std::vector<float>(3000, 0.5f));
  EXPECT_EQ(graph.getBlockRefusal(), "");
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::none);
}

TEST_F(AudioGraphProcessingTest, ReportsNodesThatFailTheFormatPass) {
  struct Case {
    const char* what;
    std::function<void(AudioGraph&, std::vector<std::unique_ptr<AudioNode>>&)> build;
    std::uint32_t inputChannels, outputChannels;
    std::uint32_t inputRate, inputFrames, outputFrames;
    std::vector<std::string> errors;
    std::string refusal;  // what a host is told
    AudioGraph::BlockRefusalKind kind;
  };
  const std::vector<Case> cases{
      {"a sink that sets nothing",
       [](AudioGraph& g, auto& keep) {
         keep.push_back(std::make_unique<SilentTwoInputSink>());
         ASSERT_TRUE(g.addNode(*keep.back(), false).isSuccess());
         ASSERT_TRUE(g.connect(*g.getAudioNodeByID("inputNode"), std::nullopt, *keep.back(), 1u).isSuccess());
       },
       1, 1, 48000, 64, 64,
       {"[AudioGraph] Could not set audio formats for all nodes: Could not set audio format for node 'lazy ()': "
        "Node did not set input bus format."},
       "Could not set audio formats for all nodes: Could not set audio format for node 'lazy ()': Node did not set "
       "input bus format",
       AudioGraph::BlockRefusalKind::lasting},
      {"a gain between mono and stereo",
       [](AudioGraph& g, auto& keep) {
         keep.push_back(std::make_unique<TestGain>());
         keep.back()->setObjectID("gain");
         chain(g, *keep.back());
       },
       1, 2, 48000, 64, 64,
       {"[AudioGraph] Could not set audio formats for all nodes: Could not set audio format for node 'gain ()': "
        "Could not set bus formats for processor node: gain () input bus formats: [(sampleRate: 48000, "
        "numberOfChannels: 1, numberOfFrames: 64)] output bus formats: [(sampleRate: 48000, numberOfChannels: 2, "
        "numberOfFrames: 64)]"},
       "gain () refused its input formats [(sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 64)] and output "
       "formats [(sampleRate: 48000, numberOfChannels: 2, numberOfFrames: 64)]",
       AudioGraph::BlockRefusalKind::lasting},
      // The one refusal that waits for something outside the graph: a pipe
      // made later lifts it.
      {"a pipe source without its pipe",
       [](AudioGraph& g, auto& keep) {
         auto reader = std::make_unique<PipeSourceNode>(OZAnyMap());
         reader->setObjectID("reader");
         reader->setPipeID("nowhere");
         keep.push_back(std::move(reader));
         ASSERT_TRUE(g.addNode(*keep.back(), false).isSuccess());
         ASSERT_TRUE(g.connect(*keep.back(), std::nullopt, *g.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
       },
       1, 1, 48000, 64, 64,
       {"[PipeSourceNode] No pipe is registered under its pipeID.",
        "[AudioGraph] Could not set audio formats for all nodes: Could not set audio format for node 'reader ()': "
        "Could not set bus formats for source node: reader () output bus formats: [(sampleRate: 48000, "
        "numberOfChannels: 1, numberOfFrames: 64)]"},
       "reader () refused its output formats [(sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 64)]: No pipe "
       "is registered under its pipeID",
       AudioGraph::BlockRefusalKind::passing},
      {"a node that throws",
       [](AudioGraph& g, auto& keep) {
         keep.push_back(std::make_unique<ThrowingGain>());
         chain(g, *keep.back());
       },
       1, 1, 48000, 64, 64, {"[AudioGraph] Block failed: out of order"}, "Block failed: out of order",
       AudioGraph::BlockRefusalKind::lasting},
      {"blocks of different lengths on two separate paths",
       [](AudioGraph& g, auto& keep) {
         keep.push_back(std::make_unique<TestRecorder>());
         keep.push_back(std::make_unique<TestSource>());
         ASSERT_TRUE(g.addNode(*keep[0], false).isSuccess() && g.addNode(*keep[1], false).isSuccess());
         ASSERT_TRUE(g.connect(*g.getAudioNodeByID("inputNode"), std::nullopt, *keep[0], std::nullopt).isSuccess());
         ASSERT_TRUE(g.connect(*keep[1], std::nullopt, *g.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
       },
       1, 1, 48000, 64, 32, {"[AudioGraph] Input number of frames must match output number of frames."},
       "Input number of frames must match output number of frames", AudioGraph::BlockRefusalKind::lasting},
      {"an input at a rate of 0",
       [](AudioGraph& g, auto& keep) {
         keep.push_back(std::make_unique<TestGain>());
         chain(g, *keep.back());
       },
       1, 1, 0, 64, 64,
       {"[AudioGraph] Could not set audio formats for all nodes: Could not set audio format for node 'inputNode "
        "(Orvane.GraphInput)': Could not set bus formats for source node: inputNode (Orvane.GraphInput) output bus "
        "formats: [(sampleRate: 0, numberOfChannels: 1, numberOfFrames: 64)]"},
       "inputNode (Orvane.GraphInput) refused its output formats [(sampleRate: 0, numberOfChannels: 1, "
       "numberOfFrames: 64)]: The caller's bus 0 has no sample rate",
       AudioGraph::BlockRefusalKind::lasting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.lines.clear();
    std::vector<std::unique_ptr<AudioNode>> keep;
    AudioGraph graph("g", OZAnyMap());
    c.build(graph, keep);
    ASSERT_TRUE(graph.start().isSuccess());
    Block in(c.inputChannels, c.inputFrames, c.inputRate), out(c.outputChannels, c.outputFrames, 48000);
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(log.at(LogLevel::error), c.errors);
    EXPECT_EQ(graph.getBlockRefusal(), c.refusal);
    EXPECT_EQ(graph.getBlockRefusalKind(), c.kind);
    EXPECT_TRUE(graph.getBlockRefusalRepeats()) << "the graph's answer to these formats";
    // The failed pass is not remembered: the next block tries again.
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] IO formats changed"), 2);
  }
}

// A node that throws while the block runs loses that block only: it is
// refused (a lasting refusal, so a real-time start fails on it), but not as
// an answer to its formats, which stay negotiated: the next block runs. A
// node that throws again within the second gives its reason again, but its
// line is logged once.
TEST_F(AudioGraphProcessingTest, ANodeThatThrowsWhileTheBlockRunsLosesThatBlockOnly) {
  struct ThrowsTwice : TestGain {
    int blocks = 0;
    bool process(AudioBus& input, AudioBus& output) override {
      if (++blocks == 2 || blocks == 3) throw std::runtime_error("glitch");
      return TestGain::process(input, output);
    }
  } node;
  AudioGraph graph("g", OZAnyMap());
  chain(graph, node);
  ASSERT_TRUE(graph.start().isSuccess());
  Block in(1, 64, 48000), out(1, 64, 48000);
  in.fill(0.25f);
  EXPECT_TRUE(graph.processBuffer(&in.view, &out.view));
  for (int lost = 0; lost < 2; ++lost) {
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(graph.getBlockRefusal(), "Block failed: glitch");
    EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
    EXPECT_FALSE(graph.getBlockRefusalRepeats());
  }
  EXPECT_EQ(count(LogLevel::error, "[AudioGraph] Block failed: glitch"), 1);
  out.fill(0.0f);
  EXPECT_TRUE(graph.processBuffer(&in.view, &out.view));
  EXPECT_EQ(out.channel(0), std::vector<float>(64, 0.25f));
  EXPECT_EQ(node.formatCalls, 1);
  EXPECT_EQ(count(LogLevel::trace, "[AudioGraph] IO formats changed"), 1);
}

// A node that gives its reason in a log line when it refuses its formats,
// and complains on every block it runs.
struct PickyGain : TestGain {
  PickyGain() { setObjectID("picky"); }
  /// Whether its refusal says it waits for something outside the graph.
  bool waits = false;
  bool refusalWaitsOutsideGraph() const override { return waits; }
  bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
    if (input.sampleRate != 44100) {
      Logger::warning("[PickyGain] Only 44100 Hz is taken.");
      return false;
    }
    return TestGain::setBusFormat(input, output);
  }
  bool process(AudioBus& input, AudioBus& output) override {
    Logger::error("[PickyGain] Complaining while running.");
    return TestGain::process(input, output);
  }
};

TEST_F(AudioGraphProcessingTest, ARefusedBlockNamesTheNodeThatRefusedAndTheReasonItLogged) {
  AudioGraph graph("g", OZAnyMap());
  PickyGain picky;
  chain(graph, picky);
  ASSERT_TRUE(graph.start().isSuccess());
  Block in(1, 64, 48000), out(1, 64, 48000);
  EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
  EXPECT_EQ(graph.getBlockRefusal(),
            "picky () refused its input formats [(sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 64)] and "
            "output formats [(sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 64)]: Only 44100 Hz is taken");
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
  // A block that runs leaves no refusal, whatever its nodes log meanwhile.
  Block accepted(1, 64, 44100), acceptedOut(1, 64, 44100);
  EXPECT_TRUE(graph.processBuffer(&accepted.view, &acceptedOut.view));
  EXPECT_EQ(log.countContaining(LogLevel::error, "Complaining while running"), 1);
  EXPECT_EQ(graph.getBlockRefusal(), "");
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::none);
  // A graph that is not running says so.
  ASSERT_TRUE(graph.stop().isSuccess());
  EXPECT_FALSE(graph.processBuffer(&accepted.view, &acceptedOut.view));
  EXPECT_EQ(graph.getBlockRefusal(), "process is called on an audio graph that is not started");
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
}

// Blocks the graph can never hold are the refusal even where a node would
// refuse too, one that waits for something outside the graph included, so
// that a caller of one block shape tells them from a refusal a later change
// may lift; they are found before any node is asked, and the
// formats negotiated before stay in place. A refusal of the nodes gives
// every buffer back instead, so the next block in the formats accepted
// before negotiates again; either way that block carries its own input.
TEST_F(AudioGraphProcessingTest, BlocksBeyondTheBuffersAreRefusedForGoodBeforeTheNodesAreAsked) {
  const std::string beyond = ", beyond the graph's buffers of 2 channels (maxNumberOfChannels) and 64 frames "
                             "(maxNumberOfFrames)";
  struct Case {
    std::string name;
    std::uint32_t refusedFrames;
    AudioGraph::BlockRefusalKind kind;
    std::string refusal;  // empty: not checked here
    int formatCallsAfterTheNextBlock;
  };
  const std::vector<Case> cases{
      {"beyond the buffers", 128, AudioGraph::BlockRefusalKind::lasting,
       "Output bus 0 of node 'inputNode (Orvane.GraphInput)' needs (sampleRate: 48000, numberOfChannels: 1, "
       "numberOfFrames: 128)" + beyond,
       1},
      {"a rate the node refuses", 64, AudioGraph::BlockRefusalKind::passing, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input side: " + c.name);
    AudioGraph graph(2, 64, 0, 512);
    PickyGain picky;  // takes 44100 Hz only, and waits
    picky.waits = true;
    chain(graph, picky);
    ASSERT_TRUE(graph.start().isSuccess());
    Block in(1, 64, 44100), out(1, 64, 44100);
    in.fill(0.25f);
    ASSERT_TRUE(graph.processBuffer(&in.view, &out.view));
    Block refusedIn(1, c.refusedFrames, 48000), refusedOut(1, c.refusedFrames, 48000);
    EXPECT_FALSE(graph.processBuffer(&refusedIn.view, &refusedOut.view));
    if (!c.refusal.empty()) EXPECT_EQ(graph.getBlockRefusal(), c.refusal);
    EXPECT_EQ(graph.getBlockRefusalKind(), c.kind);
    EXPECT_EQ(picky.formatCalls, 1);
    Block next(1, 64, 44100), again(1, 64, 44100);
    next.fill(0.75f);
    ASSERT_TRUE(graph.processBuffer(&next.view, &again.view));
    EXPECT_EQ(again.channel(0), std::vector<float>(64, 0.75f));
    EXPECT_EQ(picky.formatCalls, c.formatCallsAfterTheNextBlock);
  }
  {
    SCOPED_TRACE("output side");
    AudioGraph graph(2, 64, 0, 512);
    TestSource source(0.5f);
    source.setObjectID("source");
    ASSERT_TRUE(graph.addNode(source, false).isSuccess());
    ASSERT_TRUE(graph.connect(source, *dynamic_cast<AudioSinkNode*>(graph.getAudioNodeByID("outputNode"))));
    ASSERT_TRUE(graph.start().isSuccess());
    Block wide(3, 32, 48000);
    EXPECT_FALSE(graph.processBuffer(nullptr, &wide.view));
    EXPECT_EQ(graph.getBlockRefusal(), "Output bus 0 of node 'source ()' needs (sampleRate: 48000, numberOfChannels: "
                                       "3, numberOfFrames: 32), beyond the graph's buffers of 2 channels "
                                       "(maxNumberOfChannels) and 64 frames (maxNumberOfFrames)");
    EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
  }
}

TEST_F(AudioGraphProcessingTest, NodesNotLinkedToTheBoundaryNeitherNegotiateNorRun) {
  AudioGraph graph("g", OZAnyMap());
  TestGain gain;
  chain(graph, gain);
  TestSource island(1.0f, AudioBusFormat(48000, 1, 64));
  TestGain islandGain;
  TestRecorder loner;
  for (Node* node : std::vector<Node*>{&island, &islandGain, &loner}) ASSERT_TRUE(graph.addNode(*node, false).isSuccess());
  ASSERT_TRUE(graph.connect(island, islandGain));
  ASSERT_TRUE(graph.start().isSuccess());
  Block in(1, 64, 48000), out(1, 64, 48000);
  ASSERT_TRUE(graph.processBuffer(&in.view, &out.view));
  EXPECT_EQ(islandGain.formatCalls, 0);
  EXPECT_EQ(loner.blocks, 0);
  EXPECT_EQ(gain.formatCalls, 1);
}

TEST_F(AudioGraphProcessingTest, CallerBusesMustShareRateAndLength) {
  AudioGraph graph("g", OZAnyMap{{"numberOfInputs", 2}});
  AudioNode& input = *graph.getAudioNodeByID("inputNode");
  TestRecorder first, second;
  ASSERT_TRUE(graph.addNode(first, false).isSuccess() && graph.addNode(second, false).isSuccess());
  ASSERT_TRUE(graph.connect(input, 0u, first, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.connect(input, 1u, second, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());

  Block a(1, 64, 44100), b(2, 64, 48000);
  AudioBusArray<2> inputs;
  inputs.getBus(0).setBuffer(&a.view);
  inputs.getBus(1).setBuffer(&b.view);
  AudioBusArray<0> none;
  EXPECT_FALSE(graph.process(inputs, none));

  Block c(2, 64, 44100);  // channel counts may differ
  inputs.getBus(1).setBuffer(&c.view);
  EXPECT_TRUE(graph.process(inputs, none));
  EXPECT_EQ(second.negotiated, AudioBusFormat(44100, 2, 64));
}

TEST_F(AudioGraphProcessingTest, BoundaryNodesCopyConvertLayoutsAndMute) {
  // Input bus 1 feeds a gain to output bus 0 and, fanned out, a recorder;
  // input bus 0 is not connected. Caller buffers are interleaved stereo.
  AudioGraph graph("g", OZAnyMap{{"numberOfInputs", 2}});
  AudioNode& input = *graph.getAudioNodeByID("inputNode");
  AudioNode& output = *graph.getAudioNodeByID("outputNode");
  TestGain gain(0.5f);
  TestRecorder recorder;
  ASSERT_TRUE(graph.addNode(gain, false).isSuccess() && graph.addNode(recorder, false).isSuccess());
  ASSERT_TRUE(graph.connect(input, 1u, gain, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.connect(gain, std::nullopt, output, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.connect(gain, 0u, recorder, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());

  Block unused(2, 32, 48000, true), in(2, 32, 48000, true), out(2, 32, 48000, true);
  unused.fill(9.0f);
  in.fill([](std::uint32_t c, std::uint32_t f) { return c == 0 ? static_cast<float>(f) : -static_cast<float>(f); });
  AudioBusArray<2> inputs;
  inputs.getBus(0).setBuffer(&unused.view);
  inputs.getBus(1).setBuffer(&in.view);
  AudioBusArray<1> outputs(out.view);

  ASSERT_TRUE(graph.process(inputs, outputs));
  for (std::uint32_t f = 0; f < 32; ++f) {
    ASSERT_EQ(out.view.getSample(0, f), 0.5f * f);
    ASSERT_EQ(out.view.getSample(1, f), -0.5f * f);
  }

  ASSERT_TRUE(graph.getOutputNode()->setValue("isMuted", OZAny(true)).isSuccess());
  ASSERT_TRUE(graph.process(inputs, outputs));
  EXPECT_EQ(out.channel(0), std::vector<float>(32, 0.0f));
  EXPECT_EQ(recorder.samples.at(32 + 31), 0.5f * 31);  // upstream kept running

  ASSERT_TRUE(graph.getOutputNode()->setValue("isMuted", OZAny(false)).isSuccess());
  ASSERT_TRUE(graph.getInputNode()->setValue("isMuted", OZAny(1)).isSuccess());
  EXPECT_TRUE(OZAny::convert<bool>(graph.getInputNode()->getValue("isMuted").value()));
  out.fill(7.0f);
  ASSERT_TRUE(graph.process(inputs, outputs));
  EXPECT_EQ(out.channel(1), std::vector<float>(32, 0.0f));
  EXPECT_EQ(unused.channel(0), std::vector<float>(32, 9.0f));
}

TEST_F(AudioGraphProcessingTest, AnOutputBusWithoutInputIsLeftAsTheCallerGaveIt) {
  AudioGraph graph("g", OZAnyMap{{"numberOfOutputs", 2}});
  TestGain gain(0.5f);
  ASSERT_TRUE(graph.addNode(gain, false).isSuccess());
  ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, gain, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.connect(gain, 0u, *graph.getAudioNodeByID("outputNode"), 1u).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());
  Block in(1, 16, 48000), first(1, 16, 48000), second(1, 16, 48000);
  in.fill(1.0f);
  first.fill(3.0f);
  AudioBusArray<1> inputs(in.view);
  AudioBusArray<2> outputs;
  outputs.getBus(0).setBuffer(&first.view);
  outputs.getBus(1).setBuffer(&second.view);
  ASSERT_TRUE(graph.process(inputs, outputs));
  EXPECT_EQ(first.channel(0), std::vector<float>(16, 3.0f));
  EXPECT_EQ(second.channel(0), std::vector<float>(16, 0.5f));
}
