/*
 * Checks the Ogg Vorbis encoder and decoder against the command-line Vorbis tools and sox, and
 * drives the decoder's memory callbacks by hand. Tests that need the tools use the OggFiles
 * fixture: bytes from our encoder go to oggdec, files from oggenc go to our decoder, and the
 * results are compared as floats or by measured pitch. The plain tests at the end run without
 * tools and cover refused input and the limits of reading and seeking. Encoder refusals are seen
 * in the log, decoder refusals in the text printed to standard output.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "Codecs/AudioEncoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/OggEncoder.h"
#include "CodecTestSupport.h"
#include "SignalAnalysis.h"

using namespace orvane;
using namespace codectest;

namespace {

// The refusal test below expects 1 channel, so a decoder that left the argument alone would show
// up there as 9.
Decoded decodeOgg(const std::vector<std::uint8_t>& bytes) {
  return decodeWith([](const auto& in, auto& samples, unsigned& rate, unsigned& channels) {
    channels = 9;  // the decoder must set it, also when it fails
    return OggDecoder::decode(in, samples, rate, channels);
  }, bytes);
}

struct OggFiles : ::testing::Test {
  ScratchDirectory scratch;
  void SetUp() override { REQUIRE_TOOLS("sox", "soxi", "oggenc", "oggdec", "ogginfo"); }

  // What oggdec makes of Ogg bytes, as interleaved floats.
  std::vector<float> oggdec(const std::vector<std::uint8_t>& ogg) {
    // The file names are fixed, so a second call in the same test overwrites the first one's
    // files. out.wav stays behind after the call, and a test may inspect it.
    writeBytes(scratch.path("in.ogg"), ogg);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value and so cannot be used in
    // a function that returns one.
    EXPECT_TRUE(runTool("oggdec --quiet -o " + scratch.path("out.wav") + " " + scratch.path("in.ogg")));
    EXPECT_TRUE(runTool("sox " + scratch.path("out.wav") + " -t f32 " + scratch.path("out.raw")));
    return readRawFloats(scratch.path("out.raw"));
  }

  // Ten seconds with 440 Hz on the left and 880 Hz on the right: the pitch tells which channel a
  // decoder gave, and the stream is long enough to be cut or damaged in the middle.
  std::vector<std::uint8_t> oggencStereo() {
    const std::string wav = scratch.path("stereo.wav"), ogg = scratch.path("stereo.ogg");
    EXPECT_TRUE(runTool("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 10 sine 440 sine 880 vol 0.5"));
    EXPECT_TRUE(runTool("oggenc --quiet -q 1 -o " + ogg + " " + wav));
    return readBytes(ogg);
  }
};

}  // namespace

TEST_F(OggFiles, EncoderNeedsMoreThan5120SamplesAndStartsWithTheIdentificationHeader) {
  {
    LogRecorder log;
    // The limit is exclusive: exactly 5120 samples are still refused, and the 5121 used further
    // down are the shortest input that encodes.
    EXPECT_TRUE(OggEncoder::encode(std::vector<short>(5120, 100), 44100).empty());
    EXPECT_TRUE(log.has(LogLevel::error, "Error: Audio is too short to encode."));
  }
  const std::vector<short> samples = sineShorts(44100, 5121, 440.0, 0.5);
  const std::vector<std::uint8_t> ogg = OggEncoder::encode(samples, 44100);
  // 58 bytes are the whole first page: 27 fixed header bytes, 1 segment table entry and a 30-byte
  // packet. The check keeps the indexing below inside the vector.
  ASSERT_GT(ogg.size(), 58u);
  // First page: "OggS", beginning of stream, holding exactly the identification packet.
  EXPECT_EQ(std::string(ogg.begin(), ogg.begin() + 4), "OggS");
  EXPECT_EQ(ogg[5], 0x02);
  // Fatal, because the packet starts at byte 28 only when the segment table has exactly one entry.
  ASSERT_EQ(ogg[26], 1);
  EXPECT_EQ(ogg[27], 30);
  const std::size_t body = 28;
  EXPECT_EQ(ogg[body], 0x01);
  EXPECT_EQ(std::string(ogg.begin() + body + 1, ogg.begin() + body + 7), "vorbis");
  // The packet opens with 1 type byte, 6 bytes of "vorbis" and a 4-byte version, which puts the
  // channel count at 11 and the rate at 12.
  EXPECT_EQ(ogg[body + 11], 1);                // channels
  EXPECT_EQ(le32(ogg, body + 12), 44100u);     // rate

  writeBytes(scratch.path("short.ogg"), ogg);
  // The echo puts ogginfo's exit status into the captured text, where it can be searched for like
  // the other fields.
  const std::string info = toolOutput("ogginfo " + scratch.path("short.ogg") + "; echo status=$?");
  EXPECT_NE(info.find("Channels: 1"), std::string::npos) << info;
  EXPECT_NE(info.find("Rate: 44100"), std::string::npos) << info;
  EXPECT_NE(info.find("status=0"), std::string::npos) << info;
  // Vorbis codes in blocks, so getting exactly 5121 samples back depends on the end position
  // stored in the last page.
  EXPECT_EQ(oggdec(ogg).size(), samples.size());
}

TEST_F(OggFiles, EncodedToneDecodesWithOggdecAndRandStaysUntouched) {
  const std::vector<short> tone = sineShorts(44100, 2 * 44100, 440.0, 0.5);
  // Seeding twice with 99 makes the next rand() value known. If encoding drew a number or reseeded
  // the generator, the comparison after it would fail, so the serial number must come from
  // somewhere else.
  std::srand(99);
  const int expectedNext = std::rand();
  std::srand(99);
  const std::vector<std::uint8_t> first = OggEncoder::encode(tone, 44100);
  EXPECT_EQ(std::rand(), expectedNext);
  const std::vector<std::uint8_t> second = OggEncoder::encode(tone, 44100);
  ASSERT_FALSE(first.empty());
  // Serial numbers (bytes 14-17 of every page) differ between streams.
  EXPECT_NE(le32(first, 14), le32(second, 14));

  const std::vector<float> decoded = oggdec(first);
  EXPECT_EQ(decoded.size(), tone.size());
  EXPECT_NEAR(orvane::test::measureFrequency(decoded, 44100, 1, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);
  // The bound is loose because the codec is lossy. The one further down is 1e-4, since there two
  // decoders read the same stream.
  EXPECT_LT(alignedResidual(toFloats(tone), decoded, 0), 0.05);

  const Decoded ours = decodeOgg(first);
  ASSERT_TRUE(ours.ok);
  EXPECT_EQ(ours.rate, 44100u);
  ASSERT_EQ(ours.samples.size(), decoded.size());
  EXPECT_LT(alignedResidual(decoded, ours.samples, 0), 1e-4);
}

TEST_F(OggFiles, StereoFloatBufferEncodesItsLeftChannel) {
  // The right channel has its own pitch, so an encoder that mixed the sides or took the wrong one
  // would miss the 440 Hz expected below.
  const std::vector<short> left = sineShorts(22050, 22050, 440.0, 0.5), right = sineShorts(22050, 22050, 1500.0, 0.5);
  std::vector<float> l = toFloats(left), r = toFloats(right);
  float* planes[] = {l.data(), r.data()};
  AudioBuffer<float> buffer(2, 22050, false, 22050, planes);
  const std::vector<std::uint8_t> ogg = AudioEncoder::encode(buffer, Codec::OGG);
  ASSERT_FALSE(ogg.empty());
  const std::vector<float> decoded = oggdec(ogg);
  // Reads the out.wav that the oggdec call just above left behind, so it has to come after that
  // call.
  EXPECT_EQ(toolOutput("soxi -c " + scratch.path("out.wav")), "1");
  EXPECT_NEAR(orvane::test::measureFrequency(decoded, 22050, 1, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);
}

TEST_F(OggFiles, StereoFileDecodesToItsLeftChannel) {
  const std::vector<std::uint8_t> ogg = oggencStereo();
  const Decoded d = decodeOgg(ogg);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.channels, 1u);
  EXPECT_EQ(d.rate, 44100u);
  EXPECT_TRUE(d.printed.empty());
  const std::vector<float> reference = oggdec(ogg);
  // oggdec keeps both channels interleaved while our decoder gives one, hence twice as many floats
  // in the reference.
  ASSERT_EQ(d.samples.size() * 2, reference.size());
  EXPECT_LT(alignedResidual(channelOf(reference, 2, 0), d.samples, 0), 1e-4);
  EXPECT_NEAR(orvane::test::measureFrequency(d.samples, 44100, 1, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);
}

TEST_F(OggFiles, DamagedStreams) {
  const std::vector<std::uint8_t> ogg = oggencStereo();
  const Decoded whole = decodeOgg(ogg);
  ASSERT_TRUE(whole.ok);

  // Cut short: decodes what is there.
  const Decoded cut = decodeOgg(std::vector<std::uint8_t>(ogg.begin(), ogg.begin() + ogg.size() * 6 / 10));
  ASSERT_TRUE(cut.ok) << cut.printed;
  // 60 percent of the bytes need not hold 60 percent of the samples, as headers take room and the
  // bit rate varies, so anything between 40 and 80 percent passes.
  ASSERT_GT(cut.samples.size(), whole.samples.size() * 4 / 10);
  ASSERT_LT(cut.samples.size(), whole.samples.size() * 8 / 10);
  // The last 4096 samples before the cut are left out of the comparison; everything ahead of them
  // must match the whole decode exactly.
  EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end() - 4096, whole.samples.begin()));

  // A last page announcing 2^62 samples: the output still holds what decodes.
  std::vector<std::uint8_t> lying = ogg;
  const std::size_t page = lastPage(lying);
  // The page's end position is 8 bytes, low byte first, at offset 6. With just the top byte set to
  // 0x40 it reads 0x40 x 2^56 = 2^62.
  for (int i = 0; i < 8; ++i) lying[page + 6 + i] = i == 7 ? 0x40 : 0;
  // The page checksum covers the header too, so without resealing the decoder would drop the page
  // instead of believing its position.
  resealPage(lying, page);
  const Decoded big = decodeOgg(lying);
  ASSERT_TRUE(big.ok) << big.printed;
  EXPECT_GE(big.samples.size(), whole.samples.size());
  // The false position no longer trims the end of the last block, so a few extra samples may come
  // out, but fewer than 8192.
  EXPECT_LT(big.samples.size(), whole.samples.size() + 8192);

  // A damaged page in the middle leaves a hole, which is a decoding error.
  std::vector<std::uint8_t> holed = ogg;
  // XOR with a nonzero value changes each of the 64 bytes, which breaks the checksum of the page
  // they lie in.
  for (std::size_t i = ogg.size() / 2; i < ogg.size() / 2 + 64; ++i) holed[i] ^= 0x5A;
  const Decoded hole = decodeOgg(holed);
  EXPECT_FALSE(hole.ok);
  // -3 is OV_HOLE, vorbisfile's code for a gap in the data.
  EXPECT_EQ(hole.printed, "There was a problem decoding the Ogg file. Error Code: -3\n");
}

TEST(OggDecoder, InputThatIsNotOggIsRefusedOnStandardOutput) {
  // Nothing at all, a page signature with no page behind it, and plenty of bytes without any
  // signature.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'O', 'g', 'g', 'S', 0}, std::vector<std::uint8_t>(5000, 7)}) {
    const Decoded d = decodeOgg(bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.printed, "Input is not an Ogg bitstream.\n");
    EXPECT_EQ(d.channels, 1u);
  }
}

TEST(OggDecoder, MemoryCallbacksStayInsideTheBytes) {
  const std::vector<std::uint8_t> bytes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  OggMemoryDataSource source{bytes.data(), bytes.data(), bytes.size()};
  std::uint8_t out[16] = {};
  // The result counts bytes, not items: 3 items of 2 bytes give 6.
  EXPECT_EQ(readOgg(out, 2, 3, &source), 6u);
  EXPECT_EQ(out[5], 15);
  EXPECT_EQ(tellOgg(&source), 6);
  // Asks for 100 bytes with 10 - 6 = 4 left, and gets those 4.
  EXPECT_EQ(readOgg(out, 1, 100, &source), 4u);
  EXPECT_EQ(readOgg(out, std::numeric_limits<std::size_t>::max(), 2, &source), 0u);  // size x count overflows
  EXPECT_EQ(closeOgg(&source), 0);

  constexpr ogg_int64_t kMax = std::numeric_limits<ogg_int64_t>::max();
  constexpr ogg_int64_t kMin = std::numeric_limits<ogg_int64_t>::min();
  struct Case {
    long from;
    ogg_int64_t offset;
    int whence;
    int result;
    long cursor;
  };
  // A target outside the bytes returns -1 and leaves the cursor at the nearer end: from 4,
  // SEEK_CUR -5 stops at 0 and SEEK_SET 11 stops at 10. The kMax and kMin rows would overflow if
  // the offset were simply added. An unknown whence, 7, leaves the cursor where it was.
  for (const Case c : {Case{0, 4, SEEK_SET, 0, 4}, Case{4, 3, SEEK_CUR, 0, 7}, Case{4, -4, SEEK_CUR, 0, 0},
                       Case{4, -2, SEEK_END, 0, 8}, Case{4, 0, SEEK_END, 0, 10}, Case{4, 10, SEEK_SET, 0, 10},
                       Case{4, 11, SEEK_SET, -1, 10}, Case{4, -1, SEEK_SET, -1, 0}, Case{4, -5, SEEK_CUR, -1, 0},
                       Case{4, 1, SEEK_END, -1, 10}, Case{4, kMax, SEEK_END, -1, 10}, Case{4, kMax, SEEK_CUR, -1, 10},
                       Case{4, kMin, SEEK_CUR, -1, 0}, Case{4, kMin, SEEK_END, -1, 0}, Case{4, 1, 7, -1, 4}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
    // Placing the cursor by hand keeps a row independent of where the row before it ended.
    source.cursor = bytes.data() + c.from;
    EXPECT_EQ(seekOgg(&source, c.offset, c.whence), c.result);
    EXPECT_EQ(tellOgg(&source), c.cursor);
  }
}

TEST(OggEncoder, RefusesStereoBuffersAndRatesVorbisCannotEncode) {
  LogRecorder log;
  std::vector<short> stereo(2 * 8000);
  EXPECT_TRUE(OggEncoder::encode(AudioBuffer<short>(2, 8000, 8000, stereo.data()), 8000).empty());
  EXPECT_TRUE(log.has(LogLevel::error, "Error: Can only encode mono audio."));

  // 8000 samples are above the length limit, so it is the rate that gets refused here. libvorbis
  // answers -130 for a rate it has no mode for and -131 for an invalid argument.
  EXPECT_TRUE(OggEncoder::encode(std::vector<short>(8000), 1000000).empty());
  EXPECT_TRUE(log.has(LogLevel::error, "Error creating Ogg encoder. Error code: -130"));
  EXPECT_TRUE(OggEncoder::encode(std::vector<short>(8000), 0).empty());
  EXPECT_TRUE(log.has(LogLevel::error, "Error creating Ogg encoder. Error code: -131"));

  std::vector<short> mono = sineShorts(8000, 8000, 200.0, 0.5);
  const std::vector<std::uint8_t> fromBuffer = OggEncoder::encode(AudioBuffer<short>(1, 8000, 8000, mono.data()), 8000);
  ASSERT_FALSE(fromBuffer.empty());
  std::vector<float> samples;
  unsigned rate = 0, channels = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(OggDecoder::decode(fromBuffer, samples, rate, channels));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(samples.size(), mono.size());
  EXPECT_EQ(rate, 8000u);
}
