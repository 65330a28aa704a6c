// The secondary-output list as the primary stream thread sees it while the
// control side changes it, a graph (or an inner graph its owner starts
// while the outer one plays) that waits on the stream thread for a pipe the
// control side makes, the refusals the stream thread then logs, and a start
// judged by the graph's first block (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/ManualGraphRenderer.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioEngineTestSupport.h"
#include "AudioGraphNodes/Discard/DiscardNode.h"
#include "AudioGraphNodes/Subgraph/SubgraphNodes.h"
#include "Codecs/WavEncoder.h"
#include "RecordingLogDestination.h"
#include "Waiting.h"

using namespace orvane;
using namespace enginetest;
using namespace std::chrono_literals;

TEST(AudioEngineThreads, FeedNeverSeesAFreedListWhileOutputsAreAddedAndRemoved) {
  ORVANE_REQUIRE_PULSE_SERVER();
  LogRecorder log(LogLevel::warning);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());

  std::atomic<unsigned> feeds{0};
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread feeder([&](std::stop_token stop) {
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* outputs[] = {left.data(), right.data()};
    while (!stop.stop_requested()) {
      engine.feedSecondaryOutputs(outputs, 2, 256, 48000);
      feeds.fetch_add(1);
    }
  });
  // Devices no stream plays on (the engine is stopped, so none starts): the
  // list itself is what changes under the feed, from the feeder's first
  // block on and until it has fed 200 more, however the threads are scheduled.
  ASSERT_TRUE(test::waitUntil([&] { return feeds.load() > 0; }));
  const unsigned feedsAtStart = feeds.load();
  for (int round = 0; round < 50 || feeds.load() < feedsAtStart + 200; ++round) {
    std::vector<uint32_t> ids;
    for (uint32_t d = 0; d < 4; ++d) {
      SystemAudioDevice device;
      device.id = 90 + d;
      device.name = "Fake " + std::to_string(d);
      device.outputChannels = 2;
      ids.push_back(engine.addSecondaryOutput({device, 2}).value());
    }
    ASSERT_TRUE(engine.removeSecondaryOutput(ids[1]).isSuccess());
    if (round % 2 == 0) engine.clearSecondaryOutputs();
    else for (uint32_t id : {ids[0], ids[2], ids[3]}) ASSERT_TRUE(engine.removeSecondaryOutput(id).isSuccess());
  }
  feeder.request_stop();
  feeder.join();
  EXPECT_GE(feeds.load(), feedsAtStart + 200);
}

TEST_F(EngineTest, RunningSecondaryIsRemovedWhileTheStreamsFeedAndDrainIt) {
  LogRecorder log(LogLevel::warning);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  ToneGraph tone(1000.0f, 0.0f);
  ASSERT_TRUE(engine.start(&tone.graph, StreamParameters()).isSuccess());
  const SystemAudioDevice sink44 = deviceNamed(engine, pulsetest::sink44k);
  for (int round = 0; round < 2; ++round) {
    const uint32_t id = engine.addSecondaryOutput({sink44, 2}).value();
    ASSERT_TRUE(engine.isSecondaryOutputRunning(id));
    // The primary stream feeds the secondary on every block meanwhile.
    ASSERT_TRUE(tone.sine.waitForBlocks(tone.sine.blocks.load() + 10));
    ASSERT_TRUE(engine.removeSecondaryOutput(id).isSuccess());
  }
  EXPECT_TRUE(engine.stop().isSuccess());
}

