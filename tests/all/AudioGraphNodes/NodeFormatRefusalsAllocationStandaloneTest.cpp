// A node gives the reason it refuses its formats on the processing thread,
// where a graph whose blocks are refused negotiates again on every block: the
// reason reaches the caller's capture without an allocation, in a quiet host
// (no log destination) as in any other. This executable replaces the global
// allocation functions (AllocationCounting.h) to count calls.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AllocationCounting.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "AudioGraph/Nodes/AudioGraphInputNode.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "AudioGraphNodes/ChannelSplitter/ChannelSplitterNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/MusicDucking/MusicDuckingNode.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"
#include "AudioGraphNodes/Resampler/ResamplerNode.h"
#include "Logging/Logger.h"
#include "SDKSandbox.h"

using namespace orvane;

namespace {

// Turns a braced list into the bus list that the nodes with several buses negotiate on.
AudioBusFormatVector formats(const std::vector<AudioBusFormat>& entries) { return AudioBusFormatVector(entries); }

}  // namespace

TEST(NodeFormatRefusalsAllocation, ANodeGivesItsReasonWithoutAllocating) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Logger::setLogDestination(nullptr);
  const AudioBusFormat mono(48000, 1, 480), stereo(48000, 2, 480), unset;

  // Each node is configured, or given formats below, so that it must refuse: this recorder wants 3
  // channels and is offered stereo, and the resampler wants 44100 Hz and is offered 48000.
  RecorderNode recorder(OZAnyMap{{"numberOfRecordedChannels", 3u}});
  AudioPlayerNode player(OZAnyMap{});
  ResamplerNode resampler(OZAnyMap{{"inputSampleRate", 44100u}, {"outputSampleRate", 16000u}});
  ResampledSourceNode resampledSource(
      OZAnyMap{{"sampleRate", 16000u}, {"node", OZAnyMap{{"type", "Orvane.SineGenerator"}}}});
  GainNode gain(OZAnyMap{});
  MusicDuckingNode ducking(OZAnyMap{});
  ChannelSplitterNode splitter(OZAnyMap{});
  AudioGraphInputNode graphInput(1);
  // The bus lists are built here, outside the counted section, so that building them is not
  // charged to the nodes.
  AudioBusFormatVector duckingIn = formats({stereo, unset}), duckingOut = formats({mono});
  AudioBusFormatVector splitterIn = formats({stereo}), splitterOut = formats({stereo, unset});
  // A sample rate of 0 is the fault the graph's input node must name.
  AudioBusFormatVector callerInput = formats({AudioBusFormat(0, 1, 480)});

  struct Row {
    const char* what;
    // The callables capture the nodes and lists by reference, so the rows must not outlive them.
    // Single formats are copied inside the callable, which gives each call a fresh one to
    // negotiate on.
    std::function<bool()> negotiate;
    std::string reason;
  };
  const std::vector<Row> rows{
      {"recorder", [&] { AudioBusFormat f = stereo; return recorder.setBusFormat(f); },
       "It records 3 channels, not 2"},
      {"player", [&] { AudioBusFormat f(48000, 3, 480); return player.setBusFormat(f); },
       "The audio player plays at most 2 channels; refusing 3 channels"},
      {"resampler", [&] { AudioBusFormat in = mono, out; return resampler.setBusFormat(in, out); },
       "Input bus sample rate must match inputSampleRate setting 44100"},
      {"resampled source", [&] { AudioBusFormat f(48000, 2, 6000); return resampledSource.setBusFormat(f); },
       "It takes blocks of at most 5999 frames, not 6000 (2 channels, 48000 Hz outside, 16000 Hz inside)"},
      {"gain", [&] { AudioBusFormat in = mono, out = stereo; return gain.setBusFormat(in, out); },
       "Its input and output must have the same format"},
      {"music ducking", [&] { return ducking.setBusFormats(duckingIn, duckingOut); },
       "Music input and output bus formats do not match. Input: (sampleRate: 48000, numberOfChannels: 2, "
       "numberOfFrames: 480), Output: (sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 480)"},
      {"channel splitter", [&] { return splitter.setBusFormats(splitterIn, splitterOut); },
       "Its outputs are mono blocks of one format, (sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 480), "
       "not output 0's (sampleRate: 48000, numberOfChannels: 2, numberOfFrames: 480)"},
      {"graph input", [&] { return graphInput.setBusFormats(callerInput); }, "The caller's bus 0 has no sample rate"},
  };

  std::string reason;
  // Room for the longest reason is reserved before counting begins, because a string that had to
  // grow while the reason is written would count as an allocation of the node.
  reason.reserve(1024);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The second of two refusals is the one counted: a graph that refuses
    // negotiates again on every block.
    for (int time = 0; time < 2; ++time) {
      // Clearing empties the text while the string keeps its reserved room, so the second pass
      // starts with the same room as the first.
      reason.clear();
      // The capture is created before counting starts and destroyed after it stops, so its own
      // cost stays out of the count.
      LogCapture capture(&reason);
      test::AllocationCount::start();
      const bool accepted = row.negotiate();
      // Counting stops before the expectations run, since the test framework may allocate too.
      const long allocations = test::AllocationCount::stop();
      EXPECT_FALSE(accepted);
      if (time == 1) EXPECT_EQ(allocations, 0);
    }
    // The string holds the second refusal's text alone, without the node's name in brackets that a
    // log line has.
    EXPECT_EQ(reason, row.reason);
  }
}
