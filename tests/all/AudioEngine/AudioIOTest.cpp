// AudioIO against real devices: the private PulseAudio server of the test
// command (see PulseTestSupport.h). Every case runs in its own process.

#include "AudioEngine/AudioIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RecordingLogDestination.h"
#include "ProcessCounts.h"
#include "PulseTestSupport.h"

using namespace orvane;
using namespace pulsetest;
using namespace std::chrono_literals;

namespace {

constexpr double twoPi = 6.283185307179586;

// What a test's process callback saw and produced. Written on the stream
// thread; read by the test after stop() (or through the atomics while running).
struct StreamProbe {
  double frequency = 1000.0;
  float amplitude = 0.0f;  // 0: play silence
  unsigned int silentBlocks = 0;  // blocks of silence before the sine starts
  double phase = 0.0;

  std::vector<float> captured = std::vector<float>(48000 * 4);  // input channel 0
  size_t capturedFrames = 0;
  double inputSquares = 0.0;
  size_t inputSamples = 0;

  std::atomic<unsigned int> blocks{0};
  std::atomic<unsigned int> lastFrames{0};
  std::atomic<unsigned int> lastRate{0};
  std::atomic<unsigned int> lastInputs{0};
  std::atomic<unsigned int> lastOutputs{0};
  std::atomic<unsigned int> dirtyFillerBlocks{0};
  std::atomic<pid_t> streamThread{0};  // the thread of the latest block
  unsigned int deviceInputChannels = 0;   // fillers start here
  unsigned int deviceOutputChannels = 0;
  bool checkFillers = false;
  float passThroughGain = 0.0f;  // > 0: output = input channel 0 times this
};

void process(float** inputs, unsigned int nIn, float** outputs, unsigned int nOut, unsigned int frames,
             unsigned int rate, void* user) {
  auto& probe = *static_cast<StreamProbe*>(user);
  if (probe.checkFillers) {
    // Fillers are zeroed on every block, whatever the previous block wrote.
    bool dirty = false;
    for (unsigned int c = probe.deviceInputChannels; c < nIn; ++c) {
      for (unsigned int i = 0; i < frames; ++i) dirty = dirty || inputs[c][i] != 0.0f;
    }
    for (unsigned int c = probe.deviceOutputChannels; c < nOut; ++c) {
      for (unsigned int i = 0; i < frames; ++i) dirty = dirty || outputs[c][i] != 0.0f;
    }
    if (dirty) probe.dirtyFillerBlocks.fetch_add(1);
  }
  if (nIn > 0) {
    for (unsigned int i = 0; i < frames; ++i) {
      probe.inputSquares += static_cast<double>(inputs[0][i]) * inputs[0][i];
    }
    probe.inputSamples += frames;
    const size_t room = probe.captured.size() - probe.capturedFrames;
    const size_t take = std::min<size_t>(room, frames);
    std::copy(inputs[0], inputs[0] + take, probe.captured.begin() + static_cast<long>(probe.capturedFrames));
    probe.capturedFrames += take;
  }
  const bool playing = probe.blocks.load() >= probe.silentBlocks;
  for (unsigned int i = 0; i < frames; ++i) {
    float value = 0.0f;
    if (probe.passThroughGain > 0.0f && nIn > 0) {
      value = probe.passThroughGain * inputs[0][i];
    } else if (playing && probe.amplitude > 0.0f) {
      value = probe.amplitude * static_cast<float>(std::sin(probe.phase));
      probe.phase = std::fmod(probe.phase + twoPi * probe.frequency / rate, twoPi);
    }
    for (unsigned int c = 0; c < nOut; ++c) outputs[c][i] = value;
  }
  if (probe.checkFillers) {
    for (unsigned int c = probe.deviceInputChannels; c < nIn; ++c) inputs[c][0] = 1.0f;
    for (unsigned int c = probe.deviceOutputChannels; c < nOut; ++c) outputs[c][0] = 1.0f;
  }
  probe.lastFrames.store(frames);
  probe.lastRate.store(rate);
  probe.lastInputs.store(nIn);
  probe.lastOutputs.store(nOut);
  probe.streamThread.store(test::currentThreadId());
  probe.blocks.fetch_add(1);
}

StreamParameters outputOn(const SystemAudioDevice& device) {
  StreamParameters parameters;
  parameters.selectedOutputDevice = device;
  return parameters;
}

SystemAudioDevice deviceNamed(AudioIO& io, const std::string& name) {
  auto device = findByName(io.getAudioDevices(), name);
  EXPECT_TRUE(device.has_value()) << "no device named " << name;
  return device.value_or(SystemAudioDevice());
}

bool waitForBlocks(const StreamProbe& probe, unsigned int count, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (probe.blocks.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Cases that measure sound, or unload sinks, or kill the server, run against
// a server of their own (see PrivatePulseServer).
class AudioIOPrivateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_PULSE_SERVER();
    privateServer.emplace();
    ASSERT_TRUE(privateServer->isReady());
    privateServer->use();
  }
  std::optional<PrivatePulseServer> privateServer;
};

}  // namespace

