// The diagnostic recorder: what a dump holds (checked with sox and soxi),
// where it goes, what it refuses, that the audio passes through unchanged,
// and the factory row with its "sampleSeconds".

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Recorder/RecorderTestSupport.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/DiagnosticRecorder/DiagnosticRecorderNode.h"
#include "ExceptionText.h"
#include "InitializedSDKTest.h"
#include "NonRegularFiles.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

/// Left: a slow ramp that never repeats within the test; right: a sine.
float signal(std::uint64_t frame, std::uint32_t channel) {
  if (channel == 0) return -0.9f + 1.8f * static_cast<float>(frame % 100000) / 100000.0f;
  return 0.5f * std::sin(0.013f * static_cast<float>(frame));
}

class DiagnosticRecorderNodeTest : public orvane::test::InitializedSDKTest {
 protected:
  /// `frames` frames of signal() in blocks of `blockFrames`, counting on
  /// from `position`. Each output must equal its input.
  void feed(SingleBusAudioProcessorNode& node, std::uint64_t frames, std::uint32_t channels = 2,
            std::uint32_t rate = 48000, std::uint32_t blockFrames = 480) {
    TestAudioBlock in(channels, blockFrames, rate), out(channels, blockFrames, rate);
    AudioBus inBus = in.bus(), outBus = out.bus();
    for (std::uint64_t done = 0; done < frames; done += blockFrames, position += blockFrames) {
      in.fill([&](std::uint32_t c, std::uint32_t f) { return signal(position + f, c); });
      out.fill(5.0f);
      ASSERT_TRUE(node.process(inBus, outBus));
      ASSERT_EQ(out.channel(0), in.channel(0));
      ASSERT_EQ(out.channel(channels - 1), in.channel(channels - 1));
    }
  }

  /// The library's 16-bit WAV sample for a float one: 32767 x value truncated
  /// toward zero, or (by the encoder's trip through s / 32767) one step
  /// nearer zero.
  static ::testing::AssertionResult isStoredAs(std::int16_t stored, float value) {
    const auto truncated = static_cast<std::int16_t>(value * 32767.0f);
    const int nearer = truncated > 0 ? truncated - 1 : truncated < 0 ? truncated + 1 : 0;
    if (stored == truncated || stored == nearer) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stored << " stands for " << value << " (" << truncated << ")";
  }

  std::uint64_t position = 0;
};

}  // namespace

TEST_F(DiagnosticRecorderNodeTest, OneSecondFedOneAndAHalfDumpsExactlyTheLastSecond) {
  REQUIRE_TOOLS("sox", "soxi");
  DiagnosticRecorderNode node(1);
  feed(node, 72000);
  const std::string base = sandbox.at("last");
  ASSERT_TRUE(node.dump(base, Codec::WAV, false));
  const std::string path = base + "_recording.wav";
  EXPECT_EQ(recordertest::soxi("-s", path), "48000");
  EXPECT_EQ(recordertest::soxi("-c", path), "2");
  EXPECT_EQ(recordertest::soxi("-r", path), "48000");
  const std::vector<std::int16_t> samples = recordertest::wavSamples(path);
  ASSERT_EQ(samples.size(), 96000u);
  for (std::uint64_t f = 0; f < 48000; ++f)
    for (std::uint32_t c = 0; c < 2; ++c)
      ASSERT_TRUE(isStoredAs(samples[2 * f + c], signal(24000 + f, c))) << "frame " << f << " channel " << c;
}

TEST_F(DiagnosticRecorderNodeTest, KeepsSampleSecondsAtTheInputsRateAndStartsOverOnANewFormat) {
  REQUIRE_TOOLS("sox", "soxi");
  DiagnosticRecorderNode node(2);
  feed(node, 48000, 2, 16000, 400);  // 3 s at 16 kHz: the last 2 s stay
  ASSERT_TRUE(node.dump(sandbox.at("slow"), Codec::WAV, false));
  EXPECT_EQ(recordertest::soxi("-s", sandbox.at("slow_recording.wav")), "32000");
  EXPECT_EQ(recordertest::soxi("-r", sandbox.at("slow_recording.wav")), "16000");

  // A mono block empties the ring: only mono audio from then on.
  const std::uint64_t monoStart = position;
  feed(node, 1200, 1, 16000, 400);
  ASSERT_TRUE(node.dump(sandbox.at("mono"), Codec::WAV, false));
  const std::string mono = sandbox.at("mono_recording.wav");
  EXPECT_EQ(recordertest::soxi("-c", mono), "1");
  const std::vector<std::int16_t> samples = recordertest::wavSamples(mono);
  ASSERT_EQ(samples.size(), 1200u);
  EXPECT_TRUE(isStoredAs(samples.front(), signal(monoStart, 0)));
  EXPECT_TRUE(isStoredAs(samples.back(), signal(monoStart + 1199, 0)));
}

