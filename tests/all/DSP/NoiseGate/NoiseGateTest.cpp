#include "DSP/NoiseGate/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "LevelMath.h"

namespace orvane {
namespace {

// Drives a gate with blocks of constant amplitude and reads back the gain it
// applied (output / input) at the first and last frame of each block.
class GateDriver {
 public:
  GateDriver(unsigned sampleRate, unsigned frames) : gate(sampleRate), frames(frames), block(2 * frames) {}

  /// One block whose peak is `amplitude` (alternating sign); returns the gain
  /// at the block's last frame.
  float run(float amplitude) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = i % 3 == 0 ? -amplitude : amplitude;
    input = block;
    gate.process(block.data(), block.data(), frames);
    return gainAt(frames - 1);
  }
  float gainAt(unsigned frame) const {
    return input[2 * frame] == 0.0f ? 0.0f : block[2 * frame] / input[2 * frame];
  }

  NoiseGate gate;
  unsigned frames;
  std::vector<float> block, input;
};

constexpr float kLoud = 0.5f;
constexpr float kQuiet = 0.001f;  // -60 dB, below both default thresholds

TEST(NoiseGate, OpensInOneBlockHoldsSeventeenAndReleasesOverFourteenAt44100) {
  GateDriver d(44100, 512);
  EXPECT_FALSE(d.gate.isOpen());
  EXPECT_EQ(d.run(kQuiet), 0.0f);  // a new gate is closed and silent

  // attackBlocks = round(0.43) = 0: the volume rises 0 → 1 across one block.
  d.run(kLoud);
  EXPECT_EQ(d.gate.getState(), NoiseGate::attack);
  EXPECT_TRUE(d.gate.isOpen());
  EXPECT_EQ(d.gainAt(0), 0.0f);
  EXPECT_FLOAT_EQ(d.gainAt(256), 0.5f);
  EXPECT_FLOAT_EQ(d.gainAt(511), 511.0f / 512.0f);
  EXPECT_EQ(d.gate.getVolume(), 1.0f);
  EXPECT_EQ(d.run(kLoud), 1.0f);
  EXPECT_EQ(d.gate.getState(), NoiseGate::open);

  // Quiet: 17 blocks at full volume (hold 0.2 s = 17.2 blocks), then steps of
  // 1/13 (releaseBlocks = round(12.92)); the last step lands on exactly 0 one
  // block later through the clamp, and the next block closes the gate.
  std::vector<float> volumes;
  for (int block = 0; block < 31; ++block) {
    d.run(kQuiet);
    EXPECT_FALSE(d.gate.isOpen());
    EXPECT_EQ(d.gate.getState(), NoiseGate::holdAndRelease) << block;
    volumes.push_back(d.gate.getVolume());
  }
  for (int block = 0; block < 17; ++block) EXPECT_EQ(volumes[block], 1.0f) << block;
  for (int step = 1; step <= 12; ++step) EXPECT_NEAR(volumes[16 + step], 1.0f - step / 13.0f, 1e-6) << step;
  EXPECT_GT(volumes[29], 0.0f);
  EXPECT_LT(volumes[29], 1e-6f);
  EXPECT_EQ(volumes[30], 0.0f);
  d.run(kQuiet);
  EXPECT_EQ(d.gate.getState(), NoiseGate::closed);
}

TEST(NoiseGate, AttackOfFiftyMillisecondsRampsInFifthsAt48000) {
  GateDriver d(48000, 512);
  d.gate.setAttackTimeSeconds(0.05f);  // round(4.6875) = 5 blocks
  const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  float previousEnd = 0.0f;
  for (float volume : expected) {
    d.run(kLoud);
    EXPECT_EQ(d.gate.getState(), NoiseGate::attack);
    EXPECT_FLOAT_EQ(d.gainAt(0), previousEnd);
    EXPECT_FLOAT_EQ(d.gate.getVolume(), volume);
    previousEnd = volume;
  }
  EXPECT_EQ(d.gate.getVolume(), 1.0f);  // exactly, so the gate can open
  d.run(kLoud);
  EXPECT_EQ(d.gate.getState(), NoiseGate::open);
}

TEST(NoiseGate, ThresholdsCompareAtOrAboveWithHysteresis) {
  const float openAmplitude = math::dBFSToAmplitudeRatio(-40.0f);
  const float closeAmplitude = math::dBFSToAmplitudeRatio(-49.0f);
  {
    GateDriver d(44100, 512);
    d.run(0.009f);
    EXPECT_EQ(d.gate.getState(), NoiseGate::closed);
    d.run(openAmplitude);  // exactly the threshold opens
    EXPECT_EQ(d.gate.getState(), NoiseGate::attack);
    d.run(0.005f);  // above -49 dB: stays up
    EXPECT_EQ(d.gate.getState(), NoiseGate::open);
    d.run(closeAmplitude);
    EXPECT_EQ(d.gate.getState(), NoiseGate::open);
    d.run(0.003f);  // below -49 dB: hold
    EXPECT_EQ(d.gate.getState(), NoiseGate::holdAndRelease);
  }
  {
    // Thresholds move with their setters, read back in dB.
    GateDriver d(44100, 512);
    d.gate.setOpenThresholdDB(-20.0f);
    d.gate.setCloseThresholdDB(-30.0f);
    EXPECT_EQ(d.gate.getOpenThresholdDB(), -20.0f);
    EXPECT_EQ(d.gate.getCloseThresholdDB(), -30.0f);
    d.run(0.09f);
    EXPECT_EQ(d.gate.getState(), NoiseGate::closed);
    d.run(0.1f);
    EXPECT_EQ(d.gate.getState(), NoiseGate::attack);
    d.run(0.03f);
    EXPECT_EQ(d.gate.getState(), NoiseGate::holdAndRelease);
  }
}

TEST(NoiseGate, ASignalReturningDuringReleaseRampsUpFromTheVolumeReached) {
  GateDriver d(48000, 512);
  d.gate.setAttackTimeSeconds(0.05f);  // 5 blocks
  d.gate.setHoldTimeSeconds(0.0f);
  d.gate.setReleaseTimeSeconds(0.05f);  // 5 blocks
  for (int i = 0; i < 6; ++i) d.run(kLoud);
  ASSERT_EQ(d.gate.getState(), NoiseGate::open);
  d.run(kQuiet);
  d.run(kQuiet);
  EXPECT_FLOAT_EQ(d.gate.getVolume(), 0.6f);
  d.run(kLoud);
  EXPECT_EQ(d.gate.getState(), NoiseGate::attack);
  EXPECT_FLOAT_EQ(d.gainAt(0), 0.6f);
  EXPECT_FLOAT_EQ(d.gate.getVolume(), 0.8f);
}

TEST(NoiseGate, DisabledPassesBitForBitAndFreezesTheState) {
  GateDriver d(44100, 512);
  d.run(kLoud);
  d.run(kLoud);
  ASSERT_EQ(d.gate.getState(), NoiseGate::open);
  d.gate.setEnabled(false);
  EXPECT_FALSE(d.gate.isEnabled());
  std::vector<float> in(1024), out(1024, 9.0f);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * i) * 1e-4f;
  for (int block = 0; block < 40; ++block) {
    d.gate.process(in.data(), out.data(), 512);
    EXPECT_EQ(out, in);
  }
  EXPECT_EQ(d.gate.getState(), NoiseGate::open);
  d.gate.setEnabled(true);
  EXPECT_EQ(d.run(kQuiet), 1.0f);  // resumes: the hold starts now
  EXPECT_EQ(d.gate.getState(), NoiseGate::holdAndRelease);
}

