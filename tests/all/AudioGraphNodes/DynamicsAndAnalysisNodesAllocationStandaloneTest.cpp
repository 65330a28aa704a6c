// The dynamics and analysis nodes run on the audio thread: after the format
// pass and a first block their block calls must not allocate, while the
// control side changes their settings between blocks and their signals move
// them through every state. The only allocations their descriptions allow
// are the voice-activity node's "end" payload and the noise gate's open and
// close log lines, so the run counts blocks with an "end" separately and
// logs nowhere. This executable replaces the global allocation functions
// (AllocationCounting.h) to count calls.

#include <gtest/gtest.h>

#include <vector>

#include "AllocationCounting.h"
#include "AudioGraphNodes/ClippingDetector/ClippingDetectorNode.h"
#include "AudioGraphNodes/MusicDucking/MusicDuckingNode.h"
#include "AudioGraphNodes/NoiseGate/NoiseGateNode.h"
#include "AudioGraphNodes/Tap/TapAudioNode.h"
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"
#include "AudioGraphNodes/VoiceActivityDetector/VoiceActivityDetectorNode.h"
#include "DSP/Ducking/DuckingManager.h"
#include "Logging/Logger.h"
#include "SDKSandbox.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::AllocationCount;
using orvane::test::TestAudioBlock;

TEST(DynamicsAndAnalysisAllocation, BlocksAfterTheFirstDoNotAllocate) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Logger::setLogDestination(nullptr);

  ClippingDetectorNode clip;
  NoiseGateNode gate(OZAnyMap{{"holdTimeSeconds", 0.05f}});
  VoiceActivityDetectorNode vad;
  MusicDuckingNode duck(OZAnyMap{});
  VUMeterNode meter(OZAnyMap{});
  TapAudioNode tap;
  DuckingManager manager;
  SimpleDuckingCompressor compressor;
  manager.setCompressor(&compressor);
  manager.setNumberOfDuckingSignals(2);
  manager.setDuckingAmount(0.5f, 0);
  manager.setDuckingAmount(1.0f, 1);

  int ends = 0;
  float tapped = 0.0f;
  vad.setHangoverDuration(0.1f);
  vad.addEventListener("*", [&](const std::string& name, const OZAny&) { ends += name == "end"; });
  vad.setVoiceActivityCallback([&](VoiceActivityDetector::Status) {});
  tap.tapCallback = [&] { tapped = tap.tapBuffer->getSample(1, 0); };

  constexpr std::uint32_t kFrames = 480;
  TestAudioBlock stereo(2, kFrames), mono(1, kFrames), out(2, kFrames), music(2, kFrames, 48000, false, 0.5f);
  AudioBus stereoBus = stereo.bus(), monoBus = mono.bus(), outBus = out.bus();
  AudioBusArray<2> duckIn;
  duckIn.getBus(0).setBuffer(&music.buffer());
  duckIn.getBus(1).setBuffer(&mono.buffer());
  AudioBusArray<1> duckOut(out.buffer());

  AudioBusFormatArray<1> monoFormat, stereoFormat, gateOut, duckOutFormat;
  monoFormat.getBusFormat(0) = AudioBusFormat(48000, 1, kFrames);
  stereoFormat.getBusFormat(0) = AudioBusFormat(48000, 2, kFrames);
  AudioBusFormatArray<2> duckFormats;
  duckFormats.getBusFormat(0) = AudioBusFormat(48000, 2, kFrames);
  duckFormats.getBusFormat(1) = AudioBusFormat(48000, 1, kFrames);
  // The format passes themselves run on the processing thread too.
  AllocationCount::start();
  ASSERT_TRUE(clip.setBusFormats(monoFormat));
  ASSERT_TRUE(gate.setBusFormats(stereoFormat, gateOut));
  ASSERT_TRUE(vad.setBusFormats(monoFormat));
  ASSERT_TRUE(duck.setBusFormats(duckFormats, duckOutFormat));
  ASSERT_TRUE(meter.setBusFormats(monoFormat));
  ASSERT_TRUE(tap.setBusFormats(stereoFormat));
  EXPECT_EQ(AllocationCount::stop(), 0);

  std::vector<float> interleavedMusic(2 * kFrames, 0.25f);
  long allocations = 0;
  for (int block = 0; block < 600; ++block) {
    // Control side, not counted: settings change now and then.
    if (block % 40 == 0) {
      gate.setValue("openThresholdDB", OZAny(block % 80 ? -40.0f : -30.0f));
      duck.setValue("duckingAmount", OZAny(block % 80 ? 0.35f : 0.8f));
      duck.setValue("hold", OZAny(0.2f));
      vad.setValue("gainTriggerThreshold", OZAny(0.25f));
      meter.setValue("smoothingDurationMs", OZAny(50.0f));
    }
    // Bursts: loud for 30 blocks out of every 100.
    const float level = block % 100 < 30 ? 0.9f : 0.0005f;
    stereo.fill([&](std::uint32_t c, std::uint32_t f) { return (f % 2 ? -level : level) * (c + 1) * 0.5f; });
    mono.fill([&](std::uint32_t, std::uint32_t f) { return f % 3 ? level : -level; });
    if (block % 3 == 0) manager.triggerDucking(block % 2);

    const int endsBefore = ends;
    AllocationCount::start();
    clip.consume(monoBus);
    gate.process(stereoBus, outBus);
    vad.consume(monoBus);
    duck.process(duckIn, duckOut);
    meter.consume(monoBus);
    tap.consume(stereoBus);
    manager.process(48000, kFrames, interleavedMusic.data());
    const long counted = AllocationCount::stop();
    // The first block may settle lazily built state; an "end" builds its map.
    if (block > 0 && ends == endsBefore) allocations += counted;
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GE(ends, 5);
  EXPECT_NE(tapped, 0.0f);
  EXPECT_LT(manager.getCurrentDuckingAmount(), 0.0f);
}
