// The audio engine on real devices: the PulseAudio server of the test
// command, or a private one for cases that measure sound or unload sinks
// (see PulseTestSupport.h). Every case runs in its own process.

#include "AudioEngine/AudioEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "AudioEngineTestSupport.h"
#include "ProcessCounts.h"
#include "RecordingLogDestination.h"

using namespace orvane;
using namespace enginetest;
using namespace pulsetest;
using namespace std::chrono_literals;

namespace {

StreamParameters outputOn(const SystemAudioDevice& device) {
  StreamParameters parameters;
  parameters.selectedOutputDevice = device;
  return parameters;
}

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

/// On a private server: a 1000 Hz tone at 0.5 played on the 48 kHz sink,
/// with a running secondary output on the 44.1 kHz sink.
class ToneWithSecondaryTest : public EngineTest {
 protected:
  void startTone(StreamParameters parameters = StreamParameters()) {
    usePrivateServer();
    tone.emplace(1000.0f, 0.5f);
    engine.emplace(AudioIO::pulseAudioApi, StreamParameters());
    id = engine->addSecondaryOutput({deviceNamed(*engine, sink44k), 2}).value();
    parameters.selectedOutputDevice = deviceNamed(*engine, sink48k);
    ASSERT_TRUE(engine->start(&tone->graph, parameters).isSuccess());
    ASSERT_TRUE(engine->isSecondaryOutputRunning(id));
  }
  LogRecorder log{LogLevel::info};
  std::optional<ToneGraph> tone;  // outlives the engine that borrows it
  std::optional<AudioEngine> engine;
  uint32_t id = 0;
};

}  // namespace

TEST_F(EngineTest, SecondaryOutputRefusalsAndIdentifiers) {
  LogRecorder log(LogLevel::debug);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  const SystemAudioDevice sink44 = deviceNamed(engine, sink44k);
  const SystemAudioDevice sink48 = deviceNamed(engine, sink48k);
  ASSERT_TRUE(engine.getCurrentOutputDevice().has_value());
  EXPECT_EQ(engine.getCurrentOutputDevice()->name, sink48k);  // the default, before any start

  SystemAudioDevice lying = sink44;  // a host-made map: the count is capped, then bounded
  lying.outputChannels = 100000;
  struct Case {
    SecondaryOutputConfig config;
    std::string error;
  };
  for (const Case& c : {
           Case{{deviceNamed(engine, monitor44k), 0}, "Invalid output device specified"},
           Case{{SystemAudioDevice(), 2}, "Invalid output device specified"},
           Case{{sink48, 2}, "Device is already used as primary output"},
           Case{{lying, 0}, "An invalid parameter was passed to a function"},
       }) {
    const Result<uint32_t> added = engine.addSecondaryOutput(c.config);
    ASSERT_TRUE(added.isError()) << c.config.device.name;
    EXPECT_EQ(added.error(), c.error);
  }

  EXPECT_EQ(engine.addSecondaryOutput({sink44, 1000}).value(), 1u);  // capped at the device's 2 channels
  EXPECT_EQ(engine.addSecondaryOutput({sink44, 1}).error(), "Device is already used as secondary output");
  SystemAudioDevice shifted = sink44;  // the same device under an identifier that shifted
  shifted.id += 7;
  EXPECT_EQ(engine.addSecondaryOutput({shifted, 1}).error(), "Device is already used as secondary output");
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] Added secondary output 1 for device: OrvaneNullSink44k"), 1);
  ASSERT_EQ(engine.getSecondaryOutputs().size(), 1u);
  EXPECT_EQ(engine.getSecondaryOutputs()[0].name, sink44k);
  EXPECT_FALSE(engine.isSecondaryOutputRunning(1));  // the engine is stopped

  // Identifiers are never reused.
  EXPECT_TRUE(engine.removeSecondaryOutput(1).isSuccess());
  EXPECT_EQ(engine.addSecondaryOutput({sink44, 2}).value(), 2u);
  engine.clearSecondaryOutputs();
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] Cleared all secondary outputs"), 1);
  EXPECT_EQ(engine.addSecondaryOutput({sink44, 2}).value(), 3u);
  EXPECT_EQ(engine.removeSecondaryOutput(2).error(), "Secondary output with ID 2 not found");
  EXPECT_EQ(engine.removeSecondaryOutput(9).error(), "Secondary output with ID 9 not found");
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] Removed secondary output 1"), 1);
}

