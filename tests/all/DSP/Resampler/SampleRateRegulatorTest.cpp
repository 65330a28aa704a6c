/*
 * Sends a 200 Hz sine at 48 kHz through a SampleRateRegulator whose callback runs at 16 kHz.
 * halve() reports what it saw through the Observer passed as userData, and the blocks that come
 * back show its effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/Resampler/SampleRateRegulator.h"
#include "SignalAnalysis.h"

using orvane::SampleRateRegulator;

namespace {

struct Observer {
  unsigned calls = 0;
  unsigned frames = 0;
};

// Halves the signal and records what the callback saw.
void halve(float* buffer, unsigned numberOfFrames, void* userData) {
  auto* observer = static_cast<Observer*>(userData);
  ++observer->calls;
  observer->frames += numberOfFrames;
  for (unsigned i = 0; i < numberOfFrames; ++i) buffer[i] *= 0.5f;
}

}  // namespace

TEST(SampleRateRegulatorTest, RunsTheCallbackAtTheInternalRate) {
  Observer observer;
  SampleRateRegulator regulator(16000, halve, &observer);
  std::vector<float> collected;
  unsigned falseBlocks = 0;
  bool sawTrue = false;
  for (unsigned b = 0; b < 100; ++b) {
    std::vector<float> block(480);
    // The phase runs on over the blocks, so the pitch can be measured on the joined output.
    for (unsigned i = 0; i < 480; ++i)
      block[i] = static_cast<float>(0.8 * std::sin(2.0 * M_PI * 200.0 * (b * 480 + i) / 48000.0));
    const std::vector<float> original = block;
    if (regulator.process(block.data(), 480, 48000)) {
      sawTrue = true;
      collected.insert(collected.end(), block.begin(), block.end());
    } else {
      ASSERT_FALSE(sawTrue) << "once filled, every block comes back";
      ++falseBlocks;
      EXPECT_EQ(block, original);  // left as it was
    }
  }
  EXPECT_LE(falseBlocks, 1u);
  EXPECT_EQ(observer.calls, 100u);
  // Each block of 480 frames at 48 kHz is 160 at 16 kHz.
  EXPECT_NEAR(observer.frames, 100 * 160.0, 2.0);
  float peak = 0.0f;
  for (float s : collected) peak = std::max(peak, std::fabs(s));
  // The input peak of 0.8, halved by the callback, comes back as 0.4.
  EXPECT_NEAR(peak, 0.4f, 0.01f);
  EXPECT_NEAR(orvane::test::measureFrequency(collected, 48000), 200.0, 0.05);
}