// Pipe sources whose pipes appear only after "start" (the pipe sinks of the
// same graph take the names they read). The engine starts; while the graph
// refuses, it is asked again only when something changed, and each new
// reason it gives is logged once; from the block the last pipe appears in,
// the sources play the pipes' audio. Alike with a graph rate of its own,
// whose blocks span three of the stream's, which readies them for the
// stream's formats in every block it refuses.
static void waitForPipes(const OZAnyMap& config) {
  LogRecorder log(LogLevel::info);
  PipeWaitingGraph waiting({"first", "second"}, config);
  CountingPipeSource& first = *waiting.readers[0];
  CountingPipeSource& second = *waiting.readers[1];

  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  StreamParameters mono;  // the meters measure one channel
  mono.numberOfOutputChannels = 1;
  ASSERT_TRUE(engine.start(&waiting.graph, mono).isSuccess()) << log.all();
  EXPECT_TRUE(engine.getIsRunning());
  const std::string refusing = "[AudioEngine] The audio graph refuses its blocks, which play silence until it "
                               "takes one: ";
  const auto warnings = [&](const std::string& reader) {
    return log.countContaining(LogLevel::warning, refusing + reader + " (");
  };
  // The reason is in the log by the time start returns.
  ASSERT_EQ(warnings("first"), 1) << log.all();
  for (const std::string& line : log.at(LogLevel::warning)) {
    if (line.rfind(refusing, 0) != 0) continue;
    EXPECT_NE(line.find(") refused its output formats [("), std::string::npos) << line;
    const std::string reason = ")]: No pipe is registered under its pipeID.";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), reason.size())), reason) << line;
  }
  EXPECT_EQ(second.negotiations.load(), 0u) << "the format pass stopped at the first refusal";

  // A value set on a node may lift a refusal: the graph is asked once more,
  // and gives the reason it gave before, which is not logged again.
  ASSERT_TRUE(waiting.silent.setValue("title", OZAny(std::string("muted"))).isSuccess());
  ASSERT_TRUE(test::waitUntil([&] { return first.negotiations.load() >= 2; }));

  // The first pipe: the graph is asked again and now waits for the second.
  ASSERT_TRUE(waiting.makePipe(0));
  ASSERT_TRUE(test::waitUntil([&] { return warnings("second") == 1; })) << log.all();
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] The audio graph takes"), 0) << log.all();

  ASSERT_TRUE(waiting.makePipe(1));
  ASSERT_TRUE(test::waitUntil([&] { return waiting.hears(0) && waiting.hears(1); }));
  // The tone through each pipe: a peak of 0.5, 10·log10(0.5) dB on the meters.
  EXPECT_NEAR(waiting.meters[0]->getPeakDBFS(), -3.01f, 0.1f);
  EXPECT_NEAR(waiting.meters[1]->getPeakDBFS(), -3.01f, 0.1f);
  const std::string resumed = "[AudioEngine] The audio graph takes its blocks after refusing ";
  ASSERT_TRUE(test::waitUntil([&] { return log.countContaining(LogLevel::info, resumed) == 1; })) << log.all();
  ASSERT_TRUE(engine.stop().isSuccess());

  // Asked once per change: the first block, the value, each pipe.
  EXPECT_EQ(first.negotiations.load(), 4u);
  EXPECT_EQ(second.negotiations.load(), 2u);
  EXPECT_EQ(warnings("first"), 1);
  EXPECT_EQ(warnings("second"), 1);
  EXPECT_EQ(log.countContaining(LogLevel::warning, refusing), 2) << log.all();
  EXPECT_EQ(log.countContaining(LogLevel::info, resumed), 1);
  // The graph's own lines come with the first refusal only.
  EXPECT_EQ(log.count(LogLevel::error, "[PipeSourceNode] No pipe is registered under its pipeID."), 1);
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioGraph] Could not set audio formats for all nodes"), 1);
}

TEST_F(EngineTest, AGraphWaitingForPipesIsAskedAgainOnlyWhenSomethingChanged) {
  for (const OZAnyMap& config : {OZAnyMap(), OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 480}}}) {
    SCOPED_TRACE(config.empty() ? "the stream's rate" : "a graph rate of its own");
    waitForPipes(config);
  }
}

