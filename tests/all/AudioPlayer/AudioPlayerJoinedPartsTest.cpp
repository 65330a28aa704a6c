// Inputs whose parts differ in format (a chained Ogg Vorbis stream, MP3 files
// joined end to end) last as long as their parts together on every route a
// player decodes by: the player's memory source ("load"), its decoding source
// ("open", the offline renderer's) and the synchronized player's sound. The
// parts are made by sox, oggenc and lame.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"
#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"
#include "AudioPlayer/AudioPlayer.h"
#include "InitializedSDKTest.h"
#include "PlayerTestSupport.h"

using namespace orvane;
using namespace codectest;

namespace {

struct AudioPlayerJoinedPartsTest : orvane::test::InitializedSDKTest {
  ScratchDirectory scratch;
  void SetUp() override {
    orvane::test::InitializedSDKTest::SetUp();
    REQUIRE_TOOLS("sox", "lame", "oggenc");
  }
};

/// Frames of a file decoded alone by the codec's whole-file decoder.
std::size_t framesAlone(const std::string& path, Codec codec) {
  const Decoded decoded = decodeFile(path, codec);
  EXPECT_TRUE(decoded.ok) << path;
  return decoded.channels == 0 ? 0 : decoded.samples.size() / decoded.channels;
}

}  // namespace

TEST_F(AudioPlayerJoinedPartsTest, EveryDecodingRouteKeepsEachPartsDuration) {
  for (const Codec codec : {Codec::OGG, Codec::MP3}) {
    const std::string extension = fileExtensionFromCodec(codec);
    SCOPED_TRACE(extension);
    // 3 s of mono 8 kHz, then 3 s of stereo 44.1 kHz.
    const std::string path =
        makeJoined(scratch, "joined." + extension, codec, {{8000, 1, 3.0, 500}, {44100, 2, 3.0, 1500}});
    const double seconds =
        double(framesAlone(path + ".0", codec) + (framesAlone(path + ".1", codec) * 8000 + 44099) / 44100) / 8000.0;
    // Against sox's 6 s: Ogg exactly, MP3 with two parts' decoder delay and padding.
    EXPECT_GE(seconds, 6.0);
    EXPECT_LE(seconds, codec == Codec::OGG ? 6.0 : 6.5);

    AudioPlayer memory;
    ASSERT_TRUE(memory.load(path, codec));
    EXPECT_EQ(memory.getSourceSampleRate(), 8000u);
    EXPECT_EQ(memory.getSourceNumberOfChannels(), 1u);
    EXPECT_DOUBLE_EQ(memory.getDuration(), seconds);

    AudioPlayer decoding;
    ASSERT_TRUE(decoding.open(path, codec));
    EXPECT_EQ(decoding.getSourceSampleRate(), 8000u);
    EXPECT_DOUBLE_EQ(decoding.getDuration(), seconds);

    // Negotiated first, so the sound is kept at its own rate when it loads.
    SynchronizedAudioPlayerNode synchronized;
    AudioBusFormat in(8000, 1, 80), out;
    ASSERT_TRUE(synchronized.setBusFormat(in, out));
    const Result<OZAny> loaded =
        synchronized.callAction("load", OZAnyMap{{"audioFilePath", path}, {"codec", extension}});
    ASSERT_TRUE(loaded.isSuccess()) << loaded.error();
    EXPECT_DOUBLE_EQ(OZAny::convert<double>(synchronized.getValue("duration").value()), seconds * 1000.0);
  }
}
