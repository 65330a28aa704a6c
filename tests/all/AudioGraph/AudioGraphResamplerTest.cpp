#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/AudioGraphResampler.h"
#include "GraphTestNodes.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"
#include "SignalAnalysis.h"

using namespace orvane;
using namespace graphtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Feeds a continuous 1 kHz sine (starting off zero) in caller blocks and
// keeps channel 0 of what goes in and the last channel of what comes out.
struct SineDriver {
  AudioGraph& graph;
  double phase = 0.5;
  std::vector<float> input;
  std::vector<float> output;

  bool block(std::uint32_t channels, std::uint32_t frames, std::uint32_t rate) {
    Block in(channels, frames, rate), out(channels, frames, rate);
    const double start = phase;
    in.fill([&](std::uint32_t, std::uint32_t f) {
      return static_cast<float>(std::sin(start + 2.0 * kPi * 1000.0 * f / rate));
    });
    phase = std::fmod(start + 2.0 * kPi * 1000.0 * frames / rate, 2.0 * kPi);
    out.fill(9.0f);  // anything the graph leaves unwritten shows
    const bool ran = graph.processBuffer(&in.view, &out.view);
    const std::vector<float> sent = in.channel(0);
    const std::vector<float> received = out.channel(channels - 1);
    input.insert(input.end(), sent.begin(), sent.end());
    output.insert(output.end(), received.begin(), received.end());
    return ran;
  }

  // The delay, in caller frames, at which the output best matches the input
  // times `gain`; -1 when no delay up to maxLag matches within a small error.
  int latency(float gain, int maxLag) const {
    int best = -1;
    double bestError = 1e-3;
    for (int lag = 0; lag <= maxLag; ++lag) {
      double error = 0.0;
      for (std::size_t n = maxLag; n < output.size(); ++n) {
        const double difference = output[n] - gain * input[n - lag];
        error += difference * difference;
      }
      error /= static_cast<double>(output.size() - maxLag);
      if (error < bestError) {
        bestError = error;
        best = lag;
      }
    }
    return best;
  }
};

float peak(const std::vector<float>& samples, std::size_t from) {
  float result = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) result = std::max(result, std::abs(samples[i]));
  return result;
}

std::size_t firstNonSilent(const std::vector<float>& samples) {
  return std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }) - samples.begin();
}

class AudioGraphResamplerTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
    hooksNode = std::make_unique<HookCounter>();
    gainNode = std::make_unique<TestGain>(0.5f);
  }
  // input → hooks → gain(0.5) → output
  void chain(AudioGraph& g) {
    ASSERT_TRUE(g.addNode(hooks(), false).isSuccess() && g.addNode(gain(), false).isSuccess());
    ASSERT_TRUE(g.connect(*g.getAudioNodeByID("inputNode"), std::nullopt, hooks(), std::nullopt).isSuccess());
    ASSERT_TRUE(g.connect(hooks(), gain()));
    ASSERT_TRUE(g.connect(gain(), std::nullopt, *g.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
  }
  // input → node → output
  static void through(AudioGraph& g, AudioNode& node) {
    ASSERT_TRUE(g.addNode(node, false).isSuccess());
    ASSERT_TRUE(g.connect(*g.getAudioNodeByID("inputNode"), std::nullopt, node, std::nullopt).isSuccess());
    ASSERT_TRUE(g.connect(node, std::nullopt, *g.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
  }
  SDKSandbox sandbox;
  // Built after the SDK is initialised; they outlive each test's graph.
  std::unique_ptr<HookCounter> hooksNode;
  std::unique_ptr<TestGain> gainNode;
  HookCounter& hooks() { return *hooksNode; }
  TestGain& gain() { return *gainNode; }
};

}  // namespace

TEST_F(AudioGraphResamplerTest, A16kHzGraphUnder48kHzCallersIsSilentFirstThenFollowsWithoutGaps) {
  for (const std::uint32_t frames : {480u, 256u, 1024u}) {
    SCOPED_TRACE(frames);
    AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 160}});
    hooks().blocks = 0;
    chain(graph);
    ASSERT_TRUE(graph.start().isSuccess());
    SineDriver driver{graph};
    constexpr int blocks = 100;
    for (int b = 0; b < blocks; ++b) ASSERT_TRUE(driver.block(1, frames, 48000));
    EXPECT_EQ(gain().negotiated, AudioBusFormat(16000, 1, 160));
    // The graph runs once per 160 graph frames (480 caller frames), so once
    // per caller block of 480.
    EXPECT_EQ(hooks().blocks, blocks * static_cast<int>(frames) / 480);

    const auto blockPeak = [&](std::size_t b) {
      return peak(std::vector<float>(driver.output.begin() + b * frames, driver.output.begin() + (b + 1) * frames), 0);
    };
    EXPECT_EQ(blockPeak(0), 0.0f);
    std::size_t firstSounding = 1;
    while (firstSounding < blocks && blockPeak(firstSounding) == 0.0f) ++firstSounding;
    EXPECT_LE(firstSounding * frames, 2 * 480 + frames);  // primed by one caller and one graph block
    for (std::size_t b = firstSounding; b < blocks; ++b) ASSERT_GT(blockPeak(b), 0.45f) << "block " << b;
    EXPECT_EQ(std::count(driver.output.begin(), driver.output.end(), 9.0f), 0);

    // The processed sine, measured on the output alone, and its delay: at
    // most one graph block plus one caller block.
    const std::vector<float> tail(driver.output.end() - 24000, driver.output.end());
    EXPECT_NEAR(test::measureFrequency(tail, 48000.0), 1000.0, 2.0);
    EXPECT_NEAR(peak(tail, 0), 0.5f, 0.03f);
    const int latency = driver.latency(0.5f, 480 + static_cast<int>(frames));
    EXPECT_GE(latency, 0);
    EXPECT_TRUE(log.at(LogLevel::error).empty());
  }
}

