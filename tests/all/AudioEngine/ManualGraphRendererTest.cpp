// The manual engine: one host block per "process", through the host's own
// memory in its three layouts, and the blocks it refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "AudioEngine/ManualGraphRenderer.h"
#include "AudioEngine/OrvaneAudioEngineFactory.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Pipe/Pipe.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "InitializedSDKTest.h"
#include "SDK/Orvane.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

class ManualGraphRendererTest : public orvane::test::InitializedSDKTest {
 protected:
  /// input -> gain 0.5 -> output, owned by the graph.
  static std::shared_ptr<AudioGraph> halvingGraph() {
    auto graph = std::make_shared<AudioGraph>("halving", OZAnyMap());
    auto* gain = new GainNode(OZAnyMap{{"gain", 0.5f}});
    EXPECT_TRUE(graph->addNode(*gain, true).isSuccess());
    EXPECT_TRUE(graph->connect(*graph->getAudioNodeByID("inputNode"), std::nullopt, *gain, std::nullopt).isSuccess());
    EXPECT_TRUE(graph->connect(*gain, std::nullopt, *graph->getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
    return graph;
  }

  static OZAnyMap block(unsigned channels, unsigned frames) {
    return OZAnyMap{{"numChannels", channels}, {"numFrames", frames}, {"sampleRate", 48000u}};
  }

  ManualGraphRenderer renderer{"manual", OZAnyMap()};
};

}  // namespace

TEST_F(ManualGraphRendererTest, SetGraphStartsItAndProcessRefusesWithoutOne) {
  EXPECT_EQ(renderer.callAction("process", block(1, 64)).error(), "Audio graph is not set.");
  EXPECT_EQ(renderer.getValue("graph").error(), "Audio graph is not set.");
  renderer.setGraph(halvingGraph());
  EXPECT_TRUE(renderer.getGraph()->isRunning());
  EXPECT_EQ(OZAny::convert<std::string>(renderer.getValue("graph").value()), "halving");
}

TEST_F(ManualGraphRendererTest, InterleavedStereoBlockRoundTripsThroughAGain) {
  renderer.setGraph(halvingGraph());
  std::vector<float> in(2 * 480), out(2 * 480, 9.0f);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = (i % 2 == 0 ? 0.001f : -0.002f) * static_cast<float>(i / 2);
  OZAnyMap params = block(2, 480);
  params.set("inputBuffer", in.data());
  params.set("outputBuffer", out.data());
  params.set("isInterleaved", true);
  ASSERT_TRUE(OZAny::convert<bool>(renderer.callAction("process", params).value()));
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i] * 0.5f) << "sample " << i;
}

TEST_F(ManualGraphRendererTest, MonoPointersAreUsedDirectlyAndPlanarPointersAreChannelArrays) {
  renderer.setGraph(halvingGraph());

  // One channel: "isInterleaved" is ignored, each pointer is the channel.
  std::vector<float> monoIn(256, 0.25f), monoOut(256, 9.0f);
  OZAnyMap mono = block(1, 256);
  mono.set("inputBuffer", monoIn.data());
  mono.set("outputBuffer", monoOut.data());
  mono.set("isInterleaved", true);
  ASSERT_TRUE(renderer.callAction("process", mono).isSuccess());
  EXPECT_EQ(monoOut, std::vector<float>(256, 0.125f));

  // Two planar channels: each pointer is an array of two channel pointers.
  TestAudioBlock in(2, 128), out(2, 128, 48000, false, 9.0f);
  in.fill([](std::uint32_t c, std::uint32_t f) { return c == 0 ? 0.5f : -0.01f * static_cast<float>(f); });
  OZAnyMap planar = block(2, 128);
  planar.set("inputBuffer", reinterpret_cast<float*>(in.buffer().getWritePointer()));
  planar.set("outputBuffer", reinterpret_cast<float*>(out.buffer().getWritePointer()));
  ASSERT_TRUE(renderer.callAction("process", planar).isSuccess());
  for (std::uint32_t f = 0; f < 128; ++f) {
    ASSERT_EQ(out.at(0, f), 0.25f);
    ASSERT_EQ(out.at(1, f), in.at(1, f) * 0.5f);
  }
}

