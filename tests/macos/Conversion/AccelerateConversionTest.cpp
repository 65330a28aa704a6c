#include "Conversion/AccelerateConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Conversion/SampleConversion.h"
#include "StandinControl.h"

using namespace orvane::conversion;
namespace standins = orvane::standins;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Comparing with == would take -0 for +0 and would fail for a NaN against itself; comparing the
// bytes tells the first pair apart and accepts the second.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 1023, 1024 and 1025 lie around the edge of one 1024-sample piece, 2500 needs a partly filled
// third piece, and 0 must do no work at all.
const std::vector<std::uint32_t> kSizes = {0, 1, 7, 1023, 1024, 1025, 2500};
const std::vector<std::uint32_t> kChannelCounts = {1, 2, 3, 8};

// The edge values first, then a sweep across the 16-bit steps.
std::vector<float> floatValues(std::size_t n) {
  // A short request gets only the beginning of this list: 7 values end with the two NaNs, and the
  // infinities need at least 9.
  const float edges[] = {1.5f, -1.5f, -2.0f, 0.99999f, -0.99999f, kNaN, -kNaN, kInf, -kInf,
                         1.0f, -1.0f, 0.5f, -0.5f,    0.0f,      -0.0f, 1e-30f, 3.0517578e-05f};
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    // 7919 is odd and so shares no factor with 65536: the steps jump about without repeating
    // within 65536 samples. The first one used is at i = 17: 134623 % 65536 = 3551, less 32768
    // gives -29217, about -0.892 as a float.
    const int step = static_cast<int>(i * 7919 % 65536) - 32768;
    values[i] = i < std::size(edges) ? edges[i] : static_cast<float>(step) / 32767.0f;
  }
  return values;
}

// Every 16-bit value in turn, from -32768 up.
std::vector<short> shortValues(std::size_t n, std::size_t offset = 0) {
  std::vector<short> values(n);
  // The sum wraps at 65536 before the shift down, so the result stays in the 16-bit range: offset
  // 8000 starts at -24768, and 32767 is followed by -32768.
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<short>(static_cast<int>((i + offset) % 65536) - 32768);
  return values;
}

// Rounds up to whole pieces of 1024 samples: 0 gives 0, 1024 gives 1, 1025 gives 2 and 2500 gives
// 3.
std::size_t chunks(std::uint32_t n) { return (n + 1023) / 1024; }

}  // namespace

// The public routines go through vDSP (the stand-in counts the calls) and
// give exactly what the plain routines give: normalizeAndConvert is the
// plain array route of both directions.
TEST(AccelerateConversion, SampleFormatsMatchThePlainRoutinesAtEverySize) {
  for (std::uint32_t n : kSizes) {
    const std::vector<float> in = floatValues(n);
    std::vector<short> vectorised(n + 1, 99), plain(n + 1, 99);
    standins::resetCounters();
    floatToShortInt(in.data(), vectorised.data(), n);
    // One clip call is expected for each piece, so 2500 samples make 3 calls and an empty input
    // makes none.
    EXPECT_EQ(standins::vectorCalls().vclip, chunks(n)) << n;
    normalizeAndConvert(in.data(), plain.data(), n);
    ASSERT_EQ(vectorised, plain) << n;  // the canary after the end included
    // The overload for a single sample is a second reference, which must agree with the array
    // route value by value.
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(vectorised[i], floatToShortInt(in[i])) << in[i];
  }
  // The fraction is cut off, not rounded: 0.99999 * 32767 is about 32766.67 and gives 32766.
  // Values beyond the range stop at 32767 and -32767, so -32768 is not produced, and NaN gives 0.
  const float points[] = {1.5f, -2.0f, 0.99999f, kNaN, kInf, -kInf, 1.0f, -1.0f};
  short converted[std::size(points)];
  floatToShortInt(points, converted, std::size(points));
  EXPECT_EQ(std::vector<short>(std::begin(converted), std::end(converted)),
            (std::vector<short>{32767, -32767, 32766, 0, 32767, -32767, 32767, -32767}));

  const std::vector<short> all = shortValues(65536);
  std::vector<float> floats(all.size());
  standins::resetCounters();
  shortIntToFloat(all.data(), floats.data(), static_cast<std::uint32_t>(all.size()));
  // Unlike the other direction this is not cut into pieces: all 65536 samples go through one
  // widening call and one division.
  EXPECT_EQ(standins::vectorCalls(), (standins::VectorCalls{.vflt16 = 1, .vsdiv = 1}));
  for (std::size_t i = 0; i < all.size(); ++i)
    ASSERT_TRUE(sameBits(floats[i], static_cast<float>(all[i]) / 32767.0f)) << all[i];
  // Index 65535 holds the value 32767, which must come out as exactly 1.
  EXPECT_EQ(floats[32767 + 32768], 1.0f);
}

