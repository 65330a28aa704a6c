// The voice-activity node: "start" and "end" events with frame positions on
// tone bursts written by sox, the host callback, enabling, properties, and
// listener exceptions kept inside the block.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraphNodes/VoiceActivityDetector/VoiceActivityDetectorNode.h"
#include "InitializedSDKTest.h"
#include "RecordingLogDestination.h"
#include "SoxSignal.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

// Feeds loud and quiet blocks to a voice-activity node and compares the events it emits with block
// numbers counted by hand. listen() turns each event into an EventRecord in the fixture's list, so
// it has to be called before the first block is fed. feed() cuts a signal from burst() into equal
// blocks, while the other tests pass ready-made loud and quiet blocks to consume() directly.
// Positions in "end" events are frame counts since the node's first block, so they depend on every
// earlier consume() call.
struct EventRecord {
  std::string name;
  unsigned start = 0, end = 0;  // "end" only
  bool operator==(const EventRecord&) const = default;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// EventRecord. A failed comparison then shows readable text such as end(16384, 44032).
void PrintTo(const EventRecord& e, std::ostream* os) { *os << e.name << "(" << e.start << ", " << e.end << ")"; }

class VoiceActivityDetectorNodeTest : public orvane::test::InitializedSDKTest {
 protected:
  // The listeners capture the fixture, so the node must not outlive it; the nodes here are locals
  // of the test bodies. A "start" event carries no positions, so its record keeps 0 and 0 and
  // equals the {"start"} written in the expectations.
  void listen(VoiceActivityDetectorNode& node) {
    for (const char* name : {"start", "end"}) {
      node.addEventListener(name, [this](const std::string& event, const OZAny& data) {
        EventRecord record{event};
        if (event == "end") {
          const OZAnyMap map = OZAny::convert<OZAnyMap>(data);
          record.start = map.get<unsigned>("start");
          record.end = map.get<unsigned>("end");
        } else {
          EXPECT_EQ(data.type(), 0);
        }
        events.push_back(record);
      });
    }
  }

  /// Feeds `signal` in blocks of 1024 frames at 16384 Hz (1/16 s each).
  void feed(VoiceActivityDetectorNode& node, const std::vector<float>& signal) {
    TestAudioBlock block(1, 1024, 16384);
    AudioBus bus = block.bus();
    // Only whole blocks are fed, and a remainder shorter than 1024 frames is dropped. The bus is
    // taken once, and each fill() replaces the samples it refers to.
    for (std::size_t offset = 0; offset + 1024 <= signal.size(); offset += 1024) {
      block.fill([&](std::uint32_t, std::uint32_t f) { return signal[offset + f]; });
      node.consume(bus);
    }
  }

  // Collects events in the order they were emitted; each test starts with an empty list because it
  // has its own fixture.
  std::vector<EventRecord> events;
};

// A 0.5 s tone at half scale after `leadSeconds` of silence, then
// `tailSeconds` of silence: every edge falls on a block boundary.
std::vector<float> burst(double leadSeconds, double tailSeconds) {
  // sox applies the effects in order, so the silence is padded around the finished tone. A gain of
  // -6 dB is a factor of about 0.501, and the 0.5 s tone is 8192 frames, exactly 8 blocks.
  return test::soxMono(16384, "synth 0.5 sine 440 gain -6 pad " + std::to_string(leadSeconds) + " " + std::to_string(tailSeconds));
}

}  // namespace

// The default hangover of 1.2 s is 19.2 blocks of 1/16 s, so it runs out in the 20th quiet block.
// Counting from block 24, that is block 24 + 19 = 43.
TEST_F(VoiceActivityDetectorNodeTest, AToneBurstStartsActivityThatEndsInTheTwentiethQuietBlock) {
  REQUIRE_SOX();
  const std::vector<float> signal = burst(1.0, 2.0);
  // The block numbers below hold only if sox delivers exactly this length, so any other length
  // stops the test here.
  ASSERT_EQ(signal.size(), 56u * 1024);  // 1 s + 0.5 s + 2 s
  VoiceActivityDetectorNode node;
  listen(node);
  std::vector<VoiceActivityDetector::Status> statuses;
  node.setVoiceActivityCallback([&](VoiceActivityDetector::Status s) { statuses.push_back(s); });
  feed(node, signal);

  // Loud blocks 16..23, quiet from block 24; the 20th quiet block is 43, and
  // "end" carries the frame counter from before it.
  EXPECT_EQ(events, (std::vector<EventRecord>{{"start"}, {"end", 16 * 1024, 43 * 1024}}));
  ASSERT_EQ(statuses.size(), 56u);  // every block, not only the changes
  // One status arrives per block, so the index is the block number: 16 is the first loud block and
  // 42 the last one still in hangover.
  EXPECT_EQ(statuses[15], VoiceActivityDetector::inactive);
  EXPECT_EQ(statuses[16], VoiceActivityDetector::active);
  EXPECT_EQ(statuses[42], VoiceActivityDetector::hangover);
  EXPECT_EQ(statuses[43], VoiceActivityDetector::inactive);
  EXPECT_EQ(node.getStatus(), VoiceActivityDetector::inactive);
}

