#include "DSP/VoiceActivityDetector/VoiceActivityDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioData.h"

namespace orvane {
namespace {

using Status = VoiceActivityDetector::Status;

// Blocks of constant amplitude on channel 0; 1024 frames at 16384 Hz last
// exactly 1/16 s, so the timers add without rounding.
class Blocks {
 public:
  Blocks(std::uint32_t frames = 1024, std::uint32_t rate = 16384, std::uint32_t channels = 1)
      : store(channels, frames), buffer(channels, frames, false, rate, store.getBuffers()) {}

  Status run(VoiceActivityDetector& detector, float channel0, float otherChannels = 0.0f) {
    for (std::uint32_t c = 0; c < buffer.getNumberOfChannels(); ++c)
      for (std::uint32_t f = 0; f < buffer.getNumberOfFrames(); ++f)
        buffer.setSample(c, f, (f % 2 ? -1.0f : 1.0f) * (c == 0 ? channel0 : otherChannels));
    return detector.process(buffer);
  }

  buffer::AudioData<float> store;
  AudioBuffer<float> buffer;
};

TEST(VoiceActivityDetector, OneLoudBlockIsActivityThatEndsWhenTheQuietReachesTheHangover) {
  VoiceActivityDetector detector;
  EXPECT_EQ(detector.getHangoverDuration(), 1.2f);
  EXPECT_EQ(detector.getGainTriggerThreshold(), 0.2f);
  EXPECT_EQ(detector.getTriggerDuration(), 0.0f);
  Blocks blocks;
  EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);  // starts past its hangover
  EXPECT_EQ(blocks.run(detector, 0.2f), VoiceActivityDetector::inactive);  // not strictly above
  EXPECT_EQ(blocks.run(detector, 0.3f), VoiceActivityDetector::active);
  // 19 quiet blocks are 1.1875 s, the 20th makes 1.25 s >= 1.2 s.
  for (int quiet = 1; quiet < 20; ++quiet) EXPECT_EQ(blocks.run(detector, 0.1f), VoiceActivityDetector::hangover) << quiet;
  EXPECT_EQ(blocks.run(detector, 0.1f), VoiceActivityDetector::inactive);
  EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
  // A loud block during the hangover starts it again.
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
  EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::hangover);
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
}

TEST(VoiceActivityDetector, TriggerDurationCountsConsecutiveLoudBlocks) {
  VoiceActivityDetector detector;
  detector.setTriggerDuration(0.045f);
  detector.setHangoverDuration(0.0f);
  Blocks blocks(480, 48000);  // 10 ms
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::inactive) << i;
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
  // With no hangover the first quiet block ends the activity and restarts
  // the count.
  EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::inactive) << i;
  EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::inactive) << i;
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
}

TEST(VoiceActivityDetector, LoudBlocksDuringTheHangoverBeforeTheTriggerReportInactive) {
  VoiceActivityDetector detector;
  detector.setTriggerDuration(0.1f);  // two blocks of 1/16 s
  Blocks blocks;
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::inactive);
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
  EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::hangover);
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::inactive);
  EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
}

TEST(VoiceActivityDetector, ANewHangoverKeepsAnInactiveDetectorInactiveAndShortensARunningOne) {
  Blocks blocks;
  {
    VoiceActivityDetector detector;
    detector.setHangoverDuration(0.5f);
    EXPECT_EQ(detector.getHangoverDuration(), 0.5f);
    EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
    detector.setHangoverDuration(3.0f);
    EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
  }
  {
    VoiceActivityDetector detector;
    blocks.run(detector, 0.5f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::hangover);  // 0.25 s
    detector.setHangoverDuration(0.3f);
    EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);  // 0.3125 s
  }
  {
    // Two changes between blocks act one after the other: the first leaves a
    // 0.5 s timer below its old 1.2 s, the second finds it beyond 0.4 s and
    // moves it to 2 s, so the detector is past its hangover.
    VoiceActivityDetector detector;
    blocks.run(detector, 0.5f);
    for (int i = 0; i < 8; ++i) blocks.run(detector, 0.0f);  // 0.5 s
    detector.setHangoverDuration(0.4f);
    detector.setHangoverDuration(2.0f);
    EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
  }
}

