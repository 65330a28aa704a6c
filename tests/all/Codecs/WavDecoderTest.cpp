/*
 * Checks WAV reading in both its forms: the static WavDecoder::decode on a whole file in memory,
 * and a WavDecoder object that reads ranges of frames from a path. Inputs come from sox or are put
 * together chunk by chunk with RiffBuilder, fmtBody and pcm16, so that a single header field can
 * be made wrong. Many tests feed the same bytes to both forms, which must agree on the samples and
 * on what is refused. They report a refusal differently: decode returns false, the constructor
 * throws.
 */
#include "Codecs/WavDecoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Codecs/WavEncoder.h"
#include "Codecs/WavFormat.h"
#include "CodecTestSupport.h"
#include "ExceptionText.h"
#include "SignalAnalysis.h"

using namespace orvane;
using namespace codectest;

namespace {

// Builds RIFF files chunk by chunk, so each test states the chunks it needs.
struct RiffBuilder {
  std::vector<std::uint8_t> bytes;
  // The four zero bytes after the form name hold the place of the file size, which finish() fills
  // in.
  explicit RiffBuilder(const char* form = "RIFF") {
    bytes.insert(bytes.end(), form, form + 4);
    bytes.insert(bytes.end(), {0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  }
  // Appends one chunk and returns the builder for chaining. A declaredSize of 0 or more is written
  // in place of the body's real length, which lets a test state a size that does not fit. The
  // parameter has 64 bits so that 0xFFFFFFFF stays apart from the -1 that means the real length.
  RiffBuilder& chunk(const char* id, const std::vector<std::uint8_t>& body, std::int64_t declaredSize = -1) {
    bytes.insert(bytes.end(), id, id + 4);
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    put32(bytes, at, declaredSize < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(declaredSize));
    bytes.insert(bytes.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad byte after an odd body is not counted in the
    // chunk's size, so a reader has to skip it by itself.
    if (body.size() % 2) bytes.push_back(0);
    return *this;
  }
  // The size field leaves out the 8 bytes of the form name and of the field itself. The bytes are
  // returned by value, so a chain that began with a temporary builder can safely end here.
  std::vector<std::uint8_t> finish() {
    put32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
    return bytes;
  }
};

// Writes each value in the given number of bytes, low byte first: {1000, 2} gives E8 03.
std::vector<std::uint8_t> le(std::initializer_list<std::pair<std::uint64_t, int>> fields) {
  std::vector<std::uint8_t> out;
  for (const auto& [value, width] : fields)
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

// Builds the body of a fmt chunk: 16 bytes as it stands, 18 with extraBytes 2 and 40 with
// extraBytes 24. Other values of extraBytes add nothing.
std::vector<std::uint8_t> fmtBody(unsigned tag, unsigned channels, unsigned rate, unsigned bits,
                                  int extraBytes = 0, unsigned subFormat = 1) {
  // Derived from the arguments, so the header agrees with itself: 2 channels of 16 bits give 4.
  // Tests that want a wrong value patch the finished file.
  const unsigned blockAlign = channels * bits / 8;
  std::vector<std::uint8_t> body =
      le({{tag, 2}, {channels, 2}, {rate, 4}, {rate * blockAlign, 4}, {blockAlign, 2}, {bits, 2}});
  if (extraBytes == 2) body.insert(body.end(), {0, 0});
  if (extraBytes == 24) {
    // The extension's own length, 22, then the valid bits, a channel mask of 0 and the sub-format
    // tag. That tag is the start of a 16-byte identifier, whose other 14 bytes follow.
    const std::vector<std::uint8_t> ext = le({{22, 2}, {bits, 2}, {0, 4}, {subFormat, 2}});
    body.insert(body.end(), ext.begin(), ext.end());
    body.insert(body.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  return body;
}

// Two bytes per sample, low byte first, with negative values in two's complement: -1000 becomes 18
// FC.
std::vector<std::uint8_t> pcm16(std::initializer_list<int> samples) {
  std::vector<std::uint8_t> out;
  for (int s : samples) out.insert(out.end(), {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8)});
  return out;
}

Decoded decode(const std::vector<std::uint8_t>& bytes) { return decodeWith(WavDecoder::decode, bytes); }

struct WavDecoderFiles : ::testing::Test {
  ScratchDirectory scratch;
  // Writes the bytes under the given name and returns the path. A name used again replaces the
  // earlier file.
  std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = scratch.path(name);
    writeBytes(path, bytes);
    return path;
  }
};

}  // namespace

TEST_F(WavDecoderFiles, DecodesSoxFilesOfEverySampleFormat) {
  REQUIRE_TOOLS("sox");
  struct Case {
    const char* name;
    const char* soxFormat;
    unsigned formatTag;  // as sox writes it
    double tolerance;    // sox scales integers by 2^-(bits-1), we by the largest positive value
  };
  // At half scale the two ways of scaling differ by about 0.5 / 32767 = 1.5e-5 for 16 bits and 0.5
  // / 127 = 0.004 for 8 bits, both inside their tolerances. 32-bit floats are not scaled and must
  // match exactly.
  for (const Case& c : {Case{"s16.wav", "-b 16", 1, 1e-4},
                        Case{"s24.wav", "-b 24", 0xFFFE, 1e-6},
                        Case{"f32.wav", "-e floating-point -b 32", 3, 0.0},
                        Case{"u8.wav", "-e unsigned-integer -b 8", 1, 0.01},
                        Case{"s32.wav", "-e signed-integer -b 32", 0xFFFE, 1e-7},
                        Case{"f64.wav", "-e floating-point -b 64", 3, 1e-7}}) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.path(c.name);
    ASSERT_TRUE(runTool(std::string("sox -n -r 44100 ") + c.soxFormat + " -c 2 " + path +
                        " synth 0.5 sine 440 sine 880 vol 0.5"));
    // The reference is made from the file as sox wrote it; the chunk spliced in further down goes
    // into the bytes in memory alone and must not change a sample.
    ASSERT_TRUE(runTool("sox " + path + " -t f32 " + path + ".raw"));
    std::vector<std::uint8_t> bytes = readBytes(path);
    // The tag follows the 12-byte file header and the 8-byte fmt chunk header. Checking it makes
    // sure that the row still covers the format variant it is there for.
    ASSERT_EQ(le16(bytes, 20), c.formatTag);

    if (std::string(c.name) == "f32.wav") {
      // sox writes no LIST chunk: splice one in front of the data, holding an
      // odd-sized software name with its pad byte.
      const auto data = std::search(bytes.begin() + 12, bytes.end(), std::begin("data"), std::end("data") - 1);
      // The size 18 is 4 for INFO, 8 for the ISFT header, 5 for the name and 1 for its pad byte.
      const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 18, 0,   0,   0,   'I', 'N', 'F', 'O', 'I',
                                              'S', 'F', 'T', 5,  0,   0,   0,   'o', 'r', 'v', 'a', 'n', 0};
      bytes.insert(data, list.begin(), list.end());
      // The file grew by the inserted chunk, so the size in its header has to be written again.
      put32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
    }

    const std::vector<float> reference = readRawFloats(path + ".raw");
    const Decoded d = decode(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, 44100u);
    EXPECT_EQ(d.channels, 2u);
    ASSERT_EQ(d.samples.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
      ASSERT_NEAR(d.samples[i], reference[i], c.tolerance) << "sample " << i;
    // A check that does not rest on the reference: each channel must carry its own tone, 440 Hz
    // first and 880 Hz second.
    EXPECT_NEAR(orvane::test::measureFrequency(d.samples, 44100, 2, 0, orvane::test::codecNoiseHysteresis), 440.0, 1.0);
    EXPECT_NEAR(orvane::test::measureFrequency(d.samples, 44100, 2, 1, orvane::test::codecNoiseHysteresis), 880.0, 2.0);
  }
}

TEST(WavDecoder, SixteenBitSamplesAreDividedBy32767AndDecodeAppends) {
  const std::vector<std::uint8_t> file =
      RiffBuilder().chunk("fmt ", fmtBody(1, 1, 8000, 16)).chunk("data", pcm16({32767, -32768, 1, 0})).finish();
  Decoded d;
  // Two samples already in the vector must survive, with the decoded ones after them. This is why
  // the test calls WavDecoder::decode itself instead of the helper, which starts from its own
  // Decoded.
  d.samples = {7.0f, 8.0f};
  ASSERT_TRUE(WavDecoder::decode(file, d.samples, d.rate, d.channels));
  // -32768 / 32767 lies slightly below -1 and is expected as it is, so decoding does not clamp.
  EXPECT_EQ(d.samples, (std::vector<float>{7.0f, 8.0f, 1.0f, -32768.0f / 32767.0f, 1.0f / 32767.0f, 0.0f}));
  EXPECT_EQ(d.rate, 8000u);
  EXPECT_EQ(d.channels, 1u);
}

// Integer samples are scaled by their largest positive value, so a
// full-scale positive sample reads as exactly 1.0 whatever the width (32-bit
// ones by 2^-31, whose float rounds the same way); float samples are kept.
// Each row holds raw samples and what they must read as, exactly, through
// the whole-file decoder and the streaming reader alike.
TEST_F(WavDecoderFiles, EverySampleFormatReadsFullScaleAsExactlyOne) {
  // The width is in bytes and the low byte comes first: 0x800000 in 3 bytes is 00 00 80, the most
  // negative 24-bit value.
  const auto bytesOf = [](std::initializer_list<std::uint64_t> values, int width) {
    std::vector<std::uint8_t> out;
    for (std::uint64_t value : values)
      for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
  };
  const auto floatBytes = [](std::initializer_list<float> values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    // Copies the floats as they lie in memory, which matches the file's byte order on a
    // little-endian machine.
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
  };
  const auto doubleBytes = [](std::initializer_list<double> values) {
    std::vector<std::uint8_t> out(values.size() * 8);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
  };
  struct Case {
    const char* name;
    unsigned tag, bits;
    std::vector<std::uint8_t> data;
    std::vector<float> expected;
  };
  // Unsigned 8-bit samples have their zero at 128, so 255 reads as 127 / 127 and 0 as -128 / 127.
  // The float rows include 1.5, which must come through without clamping.
  const std::vector<Case> cases{
      {"unsigned 8-bit", 1, 8, {255, 0, 128, 129, 127}, {1.0f, -128.0f / 127.0f, 0.0f, 1.0f / 127.0f, -1.0f / 127.0f}},
      {"16-bit", 1, 16, bytesOf({0x7FFF, 0x8000, 1, 0xFFFF}, 2),
       {1.0f, -32768.0f / 32767.0f, 1.0f / 32767.0f, -1.0f / 32767.0f}},
      {"24-bit", 1, 24, bytesOf({0x7FFFFF, 0x800000, 1, 0xFFFFFF}, 3),
       {1.0f, -8388608.0f / 8388607.0f, 1.0f / 8388607.0f, -1.0f / 8388607.0f}},
      {"32-bit", 1, 32, bytesOf({0x7FFFFFFF, 0x80000000, 0x40000000, 1}, 4), {1.0f, -1.0f, 0.5f, 0x1p-31f}},
      {"32-bit float", 3, 32, floatBytes({1.0f, -1.0f, 0.25f, 1.5f}), {1.0f, -1.0f, 0.25f, 1.5f}},
      {"64-bit float", 3, 64, doubleBytes({1.0, -1.0, 0.25, 1.5}), {1.0f, -1.0f, 0.25f, 1.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file =
        RiffBuilder().chunk("fmt ", fmtBody(c.tag, 1, 8000, c.bits)).chunk("data", c.data).finish();
    const Decoded whole = decode(file);
    ASSERT_TRUE(whole.ok);
    // The 8-bit row has five data bytes, so the builder adds a pad byte, and an exact match also
    // shows that it is not read as a sixth sample.
    EXPECT_EQ(whole.samples, c.expected);

    WavDecoder streaming(put("full-scale.wav", file));
    std::vector<float> read(c.expected.size());
    // The length is counted in frames, which equals the number of samples here because the files
    // are mono.
    ASSERT_TRUE(streaming.read(read.data(), 0, static_cast<unsigned>(read.size())));
    EXPECT_EQ(read, c.expected);
  }
}

TEST(WavDecoder, AcceptsEveryFmtVariantChunkOrderAndRF64) {
  const std::vector<std::uint8_t> twoFrames = pcm16({1000, -1000, 2000, -2000});
  const std::vector<float> expected = {1000 / 32767.0f, -1000 / 32767.0f, 2000 / 32767.0f, -2000 / 32767.0f};
  // An RF64 file keeps its real sizes in the ds64 chunk as 64-bit values. The data chunk says
  // 0xFFFFFFFF, so the decoder has to take the 8 bytes of data from ds64.
  std::vector<std::uint8_t> rf64 = RiffBuilder("RF64")
                                       .chunk("ds64", le({{0, 8}, {twoFrames.size(), 8}, {0, 8}, {0, 4}}))
                                       .chunk("fmt ", fmtBody(1, 2, 48000, 16))
                                       .chunk("data", twoFrames, 0xFFFFFFFF)
                                       .finish();
  // finish() has just written the real size, but RF64 has 0xFFFFFFFF in this field, so it is
  // replaced afterwards.
  put32(rf64, 4, 0xFFFFFFFF);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // The rows carry the same two stereo frames behind different headers and must decode alike. The
  // 5-byte LIST body is followed by a pad byte; a reader that ignored it would look for the next
  // chunk one byte too early.
  for (const Case& c : {
           Case{"fmt 16", RiffBuilder().chunk("fmt ", fmtBody(1, 2, 48000, 16)).chunk("data", twoFrames).finish()},
           Case{"fmt 18", RiffBuilder().chunk("fmt ", fmtBody(1, 2, 48000, 16, 2)).chunk("data", twoFrames).finish()},
           Case{"fmt 40", RiffBuilder().chunk("fmt ", fmtBody(0xFFFE, 2, 48000, 16, 24)).chunk("data", twoFrames).finish()},
           Case{"fact, odd LIST with pad, JUNK",
                RiffBuilder()
                    .chunk("JUNK", std::vector<std::uint8_t>(28))
                    .chunk("fmt ", fmtBody(1, 2, 48000, 16))
                    .chunk("fact", le({{2, 4}}))
                    .chunk("LIST", {'I', 'N', 'F', 'O', 'x'})
                    .chunk("data", twoFrames)
                    .finish()},
           Case{"data before fmt", RiffBuilder().chunk("data", twoFrames).chunk("fmt ", fmtBody(1, 2, 48000, 16)).finish()},
           Case{"chunks after data", RiffBuilder().chunk("fmt ", fmtBody(1, 2, 48000, 16)).chunk("data", twoFrames)
                                         .chunk("LIST", {'I', 'N', 'F', 'O'}).finish()},
           Case{"RF64 with ds64", rf64},
       }) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, 2u);
    EXPECT_EQ(d.rate, 48000u);
    EXPECT_EQ(d.samples, expected);
  }
}

TEST(WavDecoder, FloatAndExtensibleFloatFiles) {
  const float values[] = {0.5f, -0.75f};
  std::vector<std::uint8_t> f32(8), f64;
  std::memcpy(f32.data(), values, 8);
  // 0.5 and -0.75 are exact in both float and double, so the files of either width can be held to
  // the same exact values.
  for (double v : {0.5, -0.75}) {
    std::uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    f64.insert(f64.end(), raw, raw + 8);
  }
  // The float tag with an 18-byte fmt, the extensible tag with sub-format 3, and 64-bit samples
  // with a plain 16-byte fmt.
  for (const auto& file : {RiffBuilder().chunk("fmt ", fmtBody(3, 1, 16000, 32, 2)).chunk("data", f32).finish(),
                           RiffBuilder().chunk("fmt ", fmtBody(0xFFFE, 1, 16000, 32, 24, 3)).chunk("data", f32).finish(),
                           RiffBuilder().chunk("fmt ", fmtBody(3, 1, 16000, 64)).chunk("data", f64).finish()}) {
    const Decoded d = decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.samples, (std::vector<float>{0.5f, -0.75f}));
  }
}

// Every entry must be refused (or, for data sizes, clamped) without sizing
// anything from the header: the allocation bound itself is checked by the
// standalone allocation test, which replays the same kind of input.
TEST_F(WavDecoderFiles, MalformedHeadersFailCleanlyOrClampToTheBytesPresent) {
  // Eight samples in two channels are 4 frames, or 16 bytes of data, which the frame counts in the
  // table refer to.
  const std::vector<std::uint8_t> frames = pcm16({1, 2, 3, 4, 5, 6, 7, 8});
  auto withFmt = [&](std::vector<std::uint8_t> fmt) { return RiffBuilder().chunk("fmt ", fmt).chunk("data", frames).finish(); };
  // Overwrites bytes of the valid 44-byte header and its data. The fmt size is at 16, the block
  // align at 32 and the data size at 40; the data starts at 44.
  auto patched = [&](std::size_t offset, std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> file = withFmt(fmtBody(1, 2, 8000, 16));
    std::copy(value.begin(), value.end(), file.begin() + offset);
    return file;
  };
  const std::vector<std::uint8_t> fullFmt = fmtBody(1, 2, 8000, 16);
  const std::vector<std::uint8_t> valid = withFmt(fullFmt);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int frames;  // -1: refused
  };
  // Wrong format fields are refused, while a wrong data size is cut down to the bytes present: the
  // huge one still gives 4 frames. Cutting 3 of the 16 data bytes leaves 13, which is 3 whole
  // frames of 4 bytes, and the odd byte is dropped. Ending at byte 36 leaves a complete fmt chunk
  // with no data chunk after it.
  for (const Case& c : {
           Case{"valid", valid, 4},
           Case{"0 channels", withFmt(fmtBody(1, 0, 8000, 16)), -1},
           Case{"65 channels", withFmt(fmtBody(1, 65, 8000, 16)), -1},
           Case{"block align 0", patched(32, {0, 0}), -1},
           Case{"block align not channels x bytes", patched(32, {3, 0}), -1},
           Case{"12-bit samples", withFmt(fmtBody(1, 2, 8000, 12)), -1},
           Case{"16-bit float", withFmt(fmtBody(3, 2, 8000, 16)), -1},
           Case{"ADPCM tag", withFmt(fmtBody(2, 2, 8000, 16)), -1},
           Case{"extensible with unknown sub-format", withFmt(fmtBody(0xFFFE, 2, 8000, 16, 24, 2)), -1},
           Case{"extensible fmt of 18 bytes", withFmt(fmtBody(0xFFFE, 2, 8000, 16, 2)), -1},
           Case{"rate 0", withFmt(fmtBody(1, 2, 0, 16)), -1},
           Case{"fmt of 14 bytes", withFmt(std::vector<std::uint8_t>(fullFmt.begin(), fullFmt.begin() + 14)), -1},
           Case{"fmt size past the end", patched(16, {0xF0, 0xFF, 0xFF, 0xFF}), -1},
           Case{"huge data size", patched(40, {0xF0, 0xFF, 0xFF, 0xFF}), 4},
           Case{"data cut mid-frame", std::vector<std::uint8_t>(valid.begin(), valid.end() - 3), 3},
           Case{"cut inside fmt", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 30), -1},
           Case{"cut before data", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 36), -1},
           Case{"11 bytes", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 11), -1},
           Case{"RIFX", patched(0, {'R', 'I', 'F', 'X'}), -1},
           Case{"not WAVE", patched(8, {'A', 'V', 'I', ' '}), -1},
           Case{"unknown chunk running past the end",
                RiffBuilder().chunk("LIST", {1, 2}, 0xFFFFFFFF).chunk("fmt ", fmtBody(1, 2, 8000, 16)).chunk("data", frames).finish(), -1},
           Case{"ds64 in a RIFF file is just skipped",
                RiffBuilder().chunk("ds64", le({{0, 8}, {1ull << 40, 8}, {0, 8}, {0, 4}})).chunk("fmt ", fmtBody(1, 2, 8000, 16))
                    .chunk("data", frames).finish(), 4},
           Case{"empty", {}, -1},
       }) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so an error logged by an earlier row cannot satisfy the check below.
    LogRecorder log;
    const Decoded d = decode(c.file);
    EXPECT_EQ(d.ok, c.frames >= 0);
    // The error has to be logged exactly when the file is refused; a clamped size must not log it.
    EXPECT_EQ(log.has(LogLevel::error, "Could not create Wav reader for audio data"), c.frames < 0);
    if (c.frames >= 0) EXPECT_EQ(d.samples.size(), 2u * c.frames);

    // The same bytes again through the file constructor, which must accept and refuse the same
    // rows.
    const std::string path = put("malformed.wav", c.file);
    if (c.frames < 0) {
      EXPECT_EQ(exceptionText<std::runtime_error>([&] { WavDecoder decoder(path); }), "Path not readable");
    } else {
      WavDecoder decoder(path);
      EXPECT_EQ(decoder.getNumberOfFrames(), static_cast<std::uint32_t>(c.frames));
    }
  }
}

