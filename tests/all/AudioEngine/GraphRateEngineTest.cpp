// Graphs with a "sampleRate" of their own under the engines: blocks of sizes
// the graph-rate resampler's FIFOs cannot hold are refused at the first
// block, offline and at a real-time start, while the shapes they can hold
// render and run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioEngine/RealTimeGraphRenderer.h"
#include "AudioEngineTestSupport.h"
#include "Codecs/WavEncoder.h"
#include "Object/OrvaneObjectFactory.h"
#include "Waiting.h"

using namespace orvane;
using namespace enginetest;
using AudioFile = OfflineGraphRenderer::AudioFile;

namespace {

enum class Shape { through, inputOnly, outputOnly };

/// A graph of its own rate and block size: input -> gain -> output, input ->
/// mono -> meter, or tone -> output.
std::string describe(Shape shape, int rate, int bufferSize) {
  const std::string own = R"("sampleRate": )" + std::to_string(rate) + R"(, "bufferSize": )" +
                          std::to_string(bufferSize) + R"(, "maxNumberOfFrames": )" +
                          std::to_string(std::max(bufferSize, 3000)) + ", ";
  switch (shape) {
    case Shape::through:
      return "{" + own + R"("nodes": [{"id": "gain", "type": "Orvane.Gain"}],
          "connections": [{"sourceNode": "inputNode", "destinationNode": "gain"},
                          {"sourceNode": "gain", "destinationNode": "outputNode"}]})";
    case Shape::inputOnly:
      return "{" + own + R"("nodes": [{"id": "mono", "type": "Orvane.MultiChannelToMono"},
                    {"id": "meter", "type": "Orvane.VUMeter", "config": {"smoothingDurationMs": 0}}],
          "connections": [{"sourceNode": "inputNode", "destinationNode": "mono"},
                          {"sourceNode": "mono", "destinationNode": "meter"}]})";
    case Shape::outputOnly:
      return "{" + own + R"("nodes": [{"id": "tone", "type": "Orvane.SineGenerator"}],
          "connections": [{"sourceNode": "tone", "destinationNode": "outputNode"}]})";
  }
  return "";
}

/// 0.1 s of a 440 Hz tone in both channels of a 48 kHz WAV file.
std::string writeInput(const std::string& path) {
  std::vector<float> samples;
  for (unsigned f = 0; f < 4800; ++f) {
    const auto sample = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * f / 48000.0));
    samples.insert(samples.end(), {sample, sample});
  }
  const std::vector<std::uint8_t> bytes = WavEncoder::encode(samples, 48000, 2);
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

}  // namespace