TEST_F(ManualGraphRendererTest, AnOutputOnlyGraphRunsWithoutInputButNotWithoutItsOutput) {
  auto graph = std::make_shared<AudioGraph>("sine", OZAnyMap());
  auto* sine = new SineGeneratorNode();
  ASSERT_TRUE(graph->addNode(*sine, true).isSuccess());
  ASSERT_TRUE(graph->connect(*sine, std::nullopt, *graph->getAudioNodeByID("outputNode"), std::nullopt).isSuccess());
  renderer.setGraph(graph);

  std::vector<float> out(2 * 480, 0.0f);
  OZAnyMap params = block(2, 480);
  params.set("outputBuffer", out.data());
  params.set("isInterleaved", true);
  ASSERT_TRUE(renderer.callAction("process", params).isSuccess());
  float peak = 0.0f;
  for (float x : out) peak = std::max(peak, std::abs(x));
  EXPECT_GT(peak, 0.1f);

  // Without an output buffer the graph, whose output node is connected,
  // refuses the block: the host hears of it, and why.
  EXPECT_EQ(renderer.callAction("process", block(2, 480)).error(),
            "The audio graph refused the block: Output AudioBusList's number of audio buses (0) must match "
            "AudioGraph's number of output buses (1); the output holds silence.");
}

