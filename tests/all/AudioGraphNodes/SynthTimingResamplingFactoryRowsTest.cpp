// The built-in node factory's rows for the synthesiser, counter, timer,
// timeline, quantized trigger and resampling nodes: creation by type name,
// the published descriptions in table order, and a described graph in which
// a timer drives a counter through a data connection.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/Counter/CounterNode.h"
#include "AudioGraphNodes/ResampledSink/ResampledSinkNode.h"
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"
#include "AudioGraphNodes/Resampler/ResamplerNode.h"
#include "AudioGraphNodes/Synth/SynthNode.h"
#include "AudioGraphNodes/Timeline/TimelineNode.h"
#include "AudioGraphNodes/Timeline/TimelineQuantizedTriggerNode.h"
#include "AudioGraphNodes/Timer/TimerNode.h"
#include "InitializedSDKTest.h"
#include "NodeTestBuses.h"
#include "PublishedNodeTypes.h"

using namespace orvane;
using test::TestBuses;

using test::is;

namespace {

using SynthTimingResamplingFactoryRowsTest = test::InitializedSDKTest;

}  // namespace

TEST_F(SynthTimingResamplingFactoryRowsTest, CreatesEachTypeByItsBareName) {
  ASSERT_NO_FATAL_FAILURE(test::expectCreatesEachRow({
      {"Counter", {}, is<CounterNode>, 0, 0},
      {"ResampledSource", {{"sampleRate", 16000}}, is<ResampledSourceNode>, 0, 1},
      {"ResampledSink", {{"sampleRate", 16000}}, is<ResampledSinkNode>, 1, 0},
      {"Resampler", {{"outputSampleRate", 16000}}, is<ResamplerNode>, 1, 1},
      {"Timer", {{"interval", 20}}, is<TimerNode>, 1, 0},
      // Created by the default constructor: the map is not looked at.
      {"Synth", {{"frequency", "not a number"}}, is<SynthNode>, 0, 1},
      {"Timeline", {{"numberOfOutputs", 2}}, is<TimelineNode>, 0, 2},
      {"TimelineQuantizedTrigger", {}, is<TimelineQuantizedTriggerNode>, 1, 1},
  }));
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> timer(factory.createNode("Timer", {{"interval", 20}}));
  EXPECT_EQ(static_cast<TimerNode*>(timer.get())->getInterval(), 20u);
  std::unique_ptr<Node> resampler(factory.createNode("Resampler", {{"outputSampleRate", 16000}}));
  EXPECT_EQ(static_cast<ResamplerNode*>(resampler.get())->getOutputSampleRate(), 16000u);
}

TEST_F(SynthTimingResamplingFactoryRowsTest, PublishesTheDescriptionsInTableOrder) {
  const std::vector<std::string> processing{"Audio Processing", "Utility"};
  const std::vector<test::PublishedRow> rows{
      {"Counter", "Counter", "Counts up from 0 and outputs the current value.", {"Utility"}},
      {"ResampledSource", "Resampled Source",
       "Encapsulates a SingleBusAudioSourceNode and provides environment for it with specified sample rate.",
       processing},
      {"ResampledSink", "Resampled Sink",
       "Encapsulates a SingleBusAudioSinkNode and provides environment for it with specified sample rate.", processing},
      {"Resampler", "Resampler",
       "Resamples audio between two audio nodes running with different sample rates. At least one of the input and "
       "output sample rate settings has to be set.",
       processing},
      {"Timer", "Timer", "Emits events at specified time intervals.", {"Utility", "Generation"}},
      {"Synth", "Synth", "Generates a sine wave modulated by an ADSR envelope.", {"Generation", "Music"}},
      {"Timeline", "Timeline", "A timeline node that can be started, paused, stopped, and looped.", {"Utility", "Music"}},
      {"TimelineQuantizedTrigger",
       "Timeline Quantized Trigger",
       "A node that triggers playback of a connected SynchronizedAudioPlayerNode at quantized intervals based on BPM "
       "and quantization settings.",
       {"Music", "Utility"}},
  };
  // Other node types of the table sit between these; their relative order is
  // the table's.
  const std::vector<OZAnyMap> published = test::expectPublishedInOrder(rows);
  for (std::size_t i = 0; i < published.size(); ++i)
    EXPECT_TRUE(published[i].get<OZAnyMap>("configuration").empty()) << rows[i].type;
}

// 100 ms ticks at 48 kHz in 480-frame blocks: one tick every 10 blocks, each
// calling the counter's "increment" through the graph's data connection.
TEST_F(SynthTimingResamplingFactoryRowsTest, ATimerCountsOnACounterInADescribedGraph) {
  AudioGraph graph("g", OZAnyMap(R"({
    "nodes": [{"id": "timer", "type": "Orvane.Timer", "config": {"interval": 100}},
              {"id": "counter", "type": "Counter"}],
    "connections": [{"sourceNode": "inputNode", "destinationNode": "timer"}],
    "dataConnections": [{"source": "timer/events/tick", "destination": "counter/actions/increment"}]})"));
  auto* counter = dynamic_cast<CounterNode*>(graph.getNodeByID("counter"));
  ASSERT_NE(counter, nullptr);
  ASSERT_TRUE(graph.start().isSuccess());
  TestBuses input({1}, 480), none({}, 480);
  for (int block = 1; block <= 95; ++block) {
    ASSERT_TRUE(graph.process(input.list, none.list));
    ASSERT_EQ(counter->getCurrentValue(), block / 10) << "block " << block;
  }
}
