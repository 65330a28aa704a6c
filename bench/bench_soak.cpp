// Real-time soak: a 64-node graph (a timed sine source, 62 gain nodes, a
// timed pass-through) runs for a minute in 128-frame blocks on a PulseAudio
// null sink at 48000 Hz, with a secondary output on a second null sink at
// 44100 Hz (so the secondary feed converts every block). The program starts
// a PulseAudio server of its own (logging at debug level, so the server's
// own underrun reports can be counted) and prints:
//   - callbacks delivered against those the elapsed time calls for;
//   - underruns: reported by the server for the two streams, and
//     underflow/overflow warnings the library logged from the stream status
//     and the secondary output's ring (those are limited to one a second),
//     and every overflow and underrun of that ring as it counts them;
//   - how much the secondary output's ring holds (sampled each millisecond:
//     the latency it adds);
//   - the graph's time per block (first node to last node) as a share of the
//     block period: worst, 99.9th percentile, median;
//   - allocations on the primary stream thread once it runs: ours (target
//     0), and apart from them those the sound server's client library makes
//     in its own writes after our callback has returned (set aside, as the
//     allocation tests do: not ours to avoid);
//   - the time from start() to the first block, and the time stop() takes.
// Targets: no underrun, worst block under 25 % of the period.
//
// BENCH_SOAK_SECONDS changes the length (default 60); BENCH_SOAK_LOG=1 prints
// the warnings the library logs, as they come.
//
// Run: scripts/bench (or build/bench/bench/bench_soak after it built).

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/AllocationCounting.h"
#include "../tests/support/PrivatePulseServer.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "Logging/Logger.h"
#include "SDK/OrvaneSDK.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kSecondaryRate = 44100;
constexpr std::uint32_t kBlock = 128;
constexpr unsigned kGains = 62;  // + the two timed nodes: 64

// Per-block timestamps, written by the stream thread into storage made
// before the stream starts; `blocks` publishes how many are valid.
struct Timeline {
  explicit Timeline(std::size_t capacity) : starts(capacity), ends(capacity) {}
  std::vector<Clock::time_point> starts, ends;
  std::atomic<std::size_t> blocks{0};
  std::size_t current = 0;
};

// The first node of every block: a sine, and the block's start time.
struct TimedSource : SingleBusAudioSourceNode {
  explicit TimedSource(Timeline& timeline) : timeline(timeline) {}
  bool setBusFormat(AudioBusFormat& format) override { return format.isSet(); }
  bool produce(AudioBus& bus) override {
    const std::size_t index = timeline.blocks.load(std::memory_order_relaxed);
    if (index == 0) test::AllocationCount::countOnThisThread();
    if (index < timeline.starts.size()) timeline.starts[index] = Clock::now();
    timeline.current = index;
    AudioBuffer<float>* out = bus.getBuffer();
    if (out == nullptr) return true;
    for (std::uint32_t f = 0; f < out->getNumberOfFrames(); ++f, phase += 2.0 * M_PI * 440.0 / kRate) {
      const float sample = 0.25f * static_cast<float>(std::sin(phase));
      for (std::uint32_t c = 0; c < out->getNumberOfChannels(); ++c) out->getWritePointer(c)[f] = sample;
    }
    phase = std::fmod(phase, 2.0 * M_PI);
    return true;
  }
  Timeline& timeline;
  double phase = 0;
};

// The last node: passes the block on and stamps its end.
struct TimedEnd : SingleBusAudioProcessorNode {
  explicit TimedEnd(Timeline& timeline) : timeline(timeline) {}
  bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
    return AudioBusFormat::matchBusFormats(input, output);
  }
  bool process(AudioBus& input, AudioBus& output) override {
    output.copyFrom(input);
    const std::size_t index = timeline.current;
    if (index < timeline.ends.size()) timeline.ends[index] = Clock::now();
    timeline.blocks.store(index + 1, std::memory_order_release);
    return true;
  }
  Timeline& timeline;
};

// Counts what the library logs (the stream warnings among it).
struct CountingLog : LogDestination {
  void log(LogLevel level, const std::string& message) override {
    if (std::getenv("BENCH_SOAK_LOG")) std::fprintf(stderr, "log: %s\n", message.c_str());
    if (level == LogLevel::warning || level == LogLevel::error) {
      if (message.find("underflow") != std::string::npos || message.find("underrun") != std::string::npos)
        underruns.fetch_add(1);
      else if (message.find("overflow") != std::string::npos)
        overflows.fetch_add(1);
    }
  }
  std::atomic<int> underruns{0}, overflows{0};
};

