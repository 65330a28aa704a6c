// The vectorised 16-bit layout changes convert through a fixed scratch on
// the stack: no call allocates, however many channels and frames.

#include <gtest/gtest.h>

#include <vector>

#include "AllocationCounting.h"
#include "Conversion/SampleConversion.h"

using orvane::test::AllocationCount;

// The vectors and pointer tables are built before the count begins, so what is counted comes from
// the six conversion calls alone.
TEST(AccelerateConversionAllocation, LayoutChangesAndFormatsAllocateNothing) {
  // 8 channels of 4800 frames make 38400 samples, and one channel alone takes five pieces of at
  // most 1024 samples. A scratch sized by the input rather than fixed would therefore show up as
  // an allocation.
  const std::uint32_t channels = 8;
  const std::uint32_t frames = 4800;
  std::vector<short> interleaved(channels * frames, 123);
  std::vector<float> floats(channels * frames, 0.25f);
  std::vector<std::vector<short>> planes(channels, std::vector<short>(frames));
  std::vector<std::vector<float>> floatPlanes(channels, std::vector<float>(frames));
  std::vector<short*> pointers;
  std::vector<float*> floatPointers;
  for (std::uint32_t c = 0; c < channels; ++c) {
    pointers.push_back(planes[c].data());
    floatPointers.push_back(floatPlanes[c].data());
  }

  // Nothing that allocates for the test itself may move below this line, or it would be counted as
  // the routines' own.
  AllocationCount::start();
  orvane::conversion::deinterleave(interleaved.data(), pointers.data(), channels, frames);
  orvane::conversion::interleave(pointers.data(), interleaved.data(), channels, frames);
  orvane::conversion::deinterleave(floats.data(), floatPointers.data(), channels, frames);
  orvane::conversion::interleave(floatPointers.data(), floats.data(), channels, frames);
  orvane::conversion::floatToShortInt(floats.data(), interleaved.data(), channels * frames);
  orvane::conversion::shortIntToFloat(interleaved.data(), floats.data(), channels * frames);
  EXPECT_EQ(AllocationCount::stop(), 0);
}
