/*
 * Checks the WAV bytes that WavEncoder and AudioEncoder return against a header that HeaderBuilder
 * and expectedHeader assemble independently. The tests share one layout: 104 header bytes, with
 * the fmt chunk at 48 and the data size at 100, then samples from byte 104, and the fixed offsets
 * in the assertions follow from it. Files are built and compared in memory, and one test also
 * writes them to disk so that sox can read them back. Sixteen-bit samples may be stored one step
 * nearer zero than given, so expected files with such samples are made by the encoder too.
 */
#include "Codecs/WavEncoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Codecs/AudioEncoder.h"
#include "Codecs/WavDecoder.h"
#include "Codecs/WavFormat.h"
#include "CodecTestSupport.h"

using namespace orvane;
using namespace codectest;

namespace {

// The expected header, written out field by field from the file layout.
struct HeaderBuilder {
  std::vector<std::uint8_t> bytes;
  HeaderBuilder& id(const char* text) {
    bytes.insert(bytes.end(), text, text + 4);
    return *this;
  }
  // Appends the low 16 bits, least significant byte first, and drops the rest. The wide parameter
  // lets u32 pass its two halves, low half first: 2096 is 0x830 and becomes 30 08 00 00.
  HeaderBuilder& u16(std::uint32_t v) {
    bytes.push_back(v & 0xFF);
    bytes.push_back((v >> 8) & 0xFF);
    return *this;
  }
  HeaderBuilder& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  HeaderBuilder& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  HeaderBuilder& zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  HeaderBuilder& raw(std::initializer_list<std::uint8_t> values) {
    bytes.insert(bytes.end(), values);
    return *this;
  }
};

// Builds the 104 bytes in order: 12 for the RIFF start, 36 for the JUNK chunk, 48 for fmt and 8
// for the data chunk's id and size. The caller passes riffSize separately, so a test states it as
// its own number: 96 + 2000 = 2096 for 2000 data bytes.
std::vector<std::uint8_t> expectedHeader(std::uint32_t riffSize, unsigned channels, unsigned rate, unsigned bits,
                                         bool isFloat, std::uint32_t dataSize) {
  const unsigned blockAlign = channels * bits / 8;
  HeaderBuilder h;
  h.id("RIFF").u32(riffSize).id("WAVE").id("JUNK").u32(28).zeros(28);
  h.id("fmt ").u32(40).u16(0xFFFE).u16(channels).u32(rate).u32(rate * blockAlign).u16(blockAlign).u16(bits);
  h.u16(22).u16(bits).u32(0);
  // The 16 bytes are the sub-format identifier of the extensible layout announced by 0xFFFE. Only
  // the first byte varies: 1 for integer PCM, 3 for float.
  h.raw({static_cast<std::uint8_t>(isFloat ? 3 : 1), 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
         0x00, 0x38, 0x9B, 0x71});
  h.id("data").u32(dataSize);
  return h.bytes;
}

// The length is capped at the file size, so a file that is too short gives a shorter vector and a
// failed comparison instead of a read past the end.
std::vector<std::uint8_t> headerOf(const std::vector<std::uint8_t>& file) {
  return {file.begin(), file.begin() + std::min<std::size_t>(file.size(), 104)};
}

// Valid only for 16-bit files, because the index is scaled by 2 bytes. The cast turns the unsigned
// pair back into a signed value, so 0xFFFF reads as -1.
std::int16_t storedSample(const std::vector<std::uint8_t>& file, std::size_t index) {
  return static_cast<std::int16_t>(le16(file, 104 + 2 * index));
}

}  // namespace

TEST(WavEncoder, MonoSixteenBitHeaderHasTheExactLayout) {
  const std::vector<short> samples(1000, 1234);
  const std::vector<std::uint8_t> file = WavEncoder::encode(samples, 44100, 1);
  ASSERT_EQ(file.size(), 104u + 2000u);
  EXPECT_EQ(headerOf(file), expectedHeader(2096, 1, 44100, 16, false, 2000));
  EXPECT_EQ(le32(file, 64), 88200u);  // bytes per second
}

TEST(WavEncoder, StereoFloatHeaderAndSamplesAreStoredUnchanged) {
  // These values would expose any processing: -1.5 and 2.0 would change if clamped, and the
  // smallest denormal would become zero if flushed. The bits are compared below, not the float
  // values.
  const float samples[] = {0.25f, -1.5f, std::numeric_limits<float>::denorm_min(), 2.0f};
  const std::vector<std::uint8_t> file = WavEncoder::encode<float>(samples, 2, 48000, 2);
  ASSERT_EQ(file.size(), 104u + 16u);
  EXPECT_EQ(headerOf(file), expectedHeader(112, 2, 48000, 32, true, 16));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(le32(file, 104 + 4 * i), std::bit_cast<std::uint32_t>(samples[i])) << i;
}