TEST_F(EngineTest, StartFailuresRollBackAndRepeatsAreRefused) {
  LogRecorder log(LogLevel::debug);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  AudioGraph unconnected("empty", OZAnyMap());
  EXPECT_EQ(engine.start(&unconnected, StreamParameters()).error(),
            "Could not start audio engine: An invalid parameter was passed to a function");
  EXPECT_FALSE(engine.getIsRunning());
  EXPECT_FALSE(unconnected.isRunning());  // started, then stopped again

  ToneGraph tone(1000.0f, 0.0f);  // silence: the shared server is shared
  StreamParameters tooWide;
  tooWide.numberOfOutputChannels = 129;
  EXPECT_EQ(engine.start(&tone.graph, tooWide).error(),
            "Could not start audio engine: An invalid parameter was passed to a function");
  EXPECT_FALSE(tone.graph.isRunning());

  EXPECT_EQ(engine.stop().error(), "Stop is called but the engine is not running");
  ASSERT_TRUE(engine.start(&tone.graph, StreamParameters()).isSuccess());
  EXPECT_TRUE(engine.getIsRunning());
  EXPECT_EQ(engine.getPrimaryRate(), 48000u);
  EXPECT_EQ(engine.start(&tone.graph, StreamParameters()).error(), "Start is called but the engine is already running");
  EXPECT_TRUE(engine.getIsRunning());
  // The primary device named as a secondary while running.
  EXPECT_EQ(engine.addSecondaryOutput({*engine.getCurrentOutputDevice(), 2}).error(),
            "Device is already used as primary output");
  ASSERT_TRUE(engine.stop().isSuccess());
  EXPECT_EQ(engine.stop().error(), "Stop is called but the engine is not running");
  EXPECT_FALSE(tone.graph.isRunning());
}

TEST_F(EngineTest, SecondaryOnTheDeviceThatBecomesThePrimaryIsRemovedAtStart) {
  LogRecorder log(LogLevel::debug);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  const SystemAudioDevice sink44 = deviceNamed(engine, sink44k);
  const uint32_t id = engine.addSecondaryOutput({sink44, 2}).value();
  ToneGraph tone(1000.0f, 0.0f);
  ASSERT_TRUE(engine.start(&tone.graph, outputOn(sink44)).isSuccess());
  EXPECT_TRUE(engine.getSecondaryOutputs().empty());
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] Removed secondary output " + std::to_string(id)), 1);
  EXPECT_TRUE(engine.stop().isSuccess());
}

TEST_F(ToneWithSecondaryTest, ToneReachesThePrimaryAndTheSecondaryAtTheirOwnRates) {
  startTone();
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioEngine] Secondary output 1 resampling from 48000 to 44100"), 1)
      << log.all();

  const Take primary = listen("orvane_sink_48k.monitor", 48000, 1.0, 0.5);
  const Take secondary = listen("orvane_sink_44k.monitor", 44100, 1.0, 0.5);
  EXPECT_TRUE(engine->stop().isSuccess());

  EXPECT_NEAR(primary.frequency, 1000.0, 1.0);
  EXPECT_NEAR(primary.level, 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_LT(primary.zeroRun, 4u);
  // Played unconverted, the tone would read 1000 * 44100 / 48000 = 919 Hz.
  EXPECT_NEAR(secondary.frequency, 1000.0, 2.0);
  EXPECT_NEAR(secondary.level, 0.5 / std::sqrt(2.0), 0.03);
}

TEST_F(EngineTest, DuplexThroughMinus6dBKeepsTheLevelRatio) {
  usePrivateServer();
  LogRecorder log(LogLevel::info);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  const float gain = std::pow(10.0f, -6.0f / 20.0f);
  GainGraph duplex(gain);
  StreamParameters parameters = outputOn(deviceNamed(engine, sink48k));
  parameters.selectedInputDevice = deviceNamed(engine, "Sine source at 440 Hz");
  parameters.numberOfInputChannels = 1;
  parameters.numberOfOutputChannels = 1;  // the server maps mono onto both sink channels
  ASSERT_TRUE(engine.start(&duplex.graph, parameters).isSuccess()) << log.all();

  const Take source = listen("orvane_sine", 48000, 0.5, 0.2);
  const Take played = listen("orvane_sink_48k.monitor", 48000, 1.0, 0.5);
  EXPECT_TRUE(engine.stop().isSuccess());
  ASSERT_GT(source.level, 0.1);
  EXPECT_NEAR(played.frequency, 440.0, 1.0);
  EXPECT_NEAR(played.level / source.level, gain, 0.03);
}

