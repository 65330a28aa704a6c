// The subgraph, pipe, diagnostic recorder and synchronized player nodes run
// on the audio thread: after the first block (the format pass) their blocks
// must not allocate, also across a ring that is full and drops its oldest
// frames, a change between mono and stereo, and a sound read at another rate
// than the graph's. This executable replaces the global allocation functions
// (AllocationCounting.h) to count calls.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "AllocationCounting.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/DiagnosticRecorder/DiagnosticRecorderNode.h"
#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"
#include "Codecs/WavEncoder.h"
#include "Object/OrvaneObjectFactory.h"
#include "SDKSandbox.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::AllocationCount;
using orvane::test::TestAudioBlock;

TEST(NestingAndPlaybackNodesAllocation, BlocksAfterTheFormatPassDoNotAllocate) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());

  // An outer graph: input -> subgraph (input -> gain -> diagnostic recorder
  // -> output) -> pipe sink; pipe source -> output.
  std::unique_ptr<AudioGraph> graph(static_cast<AudioGraph*>(OrvaneObjectFactory::createGraph(OZAnyMap(R"({
      "id": "outer", "nodes": [
        {"id": "sub", "type": "Orvane.SubgraphProcessor", "config": {"graph": {
          "nodes": [{"id": "gain", "type": "Orvane.Gain", "config": {"gain": 0.5}},
                    {"id": "diag", "type": "Orvane.DiagnosticRecorder", "config": {"sampleSeconds": 1}}],
          "connections": [{"sourceNode": "inputNode", "destinationNode": "gain"},
                          {"sourceNode": "gain", "destinationNode": "diag"},
                          {"sourceNode": "diag", "destinationNode": "outputNode"}]}}},
        {"id": "sink", "type": "Orvane.PipeSink"},
        {"id": "source", "type": "Orvane.PipeSource"}],
      "connections": [{"sourceNode": "inputNode", "destinationNode": "sub"},
                      {"sourceNode": "sub", "destinationNode": "sink"},
                      {"sourceNode": "source", "destinationNode": "outputNode"}]})"),
                                                                                                    nullptr)));
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(graph->getNodeByID("source")->setValue("pipeID", "pipe1").isSuccess());
  ASSERT_TRUE(graph->start().isSuccess());

  // The synchronized player, with a 44.1 kHz sound in a 48 kHz graph that
  // then moves to 44.1 kHz (interpolated reads).
  const std::vector<float> tone(44100, 0.25f);
  const std::vector<std::uint8_t> bytes = WavEncoder::encode(tone, 44100, 1);
  const std::string path = sandbox.at("tone.wav");
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  SynchronizedAudioPlayerNode player;
  player.load(path, Codec::WAV);
  player.setRepeat(true);

  // A standalone diagnostic recorder whose input switches between stereo and mono.
  DiagnosticRecorderNode diag(1);

  constexpr std::uint32_t kFrames = 480;
  TestAudioBlock in(2, kFrames, 48000, false, 0.5f), out(2, kFrames), monoIn(1, kFrames, 48000, false, 0.1f),
      monoOut(1, kFrames), playhead(1, kFrames), played(2, kFrames);
  AudioBus inBus = in.bus(), outBus = out.bus(), monoInBus = monoIn.bus(), monoOutBus = monoOut.bus(),
           playheadBus = playhead.bus(), playedBus = played.bus();
  ASSERT_TRUE(graph->processBuffer(&in.buffer(), &out.buffer()));  // the format pass

  long allocations = 0;
  for (int block = 0; block < 400; ++block) {  // 4 s: the recorders' rings fill and wrap
    playhead.fill([block](std::uint32_t, std::uint32_t f) { return static_cast<float>(block * kFrames + f); });
    if (block == 200) {
      AudioBusFormat rate(44100, 1, kFrames), unset;
      ASSERT_TRUE(player.setBusFormat(rate, unset));
    }
    AllocationCount::start();
    graph->processBuffer(&in.buffer(), &out.buffer());
    if (block % 50 < 25)
      diag.process(inBus, outBus);
    else
      diag.process(monoInBus, monoOutBus);
    player.process(playheadBus, playedBus);
    allocations += AllocationCount::stop();
  }
  EXPECT_EQ(allocations, 0);
  // The blocks did their work: a block of delay through the pipe, the
  // player's sound.
  EXPECT_EQ(out.at(1, kFrames - 1), 0.25f);
  EXPECT_NEAR(played.at(1, 10), 0.25f, 1e-3f);
  ASSERT_TRUE(graph->stop().isSuccess());
}