TEST_F(WavDecoderFiles, StreamingReadsMatchTheWholeFileDecode) {
  REQUIRE_TOOLS("sox", "soxi");
  const std::string path = scratch.path("long.wav");
  // 2.2 seconds are 105600 frames, so a read of 48000 frames starting at 48000 still ends inside
  // the file.
  ASSERT_TRUE(runTool("sox -n -r 48000 -b 24 -c 2 " + path + " synth 2.2 sine 300 sine 600 vol 0.5"));
  const Decoded whole = decode(readBytes(path));
  ASSERT_TRUE(whole.ok);

  WavDecoder decoder(path);
  EXPECT_EQ(decoder.getSampleRate(), 48000u);
  EXPECT_EQ(decoder.getNumberOfChannels(), 2u);
  // soxi -s counts samples per channel, which is the number of frames.
  ASSERT_EQ(std::to_string(decoder.getNumberOfFrames()), toolOutput("soxi -s " + path));
  const unsigned frames = decoder.getNumberOfFrames();

  // A full-size read spans several passes through the reader's 64 KiB file buffer.
  std::vector<float> chunk(2 * 48000, -9.0f);
  // The ranges overlap, so a read has to go to its own start and cannot carry on from where the
  // last one stopped. 48000 frames of 6 bytes are 288000 bytes, more than four buffers of 64 KiB.
  for (unsigned start : {0u, 12345u, 48000u}) {
    ASSERT_TRUE(decoder.read(chunk.data(), start, 48000));
    ASSERT_TRUE(std::equal(chunk.begin(), chunk.end(), whole.samples.begin() + 2 * start)) << start;
  }

  std::fill(chunk.begin(), chunk.end(), -9.0f);
  // 48000 frames are the most one call accepts; a start at or past the last frame's end is refused
  // too.
  EXPECT_FALSE(decoder.read(chunk.data(), 0, 48001));
  EXPECT_FALSE(decoder.read(chunk.data(), frames, 1));
  EXPECT_FALSE(decoder.read(chunk.data(), frames + 5, 1));
  EXPECT_EQ(chunk[0], -9.0f);  // refused reads write nothing

  // One real frame is left, so the other 99 of the 100 asked for are filled with silence. That
  // covers samples 2 to 199, and sample 200 must keep its old value, since it lies past the
  // requested range.
  ASSERT_TRUE(decoder.read(chunk.data(), frames - 1, 100));
  EXPECT_EQ(chunk[0], whole.samples[2 * (frames - 1)]);
  EXPECT_EQ(chunk[1], whole.samples[2 * (frames - 1) + 1]);
  EXPECT_TRUE(std::all_of(chunk.begin() + 2, chunk.begin() + 200, [](float s) { return s == 0.0f; }));
  EXPECT_EQ(chunk[200], -9.0f);
}

