// The generator source nodes: configuration, properties, and their output
// measured independently of the generators that made it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "AudioGraphNodes/Generator/GeneratorNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "AudioGraphNodes/WhiteNoiseGenerator/WhiteNoiseGeneratorNode.h"
#include "ExceptionText.h"
#include "NodeTestBuses.h"
#include "SDKSandbox.h"
#include "SignalAnalysis.h"

using namespace orvane;
using test::TestBuses;

namespace {

// Goes through the property interface rather than a getter, so it checks the value a caller sees
// by key.
float floatValue(OrvaneObject& node, const std::string& key) {
  return OZAny::convert<float>(node.getValue(key).value());
}

// `blocks` blocks of `frames` frames from the node's list form, channel by
// channel, appended.
std::vector<std::vector<float>> render(AudioSourceNode& node, unsigned channels, unsigned frames, unsigned blocks) {
  // The one output block is reused, so its samples are appended before the next produce()
  // overwrites them. Joining the blocks also exposes phase jumps at their borders, which would
  // disturb the measured frequency.
  std::vector<std::vector<float>> result(channels);
  TestBuses output({channels}, frames);
  for (unsigned block = 0; block < blocks; ++block) {
    EXPECT_TRUE(node.produce(output.list));
    for (unsigned c = 0; c < channels; ++c)
      result[c].insert(result[c].end(), output.blocks[0]->samples[c].begin(), output.blocks[0]->samples[c].end());
  }
  return result;
}

class GeneratorNodesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the test framework skip the test body, so no node is built when
  // initialization fails.
  void SetUp() override { ASSERT_TRUE(sandbox.initialize().isSuccess()); }
  // As a member, the sandbox outlives the nodes created in a test body.
  SDKSandbox sandbox;
};

}  // namespace

TEST_F(GeneratorNodesTest, ConfiguredSineIs1000HzAtHalfScaleFromTheFirstBlockInEveryChannel) {
  SineGeneratorNode node(OZAnyMap{{"frequency", 1000}, {"amplitude", 0.5f}});
  const auto channels = render(node, 2, 480, 20);  // 200 ms at 48 kHz

  EXPECT_EQ(channels[0], channels[1]);
  EXPECT_NEAR(test::measureFrequency(channels[0], 48000.0), 1000.0, 0.05);
  // Compares magnitudes, so a negative peak counts too. The first 480 frames hold ten periods of
  // 48 frames, enough to reach the full 0.5; a fade-in across the block would fall short.
  const auto firstBlockPeak = std::max_element(channels[0].begin(), channels[0].begin() + 480,
                                               [](float a, float b) { return std::fabs(a) < std::fabs(b); });
  EXPECT_NEAR(std::fabs(*firstBlockPeak), 0.5f, 1e-3f);
  // The small margin allows for float rounding above the amplitude.
  for (float sample : channels[0]) ASSERT_LE(std::fabs(sample), 0.5f + 1e-6f);
}

TEST_F(GeneratorNodesTest, SineNodeDefaultsAndUnclampedProperties) {
  SineGeneratorNode node;
  EXPECT_EQ(floatValue(node, "frequency"), 440.0f);
  EXPECT_EQ(floatValue(node, "amplitude"), 1.0f);
  // 30000 Hz is above half of a 48 kHz sample rate and is still stored as given. The integer and
  // the string "0.25" must both convert to float.
  ASSERT_TRUE(node.setValue("frequency", 30000).isSuccess());
  ASSERT_TRUE(node.setValue("amplitude", "0.25").isSuccess());
  EXPECT_EQ(floatValue(node, "frequency"), 30000.0f);
  EXPECT_EQ(node.getAmplitude(), 0.25f);

  // Frequency changes apply from the next block on.
  node.setFrequency(480.0f);
  // 9600 frames hold 96 periods of 100 frames. If the first block still ran at 30000 Hz, the
  // measurement would miss 480.
  const auto samples = render(node, 1, 4800, 2);
  EXPECT_NEAR(test::measureFrequency(samples[0], 48000.0), 480.0, 0.05);
}

TEST_F(GeneratorNodesTest, SineNodeRefusesAConfigurationValueOfTheWrongType) {
  // The constructor itself must throw, so a node with a bad configuration does not come into
  // being. The expected text is built from the offending key.
  EXPECT_EQ(exceptionText<std::invalid_argument>([] {
              SineGeneratorNode node(OZAnyMap{{"frequency", "high"}});
            }),
            typeMismatchText("frequency"));
}

