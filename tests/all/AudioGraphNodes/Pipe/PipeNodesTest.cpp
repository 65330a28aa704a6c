// Pipes: the names and the registry, one block of delay through a graph
// (a feedback loop checked against the recurrence it must compute), format
// changes, refused blocks, the "pipeID" properties and the factory rows.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "../LoggedSDKTest.h"
#include "Object/OrvaneObjectFactory.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

class PipeNodesTest : public orvane::test::LoggedSDKTest {
 protected:
  static std::string pipeIDOf(Node& node) { return OZAny::convert<std::string>(node.getValue("pipeID").value()); }
};

}  // namespace

TEST_F(PipeNodesTest, SinksOwnNumberedPipesAndASourceReadsTheOneItNames) {
  PipeSinkNode first{OZAnyMap()}, second{OZAnyMap()};
  EXPECT_EQ(pipeIDOf(first), "pipe1");
  EXPECT_EQ(pipeIDOf(second), "pipe2");
  EXPECT_EQ(Pipe::getPipeByID("pipe2"), &second.getPipe());

  PipeSourceNode source{OZAnyMap{{"pipeID", "pipe1"}}};  // the map is not read
  EXPECT_EQ(pipeIDOf(source), "");
  ASSERT_TRUE(source.setValue("pipeID", "pipe2").isSuccess());
  EXPECT_EQ(pipeIDOf(source), "pipe2");

  TestAudioBlock one(2, 512, 48000, false, 0.1f), two(2, 512, 48000, false, 0.2f), out(2, 512);
  AudioBus oneBus = one.bus(), twoBus = two.bus(), outBus = out.bus();
  ASSERT_TRUE(first.consume(oneBus));
  ASSERT_TRUE(second.consume(twoBus));
  ASSERT_TRUE(source.produce(outBus));
  EXPECT_EQ(out.at(0, 0), 0.2f);
  EXPECT_EQ(out.at(1, 511), 0.2f);
  // Read once: a second read without a write finds nothing and is silent.
  EXPECT_FALSE(source.produce(outBus));
  EXPECT_EQ(out.at(1, 511), 0.0f);
}

TEST_F(PipeNodesTest, RenamesMoveTheRegistryEntryAndSourcesFollowThem) {
  PipeSinkNode a{OZAnyMap()};                          // pipe1
  auto b = std::make_unique<PipeSinkNode>(OZAnyMap());  // pipe2
  PipeSourceNode source{OZAnyMap()};
  source.setPipeID("loop");
  TestAudioBlock in(1, 64, 48000, false, 0.5f), out(1, 64);
  AudioBusFormat mono(48000, 1, 64);
  AudioBus inBus = in.bus(), outBus = out.bus();

  // A taken name is refused with an error and the name stays.
  const Result<void> refused = a.setValue("pipeID", "pipe2");
  ASSERT_TRUE(refused.isError());
  EXPECT_EQ(refused.error(), "[PipeSinkNode] Pipe ID is already in use: pipe2");
  EXPECT_EQ(pipeIDOf(a), "pipe1");
  EXPECT_TRUE(a.setValue("pipeID", "pipe1").isSuccess());  // its own name: nothing to do

  // The source finds the pipe once it carries the name it reads.
  EXPECT_FALSE(source.setBusFormat(mono));
  ASSERT_TRUE(a.setValue("pipeID", "loop").isSuccess());
  EXPECT_EQ(Pipe::getPipeByID("pipe1"), nullptr);
  EXPECT_EQ(Pipe::getPipeByID("loop"), &a.getPipe());
  ASSERT_TRUE(source.setBusFormat(mono));
  ASSERT_TRUE(a.setBusFormat(mono));
  ASSERT_TRUE(a.consume(inBus));
  ASSERT_TRUE(source.produce(outBus));
  EXPECT_EQ(out.at(0, 63), 0.5f);

  // A generated name may take over a renamed pipe's entry; the older pipe's
  // destruction must not remove the newer one's entry.
  ASSERT_TRUE(b->setValue("pipeID", "pipe3").isSuccess());
  PipeSinkNode c{OZAnyMap()};  // generated "pipe3": replaces b's entry
  EXPECT_EQ(Pipe::getPipeByID("pipe3"), &c.getPipe());
  b.reset();
  EXPECT_EQ(Pipe::getPipeByID("pipe3"), &c.getPipe());

  // Destroying the sink leaves the source without a pipe: silence.
  std::unique_ptr<PipeSinkNode> last = std::make_unique<PipeSinkNode>(OZAnyMap());
  source.setPipeID(pipeIDOf(*last));
  ASSERT_TRUE(source.setBusFormat(mono));
  ASSERT_TRUE(last->setBusFormat(mono));
  ASSERT_TRUE(last->consume(inBus));
  last.reset();
  out.fill(1.0f);
  EXPECT_FALSE(source.produce(outBus));
  EXPECT_EQ(out.at(0, 0), 0.0f);
}