// A detector whose hangover timer equals its duration is past its hangover:
// a new duration, longer or shorter, moves the timer with it, so the next
// quiet block still finds it inactive. A fresh detector is such a detector
// (both start at 1.2 s), and so is one whose quiet time has just reached its
// hangover (steps of 1/16 s add exactly).
TEST(VoiceActivityDetector, ANewHangoverKeepsADetectorAtItsDurationInactive) {
  struct Case {
    const char* name;
    float initialHangover;  // 0: the fresh detector's own
    int quietBlocksAfterActivity;  // -1: never active
    float newHangover;
  };
  const Case cases[] = {
      {"fresh, longer", 0.0f, -1, 3.0f},
      {"fresh, the same", 0.0f, -1, 1.2f},
      {"fresh, shorter", 0.0f, -1, 0.5f},
      {"quiet time just reached, longer", 0.25f, 4, 1.0f},
      {"quiet time just reached, shorter", 0.25f, 4, 0.125f},
  };
  Blocks blocks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceActivityDetector detector;
    if (c.initialHangover > 0.0f) detector.setHangoverDuration(c.initialHangover);
    if (c.quietBlocksAfterActivity >= 0) {
      ASSERT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
      for (int quiet = 1; quiet < c.quietBlocksAfterActivity; ++quiet)
        ASSERT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::hangover);
      ASSERT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
    }
    detector.setHangoverDuration(c.newHangover);
    EXPECT_EQ(detector.getHangoverDuration(), c.newHangover);
    EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
    // Activity afterwards lasts the new hangover.
    EXPECT_EQ(blocks.run(detector, 0.5f), VoiceActivityDetector::active);
    const int hangoverBlocks = static_cast<int>(std::ceil(c.newHangover * 16.0f));
    for (int quiet = 1; quiet < hangoverBlocks; ++quiet)
      EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::hangover) << quiet;
    EXPECT_EQ(blocks.run(detector, 0.0f), VoiceActivityDetector::inactive);
  }
}

TEST(VoiceActivityDetector, OnlyChannelZeroIsAnalysedInEitherLayout) {
  VoiceActivityDetector detector;
  Blocks planar(256, 48000, 2);
  EXPECT_EQ(planar.run(detector, 0.0f, 0.9f), VoiceActivityDetector::inactive);
  EXPECT_EQ(planar.run(detector, 0.3f, 0.0f), VoiceActivityDetector::active);

  VoiceActivityDetector other;
  std::vector<float> interleaved(2 * 256);
  AudioBuffer<float> view(2, 256, 48000, interleaved.data());
  for (std::uint32_t f = 0; f < 256; ++f) view.setSample(1, f, 0.9f);
  EXPECT_EQ(VoiceActivityDetector::channelZeroPeak(view), 0.0f);
  EXPECT_EQ(other.process(view), VoiceActivityDetector::inactive);
  view.setSample(0, 255, -0.25f);
  EXPECT_EQ(VoiceActivityDetector::channelZeroPeak(view), 0.25f);
  EXPECT_EQ(other.process(view), VoiceActivityDetector::active);
}

TEST(VoiceActivityDetector, BlocksWithoutFramesOrRateMoveNoTimer) {
  VoiceActivityDetector detector;
  detector.setHangoverDuration(0.0625f);
  EXPECT_EQ(detector.processPeak(0.9f, 1024, 16384), VoiceActivityDetector::active);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(detector.processPeak(0.0f, 0, 16384), VoiceActivityDetector::active);
    EXPECT_EQ(detector.processPeak(0.0f, 1024, 0), VoiceActivityDetector::active);
  }
  EXPECT_EQ(detector.processPeak(0.0f, 1024, 16384), VoiceActivityDetector::inactive);
  EXPECT_EQ(detector.processPeak(0.9f, 0, 0), VoiceActivityDetector::inactive);
}

}  // namespace
}  // namespace orvane
