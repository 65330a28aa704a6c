/*
 * Checks the memory behind AudioData: one zeroed block, aligned to 16 bytes, that holds the
 * channels one after another, with a table of pointers to where each begins. BufferAllocator is
 * also tested directly for two element types, and there each allocation is paired with freeBuffer.
 * Sizes of zero and sizes whose byte count overflows must be refused with an exception.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "AudioData.h"

using orvane::buffer::AudioData;
using orvane::buffer::BufferAllocator;

TEST(AudioDataTest, ChannelPointersIndexOneZeroedAlignedBlock) {
  AudioData<short> store(3, 5);
  EXPECT_EQ(store.getMaxNumberOfChannels(), 3u);
  EXPECT_EQ(store.getMaxNumberOfFrames(), 5u);
  EXPECT_EQ(store.getBuffers()[0], store.getBuffer());
  // Channel 2 starts after two channels of 5 frames, at element 10.
  EXPECT_EQ(store.getBuffers()[2], store.getBuffer() + 10);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(store.getBuffer()[i], 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(store.getBuffer()) % 16, 0u);
}

TEST(AudioDataTest, AllocatorAlignsAndZeroesEveryType) {
  for (std::uint32_t frames : {1u, 3u, 17u, 4096u}) {
    float* f = nullptr;
    int* i = nullptr;
    BufferAllocator::allocateBuffer(&f, frames, 3);
    BufferAllocator::allocateBuffer(&i, frames, 2);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(i) % 16, 0u);
    // The last element is the telling one: zeroing that counted frames but not channels would stop
    // before it.
    EXPECT_EQ(f[frames * 3 - 1], 0.0f);
    EXPECT_EQ(i[frames * 2 - 1], 0);
    BufferAllocator::freeBuffer(f);
    BufferAllocator::freeBuffer(i);
  }
}

TEST(AudioDataTest, RefusesEmptyAndOversizedStores) {
  EXPECT_THROW(AudioData<float>(0, 5), std::invalid_argument);
  EXPECT_THROW(AudioData<float>(5, 0), std::invalid_argument);
  // The checks above prove that these calls throw; the try blocks compare only the message and
  // would pass silently if nothing were thrown.
  try {
    AudioData<float>(0, 5);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "maxNumberOfChannels > 0");
  }
  try {
    AudioData<float>(5, 0);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "maxNumberOfFrames > 0");
  }
  // 2^32 x 2^32 x 4 bytes does not fit in 64 bits: refused, never a short block.
  const auto most = std::numeric_limits<std::uint32_t>::max();
  EXPECT_THROW(AudioData<int>(most, most), std::invalid_argument);
}