// A graph that waits behind a borrowed inner graph: the inner graph's
// pipe source, whose identifier was set by setPipeID (no value set
// anywhere), waits for a pipe that never comes, so the subgraph node refuses
// and the outer graph with it. When the inner graph's owner stops it, the
// subgraph node falls back to silence, and the outer graph is asked again
// and plays the sine mixed beside it.
//
//   inner (borrowed): reader ──► output
//   outer: sub (runs inner) ──► mixer ──► output
//          sine ──────────────┘     └──► meter
TEST_F(EngineTest, AGraphWaitingBehindABorrowedInnerGraphPlaysOnceItsOwnerStopsIt) {
  LogRecorder log(LogLevel::info);
  AudioGraph inner("inner", OZAnyMap());
  PipeSourceNode reader{OZAnyMap()};
  reader.setPipeID("never");
  ASSERT_TRUE(inner.addNode(reader, false).isSuccess());
  ASSERT_TRUE(inner.connect(reader, 0u, *inner.getAudioNodeByID("outputNode"), 0u).isSuccess());
  ASSERT_TRUE(inner.start().isSuccess());

  SubgraphSourceNode sub{OZAnyMap()};
  ASSERT_TRUE(sub.setAudioGraph(&inner));
  SineGeneratorNode sine(OZAnyMap{{"frequency", 1000.0f}, {"amplitude", 0.5f}});
  MixerNode mixer(OZAnyMap{{"numberOfInputs", 2}});
  VUMeterNode meter(OZAnyMap{{"smoothingDurationMs", 0.0f}});
  AudioGraph outer("outer", OZAnyMap());
  for (AudioNode* node : std::vector<AudioNode*>{&sub, &sine, &mixer, &meter})
    ASSERT_TRUE(outer.addNode(*node, false).isSuccess());
  ASSERT_TRUE(outer.connect(sub, 0u, mixer, 0u).isSuccess());
  ASSERT_TRUE(outer.connect(sine, 0u, mixer, 1u).isSuccess());
  ASSERT_TRUE(outer.connect(mixer, 0u, meter, 0u).isSuccess());
  ASSERT_TRUE(outer.connect(mixer, 0u, *outer.getAudioNodeByID("outputNode"), 0u).isSuccess());

  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  StreamParameters mono;
  mono.numberOfOutputChannels = 1;
  ASSERT_TRUE(engine.start(&outer, mono).isSuccess()) << log.all();
  ASSERT_EQ(log.countContaining(LogLevel::warning, "[AudioEngine] The audio graph refuses its blocks"), 1)
      << log.all();
  EXPECT_EQ(meter.getPeakDBFS(), -160.0f) << "nothing ran";

  ASSERT_TRUE(inner.stop().isSuccess());
  // The sine alone: a peak of 0.5, 10·log10(0.5) dB.
  ASSERT_TRUE(test::waitUntil([&] { return meter.getPeakDBFS() > -6.0f; })) << log.all();
  EXPECT_NEAR(meter.getPeakDBFS(), -3.01f, 0.1f);
  ASSERT_TRUE(engine.stop().isSuccess());
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] The audio graph takes its blocks after refusing "), 1)
      << log.all();
}