TEST_F(GeneratorNodesTest, WhiteNoiseCarriesTheSameSampleInBothChannels) {
  WhiteNoiseGeneratorNode node;
  const auto channels = render(node, 2, 256, 4);
  EXPECT_EQ(channels[0], channels[1]);
  const auto [low, high] = std::minmax_element(channels[0].begin(), channels[0].end());
  // The range is half open: -1 may occur, 1 may not.
  EXPECT_GE(*low, -1.0f);
  EXPECT_LT(*high, 1.0f);
  EXPECT_GT(*high - *low, 1.0f);  // noise, not a constant
}

// A square wave clamps its duty cycle, so 2 becomes 1. On a sine the same write reports success
// but has no effect, and the property keeps reading 0.
TEST_F(GeneratorNodesTest, DutyCycleBelongsToSquareWavesOnly) {
  GeneratorNode square(GeneratorType::Square);
  GeneratorNode sine(GeneratorType::Sine);
  EXPECT_EQ(floatValue(square, "dutyCycle"), 0.5f);
  ASSERT_TRUE(square.setValue("dutyCycle", 2).isSuccess());
  EXPECT_EQ(floatValue(square, "dutyCycle"), 1.0f);
  EXPECT_EQ(floatValue(sine, "dutyCycle"), 0.0f);
  ASSERT_TRUE(sine.setValue("dutyCycle", 0.25f).isSuccess());
  EXPECT_EQ(floatValue(sine, "dutyCycle"), 0.0f);

  EXPECT_EQ(floatValue(sine, "frequency"), 440.0f);
  // Unlike the duty cycle, frequency and amplitude are not clamped. The maximum of 22000 that the
  // property description gives below is information for callers, not a limit that setValue
  // enforces.
  ASSERT_TRUE(sine.setValue("frequency", 30000).isSuccess());
  ASSERT_TRUE(sine.setValue("amplitude", 3).isSuccess());
  EXPECT_EQ(floatValue(sine, "frequency"), 30000.0f);
  EXPECT_EQ(floatValue(sine, "amplitude"), 3.0f);

  const OZAnyMap properties = OZAny::convert<OZAnyMap>(square.callAction("getProperties", {}).value());
  const OZAnyMap dutyCycle = properties.get<OZAnyMap>("dutyCycle");
  EXPECT_EQ(dutyCycle.get<std::string>("description"),
            "The duty cycle of the generated signal. Only used by square wave generator.");
  EXPECT_EQ(dutyCycle.get<float>("default"), 0.5f);
  EXPECT_EQ(properties.get<OZAnyMap>("frequency").get<float>("max"), 22000.0f);
}

TEST_F(GeneratorNodesTest, GeneratorNodeBuildsEachWaveformAndRefusesOtherTypes) {
  // Values 1 to 6 are the valid types. The loop at the end of this test takes the neighbours 0 and
  // 7 and a negative value, which a cast lets through and the constructor must therefore reject
  // itself.
  for (int type = 1; type <= 6; ++type) {
    GeneratorNode node(static_cast<GeneratorType>(type));
    EXPECT_EQ(node.getGeneratorType(), static_cast<GeneratorType>(type));
  }
  GeneratorNode triangle(GeneratorType::Triangle);
  triangle.setFrequency(1000.0f);
  // Two blocks of 4800 frames hold 200 periods of 1000 Hz, and the frequency is set before the
  // first block.
  EXPECT_NEAR(test::measureFrequency(render(triangle, 1, 4800, 2)[0], 48000.0), 1000.0, 0.05);

  for (int type : {0, 7, -1}) {
    EXPECT_EQ(exceptionText<std::invalid_argument>([type] { GeneratorNode node(static_cast<GeneratorType>(type)); }),
              "[GeneratorNode] Unknown generator type: " + std::to_string(type));
  }
}

TEST_F(GeneratorNodesTest, GeneratorsAcceptAnyFormatAndSkipAnUnconnectedOutput) {
  // Holding the nodes by their common base lets one loop check the same contract for different
  // generators.
  std::vector<std::unique_ptr<SingleBusAudioSourceNode>> nodes;
  nodes.push_back(std::make_unique<SineGeneratorNode>());
  nodes.push_back(std::make_unique<WhiteNoiseGeneratorNode>());
  nodes.push_back(std::make_unique<GeneratorNode>(GeneratorType::Sawtooth));
  for (auto& node : nodes) {
    // An unusual rate, channel count and block size. The format is passed as a modifiable object,
    // so the comparison after the call checks that the node accepted it without changing it.
    AudioBusFormat format(22050, 5, 100);
    EXPECT_TRUE(node->setBusFormat(format));
    EXPECT_EQ(format, AudioBusFormat(22050, 5, 100));
    // With no buffer there is nowhere to write, yet produce() must report success rather than
    // fail.
    AudioBus unconnected;
    EXPECT_TRUE(node->produce(unconnected));
  }
}