TEST(AudioIODevices, ListsSinksAsOutputsMonitorsAsInputsAndTheDefaults) {
  ORVANE_REQUIRE_PULSE_SERVER();
  LogRecorder log(LogLevel::debug);
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  EXPECT_EQ(io.getAPI(), AudioIO::pulseAudioApi);

  const std::vector<SystemAudioDevice> all = io.getAudioDevices();
  const std::vector<SystemAudioDevice> outputs = io.getOutputDevices();
  const std::vector<SystemAudioDevice> inputs = io.getInputDevices();
  ASSERT_GE(all.size(), 5u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].id, all[i].id);
  EXPECT_GE(all.front().id, 1u);
  for (const auto& device : outputs) EXPECT_NE(device.outputChannels, 0u) << device.name;
  for (const auto& device : inputs) EXPECT_NE(device.inputChannels, 0u) << device.name;

  const auto sink48 = findByName(outputs, sink48k);
  const auto sink44 = findByName(outputs, sink44k);
  ASSERT_TRUE(sink48 && sink44);
  EXPECT_EQ(sink48->outputChannels, 2u);
  EXPECT_EQ(sink48->inputChannels, 0u);
  EXPECT_EQ(sink48->preferredSampleRate, 48000u);
  // An idle null sink takes the rate of the next stream that connects (the
  // server's default and alternate rates), and other test processes use it.
  EXPECT_TRUE(sink44->preferredSampleRate == 44100u || sink44->preferredSampleRate == 48000u);
  EXPECT_TRUE(sink48->isDefaultOutput);
  EXPECT_FALSE(sink44->isDefaultOutput);
  EXPECT_NE(std::find(sink44->sampleRates.begin(), sink44->sampleRates.end(), 44100u), sink44->sampleRates.end());
  EXPECT_EQ(sink48->currentSampleRate, 0u);  // the device library cannot tell

  const auto monitor48 = findByName(inputs, monitor48k);
  const auto monitor44 = findByName(inputs, monitor44k);
  ASSERT_TRUE(monitor48 && monitor44);
  EXPECT_EQ(monitor48->inputChannels, 2u);
  EXPECT_EQ(monitor48->outputChannels, 0u);
  EXPECT_FALSE(findByName(outputs, monitor48k).has_value());

  int defaultOutputs = 0;
  int defaultInputs = 0;
  std::string defaultInputName;
  for (const auto& device : all) {
    defaultOutputs += device.isDefaultOutput ? 1 : 0;
    if (device.isDefaultInput) {
      ++defaultInputs;
      defaultInputName = device.name;
      EXPECT_EQ(device.inputChannels, 1u) << "the sine source is mono";
    }
  }
  EXPECT_EQ(defaultOutputs, 1);
  EXPECT_EQ(defaultInputs, 1);

  // Construction resolved both defaults with their full channel counts.
  ASSERT_TRUE(io.getCurrentOutputDevice().has_value());
  ASSERT_TRUE(io.getCurrentInputDevice().has_value());
  EXPECT_EQ(io.getCurrentOutputDevice()->name, sink48k);
  EXPECT_EQ(io.getCurrentInputDevice()->name, defaultInputName);
  EXPECT_EQ(io.getStreamParameters().numberOfOutputChannels, 2u);
  EXPECT_EQ(io.getStreamParameters().numberOfInputChannels, 1u);
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioIO] Creating AudioIO with API: pulse"), 1);
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioIO] Default output device ID: " + std::to_string(sink48->id)), 1);
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioIO] Successfully created AudioIO with API: pulse\nDefault stream "
                                      "parameters:\nInput device: \n Device ID: "),
            1);

  // A device's map reads back as the same device.
  const SystemAudioDevice back = SystemAudioDevice::fromMap(sink44->toMap());
  EXPECT_EQ(back.id, sink44->id);
  EXPECT_EQ(back.name, sink44->name);
  EXPECT_EQ(back.sampleRates, sink44->sampleRates);
}

