#pragma once
// Graphs built by hand for the audio engine tests, and an initialised SDK
// (nodes need one).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "AudioGraphNodes/Subgraph/SubgraphNodes.h"
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"
#include "PulseTestSupport.h"
#include "SDKSandbox.h"

namespace enginetest {

/// A sine node that counts the blocks it produced, so tests can wait for
/// the stream to have run.
struct CountingSineNode : orvane::SineGeneratorNode {
  using orvane::SineGeneratorNode::SineGeneratorNode;
  bool produce(orvane::AudioBus& bus) override {
    if (blocks.fetch_add(1) == 0 && onFirstBlock != nullptr) onFirstBlock();
    return orvane::SineGeneratorNode::produce(bus);
  }
  /// Waits (bounded) until `count` blocks have been produced.
  bool waitForBlocks(unsigned count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (blocks.load() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::atomic<unsigned> blocks{0};
  void (*onFirstBlock)() = nullptr;  // set before the graph starts; runs on its thread
};

/// A sine node to the graph's output (no input connected).
struct ToneGraph {
  CountingSineNode sine;  // declared first: the graph borrows it
  orvane::AudioGraph graph{"tone", orvane::OZAnyMap()};
  ToneGraph(float frequency, float amplitude)
      : sine(orvane::OZAnyMap{{"frequency", frequency}, {"amplitude", amplitude}}) {
    EXPECT_TRUE(graph.addNode(sine, false).isSuccess());
    EXPECT_TRUE(graph.connect(sine, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
  }
};

/// The graph's input through a gain node to its output.
struct GainGraph {
  orvane::GainNode gain;
  orvane::AudioGraph graph{"duplex", orvane::OZAnyMap()};
  explicit GainGraph(float linearGain) : gain(orvane::OZAnyMap{{"gain", linearGain}}) {
    EXPECT_TRUE(graph.addNode(gain, false).isSuccess());
    EXPECT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), 0u, gain, 0u).isSuccess());
    EXPECT_TRUE(graph.connect(gain, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
  }
};

/// A pipe source that counts its negotiations (a graph asked for a block
/// negotiates again while it refuses) and may run a hook on the thread that
/// negotiates.
struct CountingPipeSource : orvane::PipeSourceNode {
  CountingPipeSource() : orvane::PipeSourceNode(orvane::OZAnyMap()) {}
  bool setBusFormat(orvane::AudioBusFormat& format) override {
    if (negotiations.fetch_add(1) == 0 && onFirstNegotiation != nullptr) onFirstNegotiation();
    return orvane::PipeSourceNode::setBusFormat(format);
  }
  std::atomic<unsigned> negotiations{0};
  void (*onFirstNegotiation)() = nullptr;  // set before the graph starts
};

/// A graph whose pipe sources read pipes that do not exist yet; each reader's
/// pipe is made by renaming a pipe sink of the same graph (`makePipe`).
///
///   tone ──► writer i                    (one sink per reader, "pipeN" names)
///     └────► mixer ──► silent ──► output (every chain reaches the output
///   reader i ──┘ └──► meter i              node, which plays silence)
///
/// Reader i reads "pipe" + its name, is negotiated before reader i + 1 (the
/// format pass takes settled nodes in insertion order) and feeds meter i,
/// which reads the tone's peak of 0.5 (-3.01 dB) once the pipe is there.
/// Mono: run it on a stream of one output channel. `config` configures the
/// graph (a "sampleRate" and "bufferSize" of its own, say).
struct PipeWaitingGraph {
  orvane::SineGeneratorNode tone{orvane::OZAnyMap{{"frequency", 1000.0f}, {"amplitude", 0.5f}}};
  std::vector<std::unique_ptr<CountingPipeSource>> readers;
  std::vector<std::unique_ptr<orvane::PipeSinkNode>> writers;
  std::vector<std::unique_ptr<orvane::VUMeterNode>> meters;
  std::unique_ptr<orvane::MixerNode> mixer;
  orvane::GainNode silent{orvane::OZAnyMap{{"gain", 0.0f}}};
  orvane::AudioGraph graph;

  explicit PipeWaitingGraph(const std::vector<std::string>& readerNames,
                            const orvane::OZAnyMap& config = orvane::OZAnyMap())
      : graph("waiting", config) {
    const auto count = static_cast<unsigned>(readerNames.size());
    mixer = std::make_unique<orvane::MixerNode>(orvane::OZAnyMap{{"numberOfInputs", count + 1}});
    for (const std::string& name : readerNames) {
      readers.push_back(std::make_unique<CountingPipeSource>());
      readers.back()->setObjectID(name);
      readers.back()->setPipeID("pipe-" + name);
      EXPECT_TRUE(graph.addNode(*readers.back(), false).isSuccess());
    }
    for (orvane::AudioNode* node : std::vector<orvane::AudioNode*>{&tone, mixer.get(), &silent})
      EXPECT_TRUE(graph.addNode(*node, false).isSuccess());
    EXPECT_TRUE(graph.connect(tone, 0u, *mixer, count).isSuccess());
    for (unsigned i = 0; i < count; ++i) {
      writers.push_back(std::make_unique<orvane::PipeSinkNode>(orvane::OZAnyMap()));
      meters.push_back(std::make_unique<orvane::VUMeterNode>(orvane::OZAnyMap{{"smoothingDurationMs", 0.0f}}));
      EXPECT_TRUE(graph.addNode(*writers.back(), false).isSuccess());
      EXPECT_TRUE(graph.addNode(*meters.back(), false).isSuccess());
      EXPECT_TRUE(graph.connect(tone, 0u, *writers.back(), 0u).isSuccess());
      EXPECT_TRUE(graph.connect(*readers[i], 0u, *mixer, i).isSuccess());
      EXPECT_TRUE(graph.connect(*readers[i], 0u, *meters[i], 0u).isSuccess());
    }
    EXPECT_TRUE(graph.connect(*mixer, 0u, silent, 0u).isSuccess());
    EXPECT_TRUE(graph.connect(silent, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
  }

  /// Control thread: the pipe reader `i` reads appears (writer i's pipe takes
  /// its name: one change of the registry).
  bool makePipe(unsigned i) { return writers[i]->getPipe().setName("pipe-" + readers[i]->getObjectID()); }
  /// Any thread: meter i reads the tone through the pipe.
  bool hears(unsigned i) const { return meters[i]->getPeakDBFS() > -6.0f; }
};

/// An outer graph that plays while the inner graph of one of its subgraph
/// nodes waits for a pipe. The inner graph is not running when the outer
/// graph starts (the node then falls back); startInner starts it as its
/// owner would, and its reader then refuses for want of "pipe-inner" until
/// makePipe names the writer's pipe so.
///
///   inner: reader ──► output            (run by `sub`)
///            └──────► innerMeter
///   outer: [sine ──►] sub ──► mixer ──► output
///          sine ────────────►  │ └────► meter
///          pipeTone ──► muted ─┘
///             └──────► writer
///
/// (The muted chain links the writer to the output node, so that it runs.)
/// The outer sine has a peak of 0.1 (-10 dB on the meters), the pipe's tone
/// 0.5 (-3.01 dB), so the outer output reads above -4 dB only with the inner
/// graph's audio in it. A sink has no outputs: only the inner meter hears
/// its inner graph, and the mixer has the sine alone. The processor is fed
/// the sine (which its inner graph does not read). Mono: run it on a stream
/// of one output channel.
struct InnerGraphWaitingForAPipe {
  enum class Form { borrowedSource, ownedSource, borrowedProcessor, borrowedSink };
  struct NamedForm {
    Form form;
    const char* name;
  };
  /// Every form, for the tests' tables.
  static constexpr NamedForm forms[] = {{Form::borrowedSource, "borrowed source"},
                                        {Form::ownedSource, "owned source"},
                                        {Form::borrowedProcessor, "borrowed processor"},
                                        {Form::borrowedSink, "borrowed sink"}};

  CountingSineNode sine{orvane::OZAnyMap{{"frequency", 1000.0f}, {"amplitude", 0.1f}}};
  orvane::SineGeneratorNode pipeTone{orvane::OZAnyMap{{"frequency", 1000.0f}, {"amplitude", 0.5f}}};
  orvane::PipeSinkNode writer{orvane::OZAnyMap()};
  orvane::GainNode muted{orvane::OZAnyMap{{"gain", 0.0f}}};
  orvane::VUMeterNode meter{orvane::OZAnyMap{{"smoothingDurationMs", 0.0f}}};
  std::unique_ptr<orvane::MixerNode> mixer;
  // A borrowed inner graph and its nodes (unused by the owned form).
  CountingPipeSource borrowedReader;
  orvane::VUMeterNode borrowedMeter{orvane::OZAnyMap{{"smoothingDurationMs", 0.0f}}};
  orvane::AudioGraph borrowed{"inner", orvane::OZAnyMap()};
  std::unique_ptr<orvane::AudioNode> sub;
  orvane::AudioGraph outer{"outer", orvane::OZAnyMap()};
  /// The graph `sub` runs, its reader (counting negotiations where
  /// borrowed, null otherwise) and its meter.
  orvane::AudioGraph* inner = nullptr;
  CountingPipeSource* countingReader = nullptr;
  orvane::Node* innerMeter = nullptr;
  /// "[<the node's class>] Its inner graph".
  std::string lineSubject;
  bool subHasOutput = true;

  explicit InnerGraphWaitingForAPipe(Form form) {
    using orvane::OZAny;
    using orvane::OZAnyMap;
    using orvane::OZAnyVector;
    if (form == Form::ownedSource) {
      const OZAnyMap reader{{"id", "reader"}, {"type", "Orvane.PipeSource"}};
      const OZAnyMap meterEntry{{"id", "innerMeter"}, {"type", "Orvane.VUMeter"},
                                {"config", OZAnyMap{{"smoothingDurationMs", 0.0f}}}};
      const OZAnyMap toOutput{{"sourceNode", "reader"}, {"destinationNode", "outputNode"}};
      const OZAnyMap toMeter{{"sourceNode", "reader"}, {"destinationNode", "innerMeter"}, {"sourceBusIndex", 0u}};
      sub = std::make_unique<orvane::SubgraphSourceNode>(OZAnyMap{
          {"graph", OZAnyMap{{"nodes", OZAnyVector{OZAny(reader), OZAny(meterEntry)}},
                             {"connections", OZAnyVector{OZAny(toOutput), OZAny(toMeter)}}}}});
      inner = static_cast<orvane::SubgraphSourceNode&>(*sub).getAudioGraph();
      EXPECT_TRUE(inner->getNodeByID("reader")->setValue("pipeID", "pipe-inner").isSuccess());
      innerMeter = inner->getNodeByID("innerMeter");
      EXPECT_TRUE(inner->stop().isSuccess());  // its owner starts it once the outer graph plays
      lineSubject = "[SubgraphSourceNode] Its inner graph";
    } else {
      borrowedReader.setObjectID("reader");
      borrowedReader.setPipeID("pipe-inner");
      EXPECT_TRUE(borrowed.addNode(borrowedReader, false).isSuccess());
      EXPECT_TRUE(borrowed.addNode(borrowedMeter, false).isSuccess());
      EXPECT_TRUE(borrowed.connect(borrowedReader, 0u, *borrowed.getAudioNodeByID("outputNode"), 0u).isSuccess());
      EXPECT_TRUE(borrowed.connect(borrowedReader, 0u, borrowedMeter, 0u).isSuccess());
      inner = &borrowed;
      countingReader = &borrowedReader;
      innerMeter = &borrowedMeter;
      if (form == Form::borrowedSource) {
        auto node = std::make_unique<orvane::SubgraphSourceNode>(OZAnyMap());
        EXPECT_TRUE(node->setAudioGraph(inner));
        sub = std::move(node);
        lineSubject = "[SubgraphSourceNode] Its inner graph";
      } else if (form == Form::borrowedProcessor) {
        auto node = std::make_unique<orvane::SubgraphProcessorNode>(OZAnyMap());
        EXPECT_TRUE(node->setAudioGraph(inner));
        sub = std::move(node);
        lineSubject = "[SubgraphProcessorNode] Its inner graph";
      } else {
        auto node = std::make_unique<orvane::SubgraphSinkNode>(OZAnyMap());
        EXPECT_TRUE(node->setAudioGraph(inner));
        sub = std::move(node);
        lineSubject = "[SubgraphSinkNode] Its inner graph";
        subHasOutput = false;
      }
    }
    const unsigned mixed = subHasOutput ? 3u : 2u;
    mixer = std::make_unique<orvane::MixerNode>(OZAnyMap{{"numberOfInputs", mixed}});
    for (orvane::AudioNode* node :
         std::vector<orvane::AudioNode*>{sub.get(), &sine, &pipeTone, &writer, &muted, mixer.get(), &meter})
      EXPECT_TRUE(outer.addNode(*node, false).isSuccess());
    if (sub->getNumberOfInputs() == 1) EXPECT_TRUE(outer.connect(sine, 0u, *sub, 0u).isSuccess());
    EXPECT_TRUE(outer.connect(sine, 0u, *mixer, 0u).isSuccess());
    EXPECT_TRUE(outer.connect(pipeTone, 0u, writer, 0u).isSuccess());
    EXPECT_TRUE(outer.connect(pipeTone, 0u, muted, 0u).isSuccess());
    EXPECT_TRUE(outer.connect(muted, 0u, *mixer, 1u).isSuccess());
    if (subHasOutput) EXPECT_TRUE(outer.connect(*sub, 0u, *mixer, 2u).isSuccess());
    EXPECT_TRUE(outer.connect(*mixer, 0u, meter, 0u).isSuccess());
    EXPECT_TRUE(outer.connect(*mixer, 0u, *outer.getAudioNodeByID("outputNode"), 0u).isSuccess());
  }

  /// Control thread: the owner starts the inner graph while the outer one plays.
  bool startInner() { return inner->start().isSuccess(); }
  /// Control thread: the pipe the reader reads appears.
  bool makePipe() { return writer.getPipe().setName("pipe-inner"); }
  /// Any thread: the peak of the last block on the inner meter (the pipe's
  /// tone through the reader) and on the outer one (the outer output).
  float innerLevel() const { return orvane::OZAny::convert<float>(innerMeter->getValue("peakDBFS").value()); }
  float outerLevel() const { return meter.getPeakDBFS(); }
  /// The reader's line when the inner graph first asks it for its formats.
  const std::string readerRefusal = "[PipeSourceNode] No pipe is registered under its pipeID.";
  /// The node's warning, up to its reason: the reader refused its formats.
  std::string refusalLine() const {
    return lineSubject + " refuses its blocks, which play silence until it takes one: reader (";
  }
  std::string resumedLine() const { return lineSubject + " takes its blocks after refusing "; }
};

inline orvane::SystemAudioDevice deviceNamed(orvane::AudioEngine& engine, const std::string& name) {
  const auto found = pulsetest::findByName(engine.getAudioDevices(), name);
  EXPECT_TRUE(found.has_value()) << name;
  return found.value_or(orvane::SystemAudioDevice());
}

/// An initialised SDK; with `privateServer`, a PulseAudio server of the test
/// alone (for cases that measure sound or unload sinks).
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_PULSE_SERVER();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  void usePrivateServer() {
    server.emplace();
    ASSERT_TRUE(server->isReady());
    server->use();
  }
  SDKSandbox sandbox;
  std::optional<pulsetest::PrivatePulseServer> server;
};

}  // namespace enginetest
