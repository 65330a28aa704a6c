/*
 * Renders an attack, decay, sustain and release envelope into buffers and compares the samples
 * with straight lines worked out from the stage times and the sample rate. A trigger starts the
 * attack, a release starts the fall to zero, and each generate call carries the envelope on from
 * where the last one stopped. State therefore passes from one render to the next, and the order of
 * calls within a test matters. The helpers below render in blocks and check lines and constant
 * stretches; 16-bit output is checked separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Conversion/SampleConversion.h"
#include "DSP/Generator/EnvelopeGenerator.h"

using namespace orvane;

namespace {

// Renders `frames` samples in blocks of `block`.
std::vector<float> run(EnvelopeGenerator& envelope, unsigned frames, unsigned rate = 48000, unsigned block = 100) {
  // The fill of -7 lies outside the levels these tests expect, so a sample that generate failed to
  // write shows up. The last block may be shorter: 4000 samples in blocks of 77 end with one of
  // 73.
  std::vector<float> out(frames, -7.0f);
  for (unsigned offset = 0; offset < frames; offset += block)
    envelope.generate(out.data() + offset, std::min(block, frames - offset), rate);
  return out;
}

// Expects out[from + i] to lie on the line from `start` to `end` over `length`
// samples, for i < count (the whole line by default).
void expectLine(const std::vector<float>& out, std::size_t from, double start, double end, unsigned length,
                const char* what, unsigned count = 0) {
  // A count below the length checks only the start of a longer line. The line never reaches its
  // end value inside its own span: for a 480-sample attack, sample 480 holds the peak and is
  // already the first sample of the decay.
  if (count == 0) count = length;
  ASSERT_LE(from + count, out.size()) << what;
  for (unsigned i = 0; i < count; ++i)
    ASSERT_NEAR(out[from + i], start + (end - start) * i / length, 3e-5) << what << ", sample " << i;
}

// The range excludes `to`, and the comparison is exact, so a held level may not drift at all.
void expectConstant(const std::vector<float>& out, std::size_t from, std::size_t to, float level, const char* what) {
  for (std::size_t i = from; i < to; ++i) ASSERT_EQ(out[i], level) << what << ", sample " << i;
}

}  // namespace

// An idle envelope has to write zeros, not leave the buffer alone; the fills of -7 and 7 would
// reveal the difference.
TEST(EnvelopeGeneratorTest, NeverTriggeredOutputsZeros) {
  EnvelopeGenerator envelope(0.01f, 0.01f, 0.01f, 1.0f, 0.5f);
  expectConstant(run(envelope, 1000), 0, 1000, 0.0f, "float");
  std::vector<short> shorts(300, 7);
  envelope.generate(shorts.data(), 300, 48000);
  for (short v : shorts) ASSERT_EQ(v, 0);
}

TEST(EnvelopeGeneratorTest, ZeroTimesGiveFullLevelOnTriggerAndSilenceOnRelease) {
  EnvelopeGenerator envelope(0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  // Every generate call advances its envelope, so the 16-bit output needs an object of its own
  // that gets the same trigger and release.
  EnvelopeGenerator twin(0.0f, 0.0f, 0.0f, 1.0f, 1.0f);  // the 16-bit form
  std::vector<short> shorts(256);

  envelope.trigger();
  twin.trigger();
  expectConstant(run(envelope, 256, 48000, 256), 0, 256, 1.0f, "after trigger");
  twin.generate(shorts.data(), 256, 48000);
  for (short v : shorts) ASSERT_EQ(v, 32767);

  envelope.trigger();  // already held: nothing changes
  expectConstant(run(envelope, 256, 48000, 256), 0, 256, 1.0f, "trigger while held");

  envelope.release();
  twin.release();
  expectConstant(run(envelope, 256, 48000, 256), 0, 256, 0.0f, "after release");
  twin.generate(shorts.data(), 256, 48000);
  for (short v : shorts) ASSERT_EQ(v, 0);

  envelope.trigger();
  expectConstant(run(envelope, 256, 48000, 256), 0, 256, 1.0f, "triggered again");
}

TEST(EnvelopeGeneratorTest, StagesAreStraightLinesOfTheirDuration) {
  struct Case {
    unsigned rate, block, attack, decay, release;  // stage lengths in samples
  };
  // Blocks of 100 and 77 put stage boundaries inside blocks.
  for (const Case& c :
       {Case{48000, 100, 480, 960, 2400}, Case{44100, 77, 441, 882, 2205}, Case{48000, 4096, 480, 960, 2400}}) {
    // The same times give different lengths because the rate arrives with each generate call: 0.01
    // seconds is 480 samples at 48000 Hz and 441 at 44100 Hz. In the last case the block of 4096
    // exceeds the 4000 samples rendered, so a single call crosses attack, decay and sustain.
    EnvelopeGenerator envelope(0.01f, 0.02f, 0.05f, 1.0f, 0.5f);
    envelope.trigger();
    const std::vector<float> held = run(envelope, 4000, c.rate, c.block);
    expectLine(held, 0, 0.0, 1.0, c.attack, "attack");
    expectLine(held, c.attack, 1.0, 0.5, c.decay, "decay");
    expectConstant(held, c.attack + c.decay, held.size(), 0.5f, "sustain");

    envelope.release();
    const std::vector<float> released = run(envelope, c.release + 500, c.rate, c.block);
    expectLine(released, 0, 0.5, 0.0, c.release, "release");
    expectConstant(released, c.release, released.size(), 0.0f, "idle");
  }
}

TEST(EnvelopeGeneratorTest, ReleaseAndRetriggerStartFromTheLevelReached) {
  EnvelopeGenerator envelope(0.1f, 0.01f, 0.05f, 1.0f, 0.5f);  // 4800, 480, 2400 samples
  envelope.trigger();
  // After 1200 of 4800 samples the attack stands at 0.25. The release then falls from there over
  // its full 2400 samples, not a shortened time, so 1200 samples later the level is 0.125, where
  // the next attack starts.
  const std::vector<float> attack = run(envelope, 1200);
  expectLine(attack, 0, 0.0, 1.0, 4800, "attack (first quarter)", 1200);

  envelope.release();  // at level 0.25
  const std::vector<float> release = run(envelope, 1200);
  expectLine(release, 0, 0.25, 0.0, 2400, "release over its full time (first half)", 1200);

  envelope.trigger();  // at level 0.125
  const std::vector<float> again = run(envelope, 5300);
  expectLine(again, 0, 0.125, 1.0, 4800, "attack over its full time");
  expectLine(again, 4800, 1.0, 0.5, 480, "decay");
}

TEST(EnvelopeGeneratorTest, ParameterChangesApplyWhenTheirStageBegins) {
  EnvelopeGenerator envelope(0.01f, 0.01f, 0.01f, 1.0f, 0.5f);
  // After 200 samples the attack is at 200 / 480 with 280 to go. It must finish on its old slope,
  // while the decay that follows reads the new sustain level.
  envelope.trigger();
  const std::vector<float> first = run(envelope, 200);
  envelope.setPeakLevel(0.8f);       // the running attack keeps its target
  envelope.setAttackSeconds(0.02f);  // and its length
  envelope.setSustainLevel(0.25f);   // the decay has not begun: it takes this one
  const std::vector<float> rest = run(envelope, 1200);
  expectLine(rest, 0, 200.0 / 480, 1.0, 280, "rest of the attack");
  expectLine(rest, 280, 1.0, 0.25, 480, "decay to the new sustain level");

  envelope.setSustainLevel(0.3f);  // while sustaining: heard at the next block
  expectConstant(run(envelope, 100), 0, 100, 0.3f, "new sustain level");

  envelope.release();
  // 1000 samples outlast the 480-sample release, so the next attack starts from zero and not from
  // a leftover level.
  run(envelope, 1000);
  envelope.trigger();
  const std::vector<float> next = run(envelope, 960);
  expectLine(next, 0, 0.0, 0.8, 960, "next attack: new peak, new length");
}

TEST(EnvelopeGeneratorTest, StageQueries) {
  EnvelopeGenerator envelope(1.0f, 2.0f, 3.0f, 0.9f, 0.4f);
  // Sustain and Idle have no length of their own and report 0. Decay and Sustain share a target,
  // since the decay ends on the level that is then held.
  const struct {
    ADSRState stage;
    float duration, target;
  } rows[] = {{ADSRState::Attack, 1.0f, 0.9f},
              {ADSRState::Decay, 2.0f, 0.4f},
              {ADSRState::Sustain, 0.0f, 0.4f},
              {ADSRState::Release, 3.0f, 0.0f},
              {ADSRState::Idle, 0.0f, 0.0f}};
  for (const auto& row : rows) {
    EXPECT_EQ(envelope.getPhaseDuration(row.stage), row.duration) << static_cast<int>(row.stage);
    EXPECT_EQ(envelope.getPhaseTargetAmplitude(row.stage), row.target) << static_cast<int>(row.stage);
  }
  EXPECT_EQ(static_cast<int>(ADSRState::Attack), 0);
  EXPECT_EQ(static_cast<int>(ADSRState::Idle), 4);

  // Stored as given, no clamping.
  envelope.setAttackSeconds(-1.0f);
  envelope.setDecaySeconds(5.5f);
  envelope.setReleaseSeconds(0.0f);
  envelope.setPeakLevel(2.0f);
  envelope.setSustainLevel(-0.5f);
  EXPECT_EQ(envelope.getAttackSeconds(), -1.0f);
  EXPECT_EQ(envelope.getDecaySeconds(), 5.5f);
  EXPECT_EQ(envelope.getReleaseSeconds(), 0.0f);
  EXPECT_EQ(envelope.getPeakLevel(), 2.0f);
  EXPECT_EQ(envelope.getSustainLevel(), -0.5f);
}

TEST(EnvelopeGeneratorTest, FillBufferWritesAtMostTheRampsRemainingSamples) {
  // Built at the ramp's starting rate of 44100 Hz: a 10 ms attack is 441 samples.
  EnvelopeGenerator envelope(0.01f, 0.01f, 0.01f, 1.0f, 0.5f);
  std::vector<float> out(1000, -7.0f);
  // The arguments are the buffer size and the samples still to fill, so writing starts at index
  // 1000 - 600 = 400. The ramp has only 441 samples and stops before index 841, and the return
  // value is the 159 left unfilled. No trigger is needed: a new envelope already holds its attack
  // ramp.
  EXPECT_EQ(envelope.fillBuffer(out.data(), 1000, 600), 600u - 441u);
  EXPECT_EQ(out[399], -7.0f);
  expectLine(out, 400, 0.0, 1.0, 441, "ramp values");
  EXPECT_EQ(out[841], -7.0f);
  EXPECT_EQ(envelope.fillBuffer(out.data(), 1000, 100), 100u) << "nothing left to the target";

  EnvelopeGenerator shorter(0.01f, 0.01f, 0.01f, 1.0f, 0.5f);
  std::vector<short> shorts(100, 7);
  // Here the request is shorter than the ramp, so all 50 samples are written, from index 50 on,
  // and nothing is left over.
  EXPECT_EQ(shorter.fillBuffer(shorts.data(), 100, 50), 0u);
  EXPECT_EQ(shorts[49], 7);
  for (unsigned i = 0; i < 50; ++i)
    ASSERT_EQ(shorts[50 + i], conversion::floatToShortInt(static_cast<float>(i) / 441.0f)) << i;
}

TEST(EnvelopeGeneratorTest, SixteenBitFormMatchesTheFloatForm) {
  EnvelopeGenerator a(0.003f, 0.004f, 0.005f, 0.9f, 0.6f), b(0.003f, 0.004f, 0.005f, 0.9f, 0.6f);
  std::vector<float> floats(64);
  std::vector<short> shorts(64);
  const std::function<void(EnvelopeGenerator&)> actions[] = {
      [](EnvelopeGenerator&) {},
      [](EnvelopeGenerator& e) { e.trigger(); },
      [](EnvelopeGenerator& e) { e.setSustainLevel(0.7f); },
      [](EnvelopeGenerator& e) { e.release(); },
      [](EnvelopeGenerator& e) { e.trigger(); },
  };
  // Each of the five actions runs for 12 blocks, so the loop bound of 60 must change along with
  // the list. Those 768 samples outlast attack plus decay (144 + 192) and release (240), so every
  // stage completes, with its boundaries inside blocks of 64.
  for (int block = 0; block < 60; ++block) {
    if (block % 12 == 0) {
      actions[block / 12](a);
      actions[block / 12](b);
    }
    a.generate(floats.data(), 64, 48000);
    b.generate(shorts.data(), 64, 48000);
    for (unsigned i = 0; i < 64; ++i)
      ASSERT_EQ(shorts[i], conversion::floatToShortInt(floats[i])) << "block " << block << ", sample " << i;
  }
}

// A stage of no duration leaves the level at its target, so the stages after
// it start from the level that was actually sounding.
TEST(EnvelopeGeneratorTest, ZeroLengthStagesLeaveTheLevelAtTheirTarget) {
  // No attack or decay: release ramps down from the sustained 1, not from 0.
  EnvelopeGenerator noAttack(0.0f, 0.0f, 0.01f, 1.0f, 1.0f);
  noAttack.trigger();
  expectConstant(run(noAttack, 300), 0, 300, 1.0f, "held");
  noAttack.release();
  // 600 samples cover the 480 of the release and leave 120 to show that the output stays at zero.
  const std::vector<float> released = run(noAttack, 600);
  expectLine(released, 0, 1.0, 0.0, 480, "release from the held level");
  expectConstant(released, 480, 600, 0.0f, "idle");

  // No attack: the decay starts at the peak.
  EnvelopeGenerator instantPeak(0.0f, 0.01f, 0.01f, 1.0f, 0.5f);
  instantPeak.trigger();
  const std::vector<float> decay = run(instantPeak, 600);
  expectLine(decay, 0, 1.0, 0.5, 480, "decay from the peak");
  expectConstant(decay, 480, 600, 0.5f, "sustain");

  // A sustain level changed while held: the release starts from the new level.
  instantPeak.setSustainLevel(0.8f);
  expectConstant(run(instantPeak, 100), 0, 100, 0.8f, "new sustain level");
  instantPeak.release();
  expectLine(run(instantPeak, 480), 0, 0.8, 0.0, 480, "release from the new sustain level");

  // Retrigger during a release with no attack: straight to the peak, then decay.
  EnvelopeGenerator retrigger(0.0f, 0.01f, 0.01f, 1.0f, 0.5f);
  retrigger.trigger();
  run(retrigger, 600);
  retrigger.release();
  run(retrigger, 240);  // half way down to 0.25
  retrigger.trigger();
  // The old release level of 0.25 must not appear: the instant attack jumps to the peak before the
  // first sample is written.
  expectLine(run(retrigger, 480), 0, 1.0, 0.5, 480, "decay from the peak after a retrigger");
}

TEST(EnvelopeGeneratorTest, ToleratesOddParametersAndRates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EnvelopeGenerator envelope(-1.0f, nan, 1e30f, 1.0f, 0.5f);
  envelope.trigger();
  std::vector<float> out = run(envelope, 1000);
  expectConstant(out, 0, 1000, 0.5f, "no attack (negative) and no decay (NaN): sustaining at once");
  // The held level must survive a rate of zero, and the release below runs at 48000 Hz again and
  // is not instant.
  envelope.generate(out.data(), 100, 0);  // no rate: every stage is instant
  for (unsigned i = 0; i < 100; ++i) ASSERT_EQ(out[i], 0.5f);
  envelope.release();
  // 1e30 seconds is about 4.8e34 samples, far beyond any integer type, yet the release must
  // neither finish at once nor jump. After 1000 samples the level has not visibly moved.
  out = run(envelope, 1000);  // an enormous release just starts
  EXPECT_NEAR(out[999], 0.5f, 1e-6);
}