TEST(AudioIONoServer, StartReportsThatThereAreNoDevices) {
  useNoServer("no-autospawn-client.conf");

  LogRecorder log(LogLevel::debug);
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioIO] Failed to setup stream parameters: No devices found on system"), 1);
  EXPECT_TRUE(io.getAudioDevices().empty());
  EXPECT_FALSE(io.getCurrentOutputDevice().has_value());
  EXPECT_EQ(io.start(true, true, StreamParameters()), AudioIO::noDevicesFound);
  EXPECT_EQ(io.start(false, true, StreamParameters()), AudioIO::noDevicesFound);
  EXPECT_FALSE(io.isStreamRunning());
  EXPECT_EQ(probe.blocks.load(), 0u);
}

TEST(AudioIOStart, RefusesNeitherDirectionAndMoreThan128Channels) {
  ORVANE_REQUIRE_PULSE_SERVER();
  LogRecorder log(LogLevel::debug);
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);

  EXPECT_EQ(io.start(false, false, StreamParameters()), AudioIO::invalidParameter);

  struct Case {
    bool input;
    bool output;
    uint32_t inputChannels;
    uint32_t outputChannels;
  };
  for (const Case& c : {Case{false, true, 0, 129}, Case{true, false, 129, 0}, Case{true, true, 2, 100000}}) {
    StreamParameters parameters;
    parameters.numberOfInputChannels = c.inputChannels;
    parameters.numberOfOutputChannels = c.outputChannels;
    EXPECT_EQ(io.start(c.input, c.output, parameters), AudioIO::invalidParameter)
        << c.inputChannels << " / " << c.outputChannels;
    EXPECT_FALSE(io.isStreamRunning());
  }
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioIO] At most 128 channels per direction are supported"), 3);
  EXPECT_EQ(probe.blocks.load(), 0u);

  // 128 is the limit, not beyond it: 126 fillers behind the stereo sink.
  StreamParameters parameters = outputOn(deviceNamed(io, sink44k));
  parameters.numberOfOutputChannels = 128;
  ASSERT_EQ(io.start(false, true, parameters), AudioIO::noError);
  EXPECT_TRUE(waitForBlocks(probe, 3));
  io.stop();
  EXPECT_EQ(probe.lastOutputs.load(), 128u);
  EXPECT_EQ(probe.lastInputs.load(), 0u);
}

