// The recorder's per-block path allocates nothing once recording runs: on the
// audio thread in real-time use, and with the appends (conversion and file
// writes) on the caller's thread in offline use.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "AllocationCounting.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "InitializedSDKTest.h"
#include "RecorderTestSupport.h"

using namespace orvane;
using orvane::test::AllocationCount;

using RecorderNodeAllocationTest = orvane::test::InitializedSDKTest;

TEST_F(RecorderNodeAllocationTest, BlocksAllocateNothingAfterWarmUp) {
  struct Case {
    const char* name;
    bool realtime;
    std::uint32_t channels;
    bool interleaved;
  };
  const Case cases[] = {
      {"real time", true, 2, false},
      {"real time, interleaved", true, 2, true},
      {"offline, converting", false, 2, false},
      {"offline, mono", false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderNode recorder(44100, c.channels);
    recorder.setIsRealtime(c.realtime);
    recorder.start();
    long allocations = -1;
    // A thread of its own, so only its allocations count.
    std::thread audio([&] {
      recordertest::BlockFeeder feeder(c.channels, 128, 48000, c.interleaved);
      const recordertest::Signal tone = recordertest::sine(440.0, 48000.0);
      for (int i = 0; i < 8; ++i) feeder.feed(recorder, tone, 128);
      AllocationCount::countOnThisThread();
      const long before = AllocationCount::allocations.load();
      for (int i = 0; i < 2000; ++i) {
        if (i == 1000) feeder.setSampleRate(44100);
        feeder.feed(recorder, tone, 128);
      }
      allocations = AllocationCount::allocations.load() - before;
    });
    audio.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(recorder.stop(sandbox.at("alloc.wav"), Codec::WAV));
  }
}

TEST_F(RecorderNodeAllocationTest, TheOfflineFormIsSizedFromItsBlockNotTheRealTimeRing) {
  // What a recorder holds once built, through every route to the heap
  // (aligned sample stores included).
  const auto heldBy = [](auto build) {
    const long long before = AllocationCount::liveBytes.load();
    const auto recorder = build();
    return static_cast<long>(AllocationCount::liveBytes.load() - before);
  };
  // The real-time ring and scratch buffers hold three seconds: megabytes.
  EXPECT_GT(heldBy([] { return std::make_unique<RecorderNode>(48000, 2); }), 4L << 20);
  // A 10 ms block at 48000 Hz, recorded as it comes or converted to 44100 Hz.
  EXPECT_LT(heldBy([] { return std::make_unique<RecorderNode>(48000, 2, 480, 48000); }), 256L << 10);
  EXPECT_LT(heldBy([] { return std::make_unique<RecorderNode>(44100, 2, 480, 48000); }), 256L << 10);
  // Thirty-two channels of such blocks stay small too.
  EXPECT_LT(heldBy([] { return std::make_unique<RecorderNode>(48000, 32, 480, 48000); }), 1L << 20);
}