TEST_F(VoiceActivityDetectorNodeTest, ATriggerDurationEndsActivityTwiceAcrossAShortGap) {
  REQUIRE_SOX();
  // Burst at blocks 16..23, 0.5 s gap (blocks 24..31, inside the 1.2 s
  // hangover), burst at 32..39, then silence.
  std::vector<float> signal = burst(1.0, 0.5);
  const std::vector<float> second = burst(0.0, 2.0);
  // The first signal lasts 1 + 0.5 + 0.5 = 2 s, or 32 blocks, which places the second burst at
  // block 32.
  signal.insert(signal.end(), second.begin(), second.end());
  VoiceActivityDetectorNode node;
  // One block lasts 0.0625 s and two last 0.125 s, so activity starts with the second loud block:
  // 17 rather than 16, and 33 rather than 32. The final end is the 20th quiet block after block
  // 39, which is 59.
  node.setTriggerDuration(0.1f);  // two loud blocks
  listen(node);
  feed(node, signal);
  // The second burst's first block is loud but has not lasted the trigger
  // duration, so it reports inactive and ends the first activity.
  EXPECT_EQ(events, (std::vector<EventRecord>{{"start"},
                                              {"end", 17 * 1024, 32 * 1024},
                                              {"start"},
                                              {"end", 33 * 1024, 59 * 1024}}));
}

TEST_F(VoiceActivityDetectorNodeTest, WhileDisabledNothingIsEmittedButFramesAreCounted) {
  VoiceActivityDetectorNode node;
  // With no hangover the first quiet block the detector sees ends the activity.
  node.setHangoverDuration(0.0f);
  listen(node);
  int calls = 0;
  node.setVoiceActivityCallback([&](VoiceActivityDetector::Status) { ++calls; });
  TestAudioBlock loud(1, 1024, 16384, false, 0.5f), quiet(1, 1024, 16384);
  AudioBus loudBus = loud.bus(), quietBus = quiet.bus();
  EXPECT_TRUE(node.consume(quietBus));
  EXPECT_TRUE(node.consume(loudBus));  // start at 1024
  node.setIsEnabled(false);
  EXPECT_FALSE(node.getIsEnabled());
  // These five blocks are refused and leave the status alone, but they still advance the frame
  // counter. Two blocks before them and five here put the next one at frame 7 * 1024, where the
  // activity ends.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(node.consume(quietBus));
  EXPECT_EQ(node.getStatus(), VoiceActivityDetector::active);  // frozen
  node.setIsEnabled(true);
  node.consume(quietBus);
  // Two blocks before disabling and one after enabling reach the callback; the five in between do
  // not.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(events, (std::vector<EventRecord>{{"start"}, {"end", 1024, 7 * 1024}}));
}