// An inner graph that its owner starts while the outer graph plays, and
// whose pipe source waits for its pipe: the subgraph node plays silence
// beside the outer graph's tone, logs the reason once, and asks its inner
// graph again only when that graph's change count moves (a value set inside
// it, then the pipe made); from the pipe on, the inner graph's audio reaches
// the outer output. Alike for a borrowed source, processor and sink and an
// owned source (whose reader's negotiations are not counted).
TEST_F(EngineTest, AnInnerGraphThatStartsWaitingSilencesOnlyItsNodeUntilItChanges) {
  for (const auto& [form, name] : InnerGraphWaitingForAPipe::forms) {
    SCOPED_TRACE(name);
    LogRecorder log(LogLevel::info);
    InnerGraphWaitingForAPipe waiting(form);
    AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
    StreamParameters mono;
    mono.numberOfOutputChannels = 1;
    ASSERT_TRUE(engine.start(&waiting.outer, mono).isSuccess()) << log.all();
    ASSERT_TRUE(waiting.startInner());
    ASSERT_TRUE(test::waitUntil([&] { return log.count(LogLevel::error, waiting.readerRefusal) >= 1; })) << log.all();
    // Blocks go on, the inner graph left unasked: the outer tone alone.
    ASSERT_TRUE(waiting.sine.waitForBlocks(waiting.sine.blocks.load() + 20));
    EXPECT_NEAR(waiting.outerLevel(), -10.0f, 0.1f);
    const auto negotiations = [&] {
      return waiting.countingReader != nullptr ? waiting.countingReader->negotiations.load() : 0u;
    };
    if (waiting.countingReader != nullptr) EXPECT_EQ(negotiations(), 1u);

    // A value set inside the inner graph may lift its refusal: asked once
    // more, it gives the reason it gave, which is not logged again.
    ASSERT_TRUE(waiting.innerMeter->setValue("title", OZAny(std::string("inside"))).isSuccess());
    if (waiting.countingReader != nullptr) ASSERT_TRUE(test::waitUntil([&] { return negotiations() >= 2; }));
    ASSERT_TRUE(waiting.sine.waitForBlocks(waiting.sine.blocks.load() + 20));

    ASSERT_TRUE(waiting.makePipe());
    ASSERT_TRUE(test::waitUntil([&] { return waiting.innerLevel() > -6.0f; })) << log.all();
    // The pipe's tone through the reader: a peak of 0.5, 10·log10(0.5) dB;
    // out of the node, with the outer tone beside it, at least 0.4.
    EXPECT_NEAR(waiting.innerLevel(), -3.01f, 0.1f);
    if (waiting.subHasOutput) ASSERT_TRUE(test::waitUntil([&] { return waiting.outerLevel() > -4.0f; }));
    ASSERT_TRUE(test::waitUntil([&] { return log.countContaining(LogLevel::info, waiting.resumedLine()) == 1; }))
        << log.all();
    ASSERT_TRUE(engine.stop().isSuccess());

    if (waiting.countingReader != nullptr) EXPECT_EQ(negotiations(), 3u) << "its first block, the value, the pipe";
    // One warning of the node's, with the reader's reason; the inner
    // graph's own lines come with the first refusal only, and the outer
    // graph never refused.
    EXPECT_EQ(log.countContaining(LogLevel::warning, waiting.lineSubject), 1) << log.all();
    EXPECT_EQ(log.countContaining(LogLevel::warning, waiting.refusalLine()), 1) << log.all();
    EXPECT_EQ(log.countContaining(LogLevel::warning, ")]: No pipe is registered under its pipeID."), 1) << log.all();
    EXPECT_EQ(log.count(LogLevel::error, waiting.readerRefusal), 1);
    EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioGraph] Could not set audio formats for all nodes"), 1);
    EXPECT_EQ(log.countContaining("[AudioEngine]"), 0) << log.all();
  }
}