TEST_F(DiagnosticRecorderNodeTest, TheDumpActionWritesEveryTapAndAnswersTheMainTapsPath) {
  REQUIRE_TOOLS("soxi");
  DiagnosticRecorderNode node(1);
  // The default path is in /tmp, named after the node.
  node.setObjectID("diag" + std::to_string(::getpid()));
  EXPECT_EQ(node.callAction("dump", OZAnyMap()).error(), "dump failed or already in progress");  // nothing kept yet

  DiagnosticRecorderNode::TapNode* mic = node.createTap("mic");
  feed(node, 4800);
  feed(*mic, 2400, 1);
  const Result<OZAny> answer = node.callAction("dump", OZAnyMap{{"filePath", sandbox.at("run1")}});
  ASSERT_TRUE(answer.isSuccess()) << answer.error();
  EXPECT_EQ(OZAny::convert<std::string>(answer.value()), sandbox.at("run1_recording.wav"));
  EXPECT_EQ(recordertest::soxi("-s", sandbox.at("run1_recording.wav")), "4800");
  EXPECT_EQ(recordertest::soxi("-s", sandbox.at("run1_mic.wav")), "2400");
  EXPECT_EQ(recordertest::soxi("-c", sandbox.at("run1_mic.wav")), "1");

  const std::string defaultPath = "/tmp/" + node.getObjectID() + "_recording.wav";
  const Result<OZAny> byDefault = node.callAction("dump", OZAnyMap{{"filePath", ""}});
  ASSERT_TRUE(byDefault.isSuccess());
  EXPECT_EQ(OZAny::convert<std::string>(byDefault.value()), defaultPath);
  EXPECT_EQ(recordertest::soxi("-s", defaultPath), "4800");
  std::filesystem::remove(defaultPath);
  std::filesystem::remove("/tmp/" + node.getObjectID() + "_mic.wav");

  // A tap without audio fails the dump; the others are still written.
  node.createTap("silent");
  EXPECT_EQ(node.callAction("dump", OZAnyMap{{"filePath", sandbox.at("run2")}}).error(),
            "dump failed or already in progress");
  EXPECT_TRUE(std::filesystem::exists(sandbox.at("run2_recording.wav")));
  EXPECT_TRUE(std::filesystem::exists(sandbox.at("run2_mic.wav")));
}

TEST_F(DiagnosticRecorderNodeTest, TwoDumpsWithNothingInBetweenAreIdentical) {
  DiagnosticRecorderNode node(1);
  feed(node, 30000);
  ASSERT_TRUE(node.dump(sandbox.at("a"), Codec::WAV, false));
  ASSERT_TRUE(node.dump(sandbox.at("b"), Codec::WAV, true));
  const std::vector<std::uint8_t> a = codectest::readBytes(sandbox.at("a_recording.wav"));
  EXPECT_GT(a.size(), 30000u * 4);
  EXPECT_EQ(a, codectest::readBytes(sandbox.at("b_recording.wav")));
  // Recording goes on after a dump.
  feed(node, 4800);
  ASSERT_TRUE(node.dump(sandbox.at("c"), Codec::WAV, false));
  EXPECT_GT(codectest::readBytes(sandbox.at("c_recording.wav")).size(), a.size());
}

