// Offline renders of inputs whose parts differ in format (a chained Ogg
// Vorbis stream, MP3 files joined end to end), from input file to output WAV:
// the render runs at the first part's rate for as long as the parts last
// together, with each part's tone where it belongs; an input whose parts
// cannot be followed fails the render and writes nothing. The parts are made
// by sox, oggenc and lame; what the render wrote is measured by analysis.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Codecs/CodecTestSupport.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "InitializedSDKTest.h"
#include "SignalAnalysis.h"

using namespace orvane;
using namespace codectest;
using AudioFile = OfflineGraphRenderer::AudioFile;

namespace {

class OfflineRenderJoinedInputTest : public orvane::test::InitializedSDKTest {
 protected:
  void SetUp() override {
    orvane::test::InitializedSDKTest::SetUp();
    REQUIRE_TOOLS("sox", "lame", "oggenc");
  }

  /// Graph input bus 0 -> unity gain -> graph output bus 0.
  static std::unique_ptr<AudioGraph> passThrough() {
    auto graph = std::make_unique<AudioGraph>("g", OZAnyMap{});
    auto* node = new GainNode(OZAnyMap{{"gain", 1.0f}});
    EXPECT_TRUE(graph->addNode(*node, true).isSuccess());
    EXPECT_TRUE(graph->connect(*graph->getAudioNodeByID("inputNode"), 0u, *node, 0u).isSuccess());
    EXPECT_TRUE(graph->connect(*node, 0u, *graph->getAudioNodeByID("outputNode"), 0u).isSuccess());
    return graph;
  }

  ScratchDirectory scratch;
  OfflineGraphRenderer renderer{"", OZAnyMap()};
};

}  // namespace

TEST_F(OfflineRenderJoinedInputTest, RendersEveryPartAtTheFirstPartsRateForItsOwnDuration) {
  const std::vector<JoinedCase> cases = {
      {"chained Ogg: mono 8 kHz, then stereo 44.1 kHz", Codec::OGG, {{8000, 1, 3.0, 500}, {44100, 2, 3.0, 1500}}},
      {"joined MP3s: mono 8 kHz, then stereo 44.1 kHz", Codec::MP3, {{8000, 1, 3.0, 500}, {44100, 2, 3.0, 1500}}},
      {"joined MP3s: stereo 44.1 kHz, then mono 8 kHz", Codec::MP3, {{44100, 2, 3.0, 1500}, {8000, 1, 3.0, 500}}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const JoinedCase& test = cases[c];
    SCOPED_TRACE(test.name);
    const std::string in = makeJoined(scratch, "in" + std::to_string(c), test.codec, test.parts);
    const std::string out = scratch.path("out" + std::to_string(c) + ".wav");
    const unsigned rate = test.parts[0].rate;
    const unsigned channels = test.codec == Codec::OGG ? 1 : test.parts[0].channels;

    const Result<void> result = renderer.process(*passThrough(), {AudioFile(in, test.codec, channels, 0)},
                                                 {AudioFile(out, Codec::WAV, channels, 0)});
    ASSERT_TRUE(result.isSuccess()) << result.error();

    // As long as the parts together: at least what the whole-file decoder
    // makes of the file, then silence to the end of the block and at most one
    // block more.
    const Decoded whole = decodeFile(in, test.codec);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.rate, rate);
    const std::size_t frames = whole.samples.size() / whole.channels;
    EXPECT_GE(double(frames), 6.0 * rate);
    EXPECT_LE(double(frames), 6.5 * rate);

    const Decoded rendered = decodeFile(out, Codec::WAV);
    ASSERT_TRUE(rendered.ok);
    ASSERT_EQ(rendered.rate, rate);
    ASSERT_EQ(rendered.channels, channels);
    const std::vector<float>& samples = rendered.samples;
    const std::size_t block = rate / 100;
    ASSERT_GE(samples.size(), frames * channels);
    ASSERT_LE(samples.size(), (frames + 2 * block) * channels);
    for (std::size_t i = frames * channels; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0.0f) << "sample " << i;

    // Each part's tone from 0.5 s to 2.5 s into its three seconds, in every channel.
    for (std::size_t part = 0; part < test.parts.size(); ++part) {
      const std::size_t start = 3 * part * rate;
      for (unsigned ch = 0; ch < channels; ++ch) {
        std::vector<float> middle;
        for (std::size_t f = start + rate / 2; f < start + 5 * rate / 2; ++f)
          middle.push_back(samples[f * channels + ch]);
        EXPECT_NEAR(orvane::test::measureFrequency(middle, rate, 1, 0, orvane::test::codecNoiseHysteresis),
                    test.parts[part].frequency, test.parts[part].frequency * 0.01)
            << "part " << part << ", channel " << ch;
      }
    }
  }
}

TEST_F(OfflineRenderJoinedInputTest, AnInputWhosePartsCannotBeFollowedFailsTheRenderAndWritesNothing) {
  const std::string in = makeJoined(scratch, "in.ogg", Codec::OGG, {{8000, 1, 3.0, 500}, {44100, 2, 3.0, 1500}});
  setOggLinkRate(in, readBytes(in + ".0").size(), 8000 * 257);
  const std::string out = scratch.path("out.wav");
  LogRecorder log;
  const Result<void> rendered =
      renderer.process(*passThrough(), {AudioFile(in, Codec::OGG, 1, 0)}, {AudioFile(out, Codec::WAV, 1, 0)});
  ASSERT_TRUE(rendered.isError());
  EXPECT_EQ(rendered.error(), "Could not load input file: " + in);
  EXPECT_TRUE(log.has(LogLevel::error,
                      "[OggDecoder] Link 2 of the chained stream is at 2056000 Hz, which cannot be converted to the "
                      "first link's 8000 Hz."));
  EXPECT_FALSE(std::filesystem::exists(out));
}