TEST_F(ToneWithSecondaryTest, UnloadingTheRunningSinksIsSurvived) {
  startTone();
  ASSERT_TRUE(tone->sine.waitForBlocks(20));
  const auto unload = [&](const char* sink) {
    const std::string module = server->pactl(std::string("list short modules | grep ") + sink + " | cut -f1");
    ASSERT_FALSE(module.empty()) << sink;
    server->pactl("unload-module " + module);
  };
  // The secondary's sink first: the primary stream goes on, blocks keep coming.
  unload("orvane_sink_44k");
  EXPECT_TRUE(tone->sine.waitForBlocks(tone->sine.blocks.load() + 30));
  // Then the last sink: the server ends the streams it cannot move anywhere.
  unload("orvane_sink_48k");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!server->pactl("list short sink-inputs").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server->pactl("list short sink-inputs"), "") << "the server still plays our streams";
  EXPECT_TRUE(engine->getIsRunning());
  EXPECT_TRUE(engine->removeSecondaryOutput(id).isSuccess());
  EXPECT_TRUE(engine->stop().isSuccess());
}

TEST_F(EngineTest, StartStopCyclesKeepThreadsFilesAndMemoryFlat) {
  LogRecorder log(LogLevel::warning);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  ToneGraph tone(1000.0f, 0.0f);
  ASSERT_TRUE(engine.addSecondaryOutput({deviceNamed(engine, sink44k), 2}).isSuccess());
  const auto cycle = [&] {
    const unsigned blocks = tone.sine.blocks.load();
    ASSERT_TRUE(engine.start(&tone.graph, StreamParameters()).isSuccess());
    ASSERT_TRUE(tone.sine.waitForBlocks(blocks + 2));
    ASSERT_TRUE(engine.stop().isSuccess());
  };
  // Warm-up: the sound library and the server settle their threads and
  // caches over the first cycles.
  const auto warmUpEnd = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < warmUpEnd) cycle();
  const int threads = test::threadCount();
  const int files = test::openFileCount();
  const long memory = residentKilobytes();
  for (int i = 0; i < 20; ++i) cycle();
  // The client library's threads exit on their own time after a stream
  // closes: the counts must come back, not be back at once.
  EXPECT_LE(test::settledCount(test::threadCount, threads), threads);
  EXPECT_LE(test::settledCount(test::openFileCount, files), files);
#if !defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer freed memory sits in its quarantine, so the
  // resident size grows anyway; its leak checker covers that build instead.
  EXPECT_LT(residentKilobytes() - memory, 1024) << "kB grown over 20 cycles";
#endif
}

TEST(AudioEngineNoServer, StartReportsThatThereAreNoDevices) {
  useNoServer("no-autospawn-engine.conf");  // before the device library's first use here
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());

  LogRecorder log(LogLevel::debug);
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  EXPECT_TRUE(engine.getOutputDevices().empty());
  EXPECT_FALSE(engine.getCurrentOutputDevice().has_value());
  ToneGraph tone(1000.0f, 0.5f);
  EXPECT_EQ(engine.start(&tone.graph, StreamParameters()).error(),
            "Could not start audio engine: No devices found on system");
  EXPECT_FALSE(engine.getIsRunning());
  EXPECT_FALSE(tone.graph.isRunning());
}

TEST_F(ToneWithSecondaryTest, SecondaryConvertsFromTheRateThePrimaryOpenedAt) {
  // The primary plays at 44100 Hz on the 48 kHz sink (the server converts):
  // a secondary on the 44.1 kHz sink then needs no conversion. Converting
  // from the primary device's preferred 48000 would lower the pitch.
  StreamParameters parameters;
  parameters.preferredSampleRate = 44100;
  startTone(parameters);
  EXPECT_EQ(engine->getPrimaryRate(), 44100u);
  EXPECT_EQ(log.countContaining(LogLevel::info, "resampling"), 0) << log.all();
  const Take secondary = listen("orvane_sink_44k.monitor", 44100, 1.0, 0.5);
  EXPECT_TRUE(engine->stop().isSuccess());
  EXPECT_NEAR(secondary.frequency, 1000.0, 2.0);
}