TEST_F(AudioIOPrivateServer, PlaysASineThatParecCapturesFromTheSinkMonitor) {
  LogRecorder log(LogLevel::debug);
  StreamProbe probe;
  probe.amplitude = 0.5f;
  probe.frequency = 1000.0;
  probe.silentBlocks = 20;  // a known start, for the round-trip latency

  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  StreamParameters parameters = outputOn(deviceNamed(io, sink48k));
  parameters.selectedInputDevice = deviceNamed(io, monitor48k);
  ASSERT_EQ(io.start(true, true, parameters), AudioIO::noError);
  EXPECT_EQ(io.getSampleRate(), 48000u);
  EXPECT_EQ(io.getBufferFrames(), 480u);  // 10 ms
  EXPECT_EQ(io.getCurrentOutputDevice()->name, sink48k);
  EXPECT_EQ(log.countContaining(LogLevel::info, "[AudioIO] Successfully opened stream. Sample rate: 48000. Buffer size: 480"), 1);

  ASSERT_TRUE(waitForBlocks(probe, probe.silentBlocks + 10));
  const unsigned int blocksBefore = probe.blocks.load();
  const auto started = std::chrono::steady_clock::now();
  const Take take = listen("orvane_sink_48k.monitor", 48000, 1.2, 0.3);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const unsigned int blocksDuring = probe.blocks.load() - blocksBefore;
  io.stop();

  ASSERT_GT(take.samples.size(), 48000u);
  EXPECT_NEAR(take.frequency, 1000.0, 2.0);
  EXPECT_NEAR(take.level, 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_LT(take.zeroRun, 4u) << "gaps in the played stream in all " << take.attempts - 1 << " takes";

  EXPECT_EQ(probe.lastFrames.load(), 480u);
  EXPECT_EQ(probe.lastRate.load(), 48000u);
  EXPECT_EQ(probe.lastOutputs.load(), 2u);
  EXPECT_EQ(probe.lastInputs.load(), 2u);

  // The stream's own input is the monitor of the sink it plays: the sine
  // comes back after the round trip through the server.
  size_t firstHeard = 0;
  while (firstHeard < probe.capturedFrames && std::fabs(probe.captured[firstHeard]) < 0.05f) ++firstHeard;
  ASSERT_LT(firstHeard, probe.capturedFrames) << "the monitor never carried the sine";
  const double latencyFrames = static_cast<double>(firstHeard) - probe.silentBlocks * 480.0;
  const double latencyMs = latencyFrames / 48.0;
  EXPECT_GE(latencyMs, 0.0);
  // About 120 ms on an idle machine. The server raises a stream's
  // buffering after each underrun, which a loaded machine causes (1.2 s seen
  // with four real-time tests on two busy cores), so the bound leaves that
  // room; a stream opened with seconds of buffering still exceeds it.
  EXPECT_LT(latencyMs, 2500.0);

  // One block per 480 frames of the server's clock: the gap-free take parec
  // heard was played while it listened, so the blocks run meanwhile cover
  // it (less what was still on its way out when the count was read); and a
  // stream never runs ahead of real time by more than what the server
  // buffers. A stream called twice per period, or in a loop, breaks the
  // upper bound; one that falls behind leaves gaps in every take. Neither
  // bound moves when a loaded machine delays the stream thread.
  EXPECT_GE(blocksDuring * 480.0 + latencyFrames, static_cast<double>(take.samples.size()));
  EXPECT_LE(blocksDuring, 100.0 * seconds * 1.1 + 50.0);
  const double callbackRate = blocksDuring / seconds;
  RecordProperty("callbacksPerSecond", std::to_string(callbackRate));
  RecordProperty("roundTripLatencyMs", std::to_string(latencyMs));
  std::printf("callback rate %.1f blocks/s, round-trip latency %.1f ms\n", callbackRate, latencyMs);
}

TEST(AudioIOStream, CapturesTheSineSourceWithTheDeviceChannelCount) {
  ORVANE_REQUIRE_PULSE_SERVER();
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  // Input only, default device, numberOfInputChannels 0: the device's count.
  ASSERT_EQ(io.start(true, false, StreamParameters()), AudioIO::noError);
  ASSERT_TRUE(waitForBlocks(probe, 100));
  io.stop();

  EXPECT_EQ(probe.lastInputs.load(), 1u);
  EXPECT_EQ(probe.lastOutputs.load(), 0u);
  EXPECT_FALSE(io.getCurrentOutputDevice().has_value());
  ASSERT_GT(probe.capturedFrames, 48000u);
  const std::vector<float> settled(probe.captured.begin() + 9600,
                                   probe.captured.begin() + static_cast<long>(probe.capturedFrames));
  EXPECT_NEAR(test::measureFrequency(settled, io.getStreamParameters().selectedInputDevice.preferredSampleRate), 440.0, 1.0);
  EXPECT_GT(test::rootMeanSquare(settled), 0.05);
  EXPECT_LT(test::longestZeroRun(settled), 4u);
}

TEST_F(AudioIOPrivateServer, DuplexKeepsTheLevelRatioOfTheSineSource) {
  StreamProbe probe;
  probe.passThroughGain = 0.5f;  // -6 dB
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  // Default input (the sine source) into the 44.1 kHz sink.
  ASSERT_EQ(io.start(true, true, outputOn(deviceNamed(io, sink44k))), AudioIO::noError);
  ASSERT_TRUE(waitForBlocks(probe, 30));
  const Take take = listen("orvane_sink_44k.monitor", 44100, 1.0, 0.3);
  io.stop();

  ASSERT_GT(take.samples.size(), 44100u / 2);
  const double inputRms = std::sqrt(probe.inputSquares / static_cast<double>(probe.inputSamples));
  EXPECT_NEAR(take.frequency, 440.0, 1.0);
  EXPECT_NEAR(take.level / inputRms, 0.5, 0.02);
  EXPECT_LT(take.zeroRun, 4u) << "gaps in the played stream in all " << take.attempts - 1 << " takes";
}

TEST(AudioIOStream, HandsZeroedFillersForChannelsTheDevicesLack) {
  ORVANE_REQUIRE_PULSE_SERVER();
  StreamProbe probe;
  probe.checkFillers = true;
  probe.deviceInputChannels = 1;  // the mono sine source
  probe.deviceOutputChannels = 2;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  StreamParameters parameters = outputOn(deviceNamed(io, sink44k));
  parameters.numberOfInputChannels = 3;
  parameters.numberOfOutputChannels = 4;
  ASSERT_EQ(io.start(true, true, parameters), AudioIO::noError);
  ASSERT_TRUE(waitForBlocks(probe, 20));
  io.stop();
  EXPECT_EQ(probe.lastInputs.load(), 3u);
  EXPECT_EQ(probe.lastOutputs.load(), 4u);
  EXPECT_EQ(probe.dirtyFillerBlocks.load(), 0u);
  EXPECT_GT(probe.inputSquares, 0.0) << "the real input channel carries the sine";
}

TEST_F(AudioIOPrivateServer, OpensAtTheRateAndBlockSizeTheParametersAskFor) {
  struct Case {
    uint32_t preferredBufferSize;
    uint32_t preferredSampleRate;
    uint32_t expectedRate;
    uint32_t expectedFrames;
  };
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  const SystemAudioDevice sink = deviceNamed(io, sink44k);
  for (const Case& c : {Case{0, 0, 44100, 441}, Case{256, 0, 44100, 256}, Case{256, 22050, 22050, 256}}) {
    StreamParameters parameters = outputOn(sink);
    parameters.preferredBufferSize = c.preferredBufferSize;
    parameters.preferredSampleRate = c.preferredSampleRate;
    const unsigned int blocks = probe.blocks.load();
    ASSERT_EQ(io.start(false, true, parameters), AudioIO::noError);
    EXPECT_EQ(io.getSampleRate(), c.expectedRate);
    EXPECT_EQ(io.getBufferFrames(), c.expectedFrames);
    EXPECT_TRUE(waitForBlocks(probe, blocks + 3));
    EXPECT_EQ(probe.lastFrames.load(), c.expectedFrames);
    EXPECT_EQ(probe.lastRate.load(), c.expectedRate);
    io.stop();
    EXPECT_EQ(io.getSampleRate(), 0u);
  }
}

TEST(AudioIOStream, FindsAHandedBackDeviceByNameWhenItsIdNowNamesAnother) {
  ORVANE_REQUIRE_PULSE_SERVER();
  LogRecorder log(LogLevel::debug);
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  const SystemAudioDevice sink44 = deviceNamed(io, sink44k);
  const SystemAudioDevice sink48 = deviceNamed(io, sink48k);

  // The host kept the 44.1 kHz sink's map while identifiers moved on.
  OZAnyMap stale = sink44.toMap();
  stale.set("id", OZAny(static_cast<unsigned int>(sink48.id)));
  StreamParameters parameters;
  parameters.fromMap(OZAnyMap{{"selectedOutputDevice", OZAny(stale)}});
  ASSERT_EQ(io.start(false, true, parameters), AudioIO::noError);
  io.stop();
  ASSERT_TRUE(io.getCurrentOutputDevice().has_value());
  EXPECT_EQ(io.getCurrentOutputDevice()->name, sink44k);
  EXPECT_EQ(io.getCurrentOutputDevice()->id, sink44.id);
  EXPECT_EQ(log.countContaining("[AudioIO] Device 'OrvaneNullSink44k' now has ID " + std::to_string(sink44.id)), 1);

  // A device that is gone falls back to the default output.
  OZAnyMap gone = sink44.toMap();
  gone.set("name", OZAny("Unplugged Headphones"));
  parameters.fromMap(OZAnyMap{{"selectedOutputDevice", OZAny(gone)}});
  ASSERT_EQ(io.start(false, true, parameters), AudioIO::noError);
  io.stop();
  EXPECT_EQ(io.getCurrentOutputDevice()->name, sink48k);
}

TEST_F(AudioIOPrivateServer, AStreamWhoseSinkIsUnloadedMovesOnWithoutErrors) {
  LogRecorder log(LogLevel::debug);
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  ASSERT_EQ(io.start(false, true, outputOn(deviceNamed(io, sink44k))), AudioIO::noError);
  ASSERT_TRUE(waitForBlocks(probe, 10));

  // The server moves the stream to the remaining sink; the stream goes on.
  const std::string module = privateServer->pactl("list short modules | grep orvane_sink_44k | cut -f1");
  ASSERT_FALSE(module.empty());
  privateServer->pactl("unload-module " + module);
  EXPECT_TRUE(waitForBlocks(probe, probe.blocks.load() + 20, 5000ms));
  EXPECT_TRUE(io.isStreamRunning());
  EXPECT_EQ(io.getStreamError(), AudioIO::noError);
  io.stop();
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioIO]"), 0) << log.all();
}

