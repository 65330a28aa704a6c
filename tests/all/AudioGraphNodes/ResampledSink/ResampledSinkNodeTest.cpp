// The resampled sink host: a sink fed at its own rate from a graph of
// another, its refusals and texts.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraphNodes/ResampledSink/ResampledSinkNode.h"
#include "../NodeTestBuses.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"
#include "SignalAnalysis.h"

using namespace orvane;
using test::TestBuses;

namespace {

// Checks a host node that takes blocks at the graph's rate, converts them and hands them to an
// inner sink in blocks of that sink's own rate. Most tests give the host a RecordingSink,
// negotiate a format and then feed blocks, so the sink has to be set before negotiation. What the
// sink kept is compared by block count, rate and measured frequency. The fixture initializes the
// sandbox before each test, and the refusal test reads the recorded log.
class ResampledSinkNodeTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  SDKSandbox sandbox;
};

// A sink that keeps every sample it is given, channel by channel.
class RecordingSink : public SingleBusAudioSinkNode {
 public:
  bool setBusFormat(AudioBusFormat& format) override {
    negotiated = format;
    return true;
  }
  bool consume(AudioBus& bus) override {
    const AudioBuffer<float>& buffer = *bus.getBuffer();
    // One entry per block, so rates.size() doubles as the number of blocks the host has delivered.
    rates.push_back(buffer.getSampleRate());
    // Resizing to an unchanged channel count keeps what earlier blocks appended, so each channel
    // grows into one continuous signal.
    samples.resize(buffer.getNumberOfChannels());
    for (std::uint32_t c = 0; c < buffer.getNumberOfChannels(); ++c)
      for (std::uint32_t f = 0; f < buffer.getNumberOfFrames(); ++f) samples[c].push_back(buffer.getSample(c, f));
    return true;
  }
  using SingleBusAudioSinkNode::consume;
  AudioBusFormat negotiated;
  std::vector<std::uint32_t> rates;
  std::vector<std::vector<float>> samples;
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

TEST_F(ResampledSinkNodeTest, TheHostedSinkHearsA48kHzToneAt16kHz) {
  RecordingSink sink;
  ResampledSinkNode host(OZAnyMap{{"sampleRate", 16000}});
  ASSERT_TRUE(host.setSinkNode(&sink));
  AudioBusFormat format(48000, 2, 480);
  ASSERT_TRUE(host.setBusFormat(format));
  // Only the rate differs from the outer format: the sink still gets 480-frame blocks and so runs
  // about once for every three outer blocks.
  EXPECT_EQ(sink.negotiated, AudioBusFormat(16000, 2, 480));

  TestBuses input({2}, 480);
  for (std::size_t block = 0; block < 300; ++block) {
    // The running frame block * 480 + f keeps the phase continuous across blocks, without which
    // the frequency measurement would see jumps. Channel 0 has amplitude 0.25 and channel 1 has
    // 0.5.
    input.fill([block](unsigned, unsigned c, unsigned f) {
      return static_cast<float>((c + 1) * 0.25 * std::sin(2.0 * kPi * 1000.0 * (block * 480 + f) / 48000.0));
    });
    ASSERT_TRUE(host.consume(input.list));
  }
  // 300 blocks at 48 kHz are 48000 frames at 16 kHz: 100 blocks of 480.
  EXPECT_GE(sink.rates.size(), 99u);
  EXPECT_LE(sink.rates.size(), 100u);
  for (std::uint32_t rate : sink.rates) ASSERT_EQ(rate, 16000u);
  ASSERT_EQ(sink.samples.size(), 2u);
  EXPECT_NEAR(test::measureFrequency(sink.samples[0], 16000.0), 1000.0, 0.5);
  EXPECT_NEAR(test::measureFrequency(sink.samples[1], 16000.0), 1000.0, 0.5);
  // The channels stay apart: the right one is twice the left.
  for (std::size_t i = 100; i < sink.samples[0].size(); ++i)
    ASSERT_NEAR(sink.samples[1][i], 2.0f * sink.samples[0][i], 1e-5f) << i;
}

TEST_F(ResampledSinkNodeTest, AnUnconnectedInputFeedsSilence) {
  RecordingSink sink;
  ResampledSinkNode host(OZAnyMap{{"sampleRate", 24000}});
  ASSERT_TRUE(host.setSinkNode(&sink));
  AudioBusFormat format(48000, 1, 256);
  ASSERT_TRUE(host.setBusFormat(format));
  AudioBus unconnected;
  // Nine blocks of 256 frames are 2304 frames at 48 kHz, or 1152 at 24 kHz. That is four and a
  // half sink blocks, hence four or five calls.
  for (int b = 0; b < 9; ++b) ASSERT_TRUE(host.consume(unconnected));
  ASSERT_GE(sink.rates.size(), 4u);
  ASSERT_LE(sink.rates.size(), 5u);
  // Indexing channel 0 relies on the block count asserted above, since samples stays empty until
  // the first consume.
  for (float sample : sink.samples[0]) ASSERT_EQ(sample, 0.0f);
}

TEST_F(ResampledSinkNodeTest, RefusesWithItsTexts) {
  ResampledSinkNode sourceInside(
      OZAnyMap{{"sampleRate", 16000}, {"node", OZAnyMap{{"type", "Orvane.SineGenerator"}}}});
  AudioBusFormat format(48000, 1, 480);
  EXPECT_FALSE(sourceInside.setBusFormat(format));
  ResampledSinkNode noRate(OZAnyMap{{"node", OZAnyMap{{"type", "Orvane.Timer"}}}, {"size", 2}});
  EXPECT_FALSE(noRate.setBusFormat(format));
  ResampledSinkNode tooLong(OZAnyMap{{"sampleRate", 96000}, {"node", OZAnyMap{{"type", "Orvane.Timer"}}}});
  // The rate doubles, so 8000 frames become 16000, plus one, times two channels: 32002. With the
  // 16000 input samples that makes 48002.
  AudioBusFormat longBlocks(48000, 2, 8000);  // 16000 + 32002 samples
  EXPECT_FALSE(tooLong.setBusFormat(longBlocks));
  // The first two hosts account for these four lines, two each; the refusal of the long blocks
  // adds none.
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{"[ResampledSinkNode] The node is not a SingleBusAudioSinkNode.",
                                      "[ResampledSinkNode] SinkNode was not set.",
                                      "[ResampledSinkNode] Unknown parameter: size",
                                      "[ResampledSinkNode] Internal sample rate was not set."}));
  AudioBusFormat shorter(48000, 2, 7998);  // 15996 + 31994
  // The same host accepts a shorter block after refusing a longer one, so a refusal does not
  // stick. The sum is now 47990.
  EXPECT_TRUE(tooLong.setBusFormat(shorter));
}

