// Graphs with a "sampleRate" of their own under the engines: blocks of sizes
// the graph-rate resampler's FIFOs cannot hold are refused at the first
// block, offline and at a real-time start, while the shapes they can hold
// render whole and run, up to those that fill a FIFO exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioEngine/RealTimeGraphRenderer.h"
#include "AudioEngineTestSupport.h"
#include "Codecs/WavDecoder.h"
#include "Codecs/WavEncoder.h"
#include "Object/OrvaneObjectFactory.h"
#include "RecordingLogDestination.h"
#include "Waiting.h"

using namespace orvane;
using namespace enginetest;
using AudioFile = OfflineGraphRenderer::AudioFile;

namespace {

enum class Shape { through, inputOnly, outputOnly, throughMetered };

/// A graph of its own rate and block size: input -> gain -> output, input ->
/// mono -> meter, or tone -> output.
std::string describe(Shape shape, int rate, int bufferSize, int callerFrames = 3000) {
  const std::string own = R"("sampleRate": )" + std::to_string(rate) + R"(, "bufferSize": )" +
                          std::to_string(bufferSize) + R"(, "maxNumberOfFrames": )" +
                          std::to_string(std::max(bufferSize, callerFrames)) + ", ";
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
    case Shape::throughMetered:
      return "{" + own + R"("nodes": [{"id": "split", "type": "Orvane.BusSplitter", "config": {"numberOfOutputs": 2}},
                    {"id": "mono", "type": "Orvane.MultiChannelToMono"},
                    {"id": "meter", "type": "Orvane.VUMeter", "config": {"smoothingDurationMs": 0}}],
          "connections": [{"sourceNode": "inputNode", "destinationNode": "split"},
                          {"sourceNode": "split", "sourceBusIndex": 0, "destinationNode": "outputNode"},
                          {"sourceNode": "split", "sourceBusIndex": 1, "destinationNode": "mono"},
                          {"sourceNode": "mono", "destinationNode": "meter"}]})";
    case Shape::outputOnly:
      return "{" + own + R"("nodes": [{"id": "tone", "type": "Orvane.SineGenerator"}],
          "connections": [{"sourceNode": "tone", "destinationNode": "outputNode"}]})";
  }
  return "";
}

/// `seconds` of a 440 Hz tone of amplitude 0.5 in every channel of a WAV
/// file (by default 0.1 s at 48 kHz, stereo).
std::string writeInput(const std::string& path, unsigned rate = 48000, unsigned channels = 2, double seconds = 0.1) {
  std::vector<float> samples;
  const auto frames = static_cast<unsigned>(seconds * rate);
  samples.reserve(std::size_t{frames} * channels);
  for (unsigned f = 0; f < frames; ++f) {
    const auto sample = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * f / rate));
    for (unsigned c = 0; c < channels; ++c) samples.push_back(sample);
  }
  const std::vector<std::uint8_t> bytes = WavEncoder::encode(samples, rate, channels);
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

}  // namespace