TEST(NoiseGate, TimesThatAreNotFiniteNonNegativeNumbersGiveBoundedBlockCounts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(NoiseGate::rampBlocks(48000, 0.05f, 512), 5u);
  EXPECT_EQ(NoiseGate::rampBlocks(48000, nan, 512), 0u);
  EXPECT_EQ(NoiseGate::rampBlocks(48000, -1.0f, 512), 0u);
  EXPECT_EQ(NoiseGate::rampBlocks(48000, inf, 512), NoiseGate::maxRampBlocks);
  EXPECT_EQ(NoiseGate::rampBlocks(48000, 1e30f, 512), NoiseGate::maxRampBlocks);
  EXPECT_EQ(NoiseGate::rampBlocks(48000, 1.0f, 0), 0u);

  // Stored as given; a NaN attack or release acts in one block, a NaN hold as none.
  GateDriver d(44100, 512);
  d.gate.setAttackTimeSeconds(nan);
  d.gate.setHoldTimeSeconds(nan);
  d.gate.setReleaseTimeSeconds(-3.0f);
  EXPECT_TRUE(std::isnan(d.gate.getAttackTimeSeconds()));
  EXPECT_EQ(d.gate.getReleaseTimeSeconds(), -3.0f);
  d.run(kLoud);
  EXPECT_EQ(d.gate.getVolume(), 1.0f);
  d.run(kQuiet);
  EXPECT_EQ(d.gate.getVolume(), 0.0f);
  d.gate.setAttackTimeSeconds(inf);  // 2^24 blocks: a step too small to count
  d.run(kLoud);
  EXPECT_GE(d.gate.getVolume(), 0.0f);
  EXPECT_LT(d.gate.getVolume(), 1e-6f);
}

TEST(NoiseGate, EmptyBlocksAndAZeroRateMoveNothing) {
  GateDriver d(44100, 512);
  d.run(kLoud);
  d.run(kLoud);
  ASSERT_EQ(d.gate.getState(), NoiseGate::open);
  d.gate.process(nullptr, nullptr, 0);
  EXPECT_EQ(d.gate.getState(), NoiseGate::open);
  d.gate.setSampleRate(0);
  EXPECT_EQ(d.gate.getSampleRate(), 0u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(d.run(kQuiet), 1.0f);  // no time passes: no hold, no release
  EXPECT_EQ(d.gate.getState(), NoiseGate::open);
  d.gate.setSampleRate(44100);
  d.run(kQuiet);
  EXPECT_EQ(d.gate.getState(), NoiseGate::holdAndRelease);
}

}  // namespace
}  // namespace orvane
