// The mono resampler node: what it derives at negotiation and refuses with
// which text, and the frequency of what it converts, measured from zero
// crossings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Resampler/ResamplerNode.h"
#include "../NodeTestBuses.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"
#include "SignalAnalysis.h"

using namespace orvane;
using test::TestBuses;

namespace {

// Checks a mono node that converts blocks between two sample rates. Negotiation is tested on bare
// formats: one side is given, the node works out the other from its settings, or refuses and
// usually logs why. Conversion is tested by feeding a tone block by block, joining the output and
// measuring its frequency, first on a single node and then on a pair in a graph. The fixture
// records log lines, so tests can compare them exactly or require that there are none.
class ResamplerNodeTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  SDKSandbox sandbox;
};

constexpr double kPi = 3.14159265358979323846;

// n is the running frame across blocks, not the index within one, so joined blocks form an
// unbroken tone of amplitude 0.5.
float sine(double hz, double rate, std::size_t n) { return static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * n / rate)); }

}  // namespace

TEST_F(ResamplerNodeTest, DerivesTheOtherSideFromTheSetOne) {
  ResamplerNode resampler(OZAnyMap{{"outputSampleRate", 16000}});
  AudioBusFormat input(48000, 1, 480), output;
  ASSERT_TRUE(resampler.setBusFormat(input, output));
  // The frame count scales with the rate: 480 * 16000 / 48000 = 160.
  EXPECT_EQ(output, AudioBusFormat(16000, 1, 160));

  ResamplerNode upward(OZAnyMap{{"inputSampleRate", 16000}});
  // With the input left unset the node works backwards from the output and fills the input in
  // through the reference.
  AudioBusFormat unsetInput, givenOutput(48000, 1, 480);
  ASSERT_TRUE(upward.setBusFormat(unsetInput, givenOutput));
  EXPECT_EQ(unsetInput, AudioBusFormat(16000, 1, 160));
  EXPECT_TRUE(log.at(LogLevel::error).empty());
  // The result is a float, so 512 frames keep their fraction, about 170.67. Rounding here would
  // hide the block sizes that negotiation has to refuse.
  EXPECT_EQ(ResamplerNode::getNumberOfFrames(48000, 512, 16000), 512.0f / 3.0f);
}

TEST_F(ResamplerNodeTest, RefusesWithItsTexts) {
  struct Case {
    const char* name;
    OZAnyMap config;
    AudioBusFormat input, output;
    std::string text;  // "" for a refusal without a log line
  };
  // Rows with an input format exercise the forward direction, rows with only an output format the
  // backward one. Each of the later rows gets past the other checks: 480 frames at 100 Hz make
  // exactly one whole frame, so only the ratio is at issue, and 48002 frames halve to a whole
  // 24001. In the derived row 24002 frames at 48 kHz become 48004 at 96 kHz, over the limit though
  // the given block is not.
  const std::vector<Case> cases{
      {"stereo input", {{"outputSampleRate", 16000}}, {48000, 2, 480}, {},
       "[ResamplerNode] Input number of channels must be 1 (mono)."},
      {"input rate mismatch", {{"inputSampleRate", 44100}, {"outputSampleRate", 16000}}, {48000, 1, 480}, {},
       "[ResamplerNode] Input bus sample rate must match inputSampleRate setting 44100."},
      {"no output rate", {{"inputSampleRate", 48000}}, {48000, 1, 480}, {},
       "[ResamplerNode] Output sample rate must be defined."},
      {"fractional output", {{"outputSampleRate", 16000}}, {48000, 1, 512}, {},
       "[ResamplerNode] Output number of frames cannot have fractional part."},
      {"stereo output", {{"inputSampleRate", 16000}}, {}, {48000, 2, 480},
       "[ResamplerNode] Output number of channels must be 1 (mono)."},
      {"output rate mismatch", {{"inputSampleRate", 16000}, {"outputSampleRate", 22050}}, {}, {48000, 1, 480},
       "[ResamplerNode] Output bus sample rate must match outputSampleRate setting 22050."},
      {"no input rate", {{"outputSampleRate", 48000}}, {}, {48000, 1, 480},
       "[ResamplerNode] Input sample rate must be defined."},
      {"fractional input", {{"inputSampleRate", 16000}}, {}, {48000, 1, 512},
       "[ResamplerNode] Input number of frames cannot have fractional part."},
      {"ratio beyond the converter", {{"outputSampleRate", 100}}, {48000, 1, 480}, {},
       "[ResamplerNode] Sample rate ratio is not supported."},
      {"input block too long", {{"outputSampleRate", 24000}}, {48000, 1, 48002}, {},
       "[ResamplerNode] Input number of frames must be at most 48000."},
      {"derived input block too long", {{"inputSampleRate", 96000}}, {}, {48000, 1, 24002},
       "[ResamplerNode] Input number of frames must be at most 48000."},
      {"neither side set", {{"inputSampleRate", 16000}, {"outputSampleRate", 48000}}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a case would also see the lines of the cases before it, since the comparison
    // covers the whole list.
    log.lines.clear();
    ResamplerNode resampler(c.config);
    // Negotiation takes both formats by reference and may write to them, while the table is const.
    AudioBusFormat input = c.input, output = c.output;
    EXPECT_FALSE(resampler.setBusFormat(input, output));
    EXPECT_EQ(log.at(LogLevel::error), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text});
  }
  log.lines.clear();
  // An unknown key is reported by the constructor; no negotiation is needed.
  ResamplerNode unknown(OZAnyMap{{"rate", 1}});
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{"[ResamplerNode] Unknown configuration key: rate"});
}