// Caller blocks of 10 ms at 48 kHz, stereo. The input FIFO must hold a graph
// block and a caller block at the graph's rate; the output FIFO a graph block
// and a caller block at the caller's rate, twice that with input (it serves
// the caller once it holds one of each, and the caller block that starts it
// may bring nearly one of each again). Each holds 48000 frames. Shapes that
// break this are refused at block 0 of an offline render and fail a
// real-time start, with the sizes; input-only graphs of the same shapes
// still render and run, and so do shapes just within the bounds.
TEST_F(EngineTest, GraphRatesWhoseBlocksTheResamplerCannotHoldAreRefusedAtTheFirstBlock) {
  const std::string output = "the output FIFO would have to hold ";
  const auto outputRefusal = [&](int rate, int bufferSize, int graphBlock, int needed) {
    return "The graph's blocks of " + std::to_string(bufferSize) + " frames at " + std::to_string(rate) +
           " Hz come to " + std::to_string(graphBlock) + " frames at the caller's 48000 Hz: with the caller's blocks "
           "of 480 frames " + output + std::to_string(needed) + " frames, more than its 48000";
  };
  struct Case {
    const char* name;
    Shape shape;
    int rate, bufferSize;
    std::string refusal;  // empty: taken
  };
  const std::vector<Case> cases{
      {"a graph block of a second at 1000 Hz", Shape::through, 1000, 1000, outputRefusal(1000, 1000, 48000, 96960)},
      {"a graph block of two seconds", Shape::through, 2000, 4000, outputRefusal(2000, 4000, 96000, 192960)},
      {"a graph block of a second at 11025 Hz", Shape::through, 11025, 11025,
       outputRefusal(11025, 11025, 48000, 96960)},
      // One graph block and one caller block fit, twice that does not.
      {"a graph block of 30000 frames at the caller's rate", Shape::through, 8000, 5000,
       outputRefusal(8000, 5000, 30000, 60960)},
      {"a caller block of 1920 frames at the graph's rate", Shape::through, 192000, 47000,
       "The caller's blocks of 480 frames at 48000 Hz come to 1920 frames at the graph's 192000 Hz: with the "
       "graph's blocks of 47000 frames the input FIFO would have to hold 48920 frames, more than its 48000"},
      {"output only, a graph block of a second", Shape::outputOnly, 1000, 1000,
       outputRefusal(1000, 1000, 48000, 48480)},
      {"a graph block of 23400 frames at the caller's rate", Shape::through, 8000, 3900, ""},
      {"output only, a graph block of 33600 frames", Shape::outputOnly, 1000, 700, ""},
      {"input only, a graph block of a second at 1000 Hz", Shape::inputOnly, 1000, 1000, ""},
      {"input only, a graph block of two seconds", Shape::inputOnly, 2000, 4000, ""},
      {"input only, a graph block of a second at 11025 Hz", Shape::inputOnly, 11025, 11025, ""},
  };
  const std::string in = writeInput(sandbox.at("in.wav"));
  RealTimeGraphRenderer realTime("rt", OZAnyMap());
  ASSERT_TRUE(realTime
                  .setValue("defaultStreamParameters",
                            OZAny(OZAnyMap{{"preferredBufferSize", 480},
                                           {"numberOfInputChannels", 2},
                                           {"numberOfOutputChannels", 2}}))
                  .isSuccess());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OZAnyMap description(describe(c.shape, c.rate, c.bufferSize));

    // Offline: 10-ms blocks of a 0.1-s input, or of 0.1 s of output alone.
    OfflineGraphRenderer offline("", OZAnyMap());
    std::vector<AudioFile> inputs;
    if (c.shape == Shape::outputOnly) {
      offline.setSampleRate(48000);
      offline.setMaxNumberOfSecondsToRender(0.1);
    } else {
      inputs.emplace_back(in, Codec::WAV, 2, 0);
    }
    std::vector<AudioFile> outputs;
    const std::string out = sandbox.at("out.wav");
    std::filesystem::remove(out);
    if (c.shape != Shape::inputOnly) outputs.emplace_back(out, Codec::WAV, 2, 0);
    std::unique_ptr<AudioGraph> graph(static_cast<AudioGraph*>(OrvaneObjectFactory::createGraph(description, nullptr)));
    ASSERT_NE(graph, nullptr);
    const Result<void> rendered = offline.process(*graph, inputs, outputs);
    if (c.refusal.empty()) {
      ASSERT_TRUE(rendered.isSuccess()) << rendered.error();
      EXPECT_EQ(std::filesystem::exists(out), c.shape != Shape::inputOnly);
      if (c.shape == Shape::inputOnly) {
        // The meter heard the tone: a graph block holding it ran.
        EXPECT_GT(OZAny::convert<float>(graph->getNodeByID("meter")->getValue("peakDBFS").value()), -10.0f);
      }
    } else {
      ASSERT_TRUE(rendered.isError());
      EXPECT_EQ(rendered.error(), "The audio graph refused block 0: " + c.refusal + "; nothing was written.");
      EXPECT_FALSE(std::filesystem::exists(out));
    }

    // Real time, 10-ms blocks of the test server's stereo streams.
    ASSERT_TRUE(realTime.setValue("graph", OZAny(description)).isSuccess());
    const Result<OZAny> started = realTime.callAction("start", {});
    if (!c.refusal.empty()) {
      EXPECT_TRUE(started.isError());
      if (started.isSuccess()) {
        ASSERT_TRUE(realTime.callAction("stop", {}).isSuccess());  // for the rows after it
        continue;
      }
      EXPECT_EQ(started.error(), "Could not start audio engine: the audio graph refused its first block: " +
                                     c.refusal + ".");
      EXPECT_FALSE(OZAny::convert<bool>(realTime.getValue("isRunning").value()));
      continue;
    }
    ASSERT_TRUE(started.isSuccess()) << started.error();
    if (c.shape == Shape::inputOnly) {
      // The server's 440 Hz source reaches the meter through graph blocks.
      Node* meter = realTime.getGraph()->getNodeByID("meter");
      EXPECT_TRUE(test::waitUntil(
          [&] { return OZAny::convert<float>(meter->getValue("peakDBFS").value()) > -60.0f; }));
    }
    ASSERT_TRUE(realTime.callAction("stop", {}).isSuccess());
  }
}
