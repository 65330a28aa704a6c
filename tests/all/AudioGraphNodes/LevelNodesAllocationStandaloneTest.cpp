// The level and panning nodes run on the audio thread: after the format pass
// their block calls must not allocate, also while the control side changes
// their settings between blocks and a gain glide is in progress. This
// executable replaces the global allocation functions (AllocationCounting.h)
// to count calls.

#include <gtest/gtest.h>

#include "AllocationCounting.h"
#include "AudioGraphNodes/AdvancedMute/AdvancedMuteNode.h"
#include "AudioGraphNodes/Crossfader/CrossfaderNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Invert/InvertNode.h"
#include "AudioGraphNodes/Mute/MuteNode.h"
#include "AudioGraphNodes/Offset/OffsetNode.h"
#include "AudioGraphNodes/StereoPanner/StereoPannerNode.h"
#include "SDKSandbox.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::AllocationCount;
using orvane::test::TestAudioBlock;

// Settings change outside the counted section and block calls run inside it, so the total covers
// processing alone.
TEST(LevelNodesAllocation, BlockProcessingAfterTheFormatPassDoesNotAllocate) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  GainNode gain;
  MuteNode mute;
  StereoPannerNode panner;
  OffsetNode offset(0.1f);
  InvertNode invert;
  CrossfaderNode crossfader;
  AdvancedMuteNode advancedMute(OZAnyMap{{"numberOfBuses", 2}});

  constexpr std::uint32_t kFrames = 512;
  // One planar and one interleaved input, so both layouts are processed under the count.
  TestAudioBlock a(2, kFrames, 48000, false, 0.5f), b(2, kFrames, 48000, true, -0.25f), c(2, kFrames);
  AudioBusArray<1> inA(a.buffer()), inB(b.buffer()), outC(c.buffer());
  AudioBusArray<2> pair, pairOut;
  pair.getBus(0).setBuffer(&a.buffer());
  pair.getBus(1).setBuffer(&b.buffer());
  // The second output bus stays without a buffer, so the two-bus mute node also runs with an
  // unconnected output.
  pairOut.getBus(0).setBuffer(&c.buffer());
  AudioBusArray<1> outOnly(c.buffer());

  AudioBusFormatArray<1> formatIn, formatOut;
  AudioBusFormatArray<2> twoIn, twoOut;
  const AudioBusFormat format(48000, 2, kFrames);
  // The output list is reset first because several nodes share it: a format left by the previous
  // node would act as a demand on the next. The assertion inside leaves only this lambda, not the
  // test.
  auto negotiate = [&](AudioProcessorNode& node, AudioBusFormatList& in, AudioBusFormatList& out) {
    for (unsigned i = 0; i < in.getNumberOfBuses(); ++i) in.getBusFormat(i) = format;
    out.reset();
    ASSERT_TRUE(node.setBusFormats(in, out));
  };
  for (AudioProcessorNode* node : std::initializer_list<AudioProcessorNode*>{&gain, &mute, &panner, &offset, &invert})
    negotiate(*node, formatIn, formatOut);
  negotiate(advancedMute, twoIn, twoOut);
  AudioBusFormatArray<1> crossfadeOut;
  negotiate(crossfader, twoIn, crossfadeOut);

  long allocations = 0;
  // A glide of 4800 frames lasts about 9.4 blocks of 512 and the gain changes every 50 blocks, so
  // the count covers both gliding and steady gain.
  for (int block = 0; block < 1000; ++block) {
    // Control side, not counted: settings change every few blocks.
    if (block % 50 == 0) gain.setGain(block % 100 == 0 ? 0.2f : 1.5f);
    mute.setIsMuted(block % 3 == 0);
    // block % 21 - 10 runs from -10 to 10, so the pan sweeps from -1 to 1 in steps of 0.1.
    panner.setPan(static_cast<float>(block % 21 - 10) / 10.0f);
    offset.setOffset(block % 2 ? 0.1f : -0.1f);
    crossfader.setCrossfadeRatio(block / 1000.0);
    // The mute swaps between the two buses from block to block. Bus 1 is soloed for the first
    // three blocks of every seven, so solo and mute overlap in changing combinations.
    advancedMute.setIsMuted(block % 2, true);
    advancedMute.setIsMuted(1 - block % 2, false);
    if (block % 7 == 0) advancedMute.setSolo(1);
    if (block % 7 == 3) advancedMute.clearSolo();

    AllocationCount::start();
    gain.process(inA, outC);
    mute.process(inB, outC);
    panner.process(inA, outC);
    offset.process(inB, outC);
    invert.process(inA, outC);
    crossfader.process(pair, outOnly);
    advancedMute.process(pair, pairOut);
    // Counting stops before the sum is checked, so the assertion's own allocations stay out of it.
    allocations += AllocationCount::stop();
  }
  EXPECT_EQ(allocations, 0);
}