/// A tone whose node throws "glitch" on the calls `throwsOn` picks (counted
/// from 0), in a graph of its own.
struct FlakyTone {
  struct Sine : CountingSineNode {
    using CountingSineNode::CountingSineNode;
    bool produce(AudioBus& bus) override {
      if (throwsOn(calls.fetch_add(1))) throw std::runtime_error("glitch");
      return CountingSineNode::produce(bus);
    }
    bool (*throwsOn)(unsigned) = nullptr;
    std::atomic<unsigned> calls{0};
  } sine{OZAnyMap{{"frequency", 1000.0f}, {"amplitude", 0.5f}}};
  AudioGraph graph{"flaky", OZAnyMap()};
  explicit FlakyTone(bool (*throwsOn)(unsigned)) {
    sine.throwsOn = throwsOn;
    EXPECT_TRUE(graph.addNode(sine, false).isSuccess());
    EXPECT_TRUE(graph.connect(sine, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
  }
};

// A node that throws while its block runs loses that block only: the engine
// asks the graph again at the next block, with nothing changed meanwhile,
// and the tone plays on after one warning and one info line.
TEST_F(EngineTest, ABlockLostToANodeThatThrewIsFollowedByTheNextOne) {
  LogRecorder log(LogLevel::info);
  FlakyTone flaky([](unsigned call) { return call == 20; });
  CountingSineNode& sine = flaky.sine;
  AudioGraph& graph = flaky.graph;
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  ASSERT_TRUE(engine.start(&graph, StreamParameters()).isSuccess()) << log.all();
  ASSERT_TRUE(sine.waitForBlocks(60)) << log.all();
  ASSERT_TRUE(engine.stop().isSuccess());
  EXPECT_EQ(log.countContaining(LogLevel::warning, "[AudioEngine]"), 1) << log.all();
  EXPECT_EQ(log.count(LogLevel::warning, "[AudioEngine] The audio graph refuses its blocks, which play silence "
                                         "until it takes one: Block failed: glitch."),
            1);
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] The audio graph takes its blocks after refusing 1."), 1)
      << log.all();
}

// Input -> a node that throws "boom" -> output, on a stream of 256-frame
// blocks, without a rate of its own and with one of 16000 Hz in blocks of
// 160 frames (480 of the stream's: the first stream block runs none of
// them, and a failed one's output comes a few stream blocks later). A node
// that throws on every block fails the start with its error either way; one
// that throws once, later, costs a warning and an info line, and the graph
// plays on.
TEST_F(EngineTest, ANodeThatThrowsOnEveryBlockFailsTheStartWithOrWithoutARateOfItsOwn) {
  struct Thrower : GainNode {
    using GainNode::GainNode;
    bool process(AudioBus& input, AudioBus& output) override {
      if (throwsOn(calls.fetch_add(1))) throw std::runtime_error("boom");
      return GainNode::process(input, output);
    }
    bool (*throwsOn)(unsigned) = nullptr;
    std::atomic<unsigned> calls{0};
  };
  struct Case {
    const char* name;
    OZAnyMap config;
    bool everyBlock;
  };
  const OZAnyMap ownRate{{"sampleRate", 16000}, {"bufferSize", 160}};
  const Case cases[] = {{"the stream's rate, every block", OZAnyMap(), true},
                        {"a rate of its own, every block", ownRate, true},
                        {"the stream's rate, one block later on", OZAnyMap(), false},
                        {"a rate of its own, one block later on", ownRate, false}};
  StreamParameters duplex;
  duplex.preferredBufferSize = 256;
  duplex.numberOfInputChannels = 1;
  duplex.numberOfOutputChannels = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogRecorder log(LogLevel::info);
    Thrower thrower(OZAnyMap{{"gain", 0.5f}});
    if (c.everyBlock) thrower.throwsOn = [](unsigned) { return true; };
    else thrower.throwsOn = [](unsigned call) { return call == 20; };
    AudioGraph graph("throwing", c.config);
    ASSERT_TRUE(graph.addNode(thrower, false).isSuccess());
    ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), 0u, thrower, 0u).isSuccess());
    ASSERT_TRUE(graph.connect(thrower, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
    AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
    const Result<void> started = engine.start(&graph, duplex);
    if (c.everyBlock) {
      ASSERT_TRUE(started.isError());
      EXPECT_EQ(started.error(), "Could not start audio engine: the audio graph refused its first block: Block failed: "
                                 "boom.");
      EXPECT_FALSE(engine.getIsRunning());
      EXPECT_FALSE(graph.isRunning());
      EXPECT_EQ(log.countContaining("[AudioEngine]"), 0) << "start answered it: " << log.all();
      continue;
    }
    ASSERT_TRUE(started.isSuccess()) << started.error() << log.all();
    ASSERT_TRUE(test::waitUntil([&] { return thrower.calls.load() >= 60; }));
    const std::string resumed = "[AudioEngine] The audio graph takes its blocks after refusing ";
    ASSERT_TRUE(test::waitUntil([&] { return log.countContaining(LogLevel::info, resumed) == 1; })) << log.all();
    ASSERT_TRUE(engine.stop().isSuccess());
    EXPECT_EQ(log.countContaining(LogLevel::warning, "[AudioEngine]"), 1) << log.all();
    EXPECT_EQ(log.count(LogLevel::warning, "[AudioEngine] The audio graph refuses its blocks, which play silence "
                                           "until it takes one: Block failed: boom."),
              1);
  }
}

namespace {

/// A gain that throws "boom" on the calls `throwsOn` picks.
struct Boom : GainNode {
  explicit Boom(bool (*throwsOn)(unsigned)) : GainNode(OZAnyMap{{"gain", 0.5f}}), throwsOn(throwsOn) {}
  bool process(AudioBus& input, AudioBus& output) override {
    if (throwsOn(calls.fetch_add(1))) throw std::runtime_error("boom");
    return GainNode::process(input, output);
  }
  bool (*const throwsOn)(unsigned);
  std::atomic<unsigned> calls{0};
};

enum class Kind { processor, source, sink };

/// An outer graph (of `outerConfig`) around a subgraph node of `kind` that
/// borrows a started inner graph: inner input -> a Boom -> inner output.
/// The processor reads the outer input and feeds the outer output, the
/// source feeds it, the sink reads the input, which also feeds the output.
struct BoomInside {
  Boom boom;
  AudioGraph inner{"inner", OZAnyMap()};
  std::unique_ptr<AudioNode> sub;
  std::shared_ptr<AudioGraph> outer;

