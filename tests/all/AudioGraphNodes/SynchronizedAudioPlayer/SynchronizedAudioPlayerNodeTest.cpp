// The synchronized player follows a playhead (here a hand-made one: frame
// numbers as floats in channel 0): which frame of the sound each output
// frame carries, with offsets and repeat; rate conversion at load and after
// a later rate change (measured frequencies of sox-made tones); load errors;
// channel layouts; the factory row.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../Codecs/CodecTestSupport.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"
#include "ExceptionText.h"
#include "InitializedSDKTest.h"
#include "SignalAnalysis.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

class SynchronizedAudioPlayerNodeTest : public orvane::test::InitializedSDKTest {
 protected:
  /// A 16-bit WAV made by sox from raw samples value(frame, channel).
  std::string soxWav(const std::string& name, std::uint32_t rate, std::uint32_t channels, std::uint32_t frames,
                     const std::function<std::int16_t(std::uint32_t, std::uint32_t)>& value) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(frames) * channels * 2);
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint32_t c = 0; c < channels; ++c) {
        const std::int16_t v = value(f, c);
        std::memcpy(&raw[(static_cast<std::size_t>(f) * channels + c) * 2], &v, 2);
      }
    const std::string rawPath = sandbox.at(name + ".raw"), path = sandbox.at(name);
    codectest::writeBytes(rawPath, raw);
    EXPECT_TRUE(codectest::runTool("sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c " +
                                   std::to_string(channels) + " '" + rawPath + "' '" + path + "'"));
    return path;
  }

  /// Runs `frames` playhead frames (starting at `first`, one per output
  /// frame) through the node in blocks of 512 and returns output channel
  /// `channel`.
  static std::vector<float> play(SynchronizedAudioPlayerNode& node, std::int64_t first, std::uint32_t frames,
                                 std::uint32_t outputChannels = 1, std::uint32_t channel = 0) {
    std::vector<float> played;
    TestAudioBlock playhead(1, 512), out(outputChannels, 512);
    AudioBus in = playhead.bus(), outBus = out.bus();
    for (std::uint32_t done = 0; done < frames; done += 512) {
      playhead.fill([&](std::uint32_t, std::uint32_t f) { return static_cast<float>(first + done + f); });
      out.fill(9.0f);
      EXPECT_TRUE(node.process(in, outBus));
      for (std::uint32_t f = 0; f < 512 && done + f < frames; ++f) played.push_back(out.at(channel, f));
    }
    return played;
  }

  static void load(SynchronizedAudioPlayerNode& node, const std::string& path, const char* codec = "wav") {
    const Result<OZAny> loaded = node.callAction("load", OZAnyMap{{"audioFilePath", path}, {"codec", codec}});
    ASSERT_TRUE(loaded.isSuccess());
    EXPECT_TRUE(OZAny::convert<bool>(loaded.value()));
  }

  static double duration(SynchronizedAudioPlayerNode& node) {
    return OZAny::convert<double>(node.getValue("duration").value());
  }

  static void negotiate(SynchronizedAudioPlayerNode& node, std::uint32_t rate) {
    AudioBusFormat in(rate, 1, 512), out;
    ASSERT_TRUE(node.setBusFormat(in, out));
  }

  /// A sawtooth over the whole 16-bit range, one step per frame.
  static std::int16_t saw(std::uint32_t frame, std::uint32_t) {
    return static_cast<std::int16_t>(static_cast<int>(frame % 65536) - 32768);
  }
  static float sawSample(std::int64_t frame) { return static_cast<float>(saw(static_cast<std::uint32_t>(frame), 0)) / 32767.0f; }
};

}  // namespace

