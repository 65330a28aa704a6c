#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "DSP/Generator/WhiteNoiseGenerator.h"
#include "GeneratorProbe.h"

using namespace orvane;

namespace {

struct SeededNoise : test::GeneratorProbe<WhiteNoiseGenerator> {
  explicit SeededNoise(std::uint64_t state) { randomState = state; }
};

struct Moments {
  double mean, rms, minimum, maximum;
};

Moments moments(const std::vector<float>& samples) {
  double sum = 0.0, squares = 0.0, minimum = 1e9, maximum = -1e9;
  for (float v : samples) {
    sum += v;
    squares += static_cast<double>(v) * v;
    minimum = std::min<double>(minimum, v);
    maximum = std::max<double>(maximum, v);
  }
  const double n = static_cast<double>(samples.size());
  return {sum / n, std::sqrt(squares / n), minimum, maximum};
}

}  // namespace

// Uniform in [-a, a): mean 0, RMS a/sqrt(3). Over n samples the standard error
// of the mean is 0.577a/sqrt(n) and that of the RMS about 0.26a/sqrt(n); the
// bounds below are six of them, so a correct generator practically never fails.
TEST(WhiteNoiseGeneratorTest, UniformWithRmsOfAmplitudeOverRootThree) {
  const unsigned n = 1000000;
  for (float amplitude : {1.0f, 0.5f}) {
    WhiteNoiseGenerator noise;
    EXPECT_EQ(noise.getType(), GeneratorType::WhiteNoise);
    EXPECT_EQ(noise.getFrequency(), 440.0f);
    noise.setAmplitude(amplitude);
    std::vector<float> warmUp(48000);
    noise.generate(warmUp.data(), 48000, 48000);  // past the 100 ms amplitude glide
    std::vector<float> out(n);
    for (unsigned offset = 0; offset < n; offset += 1000) noise.generate(out.data() + offset, 1000, 48000);

    const Moments m = moments(out);
    const double sigma = amplitude / std::sqrt(static_cast<double>(n));
    EXPECT_NEAR(m.mean, 0.0, 6 * 0.577 * sigma) << amplitude;
    EXPECT_NEAR(m.rms, amplitude / std::sqrt(3.0), 6 * 0.26 * sigma) << amplitude;
    EXPECT_GE(m.minimum, -amplitude);
    EXPECT_LT(m.maximum, amplitude);
    EXPECT_LT(m.minimum, -0.999 * amplitude);
    EXPECT_GT(m.maximum, 0.999 * amplitude);

    // Flat: each tenth of the range holds a tenth of the samples (6 sigma each).
    std::vector<unsigned> bins(10);
    for (float v : out) bins[std::min(9, static_cast<int>((v / amplitude + 1.0f) * 5.0f))]++;
    for (unsigned count : bins) EXPECT_NEAR(count, n / 10.0, 6 * std::sqrt(n * 0.09)) << amplitude;
  }
}

TEST(WhiteNoiseGeneratorTest, FollowsTheMinimalStandardSequence) {
  SeededNoise noise(1);
  // States after 1, 2 and 3 steps from seed 1: 16807, 282475249, 1622650073.
  for (double state : {16807.0, 282475249.0, 1622650073.0}) {
    const float u = static_cast<float>(state - 1.0) * 0x1p-31f;
    EXPECT_EQ(noise.generateSample(), 2.0f * u - 1.0f) << state;
  }
  // The published check value: the 10000th state from seed 1 is 1043618065.
  for (int i = 4; i < 10000; ++i) noise.generateSample();
  EXPECT_EQ(noise.generateSample(), 2.0f * (1043618064.0f * 0x1p-31f) - 1.0f);

  // The largest state, 2^31 - 2, would round to u = 1; it stays below 1.
  SeededNoise top(739806647);  // 739806647 * 16807 mod (2^31 - 1) = 2^31 - 2
  const float value = top.generateSample();
  EXPECT_LT(value, 1.0f);
  EXPECT_EQ(value, 2.0f * 0.99999994f - 1.0f);
}

TEST(WhiteNoiseGeneratorTest, LeavesTheProcessRandomSequenceAloneAndSeedsEachGeneratorAfresh) {
  std::srand(12345);
  const int expected[3] = {std::rand(), std::rand(), std::rand()};
  std::srand(12345);
  WhiteNoiseGenerator a, b;
  std::vector<float> outA(256), outB(256);
  a.generate(outA.data(), 256, 48000);
  b.generate(outB.data(), 256, 48000);
  for (int e : expected) EXPECT_EQ(std::rand(), e);
  EXPECT_NE(outA, outB);
}