TEST_F(AudioGraphResamplerTest, ANewCallerRateRestartsBothConversions) {
  AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 160}});
  chain(graph);
  ASSERT_TRUE(graph.start().isSuccess());
  SineDriver driver{graph};
  for (int b = 0; b < 20; ++b) ASSERT_TRUE(driver.block(1, 480, 48000));
  driver.output.clear();
  driver.input.clear();
  for (int b = 0; b < 100; ++b) ASSERT_TRUE(driver.block(1, 441, 44100));
  EXPECT_EQ(std::vector<float>(driver.output.begin(), driver.output.begin() + 441), std::vector<float>(441, 0.0f));
  const std::vector<float> after(driver.output.end() - 44100 / 2, driver.output.end());
  EXPECT_NEAR(test::measureFrequency(after, 44100.0), 1000.0, 2.0);
  EXPECT_NEAR(peak(after, 0), 0.5f, 0.03f);
  EXPECT_GE(driver.latency(0.5f, 441 + 441), 0);
  EXPECT_EQ(gain().formatCalls, 1);  // the graph side never changed format
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

TEST_F(AudioGraphResamplerTest, SwitchingChannelCountsRestartsFromAFreshFIFO) {
  AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 160}});
  chain(graph);
  ASSERT_TRUE(graph.start().isSuccess());
  SineDriver driver{graph};
  // 256-frame blocks leave frames behind in both FIFOs between blocks.
  for (int b = 0; b < 7; ++b) ASSERT_TRUE(driver.block(1, 256, 48000));
  const std::vector<float> firstRun = driver.output;

  for (int b = 0; b < 8; ++b) ASSERT_TRUE(driver.block(2, 256, 48000));
  const std::vector<float> stereo(driver.output.begin() + firstRun.size(), driver.output.end());
  EXPECT_EQ(std::vector<float>(stereo.begin(), stereo.begin() + 256), std::vector<float>(256, 0.0f));
  EXPECT_GT(peak(stereo, 256), 0.45f);

  // Back to mono with the same input as the first run: the mono FIFOs held
  // leftovers and converter state from then, yet the output is identical.
  driver.output.clear();
  driver.phase = 0.5;
  for (int b = 0; b < 7; ++b) ASSERT_TRUE(driver.block(1, 256, 48000));
  EXPECT_EQ(driver.output, firstRun);
}

TEST_F(AudioGraphResamplerTest, AnOutputOnlyGraphRunsAsOftenAsTheCallerNeeds) {
  AudioGraph graph("g", OZAnyMap{{"sampleRate", 24000}, {"bufferSize", 100}});
  TestSource source(0.25f);
  ASSERT_TRUE(graph.addNode(source, false).isSuccess());
  ASSERT_TRUE(graph.connect(source, *dynamic_cast<AudioSinkNode*>(graph.getAudioNodeByID("outputNode"))));
  ASSERT_TRUE(graph.start().isSuccess());
  for (int b = 0; b < 10; ++b) {
    Block out(1, 512, 48000);
    ASSERT_TRUE(graph.processBuffer(nullptr, &out.view));
    const std::vector<float> samples = out.channel(0);
    // The first frames may rise from the converter's initial state.
    const std::size_t settled = b == 0 ? 4 : 0;
    for (std::size_t i = settled; i < samples.size(); ++i) ASSERT_NEAR(samples[i], 0.25f, 1e-6f) << b << ":" << i;
  }
}