// A dump path naming something other than a regular file: a character
// device is written to in place; anything else (a link planted there
// included) is refused with an error naming the path and what it is, and
// left as it is, while the other taps are still written.
TEST_F(DiagnosticRecorderNodeTest, TheDumpWritesToADeviceAndRefusesOtherNonRegularFiles) {
  DiagnosticRecorderNode node(1);
  DiagnosticRecorderNode::TapNode* mic = node.createTap("mic");
  feed(node, 4800);
  feed(*mic, 4800);
  const std::string victim = sandbox.at("precious.txt");
  codectest::writeBytes(victim, {'k', 'e', 'e', 'p'});
  const std::string path = sandbox.at("trap_recording.wav");
  nonregular::forEachKind(path, victim, [&](const nonregular::Kind& kind) {
    std::filesystem::remove(sandbox.at("trap_mic.wav"));
    const Result<OZAny> answer = node.callAction("dump", OZAnyMap{{"filePath", sandbox.at("trap")}});
    if (kind.isWrittenTo()) {
      ASSERT_TRUE(answer.isSuccess()) << answer.error();
      EXPECT_EQ(OZAny::convert<std::string>(answer.value()), path);
    } else {
      ASSERT_TRUE(answer.isError());
      EXPECT_THAT(answer.error(), ::testing::StartsWith("dump failed or already in progress: " +
                                                         nonregular::refusal(path, kind)));
    }
    EXPECT_EQ(codectest::readBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_GT(codectest::readBytes(sandbox.at("trap_mic.wav")).size(), 4800u * 4);
  });
}

TEST_F(DiagnosticRecorderNodeTest, ADumpThatCannotBeEncodedOrWrittenFailsAndLeavesNoFile) {
  DiagnosticRecorderNode node(1);
  feed(node, 4800);
  // No encoder for this codec: nothing is written.
  EXPECT_FALSE(node.dump(sandbox.at("none"), Codec::APPLE, false));
  EXPECT_FALSE(std::filesystem::exists(sandbox.at("none_recording.apple")));
  EXPECT_FALSE(node.dump(sandbox.at("no/such/directory/x"), Codec::WAV, false));
  // A refused dump leaves the node able to dump again.
  EXPECT_TRUE(node.dump(sandbox.at("after"), Codec::WAV, false));
}

TEST_F(DiagnosticRecorderNodeTest, FormatsATapCannotKeepAreRefusedAndStillPassThrough) {
  DiagnosticRecorderNode node(1);
  struct Case {
    AudioBusFormat format;
    bool accepted;
  };
  for (const Case& c : {Case{{48000, 2, 512}, true}, Case{{8000, 1, 64}, true}, Case{{48000, 3, 512}, false},
                        Case{{96000, 2, 512}, false}}) {
    AudioBusFormat in = c.format, out;
    EXPECT_EQ(node.setBusFormat(in, out), c.accepted) << c.format.toString();
    EXPECT_EQ(node.getMainTap()->setBusFormat(in, out), c.accepted) << c.format.toString();
  }
  // A direct caller's block of such a format passes through unkept.
  feed(node, 960, 4, 48000, 480);
  EXPECT_FALSE(node.dump(sandbox.at("four"), Codec::WAV, false));
}

TEST_F(DiagnosticRecorderNodeTest, TheFactoryRowReadsSampleSecondsWithinItsBounds) {
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> byDefault(factory.createNode("DiagnosticRecorder", OZAnyMap()));
  ASSERT_NE(dynamic_cast<DiagnosticRecorderNode*>(byDefault.get()), nullptr);
  EXPECT_EQ(static_cast<DiagnosticRecorderNode&>(*byDefault).getSampleSeconds(), 30u);
  std::unique_ptr<Node> five(factory.createNode("DiagnosticRecorder", OZAnyMap{{"sampleSeconds", 5}}));
  EXPECT_EQ(static_cast<DiagnosticRecorderNode&>(*five).getSampleSeconds(), 5u);

  const std::string bounds = "[DiagnosticRecorderNode] sampleSeconds must be between 1 and 600.";
  for (int seconds : {0, 601, -1}) {
    EXPECT_EQ(exceptionText<std::invalid_argument>(
                  [&] { factory.createNode("DiagnosticRecorder", OZAnyMap{{"sampleSeconds", seconds}}); }),
              bounds)
        << seconds;
  }
  EXPECT_EQ(exceptionText<std::invalid_argument>(
                [&] { factory.createNode("DiagnosticRecorder", OZAnyMap{{"sampleSeconds", "many"}}); }),
            typeMismatchText("sampleSeconds"));

  const NodeTypeInfo info = DiagnosticRecorderNode::getNodeTypeInfo();
  EXPECT_EQ(info.type, "DiagnosticRecorder");
  EXPECT_EQ(info.displayName, "DiagnosticRecorder");
  EXPECT_EQ(info.description, "Pass-through node that records audio to a ring buffer for diagnostic dumps.");
  EXPECT_EQ(info.categories, std::vector<std::string>{"Utility"});
  EXPECT_TRUE(info.configuration.empty());
  EXPECT_TRUE(info.properties.empty());
  const OZAnyMap dump = info.getAction("dump");
  EXPECT_EQ(dump.get<std::string>("name"), "dump");
  EXPECT_EQ(dump.get<std::string>("description"),
            "Write buffered audio to a WAV file. Pass 'filePath' (without extension) or leave empty to use /tmp.");
}
