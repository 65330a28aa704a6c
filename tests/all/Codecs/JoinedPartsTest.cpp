// Chained Ogg Vorbis streams and MP3 files joined end to end whose parts
// differ in rate and channel count decode as one sound in the first part's
// format, every later part converted in place and keeping its duration. The
// parts are made by sox, oggenc and lame; each joined file is checked against
// its parts decoded alone (length to the sample, the first part's samples) and
// by analysis of what sits where (each part's tone and level).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Codecs/StreamingDecoder.h"
#include "CodecTestSupport.h"
#include "SignalAnalysis.h"

using namespace orvane;
using namespace codectest;
using namespace orvane::test;

namespace {

constexpr JoinedPart kMono8k{8000, 1, 3.0, 500.0};
constexpr JoinedPart kStereo44k{44100, 2, 3.0, 1500.0};
constexpr JoinedPart kMono22k{22050, 1, 2.0, 900.0};

/// Frames [begin, end) of one channel of interleaved samples.
std::vector<float> slice(const std::vector<float>& interleaved, unsigned channels, unsigned channel, std::size_t begin,
                         std::size_t end) {
  std::vector<float> out;
  for (std::size_t f = begin; f < end; ++f) out.push_back(interleaved[f * channels + channel]);
  return out;
}

struct JoinedPartsTest : ::testing::Test {
  ScratchDirectory scratch;
  void SetUp() override { REQUIRE_TOOLS("sox", "lame", "oggenc"); }
};

}  // namespace

TEST_F(JoinedPartsTest, WholeFileDecodersBringEveryPartToTheFirstPartsFormat) {
  const std::vector<JoinedCase> cases = {
      {"Ogg: mono 8 kHz, then stereo 44.1 kHz", Codec::OGG, {kMono8k, kStereo44k}},
      {"Ogg: stereo 44.1 kHz, then mono 8 kHz", Codec::OGG, {kStereo44k, kMono8k}},
      {"MP3: mono 8 kHz, then stereo 44.1 kHz", Codec::MP3, {kMono8k, kStereo44k}},
      {"MP3: stereo 44.1 kHz, mono 8 kHz, mono 22.05 kHz", Codec::MP3, {kStereo44k, kMono8k, kMono22k}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const JoinedCase& test = cases[c];
    SCOPED_TRACE(test.name);
    const std::string path = makeJoined(scratch, "joined" + std::to_string(c), test.codec, test.parts);
    const Decoded joined = decodeFile(path, test.codec);
    ASSERT_TRUE(joined.ok) << joined.printed;
    std::vector<Decoded> alone;
    for (std::size_t i = 0; i < test.parts.size(); ++i) {
      alone.push_back(decodeFile(path + "." + std::to_string(i), test.codec));
      ASSERT_TRUE(alone.back().ok);
    }
    const unsigned rate = alone[0].rate;
    const unsigned channels = alone[0].channels;
    ASSERT_EQ(joined.rate, rate);
    ASSERT_EQ(joined.channels, channels);

    // Each part's frames at the first part's rate (the instants of that rate
    // within the part): exact to the sample.
    std::vector<std::size_t> starts{0};
    for (const Decoded& part : alone) {
      const std::size_t frames = part.samples.size() / part.channels;
      starts.push_back(starts.back() + (frames * rate + part.rate - 1) / part.rate);
    }
    ASSERT_EQ(joined.samples.size(), starts.back() * channels);
    // Against the durations sox made: Ogg exactly; MP3 with each part's
    // decoder delay and padding (under a quarter of a second at 8 kHz).
    double seconds = 0.0;
    for (const JoinedPart& part : test.parts) seconds += part.seconds;
    const double tolerance = test.codec == Codec::OGG ? 0.0 : 0.25 * double(test.parts.size());
    EXPECT_GE(double(starts.back()), seconds * rate);
    EXPECT_LE(double(starts.back()), (seconds + tolerance) * rate);

    // The first part is decoded exactly as it is alone.
    const std::vector<float> head(joined.samples.begin(), joined.samples.begin() + alone[0].samples.size());
    EXPECT_TRUE(head == alone[0].samples);

    // Every part's tone and level, in every channel, in the middle of where it belongs.
    for (std::size_t i = 0; i < test.parts.size(); ++i) {
      SCOPED_TRACE("part " + std::to_string(i));
      const std::size_t length = starts[i + 1] - starts[i];
      const Decoded& part = alone[i];
      const std::size_t partFrames = part.samples.size() / part.channels;
      std::vector<double> levels;  // the part's own level per channel, over the same stretch
      for (unsigned ch = 0; ch < part.channels; ++ch)
        levels.push_back(rootMeanSquare(slice(part.samples, part.channels, ch, partFrames / 6, partFrames * 5 / 6)));
      // Stereo into mono is the average of the two sides; mono into stereo goes to both.
      const double expectedLevel =
          part.channels > channels ? (levels[0] + levels[1]) / 2.0 : levels[0];
      for (unsigned ch = 0; ch < channels; ++ch) {
        const std::vector<float> middle =
            slice(joined.samples, channels, ch, starts[i] + length / 6, starts[i] + length * 5 / 6);
        EXPECT_NEAR(measureFrequency(middle, rate, 1, 0, codecNoiseHysteresis), test.parts[i].frequency,
                    test.parts[i].frequency * 0.01)
            << "channel " << ch;
        const double level = part.channels == channels ? levels[ch] : expectedLevel;
        EXPECT_NEAR(rootMeanSquare(middle), level, level * 0.05) << "channel " << ch;
      }
    }
  }
}

TEST_F(JoinedPartsTest, AnOggLinkBeyondTheConvertersRangeFailsTheFileWithItsReason) {
  const std::string path = makeJoined(scratch, "joined.ogg", Codec::OGG, {kMono8k, kStereo44k});
  // Link 2 made to claim 257 times the first link's rate.
  setOggLinkRate(path, readBytes(path + ".0").size(), 8000 * 257);

  LogRecorder log;
  const Decoded decoded = decodeFile(path, Codec::OGG);
  EXPECT_FALSE(decoded.ok);
  EXPECT_EQ(StreamingDecoder::open(path, Codec::OGG), nullptr);
  EXPECT_EQ(log.count(LogLevel::error,
                      "[OggDecoder] Link 2 of the chained stream is at 2056000 Hz, which cannot be converted to the "
                      "first link's 8000 Hz."),
            2);
}