TEST_F(PipeNodesTest, AmongManyPipesEverySourceFollowsItsOwnNameThroughCreationsRenamesAndDestructions) {
  // Sources first, naming pipes that do not exist yet; then one sink per
  // name. Sink i writes the value i + 1, so what a source delivers tells
  // which pipe it reads (0: none).
  constexpr int kPipes = 64;
  const auto name = [](const char* prefix, int i) { return prefix + std::to_string(i); };
  std::vector<std::unique_ptr<PipeSourceNode>> sources;
  std::vector<std::unique_ptr<PipeSinkNode>> sinks(kPipes);
  for (int i = 0; i < kPipes; ++i) {
    sources.push_back(std::make_unique<PipeSourceNode>(OZAnyMap()));
    sources.back()->setPipeID(name("p", i));
  }
  PipeSourceNode stranger{OZAnyMap()};
  stranger.setPipeID("nobody");
  const auto makeSink = [&](int i, const std::string& pipeName) {
    sinks[i] = std::make_unique<PipeSinkNode>(OZAnyMap());
    ASSERT_TRUE(sinks[i]->setValue("pipeID", pipeName).isSuccess());
  };
  for (int i = 0; i < kPipes; ++i) makeSink(i, name("p", i));

  AudioBusFormat mono(48000, 1, 32);
  const auto delivered = [&](PipeSourceNode& source) {
    TestAudioBlock out(1, 32);
    AudioBus bus = out.bus();
    if (!source.setBusFormat(mono) || !source.produce(bus)) return 0.0f;
    return out.at(0, 31);
  };
  // Which sink each source reads: -1 for none.
  const auto expectReaders = [&](const std::vector<int>& sinkOf) {
    for (int i = 0; i < kPipes; ++i) {
      if (!sinks[i]) continue;
      TestAudioBlock in(1, 32, 48000, false, static_cast<float>(i + 1));
      AudioBus bus = in.bus();
      ASSERT_TRUE(sinks[i]->setBusFormat(mono));
      ASSERT_TRUE(sinks[i]->consume(bus));
    }
    for (int i = 0; i < kPipes; ++i)
      EXPECT_EQ(delivered(*sources[i]), static_cast<float>(sinkOf[i] + 1)) << "source of " << name("p", i);
    EXPECT_EQ(delivered(stranger), 0.0f);
  };
  std::vector<int> sinkOf(kPipes);
  for (int i = 0; i < kPipes; ++i) sinkOf[i] = i;
  expectReaders(sinkOf);

  // Every even sink moves two names on: out of the way first, then onto
  // the name its neighbour left. Odd names keep their sinks.
  for (int i = 0; i < kPipes; i += 2) ASSERT_TRUE(sinks[i]->setValue("pipeID", name("t", i)).isSuccess());
  for (int i = 0; i < kPipes; i += 2) sinkOf[i] = -1;
  expectReaders(sinkOf);
  for (int i = 0; i < kPipes; i += 2) {
    ASSERT_TRUE(sinks[i]->setValue("pipeID", name("p", (i + 2) % kPipes)).isSuccess());
    sinkOf[(i + 2) % kPipes] = i;
  }
  expectReaders(sinkOf);

  // Odd sinks go: their sources read nothing; new sinks take the names back.
  for (int i = 1; i < kPipes; i += 2) {
    sinks[i].reset();
    sinkOf[i] = -1;
  }
  expectReaders(sinkOf);
  for (int i = 1; i < kPipes; i += 2) {
    makeSink(i, name("p", i));
    sinkOf[i] = i;
  }
  expectReaders(sinkOf);

  // A source that changes its name leaves the old one's pipe to the others.
  sources[0]->setPipeID(name("p", 1));
  sources[1]->setPipeID(name("p", 0));
  std::swap(sinkOf[0], sinkOf[1]);
  expectReaders(sinkOf);
}

