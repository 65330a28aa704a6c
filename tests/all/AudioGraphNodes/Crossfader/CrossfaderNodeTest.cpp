/*
 * Checks the two-input crossfader by calling it directly, without a graph around it. The ratio is
 * tested first, since it is the weight of input 1 while input 0 gets the remainder. Known ramps
 * are then mixed at several ratios and compared with a higher-precision reference, followed by a
 * run with one input disconnected. Format negotiation is tested apart from processing, on format
 * arrays that the node both reads and fills in.
 */
#include "AudioGraphNodes/Crossfader/CrossfaderNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

using CrossfaderNodeTest = orvane::test::InitializedSDKTest;

}  // namespace

TEST_F(CrossfaderNodeTest, RatioIsClampedToTheUnitRange) {
  CrossfaderNode node;
  EXPECT_EQ(node.getCrossfadeRatio(), 0.5);
  EXPECT_EQ(node.getNumberOfInputs(), 2u);
  EXPECT_EQ(node.getNumberOfOutputs(), 1u);
  // Pairs of given and stored ratio: 1.5 comes back as 1.0 and -0.2 as 0.0, while both ends of the
  // range are kept. The comparison is exact, so 0.3 also shows that the ratio is held as a double;
  // a float would return about 0.30000001.
  const std::vector<std::pair<double, double>> cases{{1.5, 1.0}, {-0.2, 0.0}, {0.3, 0.3}, {1.0, 1.0}, {0.0, 0.0}};
  for (const auto& [given, stored] : cases) {
    node.setCrossfadeRatio(given);
    EXPECT_EQ(node.getCrossfadeRatio(), stored) << given;
  }
}

TEST_F(CrossfaderNodeTest, MixesTheTwoInputsLinearlyInDoublePrecision) {
  CrossfaderNode node;
  TestAudioBlock a(2, 32), b(2, 32, 48000, true), out(2, 32);
  // The ramps differ by channel, frame and input, so swapped channels, shifted frames or exchanged
  // inputs change the result.
  a.fill([](std::uint32_t c, std::uint32_t f) { return 0.9f - 0.01f * f - 0.2f * c; });
  b.fill([](std::uint32_t c, std::uint32_t f) { return -0.3f + 0.02f * f + 0.1f * c; });
  AudioBusVector inputs(2);
  inputs.getBus(0).setBuffer(&a.buffer());
  inputs.getBus(1).setBuffer(&b.buffer());
  AudioBusArray<1> outputs(out.buffer());
  for (double r : {0.0, 1.0, 0.5, 0.25, 0.9, 0.1, 1.0 / 3.0}) {
    SCOPED_TRACE(r);
    node.setCrossfadeRatio(r);
    ASSERT_TRUE(node.process(inputs, outputs));
    for (std::uint32_t c = 0; c < 2; ++c) {
      for (std::uint32_t f = 0; f < 32; ++f) {
        // The linear fade a(1 - r) + b r, in long double. Computed in double
        // and rounded to float once, the output lies within half a float
        // step of it (plus double rounding, far below); a float computation
        // or a second rounding strays further on some of these samples.
        const long double exact = static_cast<long double>(a.at(c, f)) * (1.0L - r) +
                                  static_cast<long double>(b.at(c, f)) * static_cast<long double>(r);
        // The gap from the rounded magnitude to the next float above it is one float step; half of
        // it is the largest error a single rounding can leave.
        const long double halfStep =
            0.5L * (std::nextafter(std::fabs(static_cast<float>(exact)), INFINITY) - std::fabs(static_cast<float>(exact)));
        // The relative slack covers double rounding, and the absolute 1e-15 covers sums near zero,
        // where a float step becomes smaller than the error of the double arithmetic.
        ASSERT_LE(std::fabs(static_cast<long double>(out.at(c, f)) - exact), halfStep * (1.0L + 1e-6L) + 1e-15L)
            << "channel " << c << ", frame " << f;
      }
    }
    // At either end the output must equal one input exactly, with no trace of the other.
    if (r == 0.0) EXPECT_EQ(out.channel(1), a.channel(1));
    if (r == 1.0) EXPECT_EQ(out.channel(1), b.channel(1));
  }

  // An unconnected input contributes nothing.
  node.setCrossfadeRatio(0.25);
  // The remaining input keeps its weight of 1 - 0.25 = 0.75 and is not raised to full level to
  // make up for the missing one.
  inputs.getBus(1).setBuffer(nullptr);
  node.process(inputs, outputs);
  for (std::uint32_t f = 0; f < 32; ++f) ASSERT_EQ(out.at(0, f), static_cast<float>(a.at(0, f) * 0.75));
}

TEST_F(CrossfaderNodeTest, AllSetFormatsMustAgree) {
  const AudioBusFormat f48(48000, 2, 256), f44(44100, 2, 256), unset;
  struct Case {
    AudioBusFormat in0, in1, out;
    bool accepted;
  };
  // One set format is enough, even if it is only on the output, and it is copied to the unset
  // buses. Two different formats are refused, and so is a call with none set, as there is nothing
  // to copy.
  const std::vector<Case> cases{{f48, unset, unset, true},
                                {unset, unset, f48, true},
                                {f48, f48, f48, true},
                                {f48, unset, f44, false},
                                {unset, unset, unset, false}};
  CrossfaderNode node;
  for (const Case& c : cases) {
    // Fresh arrays for each case, because setBusFormats() writes into them and an earlier result
    // would otherwise leak into the next.
    AudioBusFormatArray<2> inputs;
    AudioBusFormatArray<1> outputs;
    inputs.getBusFormat(0) = c.in0;
    inputs.getBusFormat(1) = c.in1;
    outputs.getBusFormat(0) = c.out;
    EXPECT_EQ(node.setBusFormats(inputs, outputs), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(inputs.getBusFormat(0), f48);
      EXPECT_EQ(inputs.getBusFormat(1), f48);
      EXPECT_EQ(outputs.getBusFormat(0), f48);
    }
  }
}
