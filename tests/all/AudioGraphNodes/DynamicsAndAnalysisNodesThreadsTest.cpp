// Settings of the dynamics and analysis nodes written on the control thread
// while another thread runs their blocks: every shared value is a single
// atomic (the detector's hangover timer and duration one word changed by
// compare-and-swap), so this runs clean under ThreadSanitizer. Listeners
// come and go on the control side while the detector emits.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AudioGraphNodes/ClippingDetector/ClippingDetectorNode.h"
#include "AudioGraphNodes/MusicDucking/MusicDuckingNode.h"
#include "AudioGraphNodes/NoiseGate/NoiseGateNode.h"
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"
#include "AudioGraphNodes/VoiceActivityDetector/VoiceActivityDetectorNode.h"
#include "Logging/Logger.h"
#include "SDKSandbox.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

TEST(DynamicsAndAnalysisThreads, ControlThreadChangesSettingsWhileBlocksRun) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Logger::setLogDestination(nullptr);
  ClippingDetectorNode clip;
  NoiseGateNode gate(OZAnyMap{});
  VoiceActivityDetectorNode vad;
  MusicDuckingNode duck(OZAnyMap{});
  VUMeterNode meter(OZAnyMap{});
  std::atomic<int> events{0};

  std::atomic<bool> done{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    TestAudioBlock stereo(2, 64), mono(1, 64), out(2, 64);
    AudioBus stereoBus = stereo.bus(), monoBus = mono.bus(), outBus = out.bus();
    AudioBusArray<2> duckIn;
    duckIn.getBus(0).setBuffer(&stereo.buffer());
    duckIn.getBus(1).setBuffer(&mono.buffer());
    AudioBusArray<1> duckOut(out.buffer());
    AudioBusFormatArray<1> monoFormat, stereoFormat, gateOut;
    monoFormat.getBusFormat(0) = AudioBusFormat(48000, 1, 64);
    stereoFormat.getBusFormat(0) = AudioBusFormat(48000, 2, 64);
    gate.setBusFormats(stereoFormat, gateOut);
    meter.setBusFormats(monoFormat);
    for (int block = 0; !done.load(); ++block) {
      const float level = block % 20 < 5 ? 0.8f : 0.0f;
      stereo.fill(level);
      mono.fill(level);
      clip.consume(monoBus);
      gate.process(stereoBus, outBus);
      vad.consume(monoBus);
      duck.process(duckIn, duckOut);
      meter.consume(monoBus);
      if (block % 50 == 0) meter.setBusFormats(monoFormat);  // takes the new window
      blocks.store(block + 1);
    }
  });
  // The settings change while blocks run: from the audio thread's first
  // block until it has run 200 more, however the two threads are scheduled.
  while (blocks.load() == 0) std::this_thread::yield();
  const int firstBlocks = blocks.load();
  for (int i = 0; i < 2000 || blocks.load() < firstBlocks + 200; ++i) {
    const float x = static_cast<float>(i % 10) / 10.0f;
    gate.setValue("openThresholdDB", OZAny(-60.0f + x));
    gate.setValue("attackTimeSeconds", OZAny(x / 10.0f));
    gate.setValue("enabled", OZAny(i % 7 != 0));
    (void)gate.getValue("isOpen");
    vad.setValue("hangoverDuration", OZAny(x / 20.0f));
    vad.setValue("gainTriggerThreshold", OZAny(0.1f + x / 2.0f));
    vad.setTriggerDuration(x / 100.0f);
    vad.setIsEnabled(i % 11 != 0);
    (void)vad.getStatus();
    duck.setValue("hold", OZAny(x / 10.0f));
    duck.setValue("duckingAmount", OZAny(x));
    duck.setValue("attack", OZAny(x / 50.0f));
    duck.setValue("release", OZAny(x / 50.0f));
    duck.setValue("activationThreshold", OZAny(x));
    duck.setValue("mixDuckingSignal", OZAny(i % 2 == 0));
    duck.setForcedDuckingEnabled(i % 13 == 0);
    meter.setValue("smoothingDurationMs", OZAny(10.0f + x * 100.0f));
    (void)meter.getValue("levelDBFS");
    (void)clip.getClipping();
    if (i % 100 == 0) {
      const std::uint32_t id = vad.addEventListener("*", [&](const std::string&, const OZAny&) { ++events; });
      if (i % 200 == 0) vad.removeEventListener(id);
    }
  }
  done.store(true);
  audio.join();
  EXPECT_GE(blocks.load(), firstBlocks + 200);
}