TEST(WavEncoder, EmptyVectorIsOneSilentFrameAndBadFormatsGiveNothing) {
  // One frame of two 16-bit channels is 4 bytes, hence 108 in total. The mono float case below
  // reaches the same size with one 4-byte sample.
  const std::vector<std::uint8_t> silent = WavEncoder::encode(std::vector<short>{}, 8000, 2);
  ASSERT_EQ(silent.size(), 108u);
  EXPECT_EQ(le32(silent, 100), 4u);
  EXPECT_EQ(le32(silent, 104), 0u);
  EXPECT_EQ(WavEncoder::encode(std::vector<float>{}, 8000, 1).size(), 108u);

  const std::vector<short> samples(8, 1);
  EXPECT_TRUE(WavEncoder::encode(samples, 0, 1).empty());
  EXPECT_TRUE(WavEncoder::encode(samples, 8000, 0).empty());
  // No samples and no channels together must still give nothing, so the silent frame does not hide
  // a bad format.
  EXPECT_TRUE(WavEncoder::encode(std::vector<short>{}, 8000, 0).empty());
  // One frame of 65 channels would need 65 samples and the vector holds 8, so the refusal has to
  // come before any sample is read.
  EXPECT_TRUE(WavEncoder::encode<short>(samples.data(), 1, 8000, 65).empty());
  // Frames are whole: 8 samples over 3 channels are 2 frames.
  EXPECT_EQ(le32(WavEncoder::encode(samples, 8000, 3), 100), 12u);
}

TEST(WavEncoder, SixteenBitSamplesAreStoredAsGivenOrOneStepNearerZero) {
  std::vector<short> all;
  // The counter is an int because a short could not pass 32767 to end the loop. Value s lands at
  // index s + 32768, which is why index 32768 is checked for zero below.
  for (int s = -32768; s <= 32767; ++s) all.push_back(static_cast<short>(s));
  const std::vector<std::uint8_t> file = WavEncoder::encode(all, 8000, 1);
  ASSERT_EQ(file.size(), 104u + 2 * all.size());
  int exact = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const int given = all[i];
    const int stored = storedSample(file, i);
    // Moves the value one step towards zero and leaves zero alone: 5 gives 4, -5 gives -4, -32768
    // gives -32767.
    const int nearerZero = given - (given > 0) + (given < 0);
    ASSERT_TRUE(stored == given || stored == nearerZero) << given << " stored as " << stored;
    exact += stored == given;
  }
  EXPECT_EQ(storedSample(file, 32768), 0);
  EXPECT_GT(exact, 0);
}

TEST(WavEncoder, BufferFormsReadInterleavedAndPlanarChannels) {
  std::vector<float> left = {0.1f, 0.2f, 0.3f}, right = {-0.1f, -0.2f, -0.3f};
  std::vector<float> interleaved = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
  float* planes[] = {left.data(), right.data()};
  // Both buffers carry a sample rate of 0, which the encoder would refuse, so matching the
  // expected file shows that the rate argument is the one used.
  const AudioBuffer<float> planar(2, 3, false, 0, planes);
  const AudioBuffer<float> block(2, 3, 0, interleaved.data());
  const std::vector<std::uint8_t> expected = WavEncoder::encode(interleaved, 22050, 2);
  EXPECT_EQ(WavEncoder::encode(block, 22050), expected);
  EXPECT_EQ(WavEncoder::encode(planar, 22050), expected);

  std::vector<short> mono = {1, -2, 3};
  EXPECT_EQ(WavEncoder::encode(AudioBuffer<short>(1, 3, 0, mono.data()), 16000), WavEncoder::encode(mono, 16000, 1));
}

TEST(WavEncoder, LargeFilesBecomeRF64AtTheRiffSizeLimit) {
  struct Case {
    std::uint64_t dataSize;
    bool rf64;
  };
  // The RIFF size is 96 plus the data plus a pad byte for odd data. With 0xFFFFFFFF - 97 it is
  // 0xFFFFFFFE and fits. One byte more makes the data odd, so the pad lifts it to 0x100000000 and
  // RF64 is needed, although the data size alone would still fit in 32 bits.
  for (const Case c : {Case{0xFFFFFFFFull - 97, false}, Case{0xFFFFFFFFull - 96, true}, Case{0x100000000ull - 96, true},
                       Case{5ull << 30, true}}) {
    std::vector<std::uint8_t> header(104);
    // Calling the header writer directly tests sizes of several gigabytes without allocating any
    // samples.
    WavWriter::writeHeader(header.data(), 2, 48000, false, c.dataSize);
    const std::uint64_t riffSize = 96 + c.dataSize + (c.dataSize & 1);
    SCOPED_TRACE(c.dataSize);
    if (!c.rf64) {
      EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
      EXPECT_EQ(le32(header, 4), riffSize);
      EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 16), "JUNK");
      EXPECT_EQ(le32(header, 100), c.dataSize);
      continue;
    }
    HeaderBuilder ds64;
    // The ds64 chunk takes the same 36 bytes as JUNK does in a small file, so fmt stays at offset
    // 48 in both forms. The real sizes move here as 64-bit values, and the 32-bit fields hold
    // 0xFFFFFFFF.
    ds64.id("RF64").u32(0xFFFFFFFF).id("WAVE").id("ds64").u32(28).u64(riffSize).u64(c.dataSize).zeros(12);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.begin() + 48), ds64.bytes);
    EXPECT_EQ(std::string(header.begin() + 48, header.begin() + 52), "fmt ");
    EXPECT_EQ(le32(header, 100), 0xFFFFFFFFu);
  }
}