TEST_F(ManualGraphRendererTest, RefusesBlocksItCannotHoldOrReadWithoutTouchingTheOutput) {
  renderer.setGraph(halvingGraph());
  std::vector<float> memory(3 * 48001, 1.0f), out(3 * 48001, 9.0f);
  float* nullChannels[2] = {memory.data(), nullptr};
  struct Case {
    const char* name;
    unsigned channels, frames;
    bool interleaved;
    float* input;
    const char* error;
  };
  const Case cases[] = {
      {"3 interleaved channels", 3, 16, true, memory.data(),
       "Interleaved blocks take at most 2 channels and 48000 frames."},
      {"48001 interleaved frames", 2, 48001, true, memory.data(),
       "Interleaved blocks take at most 2 channels and 48000 frames."},
      {"0 frames", 2, 0, true, memory.data(), "\"numChannels\" and \"numFrames\" must be greater than 0."},
      {"0 channels", 0, 16, false, memory.data(), "\"numChannels\" and \"numFrames\" must be greater than 0."},
      {"null pointer", 1, 16, false, nullptr, "\"inputBuffer\" must be a non-null sample pointer."},
      {"null channel", 2, 16, false, reinterpret_cast<float*>(nullChannels),
       "\"inputBuffer\" holds a null channel pointer."},
  };
  for (const Case& c : cases) {
    OZAnyMap params = block(c.channels, c.frames);
    params.set("inputBuffer", c.input);
    params.set("outputBuffer", out.data());
    params.set("isInterleaved", c.interleaved);
    auto result = renderer.callAction("process", params);
    ASSERT_TRUE(result.isError()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(out[0], 9.0f) << c.name;
  }
  // A missing required key throws as the map does.
  EXPECT_THROW(renderer.callAction("process", OZAnyMap{{"numChannels", 1u}, {"sampleRate", 48000u}}),
               std::out_of_range);
}

TEST_F(ManualGraphRendererTest, ABlockTheGraphRefusesIsAnErrorAndLeavesSilenceInEveryLayout) {
  renderer.setGraph(halvingGraph());
  // More frames than the graph's buffers hold (3000): the graph refuses.
  const unsigned frames = 4000;
  std::vector<float> monoIn(frames, 0.5f), monoOut(frames, 9.0f);
  std::vector<float> interleavedIn(2 * frames, 0.5f), interleavedOut(2 * frames, 9.0f);
  TestAudioBlock planarIn(2, frames), planarOut(2, frames, 48000, false, 9.0f);
  struct Case {
    const char* name;
    unsigned channels;
    bool interleaved;
    float* input;
    float* output;
  };
  const Case cases[] = {
      {"mono", 1, false, monoIn.data(), monoOut.data()},
      {"interleaved", 2, true, interleavedIn.data(), interleavedOut.data()},
      {"planar", 2, false, reinterpret_cast<float*>(planarIn.buffer().getWritePointer()),
       reinterpret_cast<float*>(planarOut.buffer().getWritePointer())},
  };
  for (const Case& c : cases) {
    OZAnyMap params = block(c.channels, frames);
    params.set("inputBuffer", c.input);
    params.set("outputBuffer", c.output);
    params.set("isInterleaved", c.interleaved);
    const auto result = renderer.callAction("process", params);
    ASSERT_TRUE(result.isError()) << c.name;
    EXPECT_EQ(result.error(),
              "The audio graph refused the block: Output bus 0 of node 'inputNode (Orvane.GraphInput)' needs "
              "(sampleRate: 48000, numberOfChannels: " + std::to_string(c.channels) +
                  ", numberOfFrames: 4000), beyond the graph's buffers of 2 channels (maxNumberOfChannels) and "
                  "3000 frames (maxNumberOfFrames); the output holds silence.")
        << c.name;
  }
  EXPECT_EQ(monoOut, std::vector<float>(frames, 0.0f));
  EXPECT_EQ(interleavedOut, std::vector<float>(2 * frames, 0.0f));
  for (std::uint32_t f = 0; f < frames; ++f) {
    ASSERT_EQ(planarOut.at(0, f), 0.0f);
    ASSERT_EQ(planarOut.at(1, f), 0.0f);
  }
  // A block the graph takes still answers true.
  OZAnyMap small = block(1, 256);
  small.set("inputBuffer", monoIn.data());
  small.set("outputBuffer", monoOut.data());
  ASSERT_TRUE(renderer.callAction("process", small).isSuccess());
  EXPECT_EQ(monoOut[0], 0.25f);
}

// A graph of its own rate whose pipe source waits for its pipe refuses each
// call, whose input it does not take: a host re-sends such a block. Once the
// pipe is made, every call's input is taken, and every call answers for
// itself (it ran, even where it ran none of the graph's blocks), so the
// host sends each block once and hears it once, a constant latency later.
TEST_F(ManualGraphRendererTest, ACallThatRunsNoGraphBlockAnswersForItselfOnceThePipeIsMade) {
  ASSERT_TRUE(renderer
                  .setValue("graph", OZAny(OZAnyMap(R"({"sampleRate": 44100, "bufferSize": 4410,
                      "maxNumberOfFrames": 4410,
                      "nodes": [{"id": "reader", "type": "Orvane.PipeSource"},
                                {"id": "mixer", "type": "Orvane.Mixer", "config": {"numberOfInputs": 2}}],
                      "connections": [
                        {"sourceNode": "inputNode", "destinationNode": "mixer", "destinationBusIndex": 0},
                        {"sourceNode": "reader", "destinationNode": "mixer", "destinationBusIndex": 1},
                        {"sourceNode": "mixer", "destinationNode": "outputNode"}]})")))
                  .isSuccess());
  ASSERT_TRUE(renderer.getGraph()->getNodeByID("reader")->setValue("pipeID", "later").isSuccess());
  // Two tones of unrelated periods: a block heard twice, or out of place,
  // matches the input at no single latency.
  const auto signal = [](std::size_t n) {
    const double t = static_cast<double>(n) / 48000.0;
    return static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.2 * std::sin(2.0 * M_PI * 347.0 * t + 1.0));
  };
  constexpr unsigned frames = 480;
  std::size_t sent = 0;  // frames of the host's stream the engine took
  std::vector<float> heard;
  const auto call = [&]() -> Result<OZAny> {
    std::vector<float> in(frames), out(frames, 9.0f);
    for (unsigned f = 0; f < frames; ++f) in[f] = signal(sent + f);
    OZAnyMap params = block(1, frames);
    params.set("inputBuffer", in.data());
    params.set("outputBuffer", out.data());
    Result<OZAny> result = renderer.callAction("process", params);
    if (result.isSuccess()) sent += frames;  // else sent again next time
    heard.insert(heard.end(), out.begin(), out.end());
    return result;
  };
  for (int c = 0; c < 5; ++c) {
    const Result<OZAny> refused = call();
    ASSERT_TRUE(refused.isError());
    EXPECT_NE(refused.error().find("No pipe is registered under its pipeID"), std::string::npos) << refused.error();
  }
  ASSERT_EQ(sent, 0u);

  Pipe pipe;  // carries nothing: the reader adds silence
  ASSERT_TRUE(pipe.setName("later"));
  heard.clear();
  constexpr int calls = 60;
  for (int c = 0; c < calls; ++c) {
    const Result<OZAny> result = call();
    EXPECT_TRUE(result.isSuccess()) << "call " << c << ": " << result.error();
  }
  ASSERT_EQ(sent, std::size_t{calls} * frames);
  // The latency at which what was heard best matches what was sent: the
  // resampler's, up to two graph blocks (9600 frames) and a call's block.
  std::vector<float> input(heard.size());
  for (std::size_t n = 0; n < input.size(); ++n) input[n] = signal(n);
  double best = 1e9;
  std::size_t latency = 0;
  for (std::size_t lag = 0; lag <= 2 * 4800 + frames; ++lag) {
    double error = 0.0;
    for (std::size_t n = lag; n < heard.size(); ++n) error += (heard[n] - input[n - lag]) * (heard[n] - input[n - lag]);
    error /= static_cast<double>(heard.size() - lag);
    if (error < best) {
      best = error;
      latency = lag;
    }
  }
  EXPECT_LT(std::sqrt(best), 0.01) << "latency " << latency;
  for (std::size_t n = 0; n + 4 < latency; ++n) ASSERT_EQ(heard[n], 0.0f) << "frame " << n << " before the input";
}

// A graph of its own rate takes calls of another size while its FIFOs hold
// what they bring: one call of 12000 frames among calls of 480 into a
// 16000/4096 graph (graph blocks of 12288 frames at the caller's rate). Every
// call runs, and what is heard follows what was sent at one latency
// throughout, the long call included.
TEST_F(ManualGraphRendererTest, ACallOfAnotherSizeRunsWhereTheFIFOsHoldIt) {
  ASSERT_TRUE(renderer
                  .setValue("graph", OZAny(OZAnyMap(R"({"sampleRate": 16000, "bufferSize": 4096,
                      "maxNumberOfFrames": 4096,
                      "nodes": [{"id": "gain", "type": "Orvane.Gain"}],
                      "connections": [{"sourceNode": "inputNode", "destinationNode": "gain"},
                                      {"sourceNode": "gain", "destinationNode": "outputNode"}]})")))
                  .isSuccess());
  const auto signal = [](std::size_t n) {
    const double t = static_cast<double>(n) / 48000.0;
    return static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.2 * std::sin(2.0 * M_PI * 347.0 * t + 1.0));
  };
  std::size_t sent = 0;
  std::vector<float> heard;
  const auto call = [&](unsigned frames) {
    std::vector<float> in(frames), out(frames, 9.0f);
    for (unsigned f = 0; f < frames; ++f) in[f] = signal(sent + f);
    OZAnyMap params = block(1, frames);
    params.set("inputBuffer", in.data());
    params.set("outputBuffer", out.data());
    const Result<OZAny> result = renderer.callAction("process", params);
    sent += frames;
    heard.insert(heard.end(), out.begin(), out.end());
    return result;
  };
  for (int c = 0; c < 160; ++c) {
    const unsigned frames = c == 80 ? 12000 : 480;
    const Result<OZAny> result = call(frames);
    ASSERT_TRUE(result.isSuccess()) << "call " << c << " of " << frames << " frames: " << result.error();
  }
  // The latency, found on a stretch before the long call (two graph blocks
  // and a call's block at most), then held to over all that was heard.
  const std::size_t maxLag = 2 * 12288 + 480;
  std::vector<float> input(heard.size());
  for (std::size_t n = 0; n < input.size(); ++n) input[n] = signal(n);
  const auto error = [&](std::size_t lag, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) sum += (heard[n] - input[n - lag]) * (heard[n] - input[n - lag]);
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  double best = 1e9;
  std::size_t latency = 0;
  for (std::size_t lag = 0; lag <= maxLag; ++lag) {
    const double e = error(lag, maxLag, maxLag + 2000);
    if (e < best) {
      best = e;
      latency = lag;
    }
  }
  EXPECT_LT(best, 0.03) << "latency " << latency;
  // Call by call (the converters' interpolation stays within a few percent;
  // a gap or a jump would leave tenths).
  for (std::size_t from = maxLag; from + 480 <= heard.size(); from += 480)
    ASSERT_LT(error(latency, from, from + 480), 0.05) << "frame " << from << ", latency " << latency;
}

TEST_F(ManualGraphRendererTest, IsMadeByTheFactoryAsManualOnlyAndHasNoStartOrStop) {
  OrvaneAudioEngineFactory factory;
  EXPECT_EQ(factory.createEngine("x", "ManualGraphRenderer", OZAnyMap()), nullptr);
  EXPECT_EQ(factory.createEngine("x", "manual", OZAnyMap()), nullptr);
  std::unique_ptr<Engine> engine(factory.createEngine("x", "Manual", OZAnyMap()));
  ASSERT_NE(dynamic_cast<ManualGraphRenderer*>(engine.get()), nullptr);
  EXPECT_TRUE(engine->callAction("start", OZAnyMap()).isError());
  EXPECT_TRUE(engine->callAction("stop", OZAnyMap()).isError());
  EXPECT_TRUE(engine->getValue("isRunning").isError());
}