TEST_F(VoiceActivityDetectorNodeTest, PropertiesAndConfigurationReachTheDetector) {
  VoiceActivityDetectorNode node;
  EXPECT_EQ(OZAny::convert<float>(node.getValue("gainTriggerThreshold").value()), 0.2f);  // not the declared 0.5
  EXPECT_EQ(OZAny::convert<float>(node.getValue("hangoverDuration").value()), 1.2f);
  EXPECT_EQ(OZAny::convert<float>(node.getValue("triggerDuration").value()), 0.0f);
  ASSERT_TRUE(node.setValue("gainTriggerThreshold", OZAny(0.4)).isSuccess());
  ASSERT_TRUE(node.setValue("hangoverDuration", OZAny(2)).isSuccess());
  ASSERT_TRUE(node.setValue("triggerDuration", OZAny(0.25f)).isSuccess());
  // 0.4 is passed as a double and narrowed to float, so it is compared with a tolerance. The
  // values 2, 0.25, 0.5 and 1 are exact in binary and can be compared for equality.
  EXPECT_FLOAT_EQ(node.getGainTriggerThreshold(), 0.4f);
  EXPECT_EQ(node.getHangoverDuration(), 2.0f);
  EXPECT_EQ(node.getTriggerDuration(), 0.25f);

  // The values come as double, int and float and are all converted. The unknown key "other" must
  // not keep the rest from being applied.
  VoiceActivityDetectorNode configured(
      OZAnyMap{{"hangoverDuration", 0.5}, {"triggerDuration", 1}, {"gainTriggerThreshold", 0.1f}, {"other", "x"}});
  EXPECT_EQ(configured.getHangoverDuration(), 0.5f);
  EXPECT_EQ(configured.getTriggerDuration(), 1.0f);
  EXPECT_EQ(configured.getGainTriggerThreshold(), 0.1f);
}

TEST_F(VoiceActivityDetectorNodeTest, ListenerAndCallbackExceptionsStayInsideTheBlock) {
  RecordingLogDestination log;
  // The logger is given the address of a local, so the destination has to be reset before this
  // test ends. EXPECT_NO_THROW does not leave the function on failure, so the reset below is still
  // reached.
  Logger::setLogDestination(&log);
  VoiceActivityDetectorNode node;
  node.setHangoverDuration(0.0f);
  node.addEventListener("start", [](const std::string&, const OZAny&) { throw std::runtime_error("listener"); });
  // Throws an int, so catching std::exception alone would not be enough to keep it inside the
  // block.
  node.addEventListener("end", [](const std::string&, const OZAny&) { throw 42; });
  node.setVoiceActivityCallback([](VoiceActivityDetector::Status) { throw std::runtime_error("callback"); });
  TestAudioBlock loud(1, 512, 48000, false, 0.5f), quiet(1, 512);
  AudioBus loudBus = loud.bus(), quietBus = quiet.bus();
  EXPECT_NO_THROW(node.consume(loudBus));
  EXPECT_NO_THROW(node.consume(quietBus));
  Logger::setLogDestination(nullptr);
  // The status still went from active back to inactive, so the exceptions did not interrupt the
  // detector's progress.
  EXPECT_EQ(node.getStatus(), VoiceActivityDetector::inactive);
  // The order shows that in each block the event listeners run before the callback, and that a
  // throwing listener does not prevent the callback.
  EXPECT_EQ(log.at(LogLevel::warning),
            (std::vector<std::string>{"[VoiceActivityDetectorNode] An event listener threw an exception.",
                                      "[VoiceActivityDetectorNode] The voice activity callback threw an exception.",
                                      "[VoiceActivityDetectorNode] An event listener threw an exception.",
                                      "[VoiceActivityDetectorNode] The voice activity callback threw an exception."}));
}

TEST_F(VoiceActivityDetectorNodeTest, AnyFormatIsAcceptedAndAnUnconnectedInputIsSilenceOfTheNegotiatedLength) {
  VoiceActivityDetectorNode node;
  node.setHangoverDuration(0.0f);
  listen(node);
  AudioBusFormatArray<1> formats;
  formats.getBusFormat(0) = AudioBusFormat(48000, 6, 480);
  EXPECT_TRUE(node.setBusFormats(formats));
  // The formats are passed by reference, so this checks that the node accepted six channels
  // without rewriting them.
  EXPECT_EQ(formats.getBusFormat(0), AudioBusFormat(48000, 6, 480));
  TestAudioBlock loud(6, 480, 48000, true, 0.5f);
  AudioBus loudBus = loud.bus(), unconnected;
  node.consume(loudBus);
  // The first unconnected block counts as quiet and ends the activity at frame 480, the counter
  // before that block. The second adds no event, and the loud block after it starts a new
  // activity.
  node.consume(unconnected);
  node.consume(unconnected);
  node.consume(loudBus);
  EXPECT_EQ(events, (std::vector<EventRecord>{{"start"}, {"end", 0, 480}, {"start"}}));
}
