/*
 * Checks level conversions, block peak and RMS, clamping and fractional parts against fixed
 * numbers. The conversions share one signature, so a single table drives them, and each row
 * carries its own tolerance: zero where the result must be exact, a small margin where a formula
 * rounds. The remaining tests call the functions directly, with empty and full-scale blocks, NaN
 * and reversed limits among the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "LevelMath.h"

using namespace orvane::math;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
}  // namespace

TEST(LevelMathTest, DecibelTable) {
  struct Case {
    const char* name;
    float (*function)(float);
    float input;
    float expected;
    float tolerance;
  };
  // Amplitude uses 20 dB per decade and power 10: -6 gives 10^(-6/20) = 0.501187, while -10 as
  // power gives 10^(-10/10) = 0.1. Positive infinity must land on the floor like NaN, not on the
  // ceiling that 3 dB gets.
  const Case cases[] = {
      {"amp(-6)", dBFSToAmplitudeRatio, -6.0f, 0.501187f, 1e-5f},
      {"amp(-160) by formula", dBFSToAmplitudeRatio, -160.0f, 1e-8f, 1e-13f},
      {"amp(-161) floor", dBFSToAmplitudeRatio, -161.0f, 1e-8f, 0.0f},
      {"amp(3) ceiling", dBFSToAmplitudeRatio, 3.0f, 1.0f, 0.0f},
      {"amp(0)", dBFSToAmplitudeRatio, 0.0f, 1.0f, 0.0f},
      {"amp(NaN)", dBFSToAmplitudeRatio, kNaN, 1e-8f, 0.0f},
      {"amp(+inf)", dBFSToAmplitudeRatio, kInf, 1e-8f, 0.0f},
      {"amp(-inf)", dBFSToAmplitudeRatio, -kInf, 1e-8f, 0.0f},
      {"pow(-200) no floor", dBFSToPowerRatio, -200.0f, 1e-20f, 1e-25f},
      {"pow(-10)", dBFSToPowerRatio, -10.0f, 0.1f, 1e-7f},
      {"pow(NaN)", dBFSToPowerRatio, kNaN, 1e-16f, 0.0f},
      {"pow(1)", dBFSToPowerRatio, 1.0f, 1.0f, 0.0f},
      {"toDb(0)", amplitudeRatioToDBFS, 0.0f, -160.0f, 0.0f},
      {"toDb(1)", amplitudeRatioToDBFS, 1.0f, 0.0f, 0.0f},
      {"toDb(2)", amplitudeRatioToDBFS, 2.0f, 0.0f, 0.0f},
      {"toDb(0.5)", amplitudeRatioToDBFS, 0.5f, -6.0206f, 1e-4f},
      {"toDb(NaN)", amplitudeRatioToDBFS, kNaN, -160.0f, 0.0f},
      {"toDb(inf)", amplitudeRatioToDBFS, kInf, -160.0f, 0.0f},
      {"toDb(1e-9)", amplitudeRatioToDBFS, 1e-9f, -160.0f, 0.0f},
      {"powToDb(0.1)", powerRatioToDBFS, 0.1f, -10.0f, 1e-5f},
      {"powToDb(1e-16)", powerRatioToDBFS, 1e-16f, -160.0f, 1e-3f},
      {"powToDb(1e-17)", powerRatioToDBFS, 1e-17f, -160.0f, 0.0f},
      {"powToDb(-inf)", powerRatioToDBFS, -kInf, -160.0f, 0.0f},
  };
  // A NaN result fails every row, since no comparison with NaN holds, so a conversion that lets
  // NaN through is caught.
  for (const Case& c : cases) EXPECT_NEAR(c.function(c.input), c.expected, c.tolerance) << c.name;
}

TEST(LevelMathTest, PeakAndRms) {
  const float samples[] = {0.5f, -0.75f, 0.25f, 0.0f};
  EXPECT_EQ(absMax(samples, 4), 0.75f);
  EXPECT_EQ(absMax(samples, 0), 0.0f);
  EXPECT_NEAR(rms(samples, 4), std::sqrt((0.25f + 0.5625f + 0.0625f) / 4), 1e-7f);
  EXPECT_EQ(rms(samples, 0u), 0.0f);

  // Each square is 900000000 and four add up to 3.6e9, more than a signed 32-bit sum can hold.
  const short loud[] = {30000, 30000, -30000, 30000};
  EXPECT_EQ(rms(loud, 4), 30000);
  const short fullScaleNegative[] = {-32768, -32768};
  EXPECT_EQ(rms(fullScaleNegative, 2), 32767);  // saturates instead of wrapping to -32768
  const short small[] = {3, 4};
  EXPECT_EQ(rms(small, 2), 3);  // mean 12 (integer), root 3.46 truncated
  EXPECT_EQ(rms(small, 0u), 0);
  std::vector<short> many(1 << 20, -32767);
  EXPECT_EQ(rms(many.data(), static_cast<unsigned>(many.size())), 32767);
}

TEST(LevelMathTest, LimitAndFractionalParts) {
  EXPECT_EQ(limit<float>(0, 1, 1.5f), 1.0f);
  EXPECT_EQ(limit<float>(0, 1, -0.5f), 0.0f);
  EXPECT_EQ(limit<short>(-32768, 32767, 5), 5);
  EXPECT_TRUE(std::isnan(limit<float>(-1, 1, kNaN)));
  try {
    limit<float>(1, 0, 0.5f);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "lowerLimit <= upperLimit");
  }
  // The sign is kept because the whole part is cut toward zero: -2.75 - (-2) = -0.75, where
  // rounding down would give 0.25.
  EXPECT_EQ(getFractionalPart(-2.75f), -0.75f);
  EXPECT_EQ(getFractionalPart(2.25f), 0.25f);
  EXPECT_TRUE(hasFractionalPart(1.5f));
  EXPECT_FALSE(hasFractionalPart(2.0f));
  EXPECT_FALSE(hasFractionalPart(-3.0f));
}
