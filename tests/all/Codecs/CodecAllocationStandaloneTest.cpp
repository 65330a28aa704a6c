// Malformed and lying files must not make the decoders allocate by what their
// headers claim. This executable replaces the global allocation functions
// (AllocationCounting.h) to record the largest single request while a decoder
// runs, by any route: operator new, and the C functions the codec libraries
// allocate with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocationCounting.h"
#include "Codecs/Mp3Decoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/OggEncoder.h"
#include "Codecs/WavDecoder.h"
#include "Codecs/WavEncoder.h"
#include "CodecTestSupport.h"

using namespace orvane;
using namespace codectest;

namespace {

template <typename Action>
std::size_t largestAllocationOf(Action action) {
  orvane::test::AllocationCount::start();
  action();
  orvane::test::AllocationCount::stop();
  return orvane::test::AllocationCount::largestRequest.load();
}

std::vector<std::uint8_t> wavClaiming(std::uint32_t dataSize, unsigned channels) {
  std::vector<std::uint8_t> file = WavEncoder::encode(std::vector<short>(channels * 10, 1000), 48000, channels);
  put32(file, 100, dataSize);
  return file;
}

}  // namespace

TEST(CodecAllocation, WavHeadersClaimingGigabytesAllocateByTheBytesPresent) {
  std::vector<std::uint8_t> rf64 = wavClaiming(0xFFFFFFFF, 2);
  std::copy_n("RF64", 4, rf64.begin());
  std::copy_n("ds64", 4, rf64.begin() + 12);
  for (int i = 0; i < 8; ++i) rf64[28 + i] = i == 7 ? 0x10 : 0;  // ds64 data size 2^60
  ScratchDirectory scratch;
  for (const auto& file : {wavClaiming(0xFFFFFFF0, 1), wavClaiming(0xFFFFFFFF, 64), rf64}) {
    std::vector<float> samples;
    unsigned rate = 0, channels = 0;
    EXPECT_LT(largestAllocationOf([&] { EXPECT_TRUE(WavDecoder::decode(file, samples, rate, channels)); }), 16u * 1024);
    EXPECT_EQ(samples.size(), 10u * channels);

    writeBytes(scratch.path("claims.wav"), file);
    // The streaming reader needs its one 64 KiB file buffer, nothing sized by the header.
    EXPECT_LE(largestAllocationOf([&] {
                WavDecoder decoder(scratch.path("claims.wav"));
                EXPECT_EQ(decoder.getNumberOfFrames(), 10u);
              }),
              64u * 1024);
  }
}

TEST(CodecAllocation, OggLengthFromTheHeaderIsTrustedOnlyUpToWhatTheInputCouldHold) {
  const std::vector<std::uint8_t> ogg = OggEncoder::encode(sineShorts(44100, 5 * 44100, 440.0, 0.5), 44100);
  ASSERT_FALSE(ogg.empty());
  std::vector<std::uint8_t> lying = ogg;
  const std::size_t page = lastPage(lying);
  for (int i = 0; i < 8; ++i) lying[page + 6 + i] = i == 7 ? 0x40 : 0;  // 2^62 samples
  resealPage(lying, page);

  std::vector<float> samples;
  unsigned rate = 0, channels = 0;
  ::testing::internal::CaptureStdout();
  const std::size_t largest = largestAllocationOf([&] { EXPECT_TRUE(OggDecoder::decode(lying, samples, rate, channels)); });
  ::testing::internal::GetCapturedStdout();
  EXPECT_GE(samples.size(), 5u * 44100);
  // 64 frames per input byte at most, as floats.
  EXPECT_LE(largest, 64 * sizeof(float) * lying.size());
}

TEST(CodecAllocation, Mp3NoiseAllocatesLittle) {
  std::vector<std::uint8_t> noise(1 << 20);
  std::uint32_t state = 99;
  for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  std::vector<float> samples;
  unsigned rate = 0, channels = 0;
  // Random bytes hold chance frame headers; whatever decodes stays within the input's size.
  EXPECT_LE(largestAllocationOf([&] { Mp3Decoder::decode(noise, samples, rate, channels); }), 8 * noise.size());
}