TEST(WavEncoder, SoxReadsOurFilesWithTheirFormatAndSamples) {
  REQUIRE_TOOLS("sox", "soxi");
  ScratchDirectory scratch;
  std::vector<float> stereo;
  // The left channel is a sine and the right a slow ramp near -0.25, so swapped or merged channels
  // cannot pass the sample comparison.
  for (int i = 0; i < 4410; ++i) {
    stereo.push_back(0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 44100.0f));
    stereo.push_back(-0.25f + 0.0001f * static_cast<float>(i % 100));
  }
  std::vector<short> shorts(stereo.size());
  for (std::size_t i = 0; i < stereo.size(); ++i) shorts[i] = static_cast<short>(stereo[i] * 32767.0f);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* encoding;
    const char* bits;
    double tolerance;  // sox scales 16-bit samples by 1/32768
  };
  for (const Case& c : {Case{"float.wav", WavEncoder::encode(stereo, 44100, 2), "Floating Point PCM", "32", 0.0},
                        Case{"short.wav", WavEncoder::encode(shorts, 44100, 2), "Signed Integer PCM", "16", 1e-4}}) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.path(c.name);
    writeBytes(path, c.file);
    EXPECT_EQ(toolOutput("soxi -V1 -c " + path), "2");
    EXPECT_EQ(toolOutput("soxi -V1 -r " + path), "44100");
    EXPECT_EQ(toolOutput("soxi -V1 -b " + path), c.bits);
    EXPECT_EQ(toolOutput("soxi -V1 -e " + path), c.encoding);
    EXPECT_EQ(toolOutput("soxi -V1 -s " + path), "4410");
    ASSERT_TRUE(runTool("sox " + path + " -t f32 " + path + ".raw"));
    const std::vector<float> read = readRawFloats(path + ".raw");
    ASSERT_EQ(read.size(), stereo.size());
    // Sixteen-bit samples lose up to a step when cast to short, perhaps another in the encoder,
    // and a little from the 32767 against 32768 scales. That is below the roughly 1.3e-4 allowed,
    // while floats get only 1/32768.
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], stereo[i], c.tolerance + 1.0 / 32768) << i;
  }
}

TEST(AudioEncoder, WavGoesThroughSixteenBitsWithEveryChannel) {
  std::vector<float> left = {0.5f, 1.5f, -1.5f, 0.0f}, right = {-0.5f, 0.25f, 1.0f, -1.0f};
  std::vector<float> interleaved;
  for (int f = 0; f < 4; ++f) interleaved.insert(interleaved.end(), {left[f], right[f]});
  float* planes[] = {left.data(), right.data()};
  AudioBuffer<float> planar(2, 4, false, 32000, planes);
  AudioBuffer<float> block(2, 4, 32000, interleaved.data());

  // No rate is passed here, so the 32000 found in the header has to come from the buffer.
  const std::vector<std::uint8_t> fromBlock = AudioEncoder::encode(block, Codec::WAV);
  EXPECT_EQ(AudioEncoder::encode(planar, Codec::WAV), fromBlock);
  ASSERT_EQ(fromBlock.size(), 104u + 16u);
  EXPECT_EQ(le16(fromBlock, 58), 2);
  EXPECT_EQ(le32(fromBlock, 60), 32000u);
  EXPECT_EQ(le16(fromBlock, 70), 16);
  // Clamped, times 32767, truncated; then stored as the 16-bit encoder stores it.
  const std::vector<short> expectedShorts = {16383, -16383, 32767, 8191, -32767, 32767, 0, -32767};
  EXPECT_EQ(fromBlock, WavEncoder::encode(expectedShorts, 32000, 2));
}

TEST(AudioEncoder, AppleGivesNothing) {
  std::vector<float> samples(16, 0.5f);
  // An ordinary mono buffer with a valid rate, so the empty result is due to the codec and not to
  // the format.
  AudioBuffer<float> buffer(1, 16, 44100, samples.data());
  EXPECT_TRUE(AudioEncoder::encode(buffer, Codec::APPLE).empty());
}