// input -> resampled sink (16 kHz recording sink): the graph runs the host as
// an ordinary sink.
TEST_F(ResampledSinkNodeTest, RunsAsASinkOfAGraph) {
  AudioGraph graph("g", OZAnyMap());
  ResampledSinkNode host(OZAnyMap{{"sampleRate", 16000}});
  RecordingSink sink;
  ASSERT_TRUE(host.setSinkNode(&sink));
  ASSERT_TRUE(graph.addNode(host, false).isSuccess());
  ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), 0, host, 0).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());
  // The graph has no connected output here, so process gets an empty bus list for that side.
  TestBuses input({1}, 480), none({}, 480);
  for (std::size_t block = 0; block < 30; ++block) {
    input.fill([block](unsigned, unsigned, unsigned f) {
      return static_cast<float>(0.5 * std::sin(2.0 * kPi * 500.0 * (block * 480 + f) / 48000.0));
    });
    ASSERT_TRUE(graph.process(input.list, none.list));
  }
  EXPECT_EQ(sink.negotiated, AudioBusFormat(16000, 1, 480));
  // 30 blocks of 480 frames give 4800 frames at 16 kHz, ten sink blocks, and one may still be
  // outstanding.
  EXPECT_GE(sink.rates.size(), 9u);
  EXPECT_NEAR(test::measureFrequency(sink.samples[0], 16000.0), 500.0, 0.5);
}