TEST_F(PipeNodesTest, AFeedbackLoopThroughAPipeComputesTheDelayedRecurrence) {
  // input -> mixer -> output, mixer -> pipe sink; pipe source -> gain 0.5 -> mixer.
  auto graph = std::unique_ptr<AudioGraph>(static_cast<AudioGraph*>(OrvaneObjectFactory::createGraph(
      OZAnyMap(R"({"id": "loop", "nodes": [
          {"id": "source", "type": "Orvane.PipeSource"},
          {"id": "gain", "type": "Orvane.Gain", "config": {"gain": 0.5}},
          {"id": "mixer", "type": "Orvane.Mixer", "config": {"numberOfInputs": 2}},
          {"id": "sink", "type": "Orvane.PipeSink"}],
        "connections": [
          {"sourceNode": "inputNode", "destinationNode": "mixer", "destinationBusIndex": 0},
          {"sourceNode": "source", "destinationNode": "gain"},
          {"sourceNode": "gain", "destinationNode": "mixer", "destinationBusIndex": 1},
          {"sourceNode": "mixer", "destinationNode": "outputNode", "sourceBusIndex": 0},
          {"sourceNode": "mixer", "destinationNode": "sink", "sourceBusIndex": 0}]})"),
      nullptr)));
  ASSERT_NE(graph, nullptr);
  Node* sink = graph->getNodeByID("sink");
  ASSERT_TRUE(graph->getNodeByID("source")->setValue("pipeID", pipeIDOf(*sink)).isSuccess());
  ASSERT_TRUE(graph->start().isSuccess());

  constexpr std::uint32_t kBlock = 512;
  constexpr unsigned kBlocks = 12;
  std::vector<float> x(2 * kBlock * kBlocks), y(x.size());
  for (std::size_t n = 0; n < x.size() / 2; ++n) {
    x[2 * n] = n % 700 == 0 ? 1.0f : 0.0f;  // impulses
    x[2 * n + 1] = 0.3f * std::sin(0.05f * static_cast<float>(n));
  }
  // y[n] = x[n] + 0.5 y[n - B], computed here sample by sample.
  for (std::size_t n = 0; n < x.size() / 2; ++n)
    for (std::size_t c = 0; c < 2; ++c)
      y[2 * n + c] = x[2 * n + c] + (n >= kBlock ? 0.5f * y[2 * (n - kBlock) + c] : 0.0f);

  TestAudioBlock in(2, kBlock), out(2, kBlock);
  for (unsigned block = 0; block < kBlocks; ++block) {
    in.fill([&](std::uint32_t c, std::uint32_t f) { return x[2 * (block * kBlock + f) + c]; });
    ASSERT_TRUE(graph->processBuffer(&in.buffer(), &out.buffer()));
    for (std::uint32_t f = 0; f < kBlock; ++f)
      for (std::uint32_t c = 0; c < 2; ++c)
        ASSERT_NEAR(out.at(c, f), y[2 * (block * kBlock + f) + c], 1e-6f) << "block " << block << " frame " << f;
  }
  ASSERT_TRUE(graph->stop().isSuccess());
}

