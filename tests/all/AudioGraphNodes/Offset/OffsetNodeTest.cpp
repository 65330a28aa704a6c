/*
 * Adds a constant to samples, in place or from an input bus to an output bus, using values that
 * floats hold exactly so that results can be compared for equality.
 */
#include "AudioGraphNodes/Offset/OffsetNode.h"

#include <gtest/gtest.h>

#include <vector>

#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

using OffsetNodeTest = orvane::test::InitializedSDKTest;

}  // namespace

TEST(OffsetTest, AddsTheOffsetToEverySampleOfAnyLayout) {
  Offset offset(0.5f);
  float raw[3] = {0.0f, -0.5f, 1.0f};
  // The count of 2 leaves the third sample at 1.0, which shows that nothing past the count is
  // touched.
  offset.process(raw, 2);
  EXPECT_EQ(std::vector<float>(raw, raw + 3), (std::vector<float>{0.5f, 0.0f, 1.0f}));
  offset.setOffset(-1.0f);
  EXPECT_EQ(offset.getOffset(), -1.0f);
  for (bool interleaved : {false, true}) {
    TestAudioBlock block(3, 5, 48000, interleaved, 0.25f);
    offset.process(block.buffer());
    for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(block.channel(c), std::vector<float>(5, -0.75f));
  }
}

TEST_F(OffsetNodeTest, OffsetsTheInputAndTurnsSilenceIntoAConstant) {
  OffsetNode node(0.25f);
  AudioBusFormat in, out(44100, 2, 64);
  // The input format is still at its default, and the node fills it in from the output format.
  ASSERT_TRUE(node.setBusFormat(in, out));
  EXPECT_EQ(in, out);

  TestAudioBlock silence(2, 64), output(2, 64, 48000, false, 9.0f);
  AudioBus inBus = silence.bus(), outBus = output.bus(), unconnected;
  node.process(inBus, outBus);
  for (std::uint32_t c = 0; c < 2; ++c) EXPECT_EQ(output.channel(c), std::vector<float>(64, 0.25f));

  node.setOffset(-0.5f);
  EXPECT_EQ(node.getOffset(), -0.5f);
  TestAudioBlock signal(2, 64);
  signal.fill([](std::uint32_t c, std::uint32_t f) { return 0.5f * c + 0.125f * (f % 4); });
  AudioBus signalBus = signal.bus();
  node.process(signalBus, outBus);
  for (std::uint32_t c = 0; c < 2; ++c)
    for (std::uint32_t f = 0; f < 64; ++f) ASSERT_EQ(output.at(c, f), signal.at(c, f) - 0.5f);

  // An input bus without a buffer counts as silence, so the output becomes 0 - 0.5 and keeps
  // nothing of the previous block.
  node.process(unconnected, outBus);
  EXPECT_EQ(output.channel(0), std::vector<float>(64, -0.5f));
}
