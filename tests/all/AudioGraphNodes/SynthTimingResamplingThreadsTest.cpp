// The control side changes the settings of the synthesiser, timer, timeline,
// quantized trigger and resampling nodes while the audio thread runs their
// blocks. Every shared setting is a single atomic taken over at a block
// boundary, so this must be free of data races (checked under
// ThreadSanitizer), and what the blocks produce must stay whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "AudioGraphNodes/Counter/CounterNode.h"
#include "AudioGraphNodes/ResampledSink/ResampledSinkNode.h"
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"
#include "AudioGraphNodes/Resampler/ResamplerNode.h"
#include "AudioGraphNodes/Synth/SynthNode.h"
#include "AudioGraphNodes/Timeline/TimelineNode.h"
#include "AudioGraphNodes/Timeline/TimelineQuantizedTriggerNode.h"
#include "AudioGraphNodes/Timer/TimerNode.h"
#include "Logging/Logger.h"
#include "NodeTestBuses.h"
#include "SDKSandbox.h"

using namespace orvane;
using test::TestBuses;

namespace {

// Runs a control thread that keeps changing node settings against the test's main thread, which
// plays the audio thread and calls produce, process and consume block by block. The first two
// tests share that shape: nodes are built first, the control thread starts, the main thread waits
// until it is active, then checks every block it runs. The last test has no audio side; four
// threads call one counter and the values they report are compared at the end.
constexpr unsigned kFrames = 256;

class SynthTimingResamplingThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox.initialize().isSuccess());
    Logger::setLogDestination(nullptr);
  }
  // Outlives the nodes, which are locals of the test bodies and so are gone before the fixture is
  // destroyed.
  SDKSandbox sandbox;
};

}  // namespace

TEST_F(SynthTimingResamplingThreadsTest, TimelineBlocksStayWholeWhileCommandsArrive) {
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 1}});
  TimelineQuantizedTriggerNode trigger;
  AudioBusFormatVector formats(1);
  formats.getBusFormat(0) = AudioBusFormat(48000, 2, kFrames);
  ASSERT_TRUE(timeline.setBusFormats(formats));
  AudioBusFormat triggerIn(48000, 2, kFrames), triggerOutFormat;
  ASSERT_TRUE(trigger.setBusFormat(triggerIn, triggerOutFormat));
  TestBuses playhead({2}, kFrames), triggered({2}, kFrames);

  // Counted up after the switch, so a nonzero value means that the first command, "start", has
  // already returned.
  std::atomic<int> commands{0};
  // Declared after the nodes it captures, so it is destroyed first: its destructor requests a stop
  // and joins, also when a failed ASSERT leaves the test early. Moving it above the nodes would
  // let it call destroyed objects.
  std::jthread control([&](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); ++i, commands.fetch_add(1)) {
      switch (i % 9) {
        case 0: timeline.callAction("start", {}); break;
        case 1: timeline.callAction("setPosition", {{"position", 0.25f * (i % 5)}}); break;
        case 2: timeline.callAction("loop", {{"enabled", true}, {"start", 0.1f}, {"end", 0.3f}}); break;
        case 3: timeline.callAction("reverse", {{"enabled", i % 2 == 0}}); break;
        case 4: (void)timeline.setValue("bpm", 90 + i % 60); break;
        case 5: timeline.callAction("loop", {{"enabled", true}, {"quantization", 0.25}, {"length", 1.0}}); break;
        case 6: (void)timeline.getValue("position"); timeline.callAction("pause", {}); break;
        case 7: trigger.setBpm(60 + i % 100); trigger.setQuantization(0.125); trigger.setCooldown(i % 3 ? 0.0 : 0.5); break;
        default: trigger.playQuantized(); (void)trigger.getRemainingMsUntilTrigger(); break;
      }
      std::this_thread::yield();
    }
  });

  // The blocks run while commands arrive: from the control thread's first
  // command on, until 3000 blocks have run and the playhead has moved in some.
  while (commands.load() == 0) std::this_thread::yield();
  // Counts blocks with a moving playhead. Without it the test could pass on silence alone, as
  // "pause" is among the commands.
  int moving = 0;
  for (int block = 0; block < 3000 || moving == 0; ++block) {
    // Turns a playhead that never moves into a failure instead of an endless loop.
    ASSERT_LT(block, 3000000) << "the playhead never moved";
    ASSERT_TRUE(timeline.produce(playhead.list));
    ASSERT_TRUE(trigger.process(playhead.list, triggered.list));
    // One command per block: the playhead is all zeros or moves by one
    // frame per sample in one direction.
    const auto& samples = playhead.blocks[0]->samples[0];
    // A moving block cannot be mistaken for silence: its samples differ by one frame each, so at
    // most one of the 256 is zero.
    const bool silent = std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
    if (silent) continue;
    ++moving;
    // The exact comparison works because a float holds whole numbers exactly up to 16777216, while
    // 3000 blocks of 256 frames play only 768000.
    const float step = samples[1] - samples[0];
    ASSERT_TRUE(step == 1.0f || step == -1.0f) << "block " << block;
    // A position or direction taken over inside a block would show here as a jump between two
    // neighbouring samples.
    for (unsigned f = 1; f < kFrames; ++f) ASSERT_EQ(samples[f] - samples[f - 1], step) << "block " << block;
  }
}