TEST_F(AudioGraphResamplerTest, AnInputOnlyGraphGetsBlocksOfBufferSizeFrames) {
  AudioGraph graph("g", OZAnyMap{{"sampleRate", 8000}, {"bufferSize", 80}});
  TestRecorder recorder;
  ASSERT_TRUE(graph.addNode(recorder, false).isSuccess());
  ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, recorder, std::nullopt).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());
  SineDriver driver{graph};
  for (int b = 0; b < 50; ++b) ASSERT_TRUE(driver.block(1, 512, 48000));
  EXPECT_EQ(recorder.negotiated, AudioBusFormat(8000, 1, 80));
  // 50 x 512 caller frames are 4266 graph frames: 53 whole blocks, less any
  // the converter still holds back.
  EXPECT_GE(recorder.blocks, 52);
  EXPECT_LE(recorder.blocks, 53);
  EXPECT_NEAR(test::measureFrequency(recorder.samples, 8000.0), 1000.0, 2.0);
}

TEST_F(AudioGraphResamplerTest, RefusesWhatItCannotRunWithoutThrowing) {
  struct Case {
    const char* what;
    OZAnyMap config;
    bool connect;
    std::uint32_t channels, frames, rate;
    std::string error;
  };
  const std::string unsupported = "AudioGraphResampler does not support more than 1 input and 1 output bus.";
  const std::vector<Case> cases{
      {"no side connected", OZAnyMap{{"sampleRate", 16000}}, false, 1, 480, 48000, unsupported},
      {"two input buses", OZAnyMap{{"sampleRate", 16000}, {"numberOfInputs", 2}}, true, 1, 480, 48000, unsupported},
      {"a ratio beyond 256", OZAnyMap{{"sampleRate", 100}, {"bufferSize", 10}}, true, 1, 480, 48000,
       "[AudioGraphResampler] Could not convert from 48000 Hz to 100 Hz: Invalid SRC ratio"},
      {"three channels", OZAnyMap{{"sampleRate", 16000}, {"maxNumberOfChannels", 4}}, true, 3, 480, 48000,
       "[AudioGraphResampler] Block refused: the caller's input bus needs a buffer of 1 or 2 channels, at most "
       "48000 frames and a non-zero sample rate."},
      {"an over-long block", OZAnyMap{{"sampleRate", 16000}}, true, 1, 48001, 48000,
       "[AudioGraphResampler] Block refused: the caller's input bus needs a buffer of 1 or 2 channels, at most "
       "48000 frames and a non-zero sample rate."},
      {"a bufferSize of 0", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 0}}, true, 1, 480, 48000,
       "[AudioGraphResampler] Block refused: bufferSize must be between 1 and 48000 frames, not 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.lines.clear();
    AudioGraph graph("g", c.config);
    TestGain passthrough;
    ASSERT_TRUE(graph.addNode(passthrough, false).isSuccess());
    AudioNode& input = *graph.getAudioNodeByID("inputNode");
    AudioNode& output = *graph.getAudioNodeByID("outputNode");
    if (c.connect) {
      ASSERT_TRUE(graph.connect(input, std::nullopt, passthrough, std::nullopt).isSuccess());
      ASSERT_TRUE(graph.connect(passthrough, std::nullopt, output, std::nullopt).isSuccess());
    }
    if (input.getNumberOfOutputs() == 2) {
      // Both input buses connected: the second one into a recorder.
      TestRecorder second;
      ASSERT_TRUE(graph.addNode(second, false).isSuccess());
      ASSERT_TRUE(graph.connect(input, 1u, second, std::nullopt).isSuccess());
      ASSERT_TRUE(graph.start().isSuccess());
      Block a(1, c.frames, c.rate), b(1, c.frames, c.rate), out(1, c.frames, c.rate);
      AudioBusArray<2> inputs;
      inputs.getBus(0).setBuffer(&a.view);
      inputs.getBus(1).setBuffer(&b.view);
      AudioBusArray<1> outputs(out.view);
      EXPECT_FALSE(graph.process(inputs, outputs));
      EXPECT_FALSE(graph.process(inputs, outputs));
      EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>(2, c.error));
      ASSERT_TRUE(graph.stop().isSuccess() && graph.removeNode(second).isSuccess());
      continue;
    }
    ASSERT_TRUE(graph.start().isSuccess());
    Block in(c.channels, c.frames, c.rate), out(c.channels, c.frames, c.rate);
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>(2, c.error));
  }
}

