// The synthesiser node: silence until triggered, the enveloped sine after,
// its pitch measured from zero crossings rather than taken from the
// oscillator that made it.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Synth/SynthNode.h"
#include "DSP/Generator/SineGenerator.h"
#include "InitializedSDKTest.h"
#include "../NodeTestBuses.h"
#include "SignalAnalysis.h"

using namespace orvane;
using test::TestBuses;

namespace {

using SynthNodeTest = test::InitializedSDKTest;

constexpr unsigned kFrames = 512;

// Runs the synth for one block into a buffer that holds garbage beforehand,
// so every sample it leaves unwritten shows.
std::vector<std::vector<float>> block(SynthNode& synth, unsigned channels = 2, unsigned frames = kFrames) {
  TestBuses out({channels}, frames);
  out.fill([](unsigned, unsigned, unsigned) { return 7.0f; });
  EXPECT_TRUE(synth.produce(out.list));
  return out.blocks[0]->samples;
}

// A free-running 440 Hz oscillator kept in step with the synth's own: the
// synth at envelope level 1 must equal it sample for sample.
std::vector<float> reference(SineGenerator& oscillator, unsigned frames = kFrames) {
  std::vector<float> samples(frames);
  oscillator.generate(samples.data(), frames, 48000);
  return samples;
}

}  // namespace

TEST_F(SynthNodeTest, SilentUntilTriggeredThenFullLevelFromTheFirstSampleUntilReleased) {
  SynthNode synth;
  SineGenerator oscillator(440.0f);

  for (int i = 0; i < 3; ++i) {
    const auto silent = block(synth);
    reference(oscillator);
    for (const auto& channel : silent) EXPECT_EQ(channel, std::vector<float>(kFrames, 0.0f));
  }

  synth.trigger();
  std::vector<float> played;
  for (int i = 0; i < 40; ++i) {
    const auto samples = block(synth);
    EXPECT_EQ(samples[0], samples[1]);
    EXPECT_EQ(samples[0], reference(oscillator)) << "block " << i;  // level 1 from the first sample on
    played.insert(played.end(), samples[0].begin(), samples[0].end());
  }
  EXPECT_NEAR(test::measureFrequency(played, 48000.0), 440.0, 0.05);

  synth.release();
  const auto released = block(synth);
  for (const auto& channel : released) EXPECT_EQ(channel, std::vector<float>(kFrames, 0.0f));
}

TEST_F(SynthNodeTest, HalfSecondAttackRisesLinearlyOver24000Samples) {
  SynthNode synth;
  ASSERT_TRUE(synth.setValue("attack", 0.5f).isSuccess());
  SineGenerator oscillator(440.0f);
  synth.trigger();

  std::vector<float> out, ref;
  for (int i = 0; i < 60; ++i) {  // 30720 samples
    const auto samples = block(synth, 1);
    const auto expected = reference(oscillator);
    out.insert(out.end(), samples[0].begin(), samples[0].end());
    ref.insert(ref.end(), expected.begin(), expected.end());
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::fabs(ref[i]) < 0.2f) continue;  // the level is read where the sine is large
    const double level = out[i] / ref[i];
    const double expected = i < 24000 ? static_cast<double>(i) / 24000.0 : 1.0;
    ASSERT_NEAR(level, expected, 1e-4) << "sample " << i;
  }
}

TEST_F(SynthNodeTest, PropertiesStartAtZeroEnvelopeTimesAndAreNotClamped) {
  SynthNode synth;
  const OZAnyMap expected{{"frequency", 440.0f}, {"attack", 0.0f}, {"decay", 0.0f},
                          {"release", 0.0f},     {"peakLevel", 1.0f}, {"sustain", 1.0f}};
  for (const auto& [key, value] : expected)
    EXPECT_EQ(OZAny::convert<float>(synth.getValue(key).value()), OZAny::convert<float>(value)) << key;
  // The description declares other defaults and ranges; neither is applied.
  const NodeTypeInfo info = SynthNode::getNodeTypeInfo();
  EXPECT_EQ(info.getProperty("attack").get<float>("default"), 0.1f);
  EXPECT_EQ(info.getProperty("release").get<float>("default"), 0.2f);
  EXPECT_EQ(info.getProperty("frequency").get<float>("max"), 2000.0f);

  ASSERT_TRUE(synth.setValue("frequency", 5000).isSuccess());
  ASSERT_TRUE(synth.setValue("sustain", "0.5").isSuccess());
  ASSERT_TRUE(synth.setValue("decay", 3).isSuccess());
  EXPECT_EQ(synth.getFrequency(), 5000.0f);
  EXPECT_EQ(synth.getSustainLevel(), 0.5f);
  EXPECT_EQ(synth.getDecaySeconds(), 3.0f);
}

TEST_F(SynthNodeTest, BlocksLongerThanTheScratchAreEnvelopedWhole) {
  SynthNode synth;
  synth.setAttackSeconds(2.0f);  // 96000 samples: the ramp runs on across the 48000-frame slices
  SineGenerator oscillator(440.0f);
  synth.trigger();
  const auto samples = block(synth, 1, 60000);
  const auto ref = reference(oscillator, 60000);
  for (std::size_t i = 0; i < ref.size(); ++i) {
    if (std::fabs(ref[i]) < 0.2f) continue;
    // The ramp steps in float, so its error grows slowly over 60000 steps; a
    // ramp restarted at the slice boundary would be off by half.
    ASSERT_NEAR(samples[0][i] / ref[i], i / 96000.0, 1e-3) << "sample " << i;
  }
}

TEST_F(SynthNodeTest, PlaysInAGraphAt44100Hz) {
  AudioGraph graph("g", OZAnyMap());
  SynthNode synth;
  synth.setFrequency(1000.0f);
  ASSERT_TRUE(graph.addNode(synth, false).isSuccess());
  ASSERT_TRUE(graph.connect(synth, 0, *graph.getAudioNodeByID("outputNode"), 0).isSuccess());
  ASSERT_TRUE(graph.start().isSuccess());
  synth.trigger();
  std::vector<float> played;
  TestBuses none({}, 441), out({1}, 441);
  out.blocks[0]->buffer.setSampleRate(44100);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(graph.process(none.list, out.list));
    played.insert(played.end(), out.blocks[0]->samples[0].begin(), out.blocks[0]->samples[0].end());
  }
  EXPECT_NEAR(test::measureFrequency(played, 44100.0), 1000.0, 0.05);
  graph.stop();
}