TEST_F(SynchronizedAudioPlayerNodeTest, RepeatWithHalfSecondOffsetsLoopsTheMiddleTwoSeconds) {
  SynchronizedAudioPlayerNode node;
  REQUIRE_TOOLS("sox");
  load(node, soxWav("saw.wav", 48000, 1, 144000, saw));
  EXPECT_DOUBLE_EQ(duration(node), 3000.0);
  ASSERT_TRUE(node.setValue("repeat", true).isSuccess());
  ASSERT_TRUE(node.setValue("startOffset", 0.5).isSuccess());
  ASSERT_TRUE(node.setValue("endOffset", 0.5).isSuccess());
  EXPECT_DOUBLE_EQ(duration(node), 2000.0);

  const std::vector<float> played = play(node, 0, 300000);
  for (std::int64_t p = 0; p < 300000; ++p)
    ASSERT_NEAR(played[p], sawSample(p % 96000 + 24000), 1e-6f) << "playhead " << p;

  // Without repeat the sound plays from the start offset to its very end.
  ASSERT_TRUE(node.setValue("repeat", false).isSuccess());
  const std::vector<float> once = play(node, 119000, 2000);
  EXPECT_NEAR(once[999], sawSample(143999), 1e-6f);
  EXPECT_EQ(once[1000], 0.0f);
}

