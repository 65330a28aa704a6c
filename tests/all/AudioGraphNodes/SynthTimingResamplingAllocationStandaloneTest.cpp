// The synthesiser, timer, timeline, quantized trigger and resampling nodes
// run on the audio thread: once built, their negotiation and block calls must
// not allocate, a timer tick and a resampled host's change of internal rate
// included. This executable replaces the global allocation functions
// (AllocationCounting.h) to count calls.

#include <gtest/gtest.h>

#include <algorithm>

#include "AllocationCounting.h"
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

TEST(SynthTimingResamplingAllocation, BlocksAndNegotiationDoNotAllocate) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Logger::setLogDestination(nullptr);
  constexpr unsigned kFrames = 480;

  SynthNode synth;
  synth.setAttackSeconds(0.01f);
  synth.setReleaseSeconds(0.01f);
  TimerNode timer(OZAnyMap{{"interval", 5}, {"eventData", OZAnyMap{{"id", 7}}}});
  int ticks = 0;
  timer.addEventListener("tick", [&ticks](const std::string&, const OZAny&) { ++ticks; });
  TimelineNode timeline(OZAnyMap{{"numberOfOutputs", 2}});
  timeline.setBpm(120.0f);
  TimelineQuantizedTriggerNode trigger;
  trigger.setBpm(120);
  trigger.setQuantization(0.01);
  ResamplerNode resampler(OZAnyMap{{"outputSampleRate", 16000}});
  const OZAnyMap sine{{"type", "Orvane.SineGenerator"}};
  ResampledSourceNode source(OZAnyMap{{"sampleRate", 16000}, {"node", sine}});
  ResampledSinkNode sink(OZAnyMap{{"sampleRate", 22050}, {"node", OZAnyMap{{"type", "Orvane.Timer"}}}});

  TestBuses stereo({2}, kFrames), timelineOut({2, 2}, kFrames), triggerOut({2}, kFrames), mono({1}, kFrames),
      downsampled({1}, 160), sourceOut({2}, kFrames);
  downsampled.blocks[0]->buffer.setSampleRate(16000);
  AudioBusFormat stereoFormat(48000, 2, kFrames), monoFormat(48000, 1, kFrames);
  AudioBusFormatVector timelineFormats(2);
  timelineFormats.getBusFormat(0) = stereoFormat;
  timelineFormats.getBusFormat(1) = stereoFormat;

  AudioBusVector playhead(timelineOut.list.getBus(0));  // the trigger reads bus 0 of the timeline

  auto negotiate = [&] {
    AudioBusFormat synthFormat = stereoFormat, timerFormat = monoFormat, triggerIn = stereoFormat, triggerOutFormat,
                   resamplerIn = monoFormat, resamplerOut, sourceFormat = stereoFormat, sinkFormat = stereoFormat;
    EXPECT_TRUE(synth.setBusFormat(synthFormat));
    EXPECT_TRUE(timer.setBusFormat(timerFormat));
    EXPECT_TRUE(timeline.setBusFormats(timelineFormats));
    EXPECT_TRUE(trigger.setBusFormat(triggerIn, triggerOutFormat));
    EXPECT_TRUE(resampler.setBusFormat(resamplerIn, resamplerOut));
    EXPECT_TRUE(source.setBusFormat(sourceFormat));
    EXPECT_TRUE(sink.setBusFormat(sinkFormat));
  };
  auto run = [&](int blocks) {
    for (int block = 0; block < blocks; ++block) {
      synth.produce(stereo.list);
      timer.consume(mono.list);
      timeline.produce(timelineOut.list);
      trigger.process(playhead, triggerOut.list);
      resampler.process(mono.list, downsampled.list);
      source.produce(sourceOut.list);
      sink.consume(sourceOut.list);
    }
  };
  negotiate();
  synth.trigger();
  timeline.start();
  trigger.playQuantized();
  run(2);

  test::AllocationCount::start();
  negotiate();
  run(20);
  synth.release();
  timeline.setPosition(1.0f);
  trigger.playQuantized();
  source.setInternalSampleRate(24000);
  sink.setInternalSampleRate(32000);
  timeline.setQuantizedLoop(0.25f, 1.0f);
  run(20);
  EXPECT_EQ(test::AllocationCount::stop(), 0);
  EXPECT_GT(ticks, 10);
  EXPECT_EQ(sourceOut.list.getBus(0).getBuffer()->getSampleRate(), 48000u);
}

// A resampled host takes a newly requested internal rate over at the top of a
// block. A rate it must refuse there (a ratio it does not convert, or a block
// its ring cannot hold at that ratio) leaves the block silent without a line
// of log or an allocation, also where a log destination listens: no caller
// waits for that reason on the audio thread.
TEST(SynthTimingResamplingAllocation, ARateRefusedWithinABlockCostsTheBlockNothing) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  struct Lines : LogDestination {
    void log(LogLevel, const std::string&) override { ++count; }
    int count = 0;
  } lines;
  const LogLevel level = Logger::getLogLevel();
  Logger::setLogLevel(LogLevel::warning);
  Logger::setLogDestination(&lines);
  constexpr unsigned kFrames = 2048;
  const OZAnyMap sine{{"type", "Orvane.SineGenerator"}};
  const OZAnyMap timer{{"type", "Orvane.Timer"}};

  struct Row {
    const char* what;
    std::uint32_t sourceRate, sinkRate;
  };
  // At 2048 stereo frames and 48 kHz outside, 16 kHz inside is accepted. A
  // source at 4 kHz and a sink at 576 kHz convert up by 12, and the converted
  // block overflows the ring; 100 Hz is a ratio of 480, beyond what the
  // converter takes.
  for (const Row& row : {Row{"block beyond the ring", 4000, 576000}, Row{"ratio not converted", 100, 100}}) {
    SCOPED_TRACE(row.what);
    ResampledSourceNode source(OZAnyMap{{"sampleRate", 16000}, {"node", sine}});
    ResampledSinkNode sink(OZAnyMap{{"sampleRate", 16000}, {"node", timer}});
    TestBuses buses({2}, kFrames);
    AudioBusFormat sourceFormat(48000, 2, kFrames), sinkFormat(48000, 2, kFrames);
    ASSERT_TRUE(source.setBusFormat(sourceFormat));
    ASSERT_TRUE(sink.setBusFormat(sinkFormat));
    ASSERT_TRUE(source.produce(buses.list));
    ASSERT_TRUE(sink.consume(buses.list));

    lines.count = 0;
    source.setInternalSampleRate(row.sourceRate);
    sink.setInternalSampleRate(row.sinkRate);
    test::AllocationCount::start();
    const bool produced = source.produce(buses.list);
    const bool consumed = sink.consume(buses.list);
    const long allocations = test::AllocationCount::stop();
    EXPECT_FALSE(produced);
    EXPECT_FALSE(consumed);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(lines.count, 0);
    const float* left = buses.blocks[0]->buffer.getReadPointer(0);
    EXPECT_EQ(std::count(left, left + kFrames, 0.0f), static_cast<long>(kFrames)) << "the refused block is silent";
  }
  Logger::setLogDestination(nullptr);
  Logger::setLogLevel(level);
}
