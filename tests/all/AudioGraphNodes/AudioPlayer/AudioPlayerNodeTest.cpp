// The audio player node: creation through the factory with an asset alias,
// the "load" action's paths and codecs, values, format negotiation and
// playing inside a graph.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../AudioPlayer/PlayerTestSupport.h"
#include "../NodeTestBuses.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "ExceptionText.h"
#include "InitializedSDKTest.h"
#include "Logging/Logger.h"
#include "RecordingLogDestination.h"

using namespace orvane;
using playertest::ramp;
using test::TestBuses;

namespace {

class AudioPlayerNodeTest : public test::InitializedSDKTest {
 protected:
  // The base class has to run first, because it prepares the sandbox in which the "user" directory
  // is created.
  void SetUp() override {
    InitializedSDKTest::SetUp();
    std::filesystem::create_directories(sandbox.at("user"));
  }

  // A float WAV ramp in the user asset directory; returns its full path.
  std::string userRamp(const std::string& name, unsigned frames, unsigned rate, unsigned channels) {
    const std::string path = sandbox.at("user/" + name);
    codectest::writeBytes(path, playertest::rampWav(frames, rate, channels));
    return path;
  }

  // Reads a configuration value back through the "getState" action, so the tests see the state as
  // a caller of the actions would.
  static std::string configured(AudioPlayerNode& node, const std::string& key) {
    const OZAnyMap state = OZAny::convert<OZAnyMap>(node.callAction("getState", {}).value());
    return OZAny::convert<std::string>(state.get<OZAnyMap>("configuration")[key]);
  }

  // The node alone on a graph's output bus of `channels` channels; `blocks`
  // blocks of `frames` frames at 48000 Hz, channel by channel.
  static std::vector<std::vector<float>> playInGraph(AudioPlayerNode& node, unsigned channels, unsigned blocks,
                                                     unsigned frames = 480) {
    // The graph is local while the node belongs to the caller and is used after the call. The node
    // is therefore removed before the graph goes away, and a test can play the same node again in
    // a fresh graph.
    AudioGraph graph("g", OZAnyMap());
    EXPECT_TRUE(graph.addNode(node, false).isSuccess());
    EXPECT_TRUE(graph.connect(node, 0, *graph.getAudioNodeByID("outputNode"), 0).isSuccess());
    EXPECT_TRUE(graph.start().isSuccess());
    std::vector<std::vector<float>> out(channels);
    // The graph gets no input buses and one output bus. The same output block is reused for each
    // pass, so its samples are appended to the result before the next one overwrites them.
    TestBuses none({}, frames), bus({channels}, frames);
    for (unsigned b = 0; b < blocks; ++b) {
      EXPECT_TRUE(graph.process(none.list, bus.list));
      for (unsigned c = 0; c < channels; ++c)
        out[c].insert(out[c].end(), bus.blocks[0]->samples[c].begin(), bus.blocks[0]->samples[c].end());
    }
    graph.stop();
    graph.removeNode(node);
    return out;
  }
};

}  // namespace

TEST_F(AudioPlayerNodeTest, FactoryRowLoadsAnAliasedPathAndPlaysBeforeTheFirstBlock) {
  userRamp("song.wav", 4800, 48000, 2);
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> created(
      factory.createNode("AudioPlayer", {{"audioFilePath", "@user/song.wav"}, {"isLoopingEnabled", true}}));
  auto* node = dynamic_cast<AudioPlayerNode*>(created.get());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getNumberOfInputs(), 0u);
  EXPECT_EQ(node->getNumberOfOutputs(), 1u);
  // A path in the configuration starts playback on its own. The "load" action below does not do
  // so.
  EXPECT_TRUE(OZAny::convert<bool>(node->getValue("isPlaying").value()));
  EXPECT_TRUE(OZAny::convert<bool>(node->getValue("isLoopingEnabled").value()));
  EXPECT_DOUBLE_EQ(OZAny::convert<double>(node->getValue("duration").value()), 0.1);
  // The configuration keeps the alias as it was given, not the full path it was resolved to.
  EXPECT_EQ(configured(*node, "audioFilePath"), "@user/song.wav");
  // Looping: two passes over the 4800 frames without a seam.
  const auto out = playInGraph(*node, 2, 25);
  for (std::size_t f = 0; f < out[0].size(); ++f) ASSERT_EQ(out[1][f], ramp(f % 4800, 1)) << f;
}