// A graph block refused behind the resampler refuses the caller's block,
// with the graph's reason, as it would without the resampler: from the first
// caller block on, which readies the graph's own blocks before it has run
// any (it only fills the input FIFO). The caller's output holds silence.
// Once the node takes its formats, a caller block that runs none of the
// graph's blocks answers for itself: its input is taken, so it ran.
TEST_F(AudioGraphResamplerTest, AGraphBlockRefusedBehindTheResamplerRefusesTheCallersBlock) {
  struct Reluctant : TestGain {
    bool willing = false;
    int asked = 0;
    bool refusalWaitsOutsideGraph() const override { return true; }
    bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
      ++asked;
      if (!willing) {
        Logger::warning("[Reluctant] Not yet.");
        return false;
      }
      return TestGain::setBusFormat(input, output);
    }
  } reluctant;
  reluctant.setObjectID("reluctant");
  AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 160}});
  through(graph, reluctant);
  ASSERT_TRUE(graph.start().isSuccess());
  SineDriver driver{graph};
  const std::string refusal = "reluctant () refused its input formats [(sampleRate: 16000, numberOfChannels: 1, "
                              "numberOfFrames: 160)] and output formats [(sampleRate: 16000, numberOfChannels: 1, "
                              "numberOfFrames: 160)]: Not yet";
  // Caller blocks of 256 frames: 85 at the graph's rate, so a graph block of
  // 160 frames runs in about every other one.
  for (int b = 0; b < 10; ++b) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(driver.block(1, 256, 48000));
    EXPECT_EQ(graph.getBlockRefusal(), refusal);
    EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::passing);
    EXPECT_TRUE(graph.getBlockRefusalRepeats()) << "the graph's answer to these formats";
  }
  EXPECT_EQ(peak(driver.output, 0), 0.0f);
  EXPECT_EQ(std::count(driver.output.begin(), driver.output.end(), 9.0f), 0);

  reluctant.willing = true;
  EXPECT_TRUE(driver.block(1, 256, 48000)) << "its input is taken, though no graph block has run yet";
  EXPECT_EQ(graph.getBlockRefusal(), "");
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::none);
  EXPECT_EQ(reluctant.asked, 11) << "one negotiation per caller block";
  for (int b = 0; b < 20; ++b) ASSERT_TRUE(driver.block(1, 256, 48000)) << graph.getBlockRefusal();
  EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::none);
  EXPECT_GT(peak(driver.output, driver.output.size() - 256), 0.9f);
}

// A graph block lost to a node that threw while it ran is told to the
// caller with the output it spoiled: the caller blocks its silence reaches
// are refused (with its reason, to be asked again), every other one ran,
// the caller block that ran it included. With no output side, the caller
// block that ran it is refused, and only that one. Graph blocks of 480
// frames at 16 kHz are three caller blocks of 480 frames at 48 kHz.
TEST_F(AudioGraphResamplerTest, AGraphBlockLostWhileItRanRefusesTheCallerBlocksItsOutputReaches) {
  constexpr int throwsOn = 4;  // the fifth graph block
  struct Gain : TestGain {
    int blocks = 0;
    bool process(AudioBus& input, AudioBus& output) override {
      if (blocks++ == throwsOn) throw std::runtime_error("glitch");
      return TestGain::process(input, output);
    }
  } gain;
  struct Source : TestSource {
    int blocks = 0;
    bool produce(AudioBus& bus) override {
      if (blocks++ == throwsOn) throw std::runtime_error("glitch");
      return TestSource::produce(bus);
    }
  } source;
  struct Recorder : TestRecorder {
    bool consume(AudioBus& bus) override {
      if (blocks == throwsOn) {
        ++blocks;
        throw std::runtime_error("glitch");
      }
      return TestRecorder::consume(bus);
    }
  } recorder;
  struct Case {
    const char* what;
    bool input, output;
    // The first refused caller block, counted from the one that ran the
    // lost block: with input, the output comes a graph block and a caller
    // block later (four caller blocks at most); output only, the caller
    // block that ran it serves its start.
    int soonest, latest;
    int least, most;  // how many caller blocks are refused
  };
  const Case cases[] = {
      {"input and output", true, true, 1, 3, 3, 4},
      {"output only", false, true, 0, 0, 3, 4},
      {"input only", true, false, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 480}});
    AudioNode& node = c.input && c.output ? static_cast<AudioNode&>(gain)
                      : c.input          ? static_cast<AudioNode&>(recorder)
                                         : static_cast<AudioNode&>(source);
    ASSERT_TRUE(graph.addNode(node, false).isSuccess());
    if (c.input)
      ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, node, std::nullopt).isSuccess());
    if (c.output)
      ASSERT_TRUE(graph.connect(node, std::nullopt, *graph.getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
    ASSERT_TRUE(graph.start().isSuccess());
    const auto graphBlocks = [&] { return c.input && c.output ? gain.blocks : c.input ? recorder.blocks : source.blocks; };
    int ranLost = -1;
    std::vector<int> refused;
    for (int b = 0; b < 30; ++b) {
      Block in(1, 480, 48000), out(1, 480, 48000);
      in.fill(0.5f);
      const int before = graphBlocks();
      if (!graph.processBuffer(c.input ? &in.view : nullptr, c.output ? &out.view : nullptr)) {
        refused.push_back(b);
        EXPECT_EQ(graph.getBlockRefusal(), "Block failed: glitch");
        EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
        EXPECT_FALSE(graph.getBlockRefusalRepeats()) << "the next caller block is asked for";
      } else {
        EXPECT_EQ(graph.getBlockRefusal(), "");
      }
      if (before <= throwsOn && graphBlocks() > throwsOn) ranLost = b;
    }
    ASSERT_GE(ranLost, 0);
    ASSERT_FALSE(refused.empty());
    EXPECT_GE(refused.front(), ranLost + c.soonest);
    EXPECT_LE(refused.front(), ranLost + c.latest);
    EXPECT_GE(static_cast<int>(refused.size()), c.least);
    EXPECT_LE(static_cast<int>(refused.size()), c.most);
    EXPECT_EQ(refused.back() - refused.front() + 1, static_cast<int>(refused.size())) << "one run of blocks";
    ASSERT_TRUE(graph.stop().isSuccess() && graph.removeNode(node).isSuccess());
  }
}

