/*
 * Tests the raw-pointer sample conversions: float, short and int scaling, u-law, channel layout
 * and mixing to mono. The single-sample functions are first pinned by a table of known values and
 * then serve as the reference for the array routines and for each SIMD kernel the machine can run.
 * Probe floats and complete runs of the 16-bit range supply the input. Float results are often
 * compared by bits, and the in-place tests put the narrow input at the front of the wider output
 * block, which is the arrangement those routines must support.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Conversion/SampleConversion.h"
#include "Conversion/SampleConversionKernels.h"

using namespace orvane::conversion;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Stricter than ==, which treats 0.0 and -0.0 as equal and a NaN as different from itself.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Values that sit on every rounding edge of the conversions, plus random ones.
std::vector<float> probeFloats() {
  std::vector<float> values = {0.0f,       -0.0f,       1.0f,    -1.0f,    1.5f,         -2.0f,
                               0.99999f,   -0.99999f,   0.5f,    -0.5f,    1.0f / 32767, -1.0f / 32767,
                               0.9999999f, -1.0000001f, FLT_MIN, -FLT_MIN, FLT_MAX,      -FLT_MAX,
                               kInf,       -kInf,       kNaN,    -kNaN,    1e-30f,       3.0517578e-05f};
  // Truncation changes its result right at s / 32767, so each such point goes in with its nearest
  // float on either side. The 2.0 and -2.0 only give the direction of the step, since all points
  // lie close to or within -1..1.
  for (int s = -32768; s <= 32767; s += 7) {
    const float x = static_cast<float>(s) / 32767.0f;
    values.insert(values.end(), {x, std::nextafter(x, 2.0f), std::nextafter(x, -2.0f)});
  }
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced. The
  // range of 1.5 puts about a third of the values outside -1..1, where clamping applies.
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> wide(-1.5f, 1.5f);
  for (int i = 0; i < 20000; ++i) values.push_back(wide(random));
  return values;
}

}  // namespace

TEST(SampleConversionTest, ScalarConversionTable) {
  struct Case {
    float x;
    short toShort;
    int toInt;
  };
  // The two targets scale differently. Shorts use 32767, so -1.0 gives -32767. Ints use 2^31, so
  // -1.0 gives INT_MIN exactly while 1.0 would overflow and is held at INT_MAX. Both truncate:
  // 0.99999 times 32767 is about 32766.67 and gives 32766. NaN gives 0 in both.
  for (const Case& c : {Case{1.5f, 32767, INT_MAX}, Case{1.0f, 32767, INT_MAX}, Case{0.99999f, 32766, 2147462144},
                        Case{-1.0f, -32767, INT_MIN}, Case{-2.0f, -32767, INT_MIN}, Case{0.5f, 16383, 1073741824},
                        Case{-0.5f, -16383, -1073741824}, Case{0.0f, 0, 0}, Case{-0.0f, 0, 0}, Case{kNaN, 0, 0},
                        Case{-kNaN, 0, 0}, Case{kInf, 32767, INT_MAX}, Case{-kInf, -32767, INT_MIN}}) {
    EXPECT_EQ(floatToShortInt(c.x), c.toShort) << c.x;
    EXPECT_EQ(floatToInt(c.x), c.toInt) << c.x;
  }
  int intMin = INT_MIN;
  float back = 0.0f;
  // INT_MIN over 2^31 is exactly -1, so the bits can be compared without a tolerance.
  intToFloat(&intMin, &back, 1);
  EXPECT_TRUE(sameBits(back, -1.0f));
  const int values[] = {INT_MAX, 1, -1};
  float floats[3];
  intToFloat(values, floats, 3);
  EXPECT_EQ(floats[0], 1.0f);  // 2147483647 rounds to 2^31 in float
  EXPECT_EQ(floats[1], std::ldexp(1.0f, -31));
  EXPECT_EQ(floats[2], -std::ldexp(1.0f, -31));
}

TEST(SampleConversionTest, VectorRoutinesMatchScalarRulesBitForBit) {
  const std::vector<float> in = probeFloats();
  // Odd starting offsets and lengths exercise unaligned heads and scalar tails.
  for (std::size_t offset : {0u, 1u, 3u}) {
    // Stops five values before the end of the input, which keeps reads inside the vector for each
    // offset and gives a different length each time.
    const std::size_t n = in.size() - offset - 5;
    std::vector<short> shorts(n);
    // Takes the float to short overload here. The call further down with the arguments the other
    // way round converts shorts to floats.
    normalizeAndConvert(in.data() + offset, shorts.data(), static_cast<std::uint32_t>(n));
    std::vector<int> ints(n);
    floatToInt(in.data() + offset, ints.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(shorts[i], floatToShortInt(in[offset + i])) << in[offset + i];
      const float x = in[offset + i];
      // A NaN is the only value unequal to itself and must become 0. It is picked out first
      // because fmin and fmax would return the other operand and turn it into 1.
      const double clamped = x != x ? 0.0 : std::fmax(-1.0, std::fmin(1.0, static_cast<double>(x)));
      // Independent check of the 32-bit rule in double precision.
      const double scaled = std::trunc(static_cast<double>(static_cast<float>(clamped * 2147483648.0)));
      // 2^31 does not fit in an int and casting it would be undefined, so it is mapped to INT_MAX
      // by hand. The lower end, -2^31, fits and needs no such case.
      ASSERT_EQ(ints[i], scaled >= 2147483648.0 ? INT_MAX : static_cast<int>(scaled)) << x;
    }
  }
  std::vector<short> all;
  for (int s = -32768; s <= 32767; ++s) all.push_back(static_cast<short>(s));
  // Starting three shorts in leaves 65533 values, so both the start address and the length are
  // awkward for vector code.
  std::vector<float> out(all.size() - 3);
  normalizeAndConvert(all.data() + 3, out.data(), static_cast<std::uint32_t>(out.size()));
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_TRUE(sameBits(out[i], static_cast<float>(all[i + 3]) / 32767.0f)) << all[i + 3];
}

#if defined(__SSE2__)
// Every kernel the library may pick, not only the one this machine uses.
TEST(SampleConversionTest, EverySimdKernelMatchesTheScalarRules) {
  struct FloatToShort {
    const char* name;
    // A kernel returns how many samples it converted. It may stop early and leave the tail to its
    // caller, so the tests below use this count as the limit of what was written.
    std::uint32_t (*kernel)(const float*, short*, std::uint32_t);
  };
  struct ShortToFloat {
    const char* name;
    std::uint32_t (*kernel)(const short*, float*, std::uint32_t);
  };
  std::vector<FloatToShort> toShort = {{"sse2", kernels::floatToShortSse2}};
  std::vector<ShortToFloat> toFloat = {{"sse2", kernels::shortToFloatSse2}};
  // The wider kernels are added only if the CPU supports them, because running them elsewhere
  // would stop the test with an illegal instruction. SSE2 needs no check, as the build already
  // targets it.
  if (kernels::hasAvx2()) {
    toShort.push_back({"avx2", kernels::floatToShortAvx2});
    toFloat.push_back({"avx2", kernels::shortToFloatAvx2});
  }
  if (kernels::hasAvx512()) {
    toShort.push_back({"avx512", kernels::floatToShortAvx512});
    toFloat.push_back({"avx512", kernels::shortToFloatAvx512});
  }
  const std::vector<float> in = probeFloats();
  for (const FloatToShort& k : toShort) {
    // The output starts filled with 99, so an element past the returned count that has changed
    // reveals a stray write.
    std::vector<short> out(in.size(), 99);
    const std::uint32_t done = k.kernel(in.data(), out.data(), static_cast<std::uint32_t>(in.size()));
    // At most 16 samples may be left over. Without this bound a kernel that converted nothing
    // would pass the two loops below.
    EXPECT_GE(done + 16, in.size()) << k.name;
    for (std::uint32_t i = 0; i < done; ++i) ASSERT_EQ(out[i], floatToShortInt(in[i])) << k.name << " " << in[i];
    for (std::size_t i = done; i < in.size(); ++i) ASSERT_EQ(out[i], 99) << k.name << ": wrote past its count";
  }
  std::vector<short> all;
  for (int s = -32768; s <= 32767; ++s) all.push_back(static_cast<short>(s));
  for (const ShortToFloat& k : toFloat) {
    std::vector<float> out(all.size());
    // Here the full count is required: 65536 divides evenly by any power-of-two vector width up to
    // that size, so no tail should remain.
    ASSERT_EQ(k.kernel(all.data(), out.data(), static_cast<std::uint32_t>(all.size())), all.size()) << k.name;
    for (std::size_t i = 0; i < all.size(); ++i)
      ASSERT_TRUE(sameBits(out[i], static_cast<float>(all[i]) / 32767.0f)) << k.name << " " << all[i];
  }
}
#endif

TEST(SampleConversionTest, EveryShortInPlaceAgainstOutOfPlace) {
  const std::size_t n = 65536;
  std::vector<short> input(n);
  for (std::size_t i = 0; i < n; ++i) input[i] = static_cast<short>(static_cast<int>(i) - 32768);
  std::vector<float> direct(n);
  shortIntToFloat(input.data(), direct.data(), n);

  // The in-place block holds the input in its first half.
  std::vector<float> block(n);
  std::memcpy(block.data(), input.data(), n * sizeof(short));
  // Source and destination start at the same address. Float 1 covers the bytes of shorts 2 and 3,
  // so a plain pass from front to back would destroy input before reading it.
  shortIntToFloat(reinterpret_cast<const short*>(block.data()), block.data(), n);

  for (std::size_t i = 0; i < n; ++i) {
    const short s = input[i];
    ASSERT_TRUE(sameBits(direct[i], static_cast<float>(s) / 32767.0f)) << s;
    // The two paths differ for this one value. In place it gives exactly -1, while out of place it
    // gives -32768 / 32767, slightly below -1. Code that relies on a strict -1..1 range has to
    // know which path it used.
    if (s == -32768) {
      EXPECT_EQ(block[i], -1.0f);
      EXPECT_NEAR(direct[i], -1.0000305f, 1e-7f);
    } else {
      ASSERT_TRUE(sameBits(block[i], direct[i])) << s;
    }
  }
  // The index is the sample value plus 32768, so this is the last element, and -32767 is at index
  // 1.
  EXPECT_EQ(direct[32767 + 32768], 1.0f);
  EXPECT_EQ(block[32767 + 32768], 1.0f);
  EXPECT_EQ(block[-32767 + 32768], -1.0f);

  std::vector<int> widened(n);
  shortIntToInt(input.data(), widened.data(), n);
  EXPECT_EQ(widened[0], INT_MIN);
  // Full scale maps to full scale. A plain shift by 16 would give 2147418112 for 32767, not
  // INT_MAX.
  EXPECT_EQ(widened[n - 1], INT_MAX);
}

TEST(SampleConversionTest, ULawPointsAndRoundTrip) {
  struct Case {
    short linear;
    unsigned char code;
  };
  // Zero and -1 get different codes because the sign has its own bit, yet both decode to 0. Values
  // beyond the clip share the outermost code of their sign: 32767 gives 0x80, which decodes to
  // 32124.
  for (const Case& c : {Case{0, 0xFF}, Case{-1, 0x7F}, Case{32767, 0x80}, Case{-32768, 0x00}, Case{1000, 0xCE}})
    EXPECT_EQ(linearToULaw(c.linear), c.code) << c.linear;
  EXPECT_EQ(ulawToLinear(linearToULaw(1000)), 988);
  EXPECT_EQ(ulawToLinear(0x00), -32124);
  EXPECT_EQ(ulawToLinear(0x80), 32124);
  EXPECT_EQ(ulawToLinear(0x7F), 0);
  EXPECT_EQ(ulawToLinear(0xFF), 0);

  // Every value within the clip decodes to the middle of its quantisation
  // cell, so the error stays within half a step of its segment.
  for (int x = -32635; x <= 32635; ++x) {
    const unsigned char code = linearToULaw(static_cast<short>(x));
    // The code is stored inverted, with the segment in bits 4 to 6. For 1000 the code 0xCE inverts
    // to 0x31, segment 3, which allows an error of 4 << 3 = 32. The decoded 988 is off by 12.
    const int segment = ((~code) & 0x70) >> 4;
    ASSERT_LE(std::abs(ulawToLinear(code) - x), 4 << segment) << x;
  }

  const float floats[] = {1.0f, -1.0f, 0.0f, kNaN};
  unsigned char codes[4];
  // The float form must agree with converting to short first, so -1.0 is coded as -32767, and a
  // NaN is coded as silence.
  linearToULaw(floats, codes, 4);
  EXPECT_EQ(codes[0], linearToULaw(static_cast<short>(32767)));
  EXPECT_EQ(codes[1], linearToULaw(static_cast<short>(-32767)));
  EXPECT_EQ(codes[3], 0xFF);
}

TEST(SampleConversionTest, ULawDecodeTableMatchesSox) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("ulaw-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    // The enclosing block closes the stream, and so flushes all 256 codes to disk, before sox
    // opens the file.
    std::ofstream codes(dir / "codes.raw", std::ios::binary);
    for (int u = 0; u < 256; ++u) codes.put(static_cast<char>(u));
  }
  // The -D option turns dithering off. With it on, sox could add noise and an exact comparison
  // would not be possible.
  const std::string command = "sox -D -t raw -r 8000 -e mu-law -b 8 -c 1 " + (dir / "codes.raw").string() +
                              " -t raw -e signed -b 16 " + (dir / "decoded.raw").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream decoded(dir / "decoded.raw", std::ios::binary);
  std::vector<short> reference(256);
  decoded.read(reinterpret_cast<char*>(reference.data()), 512);
  // 256 codes of 2 bytes each must have arrived. A shorter file would leave zeros in the reference
  // and give misleading mismatches.
  ASSERT_EQ(decoded.gcount(), 512);
  std::filesystem::remove_all(dir);
  for (int u = 0; u < 256; ++u) EXPECT_EQ(ulawToLinear(static_cast<unsigned char>(u)), reference[u]) << u;
}

TEST(SampleConversionTest, ULawExpandsInPlace) {
  const unsigned char codes[] = {0x00, 0x80, 0xFF, 0xCE, 0x7F, 0x10, 0x91};
  const std::size_t n = sizeof codes;
  std::vector<short> expected(n);
  for (std::size_t i = 0; i < n; ++i) expected[i] = ulawToLinear(codes[i]);

  std::vector<short> shortBlock(n);
  // The codes fill only the first n bytes of a block twice that size. Short 1 is written over
  // codes 2 and 3, so the routine must not overwrite codes it still needs.
  std::memcpy(shortBlock.data(), codes, n);
  ulawToLinear(reinterpret_cast<const unsigned char*>(shortBlock.data()), shortBlock.data(), n);
  EXPECT_EQ(shortBlock, expected);

  std::vector<float> floatBlock(n);
  // The same with output four times as wide as the input, where float 1 already covers codes 4 to
  // 6. Results must equal the decoded short divided by 32767.
  std::memcpy(floatBlock.data(), codes, n);
  ulawToLinear(reinterpret_cast<const unsigned char*>(floatBlock.data()), floatBlock.data(), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(sameBits(floatBlock[i], expected[i] / 32767.0f)) << i;
}

TEST(SampleConversionTest, LayoutRoundTripsForEveryChannelCountAndLength) {
  for (std::uint32_t channels : {1u, 2u, 3u, 5u}) {
    // The lengths mix exact powers of two with values just beside them, so block loops run with
    // and without leftover frames, and some inputs are shorter than a block.
    for (std::uint32_t frames : {1u, 2u, 3u, 4u, 7u, 15u, 127u, 1024u, 2049u}) {
      std::vector<float> interleaved(channels * frames);
      std::vector<short> interleavedShort(channels * frames);
      for (std::size_t i = 0; i < interleaved.size(); ++i) {
        interleaved[i] = static_cast<float>(i) * 0.5f - 3.0f;
        // The product exceeds the range of a short for the longer inputs and wraps. As 37 is odd,
        // the wrapped values still differ from one another within 65536 samples, so a misplaced
        // sample is noticed.
        interleavedShort[i] = static_cast<short>(i * 37 - 20000);
      }
      std::vector<std::vector<float>> planar(channels, std::vector<float>(frames));
      std::vector<std::vector<short>> planarShort(channels, std::vector<short>(frames));
      std::vector<float*> pointers;
      std::vector<short*> shortPointers;
      for (std::uint32_t c = 0; c < channels; ++c) {
        pointers.push_back(planar[c].data());
        shortPointers.push_back(planarShort[c].data());
      }
      deinterleave(interleaved.data(), pointers.data(), channels, frames);
      deinterleave(interleavedShort.data(), shortPointers.data(), channels, frames);
      for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t f = 0; f < frames; ++f) {
          // Checked against the index formula and not only by the round trip below, since matching
          // mistakes in both directions would cancel out there.
          ASSERT_EQ(planar[c][f], interleaved[f * channels + c]) << channels << "x" << frames;
          ASSERT_EQ(planarShort[c][f], interleavedShort[f * channels + c]) << channels << "x" << frames;
        }
      std::vector<float> back(interleaved.size());
      std::vector<short> backShort(interleaved.size());
      interleave(pointers.data(), back.data(), channels, frames);
      interleave(shortPointers.data(), backShort.data(), channels, frames);
      ASSERT_EQ(back, interleaved);
      ASSERT_EQ(backShort, interleavedShort);
    }
  }
}

TEST(SampleConversionTest, MixingToMono) {
  // One frame per case; normalising divides by the channel count, whatever
  // it is.
  struct Case {
    std::vector<short> frame;
    bool normalize;
    short expected;
  };
  // The sum needs more room than a short: 30000 twice is 60000, which is clamped to 32767 when not
  // normalised but averages to 30000 when it is. The clamp must therefore come after the division.
  // The division truncates towards zero, so -3 over two channels gives -1, not -2.
  for (const Case& c : {Case{{30000, 30000}, false, 32767}, Case{{30000, 30000}, true, 30000},
                        Case{{-30000, -30000}, false, -32768}, Case{{-3, 0}, true, -1}, Case{{3, 0}, true, 1},
                        Case{{9000, 9000, 9000}, true, 9000}, Case{{10000, 20000, -3000}, true, 9000},
                        Case{{10000, 20000, -3000}, false, 27000}, Case{{-30000, -30000, -30000}, false, -32768},
                        Case{{100, 200, 300, 400}, true, 250}, Case{{6000, 6000, 6000, 6000, 6000, 6000}, true, 6000}}) {
    SCOPED_TRACE(::testing::Message() << c.frame.size() << " channels, normalize " << c.normalize);
    std::vector<const short*> channels;
    // The loop variable is a reference so that the stored pointers lead into c.frame. A copy would
    // leave them dangling after each pass.
    for (const short& sample : c.frame) channels.push_back(&sample);
    short out = 0;
    multichannelToMono(channels.data(), &out, static_cast<std::uint32_t>(c.frame.size()), 1, c.normalize);
    EXPECT_EQ(out, c.expected);
    // With a single frame, the interleaved data is just the list of samples, so the same vector
    // serves both forms and they must agree.
    multichannelToMonoInterleaved(c.frame.data(), &out, static_cast<std::uint32_t>(c.frame.size()), 1, c.normalize);
    EXPECT_EQ(out, c.expected);
  }
  const float ones[] = {1.0f, 1.0f, 1.0f}, fives[] = {5.0f, 5.0f, 5.0f};
  const float* threeChannels[] = {ones, ones, fives};
  float average[3];
  multichannelToMono(threeChannels, average, 3, 3, true);
  // 7/3 has no exact float form, so this comparison allows a few units of rounding, unlike the
  // integer cases above.
  for (float sample : average) EXPECT_FLOAT_EQ(sample, 7.0f / 3.0f);
  const float one[] = {1.0f, FLT_MAX}, three[] = {3.0f, FLT_MAX};
  const float* floatChannels[] = {one, three};
  float mixed[2];
  multichannelToMono(floatChannels, mixed, 2, 2, true);
  // Frame 0 is (1 + 3) / 2. Frame 1 overflows to infinity when summed, and dividing that by 2
  // would not bring it back into range.
  EXPECT_EQ(mixed[0], 2.0f);
  EXPECT_EQ(mixed[1], FLT_MAX);  // the infinite sum is clamped to the largest float
  multichannelToMono(floatChannels, mixed, 1, 2, true);
  EXPECT_EQ(mixed[0], 1.0f);  // one channel is copied as it is
  EXPECT_EQ(mixed[1], FLT_MAX);
}