TEST_F(ResamplerNodeTest, ConvertsA1kHzToneDownAndWritesEveryFrame) {
  ResamplerNode resampler(OZAnyMap{{"outputSampleRate", 16000}});
  TestBuses input({1}, 480), output({1}, 160);
  // The output buffer has to carry its own rate, because this test calls process without
  // negotiating first.
  output.blocks[0]->buffer.setSampleRate(16000);
  std::vector<float> converted;
  for (std::size_t block = 0; block < 100; ++block) {
    input.fill([block](unsigned, unsigned, unsigned f) { return sine(1000.0, 48000.0, block * 480 + f); });
    // NaN marks each frame as unwritten. Zeros could pass for real samples, whereas a NaN that
    // survives the call is certain to be noticed.
    output.fill([](unsigned, unsigned, unsigned) { return std::nanf(""); });
    ASSERT_TRUE(resampler.process(input.list, output.list));
    for (float sample : output.blocks[0]->samples[0]) ASSERT_FALSE(std::isnan(sample)) << "block " << block;
    converted.insert(converted.end(), output.blocks[0]->samples[0].begin(), output.blocks[0]->samples[0].end());
  }
  // 100 blocks of 160 frames are one second at 16 kHz, about 1000 periods.
  EXPECT_NEAR(test::measureFrequency(converted, 16000.0), 1000.0, 0.5);
}

TEST_F(ResamplerNodeTest, EqualRatesCopyAndAMissingInputIsSilence) {
  ResamplerNode resampler(OZAnyMap{{"outputSampleRate", 48000}});
  TestBuses input({1}, 64), output({1}, 64);
  input.fill([](unsigned, unsigned, unsigned f) { return 0.01f * f; });
  ASSERT_TRUE(resampler.process(input.list, output.list));
  // Exact equality: at equal rates the samples have to come through unchanged, with no filtering
  // and no delay.
  EXPECT_EQ(output.blocks[0]->samples[0], input.blocks[0]->samples[0]);
  AudioBus unconnected;
  // The output still holds the ramp from the first call, so the zeros below prove that the node
  // wrote them and did not merely leave the buffer alone.
  ASSERT_TRUE(resampler.process(unconnected, output.list.getBus(0)));
  EXPECT_EQ(output.blocks[0]->samples[0], std::vector<float>(64, 0.0f));
}

// input (48 kHz) -> down to 16 kHz -> up to 48 kHz -> output: the graph
// negotiates the middle rate from the two nodes' settings.
TEST_F(ResamplerNodeTest, ADownAndUpChainInAGraphKeepsTheTone) {
  AudioGraph graph("g", OZAnyMap());
  ResamplerNode down(OZAnyMap{{"outputSampleRate", 16000}});
  // Neither node is told its input rate. This one learns 16 kHz from the output format of the node
  // before it, so a block goes from 480 frames to 160 and back to 480.
  ResamplerNode up(OZAnyMap{{"outputSampleRate", 48000}});
  ASSERT_TRUE(graph.addNode(down, false).isSuccess());
  ASSERT_TRUE(graph.addNode(up, false).isSuccess());
  ASSERT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), 0, down, 0).isSuccess());
  ASSERT_TRUE(graph.connect(down, 0, up, 0).isSuccess());
  ASSERT_TRUE(graph.connect(up, 0, *graph.getAudioNodeByID("outputNode"), 0).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());
  TestBuses input({1}, 480), output({1}, 480);
  std::vector<float> played;
  for (std::size_t block = 0; block < 100; ++block) {
    input.fill([block](unsigned, unsigned, unsigned f) { return sine(1000.0, 48000.0, block * 480 + f); });
    ASSERT_TRUE(graph.process(input.list, output.list));
    played.insert(played.end(), output.blocks[0]->samples[0].begin(), output.blocks[0]->samples[0].end());
  }
  EXPECT_NEAR(test::measureFrequency(played, 48000.0), 1000.0, 0.5);
  // Conflicting formats between the two nodes would have left an error line.
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}