TEST_F(AudioPlayerNodeTest, LoadActionResolvesStripsAndPicksTheCodec) {
  REQUIRE_TOOLS("sox", "lame");
  const std::string wav = userRamp("ramp.wav", 4800, 48000, 1);
  const std::string mp3 = sandbox.at("user/tone.MP3");
  // The tone is made at 44100 Hz while the ramp has 48000 Hz, so the source rate reported after a
  // load tells which file was decoded.
  ASSERT_TRUE(codectest::runTool("sox -n -r 44100 -c 1 -b 16 " + sandbox.at("user/tone.wav") + " synth 0.5 sine 440"));
  ASSERT_TRUE(codectest::runTool("lame --quiet " + sandbox.at("user/tone.wav") + " " + mp3));
  const std::string wavNamedMp3 = sandbox.at("user/ramp-as.mp3");
  std::filesystem::copy_file(wav, wavNamedMp3);

  struct Case {
    OZAnyMap params;
    unsigned sourceRate;  // 0: the load fails
  };
  // The upper-case extension in tone.MP3 must still select the MP3 codec. In the third case the
  // file holds WAV data under an .mp3 name, so it loads because the explicit "codec" parameter
  // wins over the extension.
  for (const Case& c : {Case{{{"audioFilePath", "file://" + wav}}, 48000},
                        Case{{{"audioFilePath", "@user/tone.MP3"}}, 44100},
                        Case{{{"audioFilePath", wavNamedMp3}, {"codec", "wav"}}, 48000},
                        // Resolved before the prefix is stripped, so the alias stays unresolved.
                        Case{{{"audioFilePath", "file://@user/ramp.wav"}}, 0}}) {
    const std::string path = c.params.get<std::string>("audioFilePath");
    SCOPED_TRACE(path);
    AudioPlayerNode node(OZAnyMap{});
    const Result<OZAny> result = node.callAction("load", c.params);
    ASSERT_EQ(result.isSuccess(), c.sourceRate != 0);
    if (c.sourceRate == 0) continue;
    EXPECT_TRUE(OZAny::convert<bool>(result.value()));
    EXPECT_EQ(node.getSourceSampleRate(), c.sourceRate);
    EXPECT_EQ(configured(node, "audioFilePath"), path);
    EXPECT_FALSE(node.isPlaying());
  }
}

TEST_F(AudioPlayerNodeTest, LoadActionFailuresReachTheCaller) {
  REQUIRE_TOOLS("sox");
  AudioPlayerNode node(OZAnyMap{});
  const std::string missing = sandbox.at("user/missing.wav");
  // Files of more channels than the player takes, as sox writes them: the
  // answer says why. The missing file comes after them, so its answer shows
  // its own reason, not one an earlier load left behind.
  const std::string three = sandbox.at("user/three.wav"), six = sandbox.at("user/six.wav");
  ASSERT_TRUE(codectest::runTool("sox -n -r 48000 -b 16 -c 3 " + three + " synth 0.1 sine 440"));
  ASSERT_TRUE(codectest::runTool("sox -n -r 48000 -b 16 -c 6 " + six + " synth 0.1 sine 440"));
  struct Case {
    OZAnyMap params;
    std::string error;
  };
  for (const Case& c : {Case{{{"audioFilePath", "@user/three.wav"}},
                             "Could not load audio file: @user/three.wav: it has 3 channels; the player takes 1 or 2"},
                        Case{{{"audioFilePath", six}, {"codec", "wav"}},
                             "Could not load audio file: " + six + ": it has 6 channels; the player takes 1 or 2"},
                        Case{{{"audioFilePath", missing}},
                             "Could not load audio file: " + missing + ": No such file or directory"}}) {
    const Result<OZAny> failed = node.callAction("load", c.params);
    ASSERT_TRUE(failed.isError()) << c.error;
    EXPECT_EQ(failed.error(), c.error);
    // A failed load leaves the configured path empty, and calling play() afterwards must not start
    // anything.
    EXPECT_EQ(configured(node, "audioFilePath"), "");
    node.play();
    EXPECT_FALSE(node.isPlaying());
  }

  // A file that cannot be loaded comes back as an error result, as above. Wrong parameters, such
  // as a missing key or an unknown codec, throw out of callAction instead.
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { node.callAction("load", {}); }),
            "Key 'audioFilePath' not found in configuration");
  EXPECT_EQ(exceptionText<std::invalid_argument>(
                [&] { node.callAction("load", {{"audioFilePath", missing}, {"codec", "flac"}}); }),
            "Invalid codec string: flac");
  // Without a "codec" parameter the codec comes from the extension. The message names the codec,
  // not the file, so the extension is refused whether or not a.xyz exists.
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { node.callAction("load", {{"audioFilePath", "a.xyz"}}); }),
            "Invalid codec string: xyz");
  EXPECT_EQ(exceptionText<std::invalid_argument>([] { AudioPlayerNode n(OZAnyMap{{"audioFilePath", "a.flac"}}); }),
            "Invalid codec string: flac");
}