// Formats the graph's own blocks cannot take refuse the caller's first block
// for good, with the reason, whatever the two block sizes: also where that
// block (or every block) runs none of the graph's own, and where the node
// throws while negotiating. The graph's blocks are readied again only when
// the caller's formats change.
TEST_F(AudioGraphResamplerTest, FormatsTheGraphsOwnBlocksCannotTakeRefuseTheFirstCallerBlock) {
  struct Case {
    const char* what;
    std::uint32_t bufferSize;
    std::uint32_t inputChannels, outputChannels, frames;
    std::string refusal;
  };
  const std::vector<Case> cases{
      {"mono into stereo, the caller's block a third of the graph's", 480, 1, 2, 480,
       "gain () refused its input formats [(sampleRate: 16000, numberOfChannels: 1, numberOfFrames: 480)] and "
       "output formats [(sampleRate: 16000, numberOfChannels: 2, numberOfFrames: 480)]"},
      {"mono into stereo, caller blocks of 64 frames", 160, 1, 2, 64,
       "gain () refused its input formats [(sampleRate: 16000, numberOfChannels: 1, numberOfFrames: 160)] and "
       "output formats [(sampleRate: 16000, numberOfChannels: 2, numberOfFrames: 160)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGain gain;
    gain.setObjectID("gain");
    AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", c.bufferSize}});
    through(graph, gain);
    ASSERT_TRUE(graph.start().isSuccess());
    Block in(c.inputChannels, c.frames, 48000), out(c.outputChannels, c.frames, 48000);
    out.fill(9.0f);
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(graph.getBlockRefusal(), c.refusal);
    EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
    EXPECT_TRUE(graph.getBlockRefusalRepeats());
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(graph.getBlockRefusal(), c.refusal);
    EXPECT_EQ(gain.formatCalls, 2) << "each caller block asks once";
  }
  {
    SCOPED_TRACE("a node that throws while negotiating");
    struct Throwing : TestGain {
      bool setBusFormat(AudioBusFormat&, AudioBusFormat&) override { throw std::runtime_error("out of order"); }
    } throwing;
    AudioGraph graph("g", OZAnyMap{{"sampleRate", 16000}, {"bufferSize", 480}});
    through(graph, throwing);
    ASSERT_TRUE(graph.start().isSuccess());
    Block in(1, 256, 48000), out(1, 256, 48000);
    EXPECT_FALSE(graph.processBuffer(&in.view, &out.view));
    EXPECT_EQ(graph.getBlockRefusal(), "Block failed: out of order");
    EXPECT_EQ(graph.getBlockRefusalKind(), AudioGraph::BlockRefusalKind::lasting);
    EXPECT_TRUE(graph.getBlockRefusalRepeats()) << "its answer to these formats";
  }
}

// Shapes driven through the resampler itself. Named ones first: those the
// release before the last bound ran whole (long blocks on 48 and 44.1 kHz
// streams, offline blocks of 50 and 100 ms), those that fill a FIFO exactly,
// and those that failed mid-render there, which are refused. Then generated
// ones: graph and caller rates of 8 to 192 kHz, graph and caller blocks of
// 64 to 8192 frames, mono and stereo, input only, output only and both.
// Every generated shape the last bound took (the input FIFO a graph block
// and a caller block, the output FIFO a graph block and a caller block,
// twice that with input) is still taken; those near the FIFOs' size, where
// that bound refused, are run. Each shape taken runs without a FIFO failure;
// each one refused fails within its run where the run covers the priming
// and a whole period of the schedule (after which the fills repeat). Last,
// callers that change their block size mid-stream.
TEST_F(AudioGraphResamplerTest, EveryShapeItTakesRunsAndEveryShapeItRefusesOverflows) {
  enum Mode { both, inputOnly, outputOnly };
  struct Shape {
    std::uint64_t f, c, g, bufferSize;
    Mode mode;
    std::uint32_t channels;
    int named;  // 1: must be taken, -1: must be refused, 0: generated
  };
  std::vector<Shape> named{
      {48000, 8192, 22050, 8192, both, 2, 1},  {48000, 8192, 24000, 8192, both, 2, 1},
      {48000, 8192, 11025, 4096, both, 2, 1},  {44100, 2048, 8000, 4096, both, 2, 1},
      {44100, 2048, 16000, 8192, both, 2, 1},  {44100, 8192, 22050, 8192, both, 2, 1},
      {44100, 8192, 11025, 4096, both, 2, 1},  {44100, 2205, 8000, 4096, both, 1, 1},
      {44100, 2205, 16000, 8192, both, 1, 1},  {22050, 2205, 8000, 8192, both, 2, 1},
      {96000, 9600, 22050, 4096, both, 1, 1},  {96000, 9600, 44100, 8192, both, 2, 1},
      {96000, 9600, 48000, 8192, both, 1, 1},  {48000, 480, 16000, 8000, both, 2, 1},
      {48000, 480, 96000, 48000, both, 1, 1},  {48000, 480, 1000, 1000, outputOnly, 1, 1},
      {48000, 480, 48000, 48000, outputOnly, 2, 1}, {48000, 480, 96000, 48000, inputOnly, 1, 1},
      {48000, 480, 1000, 1000, both, 2, -1},   {48000, 480, 2000, 4000, both, 2, -1},
      {48000, 480, 8000, 5000, both, 2, -1},   {48000, 480, 11025, 11025, both, 2, -1},
      {48000, 480, 192000, 47000, both, 1, -1},
  };
  const std::uint64_t rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  const std::uint64_t blocks[] = {64, 100, 160, 256, 441, 480, 512, 882, 1000, 1024, 2048, 2205, 4096, 4410, 4800, 8192};
  constexpr std::uint64_t capacity = AudioGraphResampler::maxNumberOfFrames;
  // Caller frames a generated shape may run; a named one runs longer.
  constexpr std::uint64_t budget = 400000, namedBudget = 2000000;
  const auto ceilDiv = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
  const auto formats = [](const Shape& shape, AudioBusFormatArray<1>& list) {
    list.getBusFormat(0) = AudioBusFormat(static_cast<std::uint32_t>(shape.f), shape.channels,
                                          static_cast<std::uint32_t>(shape.c));
    return &list;
  };
  // Whether the resampler, set up afresh, takes the shape.
  const auto takes = [&](AudioGraphResampler& resampler, const Shape& shape) {
    const bool input = shape.mode != outputOnly, output = shape.mode != inputOnly;
    EXPECT_TRUE(resampler.setNumberOfBuses(input ? 1 : 0, output ? 1 : 0));
    AudioBusFormatArray<1> inputFormats, outputFormats;
    AudioBusFormatArray<0> none;
    const bool taken = resampler.accepts(input ? *formats(shape, inputFormats) : static_cast<AudioBusFormatList&>(none),
                                         output ? *formats(shape, outputFormats) : static_cast<AudioBusFormatList&>(none));
    log.clear();
    return taken;
  };
  int ran = 0, overflowed = 0, stillTaken = 0, candidates = 0;
  // Runs the shape from a fresh start; false where a test assertion failed.
  const auto run = [&](AudioGraphResampler& resampler, const Shape& shape, bool taken, std::uint64_t frames) {
    const bool input = shape.mode != outputOnly, output = shape.mode != inputOnly;
    const std::uint64_t graphBlock = ceilDiv(shape.bufferSize * shape.f, shape.g);
    const std::uint64_t period = shape.f * shape.bufferSize / std::gcd(shape.c * shape.g, shape.f * shape.bufferSize);
    const std::uint64_t priming = 2 * (graphBlock + shape.c) / shape.c + 4;
    const std::uint64_t count = std::min(priming + period, frames / shape.c + 1);
    Block in(shape.channels, static_cast<std::uint32_t>(shape.c), static_cast<std::uint32_t>(shape.f));
    Block out(shape.channels, static_cast<std::uint32_t>(shape.c), static_cast<std::uint32_t>(shape.f));
    in.fill(0.25f);
    EXPECT_TRUE(resampler.setNumberOfBuses(input ? 1 : 0, output ? 1 : 0));
    std::uint64_t failedAt = count;
    for (std::uint64_t b = 0; b < count && failedAt == count; ++b)
      if (!resampler.process(input ? &in.view : nullptr, output ? &out.view : nullptr)) failedAt = b;
    ++ran;
    const std::string what = std::to_string(shape.f) + " Hz, " + std::to_string(shape.c) + " frames into " +
                             std::to_string(shape.g) + "/" + std::to_string(shape.bufferSize) + ", mode " +
                             std::to_string(shape.mode) + ", " + std::to_string(shape.channels) + " channels";
    if (taken) {
      EXPECT_EQ(failedAt, count) << what << ": " << log.all();
    } else if (priming + period <= count) {
      ++overflowed;
      EXPECT_LT(failedAt, count) << "refused, yet ran " << count << " blocks: " << what;
    }
    log.clear();
    return !HasFailure();
  };
  for (const Shape& shape : named) {
    AudioGraphResampler resampler(static_cast<int>(shape.g), static_cast<int>(shape.bufferSize));
    resampler.setProcessCallback([](AudioBusList&, AudioBusList&) { return true; });
    const bool taken = takes(resampler, shape);
    ASSERT_EQ(taken, shape.named > 0) << shape.f << " Hz, " << shape.c << " frames into " << shape.g << "/"
                                      << shape.bufferSize << ", mode " << shape.mode;
    ASSERT_TRUE(run(resampler, shape, taken, namedBudget));
  }
  const int namedOverflows = overflowed;
  EXPECT_EQ(namedOverflows, 5) << "each shape refused overflows within its run";
  for (const std::uint64_t g : rates) {
    for (const std::uint64_t bufferSize : blocks) {
      AudioGraphResampler resampler(static_cast<int>(g), static_cast<int>(bufferSize));
      resampler.setProcessCallback([](AudioBusList&, AudioBusList&) { return true; });
      for (const Mode mode : {both, inputOnly, outputOnly}) {
        const bool input = mode != outputOnly, output = mode != inputOnly;
        for (const std::uint64_t f : rates) {
          if (f > 256 * g || g > 256 * f) continue;  // beyond the converter's ratios
          for (const std::uint64_t c : blocks) {
            const Shape shape{f, c, g, bufferSize, mode, static_cast<std::uint32_t>(1 + (c + bufferSize + f / 1000) % 2), 0};
            const std::uint64_t graphBlock = ceilDiv(bufferSize * f, g);
            const bool inputFits = !input || bufferSize + ceilDiv(c * g, f) <= capacity;
            const bool outputFits = !output || (graphBlock + c) * (input ? 2 : 1) <= capacity;
            const bool taken = takes(resampler, shape);
            if (inputFits && outputFits) {
              ++stillTaken;
              ASSERT_TRUE(taken) << f << " Hz, " << c << " frames into " << g << "/" << bufferSize << ", mode " << mode;
              continue;
            }
            // Near the FIFOs' size (a graph block, and a caller block at the
            // graph's rate, within them), thinned out.
            if (graphBlock > capacity || ceilDiv(c * g, f) + bufferSize > 2 * capacity) continue;
            if (++candidates % 5 != 0) continue;
            ASSERT_TRUE(run(resampler, shape, taken, budget));
          }
        }
      }
    }
  }
  std::printf("%d shapes the last bound took are taken; %d near the FIFOs' size run, %d refused ones overflowed\n",
              stillTaken, ran, overflowed);
  EXPECT_GT(ran, 400);
  EXPECT_GT(overflowed - namedOverflows, 100);

  // A caller whose block size changes mid-stream is judged by what the FIFOs
  // hold then: blocks of a new size are taken only where the FIFOs will hold
  // what they bring from there on (as a graph asks before each change of
  // its caller's formats), and every block taken runs. Every pair of sizes,
  // the first run until the output has primed, then the second for as long
  // again and a while, through graphs whose blocks come near the FIFOs'
  // size at the caller's rate.
  struct Graph {
    std::uint64_t rate, bufferSize;
  };
  const Graph graphs[] = {{16000, 4096}, {8000, 4096}, {22050, 8192}, {11025, 4096}, {16000, 8000}};
  const std::uint64_t sizes[] = {64, 480, 2048, 8192, 12000, 16000, 24000};
  int walkTaken = 0, walkRefused = 0;
  for (const Graph& graph : graphs) {
    const std::uint64_t graphBlock = ceilDiv(graph.bufferSize * 48000, graph.rate);
    AudioGraphResampler resampler(static_cast<int>(graph.rate), static_cast<int>(graph.bufferSize));
    resampler.setProcessCallback([](AudioBusList&, AudioBusList&) { return true; });
    for (const std::uint64_t first : sizes) {
      for (const std::uint64_t second : sizes) {
        ASSERT_TRUE(resampler.setNumberOfBuses(1, 1));  // from a fresh start
        for (const std::uint64_t frames : {first, second}) {
          AudioBusFormatArray<1> formats;
          formats.getBusFormat(0) = AudioBusFormat(48000, 1, static_cast<std::uint32_t>(frames));
          if (!resampler.accepts(formats, formats)) {
            ++walkRefused;
            log.clear();
            continue;  // refused: its blocks do not reach the resampler
          }
          Block in(1, static_cast<std::uint32_t>(frames), 48000), out(1, static_cast<std::uint32_t>(frames), 48000);
          in.fill(0.25f);
          const std::uint64_t count = 4 * (graphBlock + frames) / frames + 8;
          for (std::uint64_t b = 0; b < count; ++b)
            ASSERT_TRUE(resampler.process(&in.view, &out.view))
                << graph.rate << "/" << graph.bufferSize << ", blocks of " << first << " then " << second
                << " frames: " << log.all();
          ++walkTaken;
        }
      }
    }
  }
  std::printf("block size changes: %d runs taken, %d refused\n", walkTaken, walkRefused);
  EXPECT_GT(walkRefused, 10);
  EXPECT_GT(walkTaken, 300);
}

TEST_F(AudioGraphResamplerTest, ProcessingConfigReplacesTheResampler) {
  AudioGraph graph("g", OZAnyMap());
  chain(graph);
  graph.setProcessingConfig(16000, 160);
  ASSERT_NE(graph.getResampler(), nullptr);
  ASSERT_TRUE(graph.start().isSuccess());
  SineDriver driver{graph};
  for (int b = 0; b < 4; ++b) ASSERT_TRUE(driver.block(1, 480, 48000));
  EXPECT_EQ(gain().negotiated, AudioBusFormat(16000, 1, 160));
  ASSERT_TRUE(graph.stop().isSuccess());

  graph.setProcessingConfig(0, 0);
  EXPECT_EQ(graph.getResampler(), nullptr);
  ASSERT_TRUE(graph.start().isSuccess());
  ASSERT_TRUE(driver.block(1, 480, 48000));
  EXPECT_EQ(gain().negotiated, AudioBusFormat(48000, 1, 480));
}

// A caller whose input ends goes on with silence until the progress has
// passed every frame it took: from then on nothing of the input is still to
// come (the converters' interpolation into the silence included), in both
// modes that take input, at rates down, up and unchanged.
TEST_F(AudioGraphResamplerTest, InputProgressTellsWhenTheLastInputFrameHasComeOut) {
  struct Case {
    int graphRate, bufferSize;
    std::uint32_t callerRate, callerFrames;
  };
  const Case cases[] = {{16000, 160, 48000, 256}, {48000, 480, 44100, 441}, {44100, 4410, 44100, 441}};
  for (const Case& c : cases) {
    for (const bool withOutput : {true, false}) {
      SCOPED_TRACE(std::to_string(c.callerRate) + " Hz into " + std::to_string(c.graphRate) + " Hz, " +
                   (withOutput ? "input and output" : "input only"));
      AudioGraph graph("g", OZAnyMap{{"sampleRate", c.graphRate}, {"bufferSize", c.bufferSize},
                                     {"maxNumberOfFrames", 4410}});
      TestRecorder recorder;
      if (withOutput) {
        chain(graph);
      } else {
        ASSERT_TRUE(graph.addNode(recorder, false).isSuccess());
        ASSERT_TRUE(
            graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, recorder, std::nullopt).isSuccess());
      }
      ASSERT_TRUE(graph.start().isSuccess());
      const AudioGraphResampler& resampler = *graph.getResampler();
      SineDriver driver{graph};
      for (int b = 0; b < 10; ++b) ASSERT_TRUE(driver.block(1, c.callerFrames, c.callerRate));
      const AudioGraphResampler::InputProgress atEnd = resampler.getInputProgress();
      EXPECT_EQ(atEnd.taken, 10u * c.callerFrames);
      EXPECT_LT(atEnd.passed, static_cast<double>(atEnd.taken));

      // What has come out: the caller's output, or what the graph was given.
      std::vector<float>& out = withOutput ? driver.output : recorder.samples;
      const auto silentBlock = [&] {
        Block in(1, c.callerFrames, c.callerRate), output(1, c.callerFrames, c.callerRate);
        ASSERT_TRUE(graph.processBuffer(&in.view, withOutput ? &output.view : nullptr));
        if (!withOutput) return;
        const std::vector<float> received = output.channel(0);
        out.insert(out.end(), received.begin(), received.end());
      };
      int silentBlocks = 0;
      while (resampler.getInputProgress().passed < static_cast<double>(atEnd.taken) && silentBlocks < 100) {
        silentBlock();
        ++silentBlocks;
      }
      EXPECT_GE(silentBlocks, 1);
      EXPECT_LT(silentBlocks, 100);
      const std::size_t passedAll = out.size();
      EXPECT_GT(peak(out, 0), 0.45f);
      for (int b = 0; b < 20; ++b) silentBlock();
      EXPECT_EQ(peak(out, passedAll), 0.0f);
    }
  }
}