TEST_F(SynchronizedAudioPlayerNodeTest, AnOffsetPlacesTheSoundsFirstFrameAtThatPlayhead) {
  SynchronizedAudioPlayerNode node;
  REQUIRE_TOOLS("sox");
  load(node, soxWav("saw.wav", 48000, 1, 48000, saw));
  ASSERT_TRUE(node.setValue("offset", 1.0).isSuccess());
  const std::vector<float> played = play(node, 47000, 2000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(played[i], 0.0f);
  for (int i = 1000; i < 2000; ++i) ASSERT_NEAR(played[i], sawSample(i - 1000), 1e-6f);

  // A negative playhead is silence, even where the offset would land it
  // inside the sound.
  ASSERT_TRUE(node.setValue("offset", -0.5).isSuccess());
  EXPECT_EQ(play(node, -600, 512)[0], 0.0f);
  EXPECT_NEAR(play(node, 0, 512)[0], sawSample(24000), 1e-6f);
}

TEST_F(SynchronizedAudioPlayerNodeTest, AToneOfAnotherRatePlaysAtItsPitchAtLoadAndAfterARateChange) {
  SynchronizedAudioPlayerNode node;
  REQUIRE_TOOLS("sox");
  const std::string tone = sandbox.at("tone.wav");
  ASSERT_TRUE(codectest::runTool("sox -D -n -r 44100 -b 16 -c 1 '" + tone + "' synth 2 sine 1000 gain -3"));

  // Converted to the graph's 48 kHz by the load.
  negotiate(node, 48000);
  load(node, tone);
  EXPECT_NEAR(duration(node), 2000.0, 0.1);
  const std::vector<float> at48k = play(node, 0, 90000);
  EXPECT_NEAR(test::measureFrequency(at48k, 48000.0), 1000.0, 1.0);

  // The graph moves to 44.1 kHz after the load: interpolated until the next load.
  negotiate(node, 44100);
  const std::vector<float> at44k = play(node, 0, 85000);
  EXPECT_NEAR(test::measureFrequency(at44k, 44100.0), 1000.0, 1.0);
  load(node, tone);  // now converted to 44.1 kHz, i.e. left as it is
  const std::vector<float> reloaded = play(node, 0, 85000);
  EXPECT_NEAR(test::measureFrequency(reloaded, 44100.0), 1000.0, 1.0);
}

TEST_F(SynchronizedAudioPlayerNodeTest, ChannelsFollowTheSoundsLayout) {
  SynchronizedAudioPlayerNode node;
  REQUIRE_TOOLS("sox");
  // Mono fills every channel alike.
  load(node, soxWav("mono.wav", 48000, 1, 4800, saw));
  EXPECT_EQ(play(node, 100, 512, 2, 0), play(node, 100, 512, 2, 1));
  EXPECT_NEAR(play(node, 100, 512, 2, 1)[0], sawSample(100), 1e-6f);

  // Stereo: each channel its own; a third output channel is silent.
  load(node, soxWav("stereo.wav", 48000, 2, 4800, [](std::uint32_t f, std::uint32_t c) {
         return static_cast<std::int16_t>(c == 0 ? 1000 + f : -1000 - static_cast<int>(f));
       }));
  EXPECT_NEAR(play(node, 100, 512, 3, 0)[0], 1100.0f / 32767.0f, 1e-6f);
  EXPECT_NEAR(play(node, 100, 512, 3, 1)[0], -1100.0f / 32767.0f, 1e-6f);
  EXPECT_EQ(play(node, 100, 512, 3, 2)[0], 0.0f);
  // A mono output plays the stereo sound's first channel.
  EXPECT_NEAR(play(node, 100, 512, 1, 0)[0], 1100.0f / 32767.0f, 1e-6f);
}

TEST_F(SynchronizedAudioPlayerNodeTest, LoadErrorsKeepThePreviousSound) {
  SynchronizedAudioPlayerNode node;
  REQUIRE_TOOLS("sox");
  // Before any load: silence, duration 0, settings accepted and ignored.
  EXPECT_EQ(play(node, 0, 512)[0], 0.0f);
  EXPECT_EQ(duration(node), 0.0);
  EXPECT_TRUE(node.setValue("repeat", true).isSuccess());
  EXPECT_TRUE(node.setValue("startOffset", 1.0).isSuccess());

  const std::string path = soxWav("saw.wav", 48000, 1, 24000, saw);
  load(node, path);
  EXPECT_DOUBLE_EQ(duration(node), 500.0);
  const auto loadText = [&](const OZAnyMap& params) {
    try {
      node.callAction("load", params);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(nothing thrown)");
  };
  EXPECT_EQ(loadText(OZAnyMap{{"audioFilePath", path}}), "Key 'codec' not found in configuration");
  EXPECT_EQ(loadText(OZAnyMap{{"codec", "wav"}}), "Key 'audioFilePath' not found in configuration");
  EXPECT_EQ(loadText(OZAnyMap{{"audioFilePath", path}, {"codec", "WAV"}}), "Invalid codec string: WAV");
  // The path is used as given: no "file://" stripping, no aliases.
  EXPECT_EQ(loadText(OZAnyMap{{"audioFilePath", "file://" + path}, {"codec", "wav"}}), "Path not readable");
  EXPECT_EQ(loadText(OZAnyMap{{"audioFilePath", path}, {"codec", "apple"}}), "Apple decoder is not available");
  codectest::writeBytes(sandbox.at("junk.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  EXPECT_EQ(loadText(OZAnyMap{{"audioFilePath", sandbox.at("junk.wav")}, {"codec", "wav"}}), "Could not load audio");
  EXPECT_DOUBLE_EQ(duration(node), 500.0);
  EXPECT_NEAR(play(node, 10, 512)[0], sawSample(10), 1e-6f);

  // Offsets that overlap leave a region of no length: duration 0, silence with repeat.
  ASSERT_TRUE(node.setValue("startOffset", 0.4).isSuccess());
  ASSERT_TRUE(node.setValue("endOffset", 0.4).isSuccess());
  ASSERT_TRUE(node.setValue("repeat", true).isSuccess());
  EXPECT_EQ(duration(node), 0.0);
  EXPECT_EQ(play(node, 10, 512)[0], 0.0f);
  // Huge offsets are clamped, not overflowed.
  ASSERT_TRUE(node.setValue("startOffset", 1e30).isSuccess());
  ASSERT_TRUE(node.setValue("offset", -1e30).isSuccess());
  EXPECT_EQ(play(node, 10, 512)[0], 0.0f);
}

TEST_F(SynchronizedAudioPlayerNodeTest, TheFactoryRowAndDescription) {
  SynchronizedAudioPlayerNode node;
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> made(factory.createNode("SynchronizedAudioPlayer", OZAnyMap{{"anything", 1}}));
  ASSERT_NE(dynamic_cast<SynchronizedAudioPlayerNode*>(made.get()), nullptr);
  const NodeTypeInfo info = SynchronizedAudioPlayerNode::getNodeTypeInfo();
  EXPECT_EQ(info.type, "SynchronizedAudioPlayer");
  EXPECT_EQ(info.displayName, "Synchronized Audio Player");
  EXPECT_EQ(info.description, "An audio player node that can be synchronized with a Timeline node.");
  EXPECT_EQ(info.categories, (std::vector<std::string>{"Generation", "Music"}));
  EXPECT_TRUE(info.configuration.empty() && info.properties.empty() && info.actions.empty() && info.events.empty());
}