  BoomInside(Kind kind, bool (*throwsOn)(unsigned), const OZAnyMap& outerConfig)
      : boom(throwsOn), outer(std::make_shared<AudioGraph>("outer", outerConfig)) {
    EXPECT_TRUE(inner.addNode(boom, false).isSuccess());
    EXPECT_TRUE(inner.connect(*inner.getAudioNodeByID("inputNode"), 0u, boom, 0u).isSuccess());
    EXPECT_TRUE(inner.connect(boom, 0u, *inner.getAudioNodeByID("outputNode"), 0u).isSuccess());
    EXPECT_TRUE(inner.start().isSuccess());
    AudioNode& in = *outer->getAudioNodeByID("inputNode");
    AudioNode& out = *outer->getAudioNodeByID("outputNode");
    switch (kind) {
      case Kind::processor: {
        auto node = std::make_unique<SubgraphProcessorNode>(OZAnyMap());
        EXPECT_TRUE(node->setAudioGraph(&inner));
        sub = std::move(node);
        break;
      }
      case Kind::source: {
        auto node = std::make_unique<SubgraphSourceNode>(OZAnyMap());
        EXPECT_TRUE(node->setAudioGraph(&inner));
        sub = std::move(node);
        break;
      }
      case Kind::sink: {
        auto node = std::make_unique<SubgraphSinkNode>(OZAnyMap());
        EXPECT_TRUE(node->setAudioGraph(&inner));
        sub = std::move(node);
        break;
      }
    }
    EXPECT_TRUE(outer->addNode(*sub, false).isSuccess());
    if (kind != Kind::source) EXPECT_TRUE(outer->connect(in, 0u, *sub, 0u).isSuccess());
    if (kind != Kind::sink) EXPECT_TRUE(outer->connect(*sub, 0u, out, 0u).isSuccess());
    else EXPECT_TRUE(outer->connect(in, 0u, out, 0u).isSuccess());
  }
  ~BoomInside() {
    if (outer->isRunning()) (void)outer->stop();
    (void)inner.stop();
  }
};

}  // namespace