std::optional<SystemAudioDevice> outputNamed(AudioEngine& engine, const std::string& name) {
  for (const SystemAudioDevice& device : engine.getOutputDevices())
    if (device.name == name) return device;
  return std::nullopt;
}

// Underrun lines the server logged so far ("Implicit underrun of '...'" and
// "Underrun on '...'"; the ends of underruns are not counted).
int serverUnderruns(const std::string& log) {
  std::ifstream in(log);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("Implicit underrun of") != std::string::npos || line.find("Underrun on") != std::string::npos)
      ++count;
  return count;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int fail(const std::string& what) {
  std::fprintf(stderr, "bench_soak: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const double seconds = std::getenv("BENCH_SOAK_SECONDS") ? std::atof(std::getenv("BENCH_SOAK_SECONDS")) : 60.0;
  // Counted on the stream thread, but made by the client library, not by our code.
  test::AllocationCount::setAsideCallersIn("libpulse");
  pulsetest::PrivatePulseServer server({"--log-level=debug"});
  if (!server.isReady()) return fail("cannot start a private PulseAudio server (is pulseaudio installed?)");
  server.use();

  char pattern[] = "/tmp/orvane-bench-soak-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return fail("mkdtemp failed");
  CountingLog log;
  Logger::setLogDestination(&log);
  Logger::setLogLevel(LogLevel::warning);
  if (OrvaneSDK::getInstance()->initialize(OZAnyMap{{"tempDirPath", std::string(pattern)}}).isError())
    return fail("cannot initialise the SDK");

  Timeline timeline(static_cast<std::size_t>((seconds + 10.0) * kRate / kBlock));
  {
    AudioGraph graph(2, 4096, 0, 512);
    TimedSource source(timeline);
    TimedEnd end(timeline);
    std::vector<std::unique_ptr<GainNode>> gains;
    graph.addNode(source, false);
    const AudioNode* previous = &source;
    for (unsigned i = 0; i < kGains; ++i) {
      gains.push_back(std::make_unique<GainNode>(OZAnyMap{{"gain", 0.999f}}));
      graph.addNode(*gains.back(), false);
      graph.connect(*previous, 0u, *gains.back(), 0u);
      previous = gains.back().get();
    }
    graph.addNode(end, false);
    graph.connect(*previous, 0u, end, 0u);
    if (graph.connect(end, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isError())
      return fail("cannot build the graph");

    AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
    const auto primary = outputNamed(engine, "OrvaneNullSink48k");
    const auto secondary = outputNamed(engine, "OrvaneNullSink44k");
    if (!primary || !secondary) return fail("the private server's null sinks are not listed");
    StreamParameters parameters;
    parameters.selectedOutputDevice = *primary;
    parameters.numberOfOutputChannels = 2;
    parameters.preferredBufferSize = kBlock;
    parameters.preferredSampleRate = kRate;

    const Clock::time_point startCalled = Clock::now();
    if (Result<void> started = engine.start(&graph, parameters); started.isError())
      return fail("cannot start the engine: " + started.error());
    const Clock::time_point startReturned = Clock::now();
    const Result<uint32_t> added = engine.addSecondaryOutput({*secondary, 2});
    if (added.isError()) return fail("cannot add the secondary output");
    const uint32_t secondaryId = added.value();
    while (timeline.blocks.load() == 0 && Clock::now() - startCalled < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (timeline.blocks.load() == 0) return fail("no block arrived within 5 s");

    // The first two seconds settle the streams (a PulseAudio stream may ask
    // for nothing for over a second after it starts); the soak window follows.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int underrunsBefore = serverUnderruns(server.logPath());
    const int loggedBefore = log.underruns.load(), overflowsBefore = log.overflows.load();
    const std::size_t firstBlock = timeline.blocks.load();
    const SecondaryOutputStatus ringBefore =
        engine.getSecondaryOutputStatus(secondaryId).value_or(SecondaryOutputStatus{});
    const Clock::time_point windowStart = Clock::now();
    // The secondary ring's fill, sampled every millisecond: the latency it adds.
    std::vector<double> queued;
    const Clock::time_point windowDeadline = windowStart + std::chrono::duration_cast<Clock::duration>(
                                                              std::chrono::duration<double>(seconds));
    while (Clock::now() < windowDeadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (const auto status = engine.getSecondaryOutputStatus(secondaryId); status && status->deviceRate != 0)
        queued.push_back(1000.0 * status->queuedFrames / status->deviceRate);
    }
    const SecondaryOutputStatus ringAfter =
        engine.getSecondaryOutputStatus(secondaryId).value_or(SecondaryOutputStatus{});
    const std::size_t lastBlock = timeline.blocks.load();
    const Clock::time_point windowEnd = Clock::now();
    const int serverCount = serverUnderruns(server.logPath()) - underrunsBefore;
    const int loggedUnderruns = log.underruns.load() - loggedBefore;
    const int loggedOverflows = log.overflows.load() - overflowsBefore;
    const long allocations = test::AllocationCount::allocations.load();
    const long clientLibraryAllocations = test::AllocationCount::setAside.load();

    const Clock::time_point stopCalled = Clock::now();
    engine.stop();
    const Clock::time_point stopReturned = Clock::now();

    // Durations and period of the blocks inside the window.
    const double period = 1000.0 * kBlock / kRate;
    std::vector<double> durations;
    for (std::size_t i = firstBlock; i < lastBlock && i < timeline.ends.size(); ++i)
      durations.push_back(milliseconds(timeline.ends[i] - timeline.starts[i]));
    std::sort(durations.begin(), durations.end());
    const auto percentile = [&](double p) {
      return durations.empty() ? 0.0 : durations[std::min(durations.size() - 1, static_cast<std::size_t>(p * durations.size()))];
    };
    const double expected = std::chrono::duration<double>(windowEnd - windowStart).count() * kRate / kBlock;

    std::printf("\n== Real-time soak: 64 nodes, %u-frame blocks at %u Hz on a null sink, secondary output at %u Hz, "
                "%.0f s ==\n",
                kBlock, kRate, kSecondaryRate, seconds);
    std::printf("  blocks delivered          %zu of %.0f expected (%.2f %%)\n", lastBlock - firstBlock, expected,
                100.0 * static_cast<double>(lastBlock - firstBlock) / expected);
    std::printf("  underruns                 %d reported by the server (both streams), %d underflow/underrun "
                "warnings logged\n",
                serverCount, loggedUnderruns);
    std::printf("  overflows                 %d warnings logged\n", loggedOverflows);
    std::sort(queued.begin(), queued.end());
    const auto queuedAt = [&](double p) {
      return queued.empty() ? 0.0 : queued[std::min(queued.size() - 1, static_cast<std::size_t>(p * queued.size()))];
    };
    std::printf("  secondary ring            %llu overflows, %llu underruns in the window (%llu, %llu since it "
                "started); %u frames (%.1f ms), plays from %u (%.1f ms), queued min %.1f / median %.1f / max %.1f ms\n",
                static_cast<unsigned long long>(ringAfter.overflows - ringBefore.overflows),
                static_cast<unsigned long long>(ringAfter.underruns - ringBefore.underruns),
                static_cast<unsigned long long>(ringAfter.overflows),
                static_cast<unsigned long long>(ringAfter.underruns),
                ringAfter.ringCapacityFrames,
                ringAfter.deviceRate ? 1000.0 * ringAfter.ringCapacityFrames / ringAfter.deviceRate : 0.0,
                ringAfter.primeFrames,
                ringAfter.deviceRate ? 1000.0 * ringAfter.primeFrames / ringAfter.deviceRate : 0.0,
                queuedAt(0.0), queuedAt(0.5), queuedAt(1.0));
    std::printf("  graph time per block      worst %.3f ms (%.1f %% of the %.3f ms period), 99.9th %.3f ms (%.1f %%), "
                "median %.3f ms (%.1f %%)\n",
                percentile(1.0), 100.0 * percentile(1.0) / period, period, percentile(0.999),
                100.0 * percentile(0.999) / period, percentile(0.5), 100.0 * percentile(0.5) / period);
    std::printf("  allocations               on the primary stream thread: %ld (ours), %ld (the sound server's "
                "client library, set aside)\n",
                allocations, clientLibraryAllocations);
    std::printf("  start                     start() returned after %.1f ms, first block %.1f ms after the call\n",
                milliseconds(startReturned - startCalled), milliseconds(timeline.starts[0] - startCalled));
    std::printf("  stop                      stop() took %.1f ms\n", milliseconds(stopReturned - stopCalled));
    const bool ringClean = ringAfter.overflows == ringBefore.overflows && ringAfter.underruns == ringBefore.underruns;
    std::printf("  targets: 0 underruns or overflows (%s), worst block under 25 %% of the period (%s), 0 "
                "allocations of ours (%s)\n",
                serverCount == 0 && loggedUnderruns == 0 && loggedOverflows == 0 && ringClean ? "met" : "missed",
                100.0 * percentile(1.0) / period < 25.0 ? "met" : "missed", allocations == 0 ? "met" : "missed");
  }
  Logger::setLogDestination(nullptr);
  std::filesystem::remove_all(pattern);
  return 0;
}
