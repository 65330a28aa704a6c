// The secondary-output list as the primary stream thread sees it while the
// control side changes it, and a graph that waits on the stream thread for a
// pipe the control side makes (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngineTestSupport.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"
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

namespace {

/// A pipe source that counts its negotiations: a graph that refuses its
/// blocks negotiates once per block.
struct CountingPipeSource : PipeSourceNode {
  CountingPipeSource() : PipeSourceNode(OZAnyMap()) {}
  bool setBusFormat(AudioBusFormat& format) override {
    negotiations.fetch_add(1);
    return PipeSourceNode::setBusFormat(format);
  }
  std::atomic<unsigned> negotiations{0};
};

}  // namespace

// A pipe source whose pipe appears only after "start" (here: the pipe sink
// of the same graph takes the name the source reads). The engine starts;
// why the graph refuses its blocks is logged once, not per block, however
// many it refuses; and from the block the pipe appears in the source plays
// the pipe's audio.
TEST_F(EngineTest, AGraphWaitingForAPipeStartsAndPlaysItOnceThePipeIsThere) {
  LogRecorder log(LogLevel::info);
  // tone ──► writer
  //   └────► mixer ──► silent ──► output   (both chains reach the output node,
  // reader ──┘ └─► meter                     which plays silence on the shared server)
  SineGeneratorNode tone(OZAnyMap{{"frequency", 1000.0f}, {"amplitude", 0.5f}});
  PipeSinkNode writer(OZAnyMap{});
  CountingPipeSource reader;
  VUMeterNode meter(OZAnyMap{{"smoothingDurationMs", 0.0f}});  // each block's own levels
  MixerNode mixer(OZAnyMap{{"numberOfInputs", 2u}});
  GainNode silent(OZAnyMap{{"gain", 0.0f}});
  reader.setObjectID("reader");
  reader.setPipeID("later");
  AudioGraph graph("waiting", OZAnyMap());
  for (AudioNode* node : std::vector<AudioNode*>{&tone, &writer, &reader, &meter, &mixer, &silent})
    ASSERT_TRUE(graph.addNode(*node, false).isSuccess());
  ASSERT_TRUE(graph.connect(tone, 0u, writer, 0u).isSuccess());
  ASSERT_TRUE(graph.connect(tone, 0u, mixer, 1u).isSuccess());
  ASSERT_TRUE(graph.connect(reader, 0u, mixer, 0u).isSuccess());
  ASSERT_TRUE(graph.connect(reader, 0u, meter, 0u).isSuccess());
  ASSERT_TRUE(graph.connect(mixer, 0u, silent, 0u).isSuccess());
  ASSERT_TRUE(graph.connect(silent, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());

  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  StreamParameters mono;  // the meter measures one channel
  mono.numberOfOutputChannels = 1;
  ASSERT_TRUE(engine.start(&graph, mono).isSuccess()) << log.all();
  EXPECT_TRUE(engine.getIsRunning());
  const std::string refusing = "[AudioEngine] The audio graph refuses its blocks, which play silence until it "
                               "takes one: reader (";
  const auto warnings = [&] { return log.countContaining(LogLevel::warning, refusing); };
  // The reason is in the log by the time start returns.
  ASSERT_EQ(warnings(), 1) << log.all();
  for (const std::string& line : log.at(LogLevel::warning)) {
    if (line.rfind(refusing, 0) != 0) continue;
    EXPECT_NE(line.find(") refused its output formats [("), std::string::npos) << line;
    const std::string reason = ")]: No pipe is registered under its pipeID.";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), reason.size())), reason) << line;
  }

  // Many refused blocks, each negotiated again, and still one line each.
  ASSERT_TRUE(test::waitUntil([&] { return reader.negotiations.load() >= 50; }));
  EXPECT_EQ(warnings(), 1);
  EXPECT_EQ(log.count(LogLevel::error, "[PipeSourceNode] No pipe is registered under its pipeID."), 1);
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioGraph] Could not set audio formats for all nodes"), 1);
  EXPECT_EQ(meter.getPeakDBFS(), -160.0f) << "nothing ran";

  ASSERT_TRUE(writer.setValue("pipeID", OZAny(std::string("later"))).isSuccess());
  // The tone through the pipe: a peak of 0.5, 10·log10(0.5) dB on the meter.
  ASSERT_TRUE(test::waitUntil([&] { return meter.getPeakDBFS() > -6.0f; }));
  EXPECT_NEAR(meter.getPeakDBFS(), -3.01f, 0.1f);
  const std::string resumed = "[AudioEngine] The audio graph takes its blocks after refusing ";
  ASSERT_TRUE(test::waitUntil([&] { return log.countContaining(LogLevel::info, resumed) == 1; })) << log.all();
  ASSERT_TRUE(engine.stop().isSuccess());
  for (const std::string& line : log.at(LogLevel::info)) {
    if (line.rfind(resumed, 0) == 0) EXPECT_GE(std::stoul(line.substr(resumed.size())), 50u) << line;
  }
  EXPECT_EQ(log.countContaining(LogLevel::info, resumed), 1);
  EXPECT_EQ(warnings(), 1);
}