// Caller blocks of 10 ms at 48 kHz, stereo. The FIFOs hold 48000 frames
// each; how full they get follows from the order in which caller blocks and
// graph blocks fill and drain them. Shapes that would overfill one are
// refused at block 0 of an offline render and fail a real-time start, with
// the most it would have to hold; input-only graphs of the same shapes still
// render and run, and so do the shapes that fill a FIFO exactly.
TEST_F(EngineTest, GraphRatesWhoseBlocksTheResamplerCannotHoldAreRefusedAtTheFirstBlock) {
  const auto outputRefusal = [&](int rate, int bufferSize, int fill) {
    return "The graph's blocks of " + std::to_string(bufferSize) + " frames at " + std::to_string(rate) +
           " Hz, served in the caller's blocks of 480 frames at 48000 Hz, would fill the output FIFO up to " +
           std::to_string(fill) + " frames, more than its 48000";
  };
  struct Case {
    const char* name;
    Shape shape;
    int rate, bufferSize;
    std::string refusal;  // empty: taken
  };
  const std::vector<Case> cases{
      {"a graph block of a second at 1000 Hz", Shape::through, 1000, 1000, outputRefusal(1000, 1000, 96000)},
      {"a graph block of two seconds", Shape::through, 2000, 4000, outputRefusal(2000, 4000, 192000)},
      {"a graph block of a second at 11025 Hz", Shape::through, 11025, 11025, outputRefusal(11025, 11025, 96000)},
      // One graph block and one caller block fit; the output is served once
      // it holds one of each, by when the input FIFO holds nearly a graph
      // block more.
      {"a graph block of 30000 frames at the caller's rate", Shape::through, 8000, 5000,
       outputRefusal(8000, 5000, 60000)},
      {"a caller block of 1920 frames at the graph's rate", Shape::through, 192000, 47000,
       "The caller's blocks of 480 frames at 48000 Hz, cut into the graph's blocks of 47000 frames at 192000 Hz, "
       "would fill the input FIFO up to 48880 frames, more than its 48000"},
      {"output only, a graph block of a second: fills its FIFO exactly", Shape::outputOnly, 1000, 1000, ""},
      {"both FIFOs filled exactly", Shape::through, 96000, 48000, ""},
      {"a graph block of 24000 frames: the output FIFO filled exactly", Shape::through, 16000, 8000, ""},
      {"a graph block of 23400 frames at the caller's rate", Shape::through, 8000, 3900, ""},
      {"output only, a graph block of 33600 frames", Shape::outputOnly, 1000, 700, ""},
      {"input only, a graph block of a second at 1000 Hz", Shape::inputOnly, 1000, 1000, ""},
      {"input only, a graph block of two seconds", Shape::inputOnly, 2000, 4000, ""},
      {"input only, a graph block of a second at 11025 Hz", Shape::inputOnly, 11025, 11025, ""},
      {"input only, a graph block of 48000 frames filling its FIFO exactly", Shape::inputOnly, 96000, 48000, ""},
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

// Shapes the release before the FIFO bound ran whole, offline: a 20-s input,
// mono and stereo, rendered whole through input -> gain -> output, the
// tone without a gap from the moment it comes out to its end.
TEST_F(EngineTest, GraphRateShapesWhoseFIFOsHoldThemRenderWholeOffline) {
  struct Case {
    unsigned fileRate, blockMs;
    int rate, bufferSize;
  };
  const Case cases[] = {{44100, 50, 8000, 4096},   {44100, 50, 16000, 8192},  {22050, 100, 8000, 8192},
                        {96000, 100, 22050, 4096}, {96000, 100, 44100, 8192}, {96000, 100, 48000, 8192}};
  constexpr double seconds = 20.0;
  for (const Case& c : cases) {
    for (const unsigned channels : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(c.fileRate) + " Hz in " + std::to_string(c.blockMs) + "-ms blocks through " +
                   std::to_string(c.rate) + "/" + std::to_string(c.bufferSize) + ", " + std::to_string(channels) +
                   " channels");
      const std::string in = writeInput(sandbox.at("tone.wav"), c.fileRate, channels, seconds);
      const std::string out = sandbox.at("rendered.wav");
      OfflineGraphRenderer offline("", OZAnyMap());
      offline.setBufferDurationMs(c.blockMs);
      std::unique_ptr<AudioGraph> graph(static_cast<AudioGraph*>(
          OrvaneObjectFactory::createGraph(OZAnyMap(describe(Shape::through, c.rate, c.bufferSize, 9600)), nullptr)));
      ASSERT_NE(graph, nullptr);
      const Result<void> rendered =
          offline.process(*graph, {AudioFile(in, Codec::WAV, channels, 0)}, {AudioFile(out, Codec::WAV, channels, 0)});
      ASSERT_TRUE(rendered.isSuccess()) << rendered.error();
      WavDecoder decoded(out);
      const auto inputFrames = static_cast<std::uint32_t>(seconds * c.fileRate);
      ASSERT_GE(decoded.getNumberOfFrames(), inputFrames);
      std::vector<float> samples(std::size_t{channels} * decoded.getNumberOfFrames());
      for (unsigned from = 0; from < decoded.getNumberOfFrames(); from += WavDecoder::maxFramesPerRead) {
        const unsigned frames = std::min(WavDecoder::maxFramesPerRead, decoded.getNumberOfFrames() - from);
        ASSERT_TRUE(decoded.read(samples.data() + std::size_t{from} * channels, from, frames));
      }
      // The last channel, window by window (10 ms, longer than the tone's
      // period): each holds the tone from where it starts on, for as long as
      // the input lasted.
      std::size_t start = 0;
      while (start < decoded.getNumberOfFrames() && std::abs(samples[start * channels + channels - 1]) < 0.05f) ++start;
      ASSERT_LT(start, std::size_t{3} * c.fileRate) << "the latency: two graph blocks and a caller block at most";
      const std::size_t window = c.fileRate / 100;
      for (std::size_t from = start; from + window <= start + inputFrames - window; from += window) {
        float peak = 0.0f;
        for (std::size_t f = from; f < from + window; ++f)
          peak = std::max(peak, std::abs(samples[f * channels + channels - 1]));
        ASSERT_GT(peak, 0.4f) << "a gap at frame " << from;
      }
    }
  }
}

// The same on the test sound server, streams of long blocks at 48 and
// 44.1 kHz: each start succeeds, the input reaches the graph, and the
// stream runs with no FIFO failure.
TEST_F(EngineTest, GraphRateShapesWhoseFIFOsHoldThemRunOnTheStream) {
  struct Case {
    int streamRate, streamBlock, rate, bufferSize;
  };
  const Case cases[] = {{48000, 8192, 22050, 8192}, {48000, 8192, 24000, 8192}, {48000, 8192, 11025, 4096},
                        {44100, 2048, 8000, 4096},  {44100, 2048, 16000, 8192}, {44100, 8192, 22050, 8192},
                        {44100, 8192, 11025, 4096}};
  LogRecorder log(LogLevel::warning);
  RealTimeGraphRenderer realTime("rt", OZAnyMap());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.streamRate) + " Hz stream of " + std::to_string(c.streamBlock) +
                 "-frame blocks through " + std::to_string(c.rate) + "/" + std::to_string(c.bufferSize));
    ASSERT_TRUE(realTime
                    .setValue("defaultStreamParameters",
                              OZAny(OZAnyMap{{"preferredSampleRate", c.streamRate},
                                             {"preferredBufferSize", c.streamBlock},
                                             {"numberOfInputChannels", 2},
                                             {"numberOfOutputChannels", 2}}))
                    .isSuccess());
    ASSERT_TRUE(
        realTime.setValue("graph", OZAny(OZAnyMap(describe(Shape::throughMetered, c.rate, c.bufferSize, 8192)))).isSuccess());
    log.clear();
    const Result<OZAny> started = realTime.callAction("start", {});
    ASSERT_TRUE(started.isSuccess()) << started.error();
    Node* meter = realTime.getGraph()->getNodeByID("meter");
    EXPECT_TRUE(
        test::waitUntil([&] { return OZAny::convert<float>(meter->getValue("peakDBFS").value()) > -60.0f; }));
    // On past the priming of the output (two graph blocks and a stream
    // block at most: about a second) and longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(OZAny::convert<bool>(realTime.getValue("isRunning").value()));
    ASSERT_TRUE(realTime.callAction("stop", {}).isSuccess());
    EXPECT_EQ(log.countContaining(LogLevel::error, "FIFO"), 0) << log.all();
  }
}