// Shared memory takes the plain route, with the plain route's results.
TEST(AccelerateConversion, OverlappingInputAndOutputTakeThePlainRoute) {
  // The expected values are computed into a separate buffer first, because the call in place
  // overwrites its own input.
  const std::vector<float> in = floatValues(2500);
  std::vector<short> expected(in.size());
  normalizeAndConvert(in.data(), expected.data(), 2500);
  std::vector<float> block = in;
  standins::resetCounters();
  floatToShortInt(block.data(), reinterpret_cast<short*>(block.data()), 2500);
  EXPECT_EQ(standins::vectorCalls().total(), 0u);
  EXPECT_EQ(0, std::memcmp(block.data(), expected.data(), expected.size() * sizeof(short)));

  // In place, 16-bit to float widens through 32-bit integers: -32768 gives -1.
  const std::vector<short> all = shortValues(65536);
  // The shorts fill the first half of the float buffer. Widening from the front would destroy
  // input not yet read, since float 0 covers shorts 0 and 1.
  std::vector<float> widened(all.size());
  std::memcpy(widened.data(), all.data(), all.size() * sizeof(short));
  shortIntToFloat(reinterpret_cast<const short*>(widened.data()), widened.data(), 65536);
  EXPECT_EQ(standins::vectorCalls().total(), 0u);
  // This differs from the route with separate buffers, where -32768 / 32767 gives a value just
  // below -1.
  EXPECT_EQ(widened[0], -1.0f);
  EXPECT_EQ(widened[65535], 1.0f);

  // Overlapping at another address: the plain loop too.
  std::vector<float> shifted(in.size() + 1);
  // The input starts 4 bytes after the output, and the four shorts written take 8 bytes, so the
  // ranges share bytes 4 to 7 although their addresses differ. The counters have not been reset
  // since the first call, so the total covers all three.
  std::memcpy(shifted.data() + 1, in.data(), in.size() * sizeof(float));
  floatToShortInt(shifted.data() + 1, reinterpret_cast<short*>(shifted.data()), 4);
  EXPECT_EQ(standins::vectorCalls().total(), 0u);
}

