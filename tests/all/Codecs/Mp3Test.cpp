/*
 * Tests MP3 encoding and decoding against lame and sox as independent references. Encoder output
 * is decoded by lame and compared with the source tone, while decoder input is written by lame
 * from sox tones. Both codecs shift the signal, so waveforms are compared with alignedResidual,
 * which searches for the best lag, and pitch is measured separately. The tests that need the tools
 * share a fixture with a scratch directory; those on bad input, refused formats and empty input
 * call the decoder and encoder directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Codecs/AudioEncoder.h"
#include "Codecs/Mp3Decoder.h"
#include "Codecs/Mp3Encoder.h"
#include "CodecTestSupport.h"
#include "SignalAnalysis.h"

using namespace orvane;
using namespace codectest;

namespace {

// An encoder delay plus the decoder's own: well under three MP3 frames.
constexpr std::size_t kMaxDelay = 3 * 1152;

Decoded decodeMp3(const std::vector<std::uint8_t>& bytes) { return decodeWith(Mp3Decoder::decode, bytes); }

// googletest builds a new fixture for each test, so each one works in its own empty directory. A
// missing tool fails SetUp fatally, and the test body is then not run.
struct Mp3Files : ::testing::Test {
  ScratchDirectory scratch;

  void SetUp() override { REQUIRE_TOOLS("sox", "soxi", "lame"); }

  // What `lame --decode` makes of MP3 bytes, as interleaved floats.
  std::vector<float> lameDecode(const std::vector<std::uint8_t>& mp3) {
    // The file names are fixed, so each call overwrites the last one's files. Tests that ask soxi
    // about out.wav rely on this and must do so after the lameDecode call they mean.
    writeBytes(scratch.path("in.mp3"), mp3);
    EXPECT_TRUE(runTool("lame --quiet --decode " + scratch.path("in.mp3") + " " + scratch.path("out.wav")));
    // readRawFloats parses no header, so the WAV is first turned into bare 32-bit floats.
    EXPECT_TRUE(runTool("sox " + scratch.path("out.wav") + " -t f32 " + scratch.path("out.raw")));
    return readRawFloats(scratch.path("out.raw"));
  }

  // An MP3 written by lame from a sox tone (one frequency per channel).
  std::vector<std::uint8_t> lameEncode(const std::string& name, const std::string& tones, int channels,
                                       const std::string& options = "") {
    const std::string wav = scratch.path(name + ".wav"), mp3 = scratch.path(name + ".mp3");
    // "synth 1" makes one second, 44100 frames per channel. With two channels, "sine 440 sine 880"
    // puts 440 Hz on the left and 880 Hz on the right.
    EXPECT_TRUE(runTool("sox -n -r 44100 -b 16 -c " + std::to_string(channels) + " " + wav + " synth 1 " + tones +
                        " vol 0.5"));
    EXPECT_TRUE(runTool("lame --quiet " + options + " " + wav + " " + mp3));
    return readBytes(mp3);
  }
};

}  // namespace

TEST_F(Mp3Files, EncodedMonoDecodesWithLameToTheSameTone) {
  const std::vector<short> tone = sineShorts(44100, 44100, 440.0, 0.5);
  const std::vector<std::uint8_t> mp3 = Mp3Encoder::encode(tone, 44100);
  ASSERT_FALSE(mp3.empty());
  const std::vector<float> decoded = lameDecode(mp3);
  EXPECT_EQ(toolOutput("soxi -c " + scratch.path("out.wav")), "1");
  // The length may differ by the codec delay and padding: 44100 give or take 3456 samples.
  EXPECT_NEAR(static_cast<double>(decoded.size()), 44100.0, static_cast<double>(kMaxDelay));
  EXPECT_NEAR(orvane::test::measureFrequency(decoded, 44100, 1, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);
  // The tone's own RMS is about 0.35 (0.5 / sqrt 2), so a residual below 0.02 means the waveform
  // itself came back, not just its pitch.
  EXPECT_LT(alignedResidual(toFloats(tone), decoded, kMaxDelay), 0.02);

  // Our own decoder reads it back as the same tone too.
  const Decoded ours = decodeMp3(mp3);
  ASSERT_TRUE(ours.ok);
  EXPECT_EQ(ours.channels, 1u);
  EXPECT_EQ(ours.rate, 44100u);
  EXPECT_LT(alignedResidual(toFloats(tone), ours.samples, kMaxDelay), 0.02);
}

TEST_F(Mp3Files, StereoFloatBufferEncodesItsLeftChannelAsMono) {
  const std::vector<short> left = sineShorts(32000, 32000, 440.0, 0.5), right = sineShorts(32000, 32000, 1500.0, 0.5);
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < left.size(); ++i) interleaved.insert(interleaved.end(), {left[i] / 32767.0f, right[i] / 32767.0f});
  // The arguments are channels, frames per channel and rate; the interleaved data therefore holds
  // 64000 values for 32000 frames.
  AudioBuffer<float> buffer(2, 32000, 32000, interleaved.data());
  const std::vector<std::uint8_t> mp3 = AudioEncoder::encode(buffer, Codec::MP3);
  ASSERT_FALSE(mp3.empty());

  const std::vector<float> decoded = lameDecode(mp3);
  EXPECT_EQ(toolOutput("soxi -c " + scratch.path("out.wav")), "1");
  EXPECT_EQ(toolOutput("soxi -r " + scratch.path("out.wav")), "32000");
  EXPECT_NEAR(orvane::test::measureFrequency(decoded, 32000, 1, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);
  // This tells the left channel from a mix: averaging the two tones would leave a residual of
  // about 0.25.
  EXPECT_LT(alignedResidual(toFloats(left), decoded, kMaxDelay), 0.03);
}

TEST_F(Mp3Files, DecodesLameFilesMonoAndStereoInterleaved) {
  const Decoded mono = decodeMp3(lameEncode("mono", "sine 440", 1));
  ASSERT_TRUE(mono.ok);
  EXPECT_EQ(mono.channels, 1u);
  EXPECT_EQ(mono.rate, 44100u);
  EXPECT_NEAR(static_cast<double>(mono.samples.size()), 44100.0, static_cast<double>(kMaxDelay));
  EXPECT_NEAR(orvane::test::measureFrequency(mono.samples, 44100, 1, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);

  // Plain (not joint) stereo and joint stereo both come out as left/right pairs.
  for (const char* mode : {"-m s", "-m j"}) {
    SCOPED_TRACE(mode);
    const std::vector<std::uint8_t> mp3 = lameEncode("stereo", "sine 440 sine 880", 2, mode);
    const Decoded stereo = decodeMp3(mp3);
    ASSERT_TRUE(stereo.ok);
    EXPECT_EQ(stereo.channels, 2u);
    EXPECT_EQ(stereo.rate, 44100u);
    // An odd count would mean a broken left/right pair, and the per-channel measurements below
    // step through the samples two at a time.
    ASSERT_EQ(stereo.samples.size() % 2, 0u);
    EXPECT_NEAR(orvane::test::measureFrequency(stereo.samples, 44100, 2, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);
    EXPECT_NEAR(orvane::test::measureFrequency(stereo.samples, 44100, 2, 1, orvane::test::codecNoiseHysteresis), 880.0, 2.0);
    // lame --decode (which trims the encoder delay) gives the same pairs, shifted.
    const std::vector<float> reference = lameDecode(mp3);
    // Both sides decode the same MP3 here, so no encoding loss enters and the limit can be far
    // tighter than the 0.02 used against the source tone. The right channel is compared, which
    // also catches swapped sides.
    EXPECT_LT(alignedResidual(channelOf(reference, 2, 1), channelOf(stereo.samples, 2, 1), kMaxDelay), 0.001);
  }
}

TEST_F(Mp3Files, TagsTruncationAndMixedChannelStreams) {
  const std::vector<std::uint8_t> mono = lameEncode("mono", "sine 440", 1);
  const Decoded whole = decodeMp3(mono);
  ASSERT_TRUE(whole.ok);

  // The ID3v2 tag sits before the audio. An equal sample count shows that it is skipped and costs
  // no frame.
  const Decoded tagged = decodeMp3(lameEncode("tagged", "sine 440", 1, "--add-id3v2 --tt orvane"));
  ASSERT_TRUE(tagged.ok);
  EXPECT_EQ(tagged.samples.size(), whole.samples.size());

  // Cutting at half the bytes need not fall on a frame boundary, yet decoding must succeed with
  // what is there. The bounds allow for that: of 46080 samples, between 18433 and 27647 would
  // pass.
  const Decoded half = decodeMp3(std::vector<std::uint8_t>(mono.begin(), mono.begin() + mono.size() / 2));
  ASSERT_TRUE(half.ok);
  EXPECT_LT(half.samples.size(), whole.samples.size() * 3 / 5);
  EXPECT_GT(half.samples.size(), whole.samples.size() * 2 / 5);

  // A mono stream followed by a stereo one decodes in the first stream's
  // format (JoinedPartsTest follows every part), with the mono part intact.
  std::vector<std::uint8_t> mixed = mono;
  const std::vector<std::uint8_t> stereo = lameEncode("stereo", "sine 440 sine 880", 2, "-m s");
  mixed.insert(mixed.end(), stereo.begin(), stereo.end());
  const Decoded both = decodeMp3(mixed);
  ASSERT_TRUE(both.ok);
  ASSERT_EQ(both.channels, 1u);
  // Checked fatally because the loop below indexes both.samples up to this length.
  ASSERT_GE(both.samples.size(), both.channels * whole.samples.size());
  for (std::size_t f = 0; f < whole.samples.size(); ++f)
    for (unsigned c = 0; c < both.channels; ++c) ASSERT_EQ(both.samples[both.channels * f + c], whole.samples[f]) << f;
}

TEST(Mp3Decoder, InputWithoutAFrameHeaderFails) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> noise(5000);
  std::uint32_t state = 12345;
  // A generator with a fixed seed gives the same noise on every run, so the result cannot vary.
  // The top byte is taken because the low bits of such a generator repeat after short periods.
  for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  for (const Case& c : {Case{"empty", {}}, Case{"text", {'n', 'o', 't', ' ', 'm', 'p', '3'}},
                        Case{"zeros", std::vector<std::uint8_t>(4096, 0)}, Case{"sync bytes only", {0xFF, 0xFB}},
                        Case{"noise", noise}}) {
    SCOPED_TRACE(c.name);
    // The outputs start with recognisable values to show what a failure does to them: the samples
    // are cleared, while rate and channels keep their 7.
    std::vector<float> samples = {1.0f};
    unsigned rate = 7, channels = 7;
    EXPECT_FALSE(Mp3Decoder::decode(c.bytes, samples, rate, channels));
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(rate, 7u);
    EXPECT_EQ(channels, 7u);
  }
}

TEST(Mp3Encoder, BufferFormAcceptsOneChannelOnly) {
  std::vector<short> mono = sineShorts(22050, 4096, 300.0, 0.3);
  // The buffer form must give the same bytes as the vector form, not merely a similar sound.
  EXPECT_EQ(Mp3Encoder::encode(AudioBuffer<short>(1, 4096, 22050, mono.data()), 22050),
            Mp3Encoder::encode(mono, 22050));

  LogRecorder log;
  // Room for both channels of 4096 frames. The refusal shows as an empty result plus a logged
  // error, not as an exception.
  std::vector<short> stereo(2 * 4096);
  EXPECT_TRUE(Mp3Encoder::encode(AudioBuffer<short>(2, 4096, 22050, stereo.data()), 22050).empty());
  EXPECT_TRUE(log.has(LogLevel::error, "Error: Can only encode mono audio."));
}

TEST(Mp3Encoder, RefusedRateAndEmptyInput) {
  LogRecorder log;
  // A rate of 1 Hz is refused with an empty result and exactly one error. Empty output thus
  // signals failure, which is why encoding no samples must still return bytes.
  EXPECT_TRUE(Mp3Encoder::encode(std::vector<short>(1000), 1).empty());
  EXPECT_EQ(log.count(LogLevel::error), 1);
  // No samples still make a valid stream: the flush writes LAME's frames,
  // which decode to a mono stream without samples.
  const std::vector<std::uint8_t> nothing = Mp3Encoder::encode(std::vector<short>{}, 44100);
  ASSERT_FALSE(nothing.empty());
  // The old sample must be removed even though decoding succeeds without producing any, and rate
  // and channels must still be filled in from the stream.
  std::vector<float> samples = {1.0f};
  unsigned rate = 0, channels = 0;
  EXPECT_TRUE(Mp3Decoder::decode(nothing, samples, rate, channels));
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(channels, 1u);
  EXPECT_TRUE(samples.empty());
}