TEST_F(AudioPlayerNodeTest, LoadLogsThePathAndWarnsAboutAnEmptyOne) {
  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  // The path is logged at debug level, so the level is lowered for this call and set back to info
  // afterwards; it is shared by the whole process.
  Logger::setLogLevel(LogLevel::debug);
  AudioPlayerNode node;
  node.load("", Codec::WAV);
  Logger::setLogDestination(nullptr);
  Logger::setLogLevel(LogLevel::info);
  EXPECT_EQ(log.at(LogLevel::debug).front(), "[AudioPlayerNode] load: ");
  EXPECT_EQ(log.at(LogLevel::warning),
            (std::vector<std::string>{"[AudioPlayerNode] The provided file path parameter is empty."}));
}

// A mono bus makes the node mono and mixes a stereo file down; a stereo bus
// carries a mono file in both channels.
TEST_F(AudioPlayerNodeTest, TakesTheBusChannelCountAndFitsTheFileToIt) {
  struct Case {
    unsigned fileChannels, busChannels;
  };
  for (const Case& c : {Case{2, 1}, Case{1, 2}}) {
    SCOPED_TRACE(std::to_string(c.fileChannels) + " -> " + std::to_string(c.busChannels));
    AudioPlayerNode node(OZAnyMap{{"audioFilePath", userRamp("fit.wav", 960, 48000, c.fileChannels)}});
    // Two blocks of 480 frames cover the file's 960 frames exactly, so the comparison below meets
    // no silence at the end.
    const auto out = playInGraph(node, c.busChannels, 2);
    EXPECT_EQ(node.getNumberOfChannels(), c.busChannels);
    // A stereo file mixed down to mono is expected at f + 0.25, for example 10.25 at frame 10. A
    // mono file must show its own ramp unchanged in both output channels.
    for (unsigned f = 0; f < 960; ++f)
      for (unsigned ch = 0; ch < c.busChannels; ++ch)
        ASSERT_EQ(out[ch][f], c.fileChannels == 2 ? f + 0.25f : ramp(f, 0)) << f;
  }
}

TEST_F(AudioPlayerNodeTest, MonoFileAt44100DrainsInA48000StereoGraphAndStopsItself) {
  AudioPlayerNode node(OZAnyMap{{"audioFilePath", userRamp("slow.wav", 4410, 44100, 1)}});
  // 15 blocks give 7200 frames, while 4410 frames at 44100 Hz last 0.1 s, or 4800 frames at 48000
  // Hz. The rest leaves the player time to run dry and stop by itself.
  const auto out = playInGraph(node, 2, 15);
  EXPECT_FALSE(node.isPlaying());
  EXPECT_EQ(out[0], out[1]);
  // The ramp converted to 48000 Hz (the linear converter starts one frame
  // late): 4800 frames rising by 44100/48000 each, then silence.
  for (std::size_t f = 0; f < 4790; ++f) ASSERT_NEAR(out[0][f], f * 44100.0 / 48000.0, 2.0) << f;
  // Frames 4790 to 4803 are left unchecked, because the converter's delay blurs the exact place
  // where the ramp ends.
  for (std::size_t f = 4804; f < out[0].size(); ++f) ASSERT_EQ(out[0][f], 0.0f) << f;
}