// A node that throws inside a subgraph node's inner graph fails the outer
// graph's block as a node of the outer graph that throws does, in every
// engine and whatever the node's kind: on every block, the real-time start
// fails with its error (also where the outer graph has a rate of its own),
// manual calls answer it and the offline render fails naming it; once, later
// on, it costs the real-time engine a warning and an info line and the graph
// plays on, and the manual call after it answers true again.
TEST_F(EngineTest, ANodeThatThrowsInsideASubgraphFailsTheOuterBlockInEveryEngine) {
  struct Case {
    const char* name;
    Kind kind;
    bool everyBlock;
    OZAnyMap outerConfig;
  };
  const OZAnyMap ownRate{{"sampleRate", 16000}, {"bufferSize", 160}};
  const Case cases[] = {{"processor, every block", Kind::processor, true, OZAnyMap()},
                        {"processor in an outer graph of its own rate, every block", Kind::processor, true, ownRate},
                        {"source, every block", Kind::source, true, OZAnyMap()},
                        {"sink, every block", Kind::sink, true, OZAnyMap()},
                        {"processor, one block later on", Kind::processor, false, OZAnyMap()}};
  const auto throwsOn = [](bool everyBlock) -> bool (*)(unsigned) {
    if (everyBlock) return [](unsigned) { return true; };
    return [](unsigned call) { return call == 20; };
  };
  const std::string in = sandbox.at("in.wav");
  {
    std::vector<float> samples(48000, 0.25f);  // 1 s: the one-off throw comes within it
    const std::vector<std::uint8_t> bytes = WavEncoder::encode(samples, 48000, 1);
    FILE* file = std::fopen(in.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  StreamParameters duplex;
  duplex.preferredBufferSize = 256;
  duplex.numberOfInputChannels = 1;
  duplex.numberOfOutputChannels = 1;
  const std::string failed = "Block failed: boom";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("real time");
      LogRecorder log(LogLevel::info);
      BoomInside graph(c.kind, throwsOn(c.everyBlock), c.outerConfig);
      AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
      const Result<void> started = engine.start(graph.outer.get(), duplex);
      if (c.everyBlock) {
        ASSERT_TRUE(started.isError()) << log.all();
        EXPECT_EQ(started.error(), "Could not start audio engine: the audio graph refused its first block: " + failed +
                                       ".");
        EXPECT_FALSE(engine.getIsRunning());
      } else {
        ASSERT_TRUE(started.isSuccess()) << started.error() << log.all();
        ASSERT_TRUE(test::waitUntil([&] { return graph.boom.calls.load() >= 60; })) << log.all();
        const std::string resumed = "[AudioEngine] The audio graph takes its blocks after refusing ";
        ASSERT_TRUE(test::waitUntil([&] { return log.countContaining(LogLevel::info, resumed) == 1; })) << log.all();
        ASSERT_TRUE(engine.stop().isSuccess());
        EXPECT_EQ(log.count(LogLevel::warning, "[AudioEngine] The audio graph refuses its blocks, which play silence "
                                               "until it takes one: " + failed + "."),
                  1)
            << log.all();
      }
    }
    {
      SCOPED_TRACE("manual");
      LogRecorder log(LogLevel::error);
      BoomInside graph(c.kind, throwsOn(c.everyBlock), c.outerConfig);
      ManualGraphRenderer manual("manual", OZAnyMap());
      manual.setGraph(graph.outer);
      std::vector<float> input(256, 0.25f), output(256, 9.0f);
      std::vector<std::string> errors;
      Result<OZAny> last = makeError<OZAny>("no call");
      for (unsigned call = 0; call < 40; ++call) {
        last = manual.callAction("process", OZAnyMap{{"numChannels", 1u}, {"numFrames", 256u}, {"sampleRate", 48000u},
                                                     {"isInterleaved", true}, {"inputBuffer", input.data()},
                                                     {"outputBuffer", output.data()}});
        if (last.isError()) errors.push_back(last.error());
      }
      ASSERT_FALSE(errors.empty());
      for (const std::string& error : errors)
        EXPECT_EQ(error, "The audio graph refused the block: " + failed + "; the output holds silence.");
      EXPECT_EQ(last.isError(), c.everyBlock);
      if (c.everyBlock) EXPECT_EQ(output, std::vector<float>(256, 0.0f));
    }
    {
      SCOPED_TRACE("offline");
      LogRecorder log(LogLevel::error);
      BoomInside graph(c.kind, throwsOn(c.everyBlock), c.outerConfig);
      const std::string out = sandbox.at("out.wav");
      OfflineGraphRenderer offline("", OZAnyMap());
      const Result<void> rendered = offline.process(*graph.outer, {OfflineGraphRenderer::AudioFile(in, Codec::WAV, 1, 0)},
                                                    {OfflineGraphRenderer::AudioFile(out, Codec::WAV, 1, 0)});
      ASSERT_TRUE(rendered.isError());
      EXPECT_EQ(rendered.error().rfind("The audio graph refused block ", 0), 0u) << rendered.error();
      EXPECT_TRUE(rendered.error().ends_with(": " + failed + "; nothing was written.")) << rendered.error();
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// A graph with a rate of its own whose first block needs more than the 3 s
// the start waits for a stream block (48000 frames at 8000 Hz: 6 s of input,
// on an input-only stream, the test server's capture coming in bursts of
// about 2 s) still has that block waited for: a node that throws in it fails
// the start.
TEST_F(EngineTest, AStartWaitsForAFirstOwnBlockOfSeconds) {
  LogRecorder log(LogLevel::warning);
  Boom boom([](unsigned) { return true; });
  DiscardNode discard;
  AudioGraph graph("slow", OZAnyMap{{"sampleRate", 8000}, {"bufferSize", 48000}, {"maxNumberOfFrames", 48000}});
  ASSERT_TRUE(graph.addNode(boom, false).isSuccess());
  ASSERT_TRUE(graph.addNode(discard, false).isSuccess());
  ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), 0u, boom, 0u).isSuccess());
  ASSERT_TRUE(graph.connect(boom, 0u, discard, 0u).isSuccess());
  StreamParameters input;
  input.preferredBufferSize = 256;
  input.numberOfInputChannels = 1;
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  const Result<void> started = engine.start(&graph, input);
  ASSERT_TRUE(started.isError()) << log.all();
  EXPECT_EQ(started.error(), "Could not start audio engine: the audio graph refused its first block: Block failed: "
                             "boom.");
  EXPECT_EQ(boom.calls.load(), 1u);
}

