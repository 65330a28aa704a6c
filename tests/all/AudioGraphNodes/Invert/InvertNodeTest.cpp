/*
 * Checks that inversion flips the sign bit of a float and leaves its other bits alone, first on
 * raw samples and a buffer, then through the node. Because the operation works on bits, two nodes
 * in a row must restore even infinities and NaNs exactly. The last test covers format negotiation
 * and an unconnected input.
 */
#include "AudioGraphNodes/Invert/InvertNode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

using InvertNodeTest = orvane::test::InitializedSDKTest;

// Float comparison cannot check this: 0.0f equals -0.0f, and a NaN differs from itself.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Awkward samples: signed zeros, a denormal, the extremes, infinities and a
// NaN with a payload, then ordinary audio.
const std::vector<float> kSamples{0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::bit_cast<float>(0x7fc01234u),
                                  0.3f,
                                  -1.0f};

}  // namespace

TEST(InvertTest, FlipsTheSignBitOfEverySample) {
  const Invert invert;
  std::vector<float> raw = kSamples;
  invert.process(raw.data(), static_cast<unsigned>(raw.size()));
  // For example, -1.0f is 0xbf800000 and becomes 0x3f800000, which is 1.0f.
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(bits(raw[i]), bits(kSamples[i]) ^ 0x80000000u) << i;

  // Interleaved layout: channel 1 holds 1, 1.5 and 2 before the call.
  TestAudioBlock block(2, 3, 48000, true);
  block.fill([](std::uint32_t c, std::uint32_t f) { return c + 0.5f * f; });
  invert.process(block.buffer());
  EXPECT_EQ(block.channel(1), (std::vector<float>{-1.0f, -1.5f, -2.0f}));
}

TEST_F(InvertNodeTest, TwoInvertsGiveTheInputBackExactly) {
  InvertNode first, second;
  TestAudioBlock input(2, static_cast<std::uint32_t>(kSamples.size())), middle(2, input.frames()),
      output(2, input.frames());
  // Channel 1 carries the samples in reverse order, so swapped or duplicated channels would show.
  input.fill([](std::uint32_t c, std::uint32_t f) { return c == 0 ? kSamples[f] : kSamples[kSamples.size() - 1 - f]; });
  AudioBusArray<1> in(input.buffer()), mid(middle.buffer()), out(output.buffer());
  ASSERT_TRUE(first.process(in, mid));
  ASSERT_TRUE(second.process(mid, out));
  for (std::uint32_t c = 0; c < 2; ++c) {
    for (std::uint32_t f = 0; f < input.frames(); ++f) {
      ASSERT_EQ(bits(middle.at(c, f)), bits(input.at(c, f)) ^ 0x80000000u);
      ASSERT_EQ(bits(output.at(c, f)), bits(input.at(c, f)));
    }
  }
}

TEST_F(InvertNodeTest, NegotiatesBusByBusAndSilencesAnUnconnectedInput) {
  InvertNode node;
  AudioBusFormatArray<1> in, out;
  in.getBusFormat(0) = AudioBusFormat(48000, 1, 64);
  EXPECT_TRUE(node.setBusFormats(in, out));
  EXPECT_EQ(out.getBusFormat(0), in.getBusFormat(0));
  // The output now asks for another sample rate, which the node must refuse. A bus count that
  // differs between input and output is refused as well.
  out.getBusFormat(0) = AudioBusFormat(44100, 1, 64);
  EXPECT_FALSE(node.setBusFormats(in, out));
  AudioBusFormatArray<2> two;
  EXPECT_FALSE(node.setBusFormats(in, two));

  // The output starts at 0.5, so stale samples would be noticed. Silence is inverted like other
  // input, which makes the expected value -0.0f rather than 0.0f.
  TestAudioBlock output(1, 4, 48000, false, 0.5f);
  AudioBusArray<1> unconnected, outBuses(output.buffer());
  node.process(unconnected, outBuses);
  for (float x : output.channel(0)) EXPECT_EQ(bits(x), bits(-0.0f));
}
