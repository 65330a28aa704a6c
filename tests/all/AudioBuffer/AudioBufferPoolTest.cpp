/*
 * Exercises a pool that lends a fixed number of buffers by reference and takes them back. A loan
 * may ask for fewer channels and frames than the pool's maxima; the free count drops with each
 * loan and rises with each return. Refused requests throw and leave that count alone. Samples stay
 * in a slot from one borrower to the next, so a borrower must overwrite or clear what it takes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "AudioBuffer/AudioBufferPool.h"

using orvane::AudioBuffer;
using orvane::AudioBufferPool;

TEST(AudioBufferPoolTest, LendsHighestFreeSlotAndCountsFreeSlots) {
  AudioBufferPool<float> pool(3, 2, 64);
  std::vector<unsigned> counts{pool.getNumberOfAvailableBuffers()};
  AudioBuffer<float>& first = pool.takeAudioBuffer(2, 64);
  counts.push_back(pool.getNumberOfAvailableBuffers());
  AudioBuffer<float>& second = pool.takeAudioBuffer(1, 32);
  counts.push_back(pool.getNumberOfAvailableBuffers());
  // The channel pointer array identifies the slot whatever shape was asked for, so it can be
  // compared with that of a later loan.
  float** slotTwo = first.getWritePointer();
  EXPECT_NE(slotTwo, second.getWritePointer());

  pool.returnAudioBuffer(first);
  counts.push_back(pool.getNumberOfAvailableBuffers());
  AudioBuffer<float>& again = pool.takeAudioBuffer(2, 16);
  counts.push_back(pool.getNumberOfAvailableBuffers());
  EXPECT_EQ(again.getWritePointer(), slotTwo);  // slot 2 is the highest free one again
  EXPECT_EQ(counts, (std::vector<unsigned>{3, 2, 1, 2, 1}));

  // A loan arrives planar and with sample rate 0, so a borrower that needs a rate has to set it.
  EXPECT_FALSE(again.getIsInterleaved());
  EXPECT_EQ(again.getSampleRate(), 0u);
  EXPECT_EQ(again.getNumberOfFrames(), 16u);
  pool.returnAudioBuffer(again);
  pool.returnAudioBuffer(second);
  EXPECT_EQ(pool.getNumberOfAvailableBuffers(), 3u);
}

TEST(AudioBufferPoolTest, LentSamplesAreNotClearedBetweenUsers) {
  AudioBufferPool<short> pool(1, 2, 4);
  AudioBuffer<short>& first = pool.takeAudioBuffer(2, 4);
  for (unsigned f = 0; f < 4; ++f) EXPECT_EQ(first.getSample(1, f), 0);
  first.setSample(1, 3, 77);
  pool.returnAudioBuffer(first);
  AudioBuffer<short>& second = pool.takeAudioBuffer(2, 4);
  EXPECT_EQ(second.getSample(1, 3), 77);
  pool.returnAudioBuffer(second);
}

TEST(AudioBufferPoolTest, RefusalsLeaveEverySlotFree) {
  AudioBufferPool<float> empty(0, 2, 64);
  try {
    empty.takeAudioBuffer(1, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "getNumberOfAvailableBuffers() > 0");
  }

  AudioBufferPool<float> pool(2, 2, 64);
  struct Case {
    unsigned channels, frames;
    const char* message;
  };
  // Each row breaks a single rule, for example 65 frames against a maximum of 64 with a valid
  // channel count, so the message shows which check refused it.
  for (const Case& c :
       {Case{3, 64, "numberOfChannels <= maxNumberOfChannels"}, Case{2, 65, "numberOfFrames <= maxNumberOfFrames"},
        Case{2, 0, "numberOfFrames > 0"}, Case{0, 8, "numberOfChannels > 0"}}) {
    try {
      pool.takeAudioBuffer(c.channels, c.frames);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(pool.getNumberOfAvailableBuffers(), 2u) << c.message;
  }
}

TEST(AudioBufferPoolTest, ReturnRefusesForeignViewsAndIgnoresFreeSlots) {
  AudioBufferPool<float> pool(2, 1, 8);
  float samples[8] = {};
  float* channels[] = {samples};
  // Has the same shape as the pool's own buffers, so the refusal can only rest on whose memory it
  // points at.
  AudioBuffer<float> foreign(1, 8, false, 0, channels);
  try {
    pool.returnAudioBuffer(foreign);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bufferIndex != -1");
  }
  AudioBuffer<float>& lent = pool.takeAudioBuffer(1, 8);
  // Taken before the return, so it still names the slot afterwards; a second count for that slot
  // would show as 3 free buffers in a pool of 2.
  AudioBuffer<float> copy = lent;
  pool.returnAudioBuffer(lent);
  pool.returnAudioBuffer(copy);  // already free: nothing changes
  EXPECT_EQ(pool.getNumberOfAvailableBuffers(), 2u);
}