TEST_F(AudioIOPrivateServer, AStreamWhoseServerDiesIsAbortedAndLoggedCalmly) {
  LogRecorder log(LogLevel::debug);
  StreamProbe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  StreamParameters parameters = outputOn(deviceNamed(io, sink48k));
  parameters.selectedInputDevice = deviceNamed(io, monitor48k);
  ASSERT_EQ(io.start(true, true, parameters), AudioIO::noError);
  ASSERT_TRUE(waitForBlocks(probe, 10));
  EXPECT_EQ(io.getStreamError(), AudioIO::noError);

  privateServer->kill();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (io.isStreamRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(io.isStreamRunning()) << "the stream should end when its server is gone";
  EXPECT_NE(io.getStreamError(), AudioIO::noError);
  // Without the abort, the library would call the stream back in a tight
  // loop. No block may run once the stream reads as stopped: none until its
  // thread is gone (stop closes the stream and joins it).
  const unsigned int blocks = probe.blocks.load();
  EXPECT_LT(blocks, 1000u);
  io.stop();
  EXPECT_TRUE(test::threadExited(probe.streamThread.load())) << "the stream thread outlived stop";
  EXPECT_EQ(probe.blocks.load(), blocks) << "blocks ran after the stream was aborted";
  io.stop();
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioIO] Stream aborted after a device error."), 1);
  const int errorLines = log.countContaining(LogLevel::error, "[AudioIO] Error: ");
  EXPECT_GE(errorLines, 1);
  EXPECT_LE(errorLines, 4) << log.all();
}