TEST_F(SynthTimingResamplingThreadsTest, SynthTimerAndResamplersTakeSettingsAtBlockBoundaries) {
  SynthNode synth;
  TimerNode timer(OZAnyMap{{"interval", 10}});
  std::atomic<int> ticks{0};
  timer.addEventListener("tick", [&ticks](const std::string&, const OZAny&) { ticks.fetch_add(1); });
  ResamplerNode resampler(OZAnyMap{{"outputSampleRate", 16000}});
  ResampledSourceNode source(OZAnyMap{{"sampleRate", 16000}, {"node", OZAnyMap{{"type", "Orvane.SineGenerator"}}}});
  ResampledSinkNode sink(OZAnyMap{{"sampleRate", 16000}, {"node", OZAnyMap{{"type", "Orvane.Timer"}}}});
  // 80 frames at 16 kHz last as long as 240 at 48 kHz, 5 ms, so input and output of the resampler
  // cover the same time.
  TestBuses synthOut({2}, 240), mono({1}, 240), sourceOut({2}, 240), downsampled({1}, 80);
  downsampled.blocks[0]->buffer.setSampleRate(16000);

  std::atomic<bool> controlRunning{false};
  std::jthread control([&](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); ++i) {
      controlRunning.store(true);
      if (i % 2) synth.trigger(); else synth.release();
      (void)synth.setValue("attack", 0.001f * (i % 7));
      (void)synth.setValue("frequency", 200 + i % 800);
      (void)timer.setValue("interval", 5 + i % 20);
      (void)timer.setValue("startDelay", i % 3);
      (void)timer.setValue("fireOnStart", i % 2 == 0);
      resampler.setOutputSampleRate(i % 2 ? 16000 : 24000);
      // Both hosts get rates they can convert from 48 kHz, such as 16000 (ratio 3) and 32000
      // (ratio 1.5). A refused rate would make produce or consume return false and fail the
      // assertions below.
      source.setInternalSampleRate(i % 2 ? 16000 : 32000);
      sink.setInternalSampleRate(i % 2 ? 24000 : 8000);
      std::this_thread::yield();
    }
  });

  while (!controlRunning.load()) std::this_thread::yield();
  for (int block = 0; block < 1500; ++block) {
    AudioBusFormat stereo(48000, 2, 240), monoFormat(48000, 1, 240), resampled;
    // Block 0 is included, so every node is negotiated before its first block; later passes
    // renegotiate while settings keep arriving.
    if (block % 100 == 0) {
      // A format pass now and then, as a graph does when its caller's formats change.
      ASSERT_TRUE(synth.setBusFormat(stereo));
      ASSERT_TRUE(timer.setBusFormat(monoFormat));
      resampler.setBusFormat(monoFormat, resampled);
      AudioBusFormat sourceFormat = stereo, sinkFormat = stereo;
      ASSERT_TRUE(source.setBusFormat(sourceFormat));
      ASSERT_TRUE(sink.setBusFormat(sinkFormat));
    }
    ASSERT_TRUE(synth.produce(synthOut.list));
    ASSERT_TRUE(timer.consume(mono.list));
    ASSERT_TRUE(resampler.process(mono.list, downsampled.list));
    ASSERT_TRUE(source.produce(sourceOut.list)) << "block " << block;
    // Takes the block the source has just filled, so the order of these two calls matters.
    ASSERT_TRUE(sink.consume(sourceOut.list)) << "block " << block;
    for (unsigned f = 0; f < 240; ++f) {
      // Also catches NaN, for which the comparison is false.
      ASSERT_LE(std::fabs(synthOut.at(0, 0, f)), 1.0f);
      ASSERT_LE(std::fabs(sourceOut.at(0, 1, f)), 1.0f);
    }
  }
  // 1500 blocks are 7.5 s of audio, but the number of ticks depends on how the changing intervals
  // fall, so just one is required.
  EXPECT_GT(ticks.load(), 0);
}

// Each "valueChanged" carries the value its own increment produced, so
// concurrent callers never report the same value twice.
TEST_F(SynthTimingResamplingThreadsTest, ConcurrentCounterIncrementsReportDistinctValues) {
  CounterNode counter(OZAnyMap{});
  // Guards the vector, since listeners may run on several calling threads at once.
  std::mutex lock;
  std::vector<int> values;
  counter.addEventListener("valueChanged", [&](const std::string&, const OZAny& data) {
    const int value = OZAny::convert<OZAnyMap>(data).get<int>("value");
    const std::lock_guard<std::mutex> guard(lock);
    values.push_back(value);
  });
  constexpr int kPerThread = 300;
  {
    // The inner scope joins all four callers when the vector is destroyed, so the values can be
    // read below without the lock.
    std::vector<std::jthread> callers;
    for (int t = 0; t < 4; ++t)
      callers.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) counter.callAction("increment", {});
      });
  }
  // A thread may store its value later than one that counted after it, so arrival order means
  // nothing and is sorted away.
  std::sort(values.begin(), values.end());
  std::vector<int> expected(4 * kPerThread);
  // Four threads of 300 calls must give exactly 1 to 1200. Had two calls both reported 7, the
  // sorted list would hold 7 twice and differ from this one.
  for (int i = 0; i < 4 * kPerThread; ++i) expected[i] = i + 1;
  EXPECT_EQ(values, expected);
  EXPECT_EQ(counter.getCurrentValue(), 4 * kPerThread);
}
