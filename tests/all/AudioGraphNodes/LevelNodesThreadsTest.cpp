// Settings written on the control thread while another thread processes
// blocks: every shared value is a single atomic, so this runs clean under
// ThreadSanitizer and every block sees one consistent value of each.

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "AudioGraphNodes/AdvancedMute/AdvancedMuteNode.h"
#include "AudioGraphNodes/Crossfader/CrossfaderNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Mute/MuteNode.h"
#include "AudioGraphNodes/Offset/OffsetNode.h"
#include "AudioGraphNodes/StereoPanner/StereoPannerNode.h"
#include "SDKSandbox.h"
#include "TestAudioBlock.h"
#include "Waiting.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

TEST(LevelNodesThreads, ControlThreadChangesSettingsWhileBlocksRun) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  GainNode gain;
  MuteNode mute;
  StereoPannerNode panner;
  OffsetNode offset(0.0f);
  CrossfaderNode crossfader;
  AdvancedMuteNode advancedMute(OZAnyMap{{"numberOfBuses", 2}});

  std::atomic<int> blocks{0};
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread audio([&](std::stop_token stop) {
    TestAudioBlock a(2, 64, 48000, false, 1.0f), out(2, 64);
    AudioBus in = a.bus(), output = out.bus();
    AudioBusArray<2> pair, pairOut;
    pair.getBus(0).setBuffer(&a.buffer());
    pair.getBus(1).setBuffer(&a.buffer());
    pairOut.getBus(0).setBuffer(&out.buffer());
    AudioBusArray<1> oneOut(out.buffer());
    while (!stop.stop_requested()) {
      gain.process(in, output);
      mute.process(in, output);
      // A muted block is all zeros, an unmuted one all ones: never a mix.
      EXPECT_TRUE(out.at(0, 0) == out.at(1, 63));
      panner.process(in, output);
      offset.process(in, output);
      crossfader.process(pair, oneOut);
      advancedMute.process(pair, pairOut);
      blocks.fetch_add(1);
    }
  });
  // The settings change while blocks run: from the audio thread's first
  // block until it has run 200 more, however the two threads are scheduled.
  ASSERT_TRUE(test::waitUntil([&] { return blocks.load() > 0; }));
  const int firstBlocks = blocks.load();
  for (int i = 0; i < 2000 || blocks.load() < firstBlocks + 200; ++i) {
    gain.setGain(i % 2 ? 0.5f : 1.0f);
    mute.setIsMuted(i % 2);
    panner.setPan(i % 2 ? -0.5f : 0.5f);
    offset.setOffset(i % 2 ? 0.1f : 0.0f);
    crossfader.setCrossfadeRatio(i % 2 ? 0.2 : 0.8);
    advancedMute.setIsMuted(i % 2, i % 3 == 0);
    if (i % 5 == 0) advancedMute.setSolo(1);
    if (i % 5 == 2) advancedMute.clearSolo();
  }
}