// Planar and interleaved layouts for every channel count and size, with
// every 16-bit value and the float edge values; the float routes turn -0
// into +0 and copy everything else bit for bit, NaN included.
TEST(AccelerateConversion, LayoutChangesMatchThePlainRoutines) {
  for (std::uint32_t channels : kChannelCounts) {
    for (std::uint32_t frames : kSizes) {
      const std::string what = std::to_string(channels) + " x " + std::to_string(frames);
      const std::size_t samples = static_cast<std::size_t>(channels) * frames;
      const std::vector<float> interleavedFloats = floatValues(samples);
      const std::vector<short> interleavedShorts = shortValues(samples, channels * 1000);
      // Each plane has one element more than the routines are told of; it must still hold 7
      // afterwards.
      std::vector<std::vector<float>> floatPlanes(channels, std::vector<float>(frames + 1, 7.0f));
      std::vector<std::vector<short>> shortPlanes(channels, std::vector<short>(frames + 1, 7));
      std::vector<float*> floatPointers;
      std::vector<short*> shortPointers;
      for (std::uint32_t c = 0; c < channels; ++c) {
        floatPointers.push_back(floatPlanes[c].data());
        shortPointers.push_back(shortPlanes[c].data());
      }

      standins::resetCounters();
      deinterleave(interleavedFloats.data(), floatPointers.data(), channels, frames);
      deinterleave(interleavedShorts.data(), shortPointers.data(), channels, frames);
      // Floats take one call per channel whatever the length, even for 0 frames, while shorts take
      // one per piece and channel. With 3 channels of 2500 frames that is 3 vsadd and 9 vflt16
      // calls.
      EXPECT_EQ(standins::vectorCalls().vsadd, channels) << what;
      EXPECT_EQ(standins::vectorCalls().vflt16, channels * chunks(frames)) << what;
      for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t f = 0; f < frames; ++f) {
          const float x = interleavedFloats[static_cast<std::size_t>(f) * channels + c];
          // -0 compares equal to 0, so +0 is expected for it; NaN compares unequal, so its own
          // bits are expected.
          ASSERT_TRUE(sameBits(floatPlanes[c][f], x == 0.0f ? 0.0f : x)) << what << " " << x;
          ASSERT_EQ(shortPlanes[c][f], interleavedShorts[static_cast<std::size_t>(f) * channels + c]) << what;
        }
        ASSERT_EQ(floatPlanes[c][frames], 7.0f) << what << ": wrote past the channel";
        ASSERT_EQ(shortPlanes[c][frames], 7) << what << ": wrote past the channel";
      }

      std::vector<float> floatsBack(samples + 1, 7.0f);
      std::vector<short> shortsBack(samples + 1, 7);
      standins::resetCounters();
      // The input here is the planes filled by deinterleave above, so the result is checked
      // against the original interleaved samples as a round trip.
      interleave(floatPointers.data(), floatsBack.data(), channels, frames);
      interleave(shortPointers.data(), shortsBack.data(), channels, frames);
      EXPECT_EQ(standins::vectorCalls().vsadd, channels) << what;
      EXPECT_EQ(standins::vectorCalls().vfix16, channels * chunks(frames)) << what;
      for (std::size_t i = 0; i < samples; ++i) {
        const float x = interleavedFloats[i];
        ASSERT_TRUE(sameBits(floatsBack[i], x == 0.0f ? 0.0f : x)) << what << " " << x;
      }
      EXPECT_EQ(floatsBack[samples], 7.0f) << what;
      shortsBack.pop_back();
      ASSERT_EQ(shortsBack, interleavedShorts) << what;
    }
  }
}

// Every 16-bit value passes the float scratch unchanged, both ways.
TEST(AccelerateConversion, StereoRoundTripOfEveryShortValueIsIdentical) {
  // Each 16-bit value occurs once: the even indexes go to the left channel and the odd ones to the
  // right, 32768 frames in all.
  const std::vector<short> interleaved = shortValues(65536);
  std::vector<short> left(32768), right(32768);
  short* planes[] = {left.data(), right.data()};
  deinterleave(interleaved.data(), planes, 2, 32768);
  for (std::size_t f = 0; f < 32768; ++f) {
    ASSERT_EQ(left[f], interleaved[2 * f]);
    ASSERT_EQ(right[f], interleaved[2 * f + 1]);
  }
  std::vector<short> back(interleaved.size());
  interleave(planes, back.data(), 2, 32768);
  EXPECT_EQ(back, interleaved);
}

// Calls the vectorised template directly, not through the public deinterleave. The frames are (-0,
// 1) and (NaN, -0), so each channel gets one negative zero.
TEST(AccelerateConversion, FloatLayoutChangesTurnNegativeZeroPositive) {
  const float interleaved[] = {-0.0f, 1.0f, kNaN, -0.0f};
  float left[2], right[2];
  float* planes[] = {left, right};
  deinterleave_Accelerate<float>(interleaved, planes, 2, 2);
  EXPECT_TRUE(sameBits(left[0], 0.0f));
  EXPECT_TRUE(sameBits(right[1], 0.0f));
  EXPECT_TRUE(std::isnan(left[1]));
  EXPECT_EQ(right[0], 1.0f);
}