// A node that throws on every other block switches the graph between
// refusing and taking blocks: each lost block is asked again, but the log
// gets a few pairs of lines and then about one a second, whose "takes" line
// counts the blocks refused since the last one told; the graph's own line
// comes about once a second. Each refusal told gives the node's reason.
TEST_F(EngineTest, ANodeThatThrowsOnEveryOtherBlockLogsAFewLinesASecond) {
  LogRecorder log(LogLevel::info);
  FlakyTone flaky([](unsigned call) { return call >= 20 && call % 2 == 0; });
  CountingSineNode& sine = flaky.sine;
  AudioGraph& graph = flaky.graph;
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  StreamParameters small;
  small.preferredBufferSize = 256;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine.start(&graph, small).isSuccess()) << log.all();
  ASSERT_TRUE(sine.waitForBlocks(220, 30s)) << log.all();  // 200 blocks lost, taken in turn
  ASSERT_TRUE(engine.stop().isSuccess());
  // Whole seconds begun: the one-a-second lines each may have had.
  const long seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count() + 1;

  std::vector<std::string> warnings;
  for (const std::string& line : log.at(LogLevel::warning))
    if (line.rfind("[AudioEngine]", 0) == 0) warnings.push_back(line);
  EXPECT_GE(warnings.size(), 3u) << log.all();
  EXPECT_LE(static_cast<long>(warnings.size()), 3 + seconds) << log.all();
  for (const std::string& line : warnings)
    EXPECT_EQ(line, "[AudioEngine] The audio graph refuses its blocks, which play silence until it takes one: Block "
                    "failed: glitch.");
  const std::string resumed = "[AudioEngine] The audio graph takes its blocks after refusing ";
  std::vector<unsigned long> counts;
  for (const std::string& line : log.at(LogLevel::info))
    if (line.rfind(resumed, 0) == 0) counts.push_back(std::stoul(line.substr(resumed.size())));
  EXPECT_LE(counts.size(), warnings.size());
  EXPECT_GE(counts.size() + 1, warnings.size());
  if (counts.size() > 3) EXPECT_GT(*std::max_element(counts.begin(), counts.end()), 1u) << log.all();
  const long graphLines = log.count(LogLevel::error, "[AudioGraph] Block failed: glitch");
  EXPECT_GE(graphLines, 1);
  EXPECT_LE(graphLines, seconds) << log.all();
}

// A reason that changes with every change (a pipe made and removed by
// turns) is logged at most once a second, and the reason that stands last
// is logged once that second has passed.
TEST_F(EngineTest, ReasonsChangingWithEveryChangeAreLoggedAtMostOnceASecond) {
  LogRecorder log(LogLevel::info);
  PipeWaitingGraph waiting({"first", "second"});
  CountingPipeSource& first = *waiting.readers[0];
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  StreamParameters mono;
  mono.numberOfOutputChannels = 1;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine.start(&waiting.graph, mono).isSuccess()) << log.all();
  // Each turn waits for the engine to have asked the graph again.
  constexpr unsigned turns = 21;
  for (unsigned turn = 1; turn <= turns; ++turn) {
    ASSERT_TRUE(waiting.writers[0]->getPipe().setName(turn % 2 == 1 ? "pipe-first" : "elsewhere"));
    ASSERT_TRUE(test::waitUntil([&] { return first.negotiations.load() >= turn + 1; })) << turn;
  }
  // The first pipe stands: the graph waits for the second.
  const std::string refusing = "[AudioEngine] The audio graph refuses its blocks, which play silence until it "
                               "takes one: ";
  const auto lastNames = [&](const std::string& reader) {
    const std::vector<std::string> lines = log.at(LogLevel::warning);
    return !lines.empty() && lines.back().rfind(refusing + reader + " (", 0) == 0;
  };
  ASSERT_TRUE(test::waitUntil([&] { return lastNames("second"); })) << log.all();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(engine.stop().isSuccess());
  // The first reason, then one at once and one a second at most.
  EXPECT_LE(log.countContaining(LogLevel::warning, refusing), 2 + static_cast<long>(seconds)) << log.all();
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] The audio graph takes"), 0);
}