TEST_F(AudioPlayerNodeTest, ValuesControlThePlaybackAfterTheEnd) {
  AudioPlayerNode node(OZAnyMap{{"audioFilePath", userRamp("short.wav", 480, 48000, 2)}});
  // The file fills one block of 480 frames, so after three blocks the player has reached the end
  // and stopped.
  playInGraph(node, 2, 3);
  EXPECT_FALSE(OZAny::convert<bool>(node.getValue("isPlaying").value()));
  EXPECT_TRUE(node.setValue("isPlaying", true).isError());
  // 0.005 s at 48000 Hz is frame 240, which is why the next playback must begin with ramp(240, 0).
  ASSERT_TRUE(node.setValue("position", 0.005).isSuccess());
  EXPECT_DOUBLE_EQ(OZAny::convert<double>(node.getValue("position").value()), 0.005);
  ASSERT_TRUE(node.callAction("play", {}).isSuccess());
  const auto again = playInGraph(node, 2, 1);
  EXPECT_EQ(again[0][0], ramp(240, 0));
  ASSERT_TRUE(node.setValue("isLoopingEnabled", true).isSuccess());
  EXPECT_TRUE(node.isLoopingEnabled());
  ASSERT_TRUE(node.callAction("pause", {}).isSuccess());
  EXPECT_FALSE(node.isPlaying());
  ASSERT_TRUE(node.callAction("stop", {}).isSuccess());
  // Stop rewinds to the start, whereas a position set by hand survives until play, as shown above.
  EXPECT_EQ(node.getPosition(), 0.0);
  EXPECT_TRUE(node.setValue("duration", 1.0).isError());
}

TEST_F(AudioPlayerNodeTest, NegotiatesAtMostTwoChannels) {
  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  AudioPlayerNode node;
  AudioBusFormat unset, mono(48000, 1, 512), stereo(48000, 2, 512), surround(48000, 6, 512);
  // A format that is not set yet is accepted, so negotiation can go on before the channel count is
  // known.
  EXPECT_TRUE(node.setBusFormat(unset));
  EXPECT_TRUE(node.setBusFormat(stereo));
  EXPECT_TRUE(node.setBusFormat(mono));
  EXPECT_EQ(node.getNumberOfChannels(), 1u);
  // A refused format must leave the count agreed before it in place. The direct setter below
  // ignores 3 in the same way.
  EXPECT_FALSE(node.setBusFormat(surround));
  EXPECT_EQ(node.getNumberOfChannels(), 1u);
  node.setNumberOfChannels(3);
  EXPECT_EQ(node.getNumberOfChannels(), 1u);
  Logger::setLogDestination(nullptr);
  const std::vector<std::string> warnings = log.at(LogLevel::warning);
  ASSERT_GE(warnings.size(), 1u);
  // The first warning is about the change to mono, so accepting the stereo format before it raised
  // none: the node starts out with two channels.
  EXPECT_EQ(warnings[0],
            "[AudioPlayerNode] The number of channels in the bus format does not match the node's number of channels. "
            "Setting the node's number of channels to 1");
}

TEST_F(AudioPlayerNodeTest, ZeroChannelsTakesTheFilesCountOnTheNextLoad) {
  AudioPlayerNode node;
  EXPECT_TRUE(node.callAction("load", {{"audioFilePath", "x.wav"}}).isError());  // no actions registered
  // Zero means that the count is still open; the next load fills it in from the file.
  node.setNumberOfChannels(0);
  ASSERT_TRUE(node.load(userRamp("mono.wav", 100, 48000, 1)));
  EXPECT_EQ(node.getNumberOfChannels(), 1u);
  ASSERT_TRUE(node.stream("file://" + userRamp("stereo.wav", 100, 48000, 2)));
  EXPECT_EQ(node.getNumberOfChannels(), 1u);  // set once, kept
}

// A stereo bus longer than the node's 48000-frame scratch is filled piece by
// piece, with no frame lost at the joins.
TEST_F(AudioPlayerNodeTest, BlocksLongerThanTheScratchAreFilledWhole) {
  // The file's 120000 frames exceed the 100000 requested, so the end of the file cannot hide a
  // loss at a join.
  AudioPlayerNode node(OZAnyMap{{"audioFilePath", userRamp("long.wav", 120000, 48000, 2)}});
  test::SampleBlock block(2, 100000);
  AudioBus bus(&block.buffer);
  // Called without a graph. 100000 frames need three pieces, 48000, 48000 and 4000, so the joins
  // at frames 48000 and 96000 are both checked.
  ASSERT_TRUE(node.produce(bus));
  for (unsigned f = 0; f < 100000; ++f)
    for (unsigned c = 0; c < 2; ++c) ASSERT_EQ(block.samples[c][f], ramp(f, c)) << f;
}