TEST_F(PipeNodesTest, FormatChangesDropTheHeldBlockAndUnfitBlocksAreRefused) {
  PipeSinkNode sink{OZAnyMap()};
  PipeSourceNode source{OZAnyMap()};
  source.setPipeID("pipe1");
  AudioBusFormat stereo(48000, 2, 256), mono(48000, 1, 256);
  TestAudioBlock block(2, 256, 48000, false, 0.5f), monoOut(1, 256, 48000, false, 9.0f);
  AudioBus blockBus = block.bus(), monoBus = monoOut.bus();
  ASSERT_TRUE(sink.setBusFormat(stereo));
  ASSERT_TRUE(sink.consume(blockBus));
  ASSERT_TRUE(source.setBusFormat(mono));  // drops the stereo block
  EXPECT_FALSE(source.produce(monoBus));
  EXPECT_EQ(monoOut.at(0, 0), 0.0f);

  // Blocks the pipe cannot carry: interleaved stereo, more than 48000
  // frames, another rate.
  ASSERT_TRUE(sink.setBusFormat(stereo));
  TestAudioBlock interleaved(2, 256, 48000, true, 0.5f), huge(2, 48001, 48000, false, 0.5f),
      otherRate(2, 256, 44100, false, 0.5f);
  for (TestAudioBlock* unfit : {&interleaved, &huge, &otherRate}) {
    AudioBus bus = unfit->bus();
    EXPECT_FALSE(sink.consume(bus));
    EXPECT_FALSE(sink.getPipe().produce(bus));
  }
  AudioBus none;
  EXPECT_FALSE(sink.consume(none));
}

TEST_F(PipeNodesTest, ASourceWithoutIdentifierLogsOnEveryCallAndIsSilent) {
  PipeSourceNode source{OZAnyMap()};
  TestAudioBlock out(2, 128, 48000, false, 4.0f);
  AudioBus bus = out.bus();
  AudioBusFormat format(48000, 2, 128);
  EXPECT_FALSE(source.setBusFormat(format));
  EXPECT_FALSE(source.produce(bus));
  EXPECT_FALSE(source.produce(bus));
  EXPECT_EQ(out.at(1, 127), 0.0f);
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>(3, "[PipeSourceNode] Pipe ID is not set."));
}

TEST_F(PipeNodesTest, TheFactoryRowsAndDescriptions) {
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> sink(factory.createNode("PipeSink", OZAnyMap())), source(factory.createNode("PipeSource", OZAnyMap()));
  ASSERT_NE(dynamic_cast<PipeSinkNode*>(sink.get()), nullptr);
  ASSERT_NE(dynamic_cast<PipeSourceNode*>(source.get()), nullptr);
  for (const NodeTypeInfo& info : {PipeSinkNode::getNodeTypeInfo(), PipeSourceNode::getNodeTypeInfo()}) {
    SCOPED_TRACE(info.type);
    EXPECT_EQ(info.categories, std::vector<std::string>{"Utility"});
    EXPECT_TRUE(info.configuration.empty());
    const OZAnyMap property = info.getProperty("pipeID");
    EXPECT_EQ(property.get<std::string>("type"), "string");
    EXPECT_EQ(property.get<std::string>("description"), "The ID of the pipe to use.");
    EXPECT_EQ(property.get<std::string>("default"), "");
    EXPECT_FALSE(property.get<bool>("readOnly"));
  }
  EXPECT_EQ(PipeSinkNode::getNodeTypeInfo().displayName, "Pipe Sink");
  EXPECT_EQ(PipeSourceNode::getNodeTypeInfo().displayName, "Pipe Source");
  EXPECT_EQ(PipeSinkNode::getNodeTypeInfo().description,
            "Sends audio data to a Pipe. A pipe can be used to avoid cycles in the audio graph.");
  EXPECT_EQ(PipeSourceNode::getNodeTypeInfo().description,
            "Receives audio data from a Pipe. A pipe can be used to avoid cycles in the audio graph.");
}