TEST_F(WavDecoderFiles, ConstructorRefusesWhatItCannotRead) {
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { WavDecoder decoder(scratch.path("missing.wav")); }), "Path not readable");
  ::mkdir(scratch.path("folder.wav").c_str(), 0700);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { WavDecoder decoder(scratch.path("folder.wav")); }), "Path not readable");
  // A FIFO with no writer would block a plain open; it is refused at once.
  ASSERT_EQ(::mkfifo(scratch.path("pipe.wav").c_str(), 0600), 0);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { WavDecoder decoder(scratch.path("pipe.wav")); }), "Path not readable");

  LogRecorder log;
  // This file opens without trouble but holds no RIFF header, so the refusal comes from the
  // parser, which also logs the error.
  const std::string text = put("text.wav", {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { WavDecoder decoder(text); }), "Path not readable");
  EXPECT_TRUE(log.has(LogLevel::error, "Could not create Wav reader for audio data"));
}

// Sparse files: the data is never written, only the header and a few frames,
// so these cost no disk space.
TEST_F(WavDecoderFiles, FilesPastFourGigabytesUseSixtyFourBitOffsets) {
  // frames is the real length and reportedFrames what getNumberOfFrames() gives back in 32 bits.
  // The two frame positions say where the marker is written and where it is read.
  struct Case {
    std::uint64_t frames;
    std::uint64_t markerFrame;
    std::uint32_t reportedFrames;  // truncated to 32 bits
    unsigned readAt;
  };
  // In the first row the marker lies at byte 104 + 2 x (2^31 + 7), beyond what 32 bits can
  // address. In the second the count itself wraps, as 2^32 + 10 frames are reported as 10, and
  // frame 5 must still be readable.
  for (const Case c : {Case{(1ull << 31) + 100, (1ull << 31) + 7, (1u << 31) + 100, (1u << 31) + 7},
                       Case{(1ull << 32) + 10, 5, 10, 5}}) {
    SCOPED_TRACE(c.frames);
    // One channel of 16-bit samples, so 2 bytes per frame.
    const std::uint64_t dataSize = 2 * c.frames;
    std::vector<std::uint8_t> header(WavWriter::headerSize);
    WavWriter::writeHeader(header.data(), 1, 8000, false, dataSize);
    ASSERT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
    const std::string path = scratch.path("big.wav");
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> marker = pcm16({12345, -12345});
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), 104);
    // The marker is two samples in consecutive frames, placed directly at its 64-bit offset after
    // the 104-byte header.
    ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(104 + 2 * c.markerFrame)), 4);
    // Stretches the file to its full length. The gaps read as zeros, which is why the frame after
    // the marker is expected to be 0.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(WavWriter::fileSize(dataSize))), 0);
    ::close(fd);

    WavDecoder decoder(path);
    EXPECT_EQ(decoder.getNumberOfFrames(), c.reportedFrames);
    // Filled with 9 so that the zero expected in the third place has to be written by the read.
    float out[3] = {9, 9, 9};
    ASSERT_TRUE(decoder.read(out, c.readAt, 3));
    EXPECT_EQ(out[0], 12345 / 32767.0f);
    EXPECT_EQ(out[1], -12345 / 32767.0f);
    EXPECT_EQ(out[2], 0.0f);
  }
}
