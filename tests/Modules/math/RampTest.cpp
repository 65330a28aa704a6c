/*
 * Drives a linear ramp that moves a value to its target over a number of samples, and checks
 * value, target and countdown after each kind of change. process(n) returns the value from before
 * the step and then advances, so the tests read getValue() for the result. A new target or a set
 * value restarts the countdown at the full duration, and a new sample rate rescales that duration
 * to keep its milliseconds. The block functions at the end need no Ramp object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Ramp.h"

using orvane::math::Ramp;

TEST(RampTest, FreshRampDefaults) {
  Ramp ramp;
  EXPECT_EQ(ramp.getValue(), 0.0f);
  EXPECT_EQ(ramp.getTargetValue(), 0.0f);
  EXPECT_EQ(ramp.getRampDurationSamples(), 4410u);
  EXPECT_EQ(ramp.getSampleRate(), 44100u);
  EXPECT_EQ(ramp.getRampDurationMs(), 100u);
  EXPECT_EQ(ramp.process(1), 0.0f);  // nothing to do: sits at the target
}

TEST(RampTest, FullRampTakes4410StepsAndReturnsValueBeforeEachStep) {
  Ramp ramp;
  ramp.setTargetValue(1.0f);
  // Starts below the ramp's first value, so that the strict rise checked in the loop also holds
  // for the 0.0 returned first.
  float previous = -1.0f;
  for (int i = 0; i < 4410; ++i) {
    const float returned = ramp.process(1);
    if (i == 0) EXPECT_EQ(returned, 0.0f);
    ASSERT_GT(returned, previous);
    ASSERT_NEAR(returned, i / 4410.0f, 1e-4f) << i;  // float steps drift a little
    previous = returned;
  }
  // Exact equality, although the steps drift: the last step has to land on the target itself, not
  // on the sum of 4410 increments.
  EXPECT_EQ(ramp.getValue(), 1.0f);
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 0u);
  EXPECT_EQ(ramp.process(1), 1.0f);
}

TEST(RampTest, RetargetMidRampStartsNewLineFromPresentValue) {
  Ramp ramp;
  ramp.setRampDurationSamples(100);
  ramp.setTargetValue(1.0f);
  for (int i = 0; i < 50; ++i) ramp.process(1);
  EXPECT_NEAR(ramp.getValue(), 0.5f, 1e-6f);

  ramp.setTargetValue(1.0f);  // the same target does not restart
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 50u);

  ramp.setTargetValue(0.0f);  // a new target: full duration from 0.5
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 100u);
  EXPECT_NEAR(ramp.process(1), 0.5f, 1e-6f);
  // The new line falls by 0.5 / 100 = 0.005 per sample, so one step leads to 0.495.
  EXPECT_NEAR(ramp.getValue(), 0.495f, 1e-6f);
  for (int i = 0; i < 99; ++i) ramp.process(1);
  EXPECT_NEAR(ramp.getValue(), 0.0f, 1e-6f);
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 0u);

  ramp.setTargetValue(std::nanf(""));  // NaN always counts as a new target
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 100u);
}

TEST(RampTest, StepsLargerThanRemainingFinishTheRamp) {
  Ramp ramp;
  ramp.setRampDurationSamples(10);
  ramp.setTargetValue(2.0f);
  EXPECT_EQ(ramp.process(4), 0.0f);
  EXPECT_NEAR(ramp.getValue(), 0.8f, 1e-6f);
  // Only 6 samples remain here. The unsigned countdown must stop at 0 instead of wrapping when 100
  // are taken off.
  ramp.process(100);
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 0u);
  ramp.process(1);
  EXPECT_EQ(ramp.getValue(), 2.0f);
}

TEST(RampTest, DurationFollowsSampleRateAndMilliseconds) {
  Ramp ramp;
  ramp.setSampleRate(48000);
  EXPECT_EQ(ramp.getRampDurationSamples(), 4800u);
  EXPECT_EQ(ramp.getRampDurationMs(), 100u);
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 4800u);
  ramp.setRampDurationMs(250);
  EXPECT_EQ(ramp.getRampDurationSamples(), 12000u);

  ramp.setValue(0.3f);  // restarts the countdown, target unchanged
  EXPECT_EQ(ramp.getValue(), 0.3f);
  EXPECT_EQ(ramp.getTargetValue(), 0.0f);
  EXPECT_EQ(ramp.getRemainingSamplesToTargetValue(), 12000u);

  ramp.setSampleRate(0);  // nothing sensible to rescale to or from: stays defined
  EXPECT_EQ(ramp.getRampDurationMs(), 0u);
  ramp.setSampleRate(44100);
  EXPECT_EQ(ramp.getSampleRate(), 44100u);
}

TEST(RampTest, GainRampOverABlock) {
  const float ones[4] = {1, 1, 1, 1};
  float out[4];
  // Sample i gets the gain start + i * (end - start) / 4, so the end gain is not reached inside
  // the block; a following block can start from it without repeating a step.
  Ramp::rampMultiply(ones, out, 0.0f, 1.0f, 4);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));

  float stereo[6] = {2, -2, 2, -2, 2, -2};
  // The gain moves once per frame, not per sample: both channels share 1, 0.75 and 0.5.
  Ramp::rampMultiplyInterleaved(stereo, stereo, 1.0f, 0.25f, 3, 2);  // in place
  EXPECT_EQ(std::vector<float>(stereo, stereo + 6), (std::vector<float>{2, -2, 1.5f, -1.5f, 1, -1}));
}