TEST_F(AudioIOPrivateServer, BeginStopEndsTheCallbacksAndTheQueuedBlocksAreStillHeard) {
  // Half a second of silence, then about 100 ms of tone (less than the
  // server queues) until beginStop. The callbacks end when beginStop
  // returns; the tone blocks already handed to the server are played out (a
  // flush would lose most of them).
  StreamProbe probe;
  probe.amplitude = 0.5f;
  probe.silentBlocks = 50;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  std::vector<float> heard;
  // Joined when the test leaves, a failed assertion included.
  std::jthread capture([&] { heard = captureWithParec("orvane_sink_48k.monitor", 48000, 2.5); });
  ASSERT_EQ(io.start(false, true, outputOn(deviceNamed(io, sink48k))), AudioIO::noError);
  ASSERT_TRUE(waitForBlocks(probe, probe.silentBlocks + 10));
  io.beginStop();
  const unsigned int produced = probe.blocks.load();
  io.stop();
  EXPECT_EQ(probe.blocks.load(), produced) << "a callback ran after beginStop returned";
  EXPECT_FALSE(io.isStreamRunning());
  capture.join();

  const std::size_t toneFrames = static_cast<std::size_t>(produced - probe.silentBlocks) * 480;
  const std::size_t loud =
      static_cast<std::size_t>(std::count_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 0.1f; }));
  // A 1000 Hz sine of amplitude 0.5 exceeds 0.1 in 87 % of its samples.
  EXPECT_GT(loud, toneFrames * 80 / 100) << "of " << toneFrames << " tone frames";
  EXPECT_LT(loud, toneFrames * 95 / 100 + 480);
}
