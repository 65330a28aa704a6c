/*
 * Checks frame counts and sample values as audio passes through a ring buffer, interleaved and
 * planar, with and without a store handed in. The expectations rest on one sum: frames to consume
 * plus frames to produce equals the capacity, whatever was produced, discarded or refused before.
 * A view or constructor argument that does not match throws invalid_argument, and too little room
 * or too few frames throws runtime_error. After refused calls the counts are read again to show
 * that nothing moved.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "RingBuffer/AudioRingBuffer.h"

using orvane::AudioBuffer;
using orvane::AudioRingBuffer;
using orvane::buffer::AudioData;

TEST(AudioRingBufferTest, InterleavedFramesMoveThroughOneRing) {
  AudioRingBuffer<float> ring(100, 2, true);
  EXPECT_TRUE(ring.getIsInterleaved());
  std::vector<float> in(60);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  const AudioBuffer<float> source(2, 30, 48000, in.data());
  ring.produce(source, 30);
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 30u);
  EXPECT_EQ(ring.getAvailableFramesToProduce(), 70u);

  std::vector<float> out(60);
  AudioBuffer<float> destination(2, 30, 0, out.data());
  // Reading copies frames without taking them: all 30 are still counted afterwards, so the consume
  // below must deliver the same ones.
  ring.read(destination, 30);
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 30u);
  ring.consume(destination, 30);
  EXPECT_EQ(out, in);
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 0u);
}

TEST(AudioRingBufferTest, PlanarDiscardAndViewChecks) {
  AudioRingBuffer<short> ring(100, 2, false);
  std::vector<short> left(30, 1), right(30, 2);
  short* channels[] = {left.data(), right.data()};
  const AudioBuffer<short> planar(2, 30, false, 0, channels);
  ring.produce(planar, 30);
  // Drops 10 of the 30 frames without a destination, leaving 20 to consume and 100 - 20 = 80 to
  // produce.
  ring.discard(10);
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 20u);
  EXPECT_EQ(ring.getAvailableFramesToProduce(), 80u);

  std::vector<short> interleavedSamples(60);
  AudioBuffer<short> interleaved(2, 30, 0, interleavedSamples.data());
  AudioBuffer<short> mono(1, 30, 0, interleavedSamples.data());
  struct Case {
    bool produce;
    AudioBuffer<short>* view;
    const char* message;
  };
  // One frame would fit either way, with 80 free and 20 waiting, so only the check of the view can
  // throw here.
  for (const Case& c : {Case{true, &interleaved, "isInterleaved == sourceBuffer.getIsInterleaved()"},
                        Case{false, &interleaved, "isInterleaved == destinationBuffer.getIsInterleaved()"},
                        Case{true, &mono, "numberOfChannels == sourceBuffer.getNumberOfChannels()"},
                        Case{false, &mono, "numberOfChannels == destinationBuffer.getNumberOfChannels()"}}) {
    try {
      if (c.produce)
        ring.produce(*c.view, 1);
      else
        ring.consume(*c.view, 1);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 20u);
}

TEST(AudioRingBufferTest, RefusedPlanarCallsLeaveChannelsInStep) {
  AudioRingBuffer<float> ring(4, 2, false);
  std::vector<float> a(4, 1.0f), b(4, 2.0f);
  float* channels[] = {a.data(), b.data()};
  AudioBuffer<float> view(2, 4, false, 0, channels);
  ring.produce(view, 3);
  // Three of the four frames are taken, so two more do not fit. The count must stay at 3, and the
  // later consume of exactly 3 must empty the ring.
  EXPECT_THROW(ring.produce(view, 2), std::runtime_error);
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 3u);
  EXPECT_THROW(ring.consume(view, 4), std::runtime_error);
  ring.consume(view, 3);
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 0u);
  EXPECT_EQ(ring.getAvailableFramesToProduce(), 4u);
}

TEST(AudioRingBufferTest, MonoIsNeverInterleaved) {
  AudioRingBuffer<float> ring(8, 1, true);
  EXPECT_FALSE(ring.getIsInterleaved());
  float samples[4] = {1, 2, 3, 4};
  const AudioBuffer<float> mono(1, 4, 0, samples);
  ring.produce(mono, 4);
  EXPECT_EQ(ring.getAvailableFramesToConsume(), 4u);
  EXPECT_EQ(ring.getAvailableFramesToProduce(), 4u);
}

TEST(AudioRingBufferTest, StoreBackedRingsCheckTheStoreHoldsASpareFrame) {
  AudioData<float> store(2, 101);
  AudioRingBuffer<float> planar(100, 2, false, store);
  std::vector<float> left(100, 0.5f), right(100, -0.5f);
  float* channels[] = {left.data(), right.data()};
  planar.produce(AudioBuffer<float>(2, 100, false, 0, channels), 100);
  // The last frame of channel 1 lies at index 99 of the caller's store, so the ring writes there
  // and not into memory of its own.
  EXPECT_EQ(store.getBuffers()[1][99], -0.5f);
  EXPECT_EQ(planar.getAvailableFramesToProduce(), 0u);

  AudioRingBuffer<float> interleaved(100, 2, true, store);  // needs 201 of the 202 samples
  EXPECT_EQ(interleaved.getAvailableFramesToProduce(), 100u);

  struct Case {
    std::uint32_t capacity, channels;
    bool interleaved;
    const char* message;
  };
  // Against the store of 2 channels by 101 frames, the rows need 102 frames, 3 channels and 101 *
  // 2 + 1 = 203 samples out of 202. The last row fails on its channel count alone.
  for (const Case& c : {Case{101, 2, false, "storage.getMaxNumberOfFrames() >= capacityFrames + 1"},
                        Case{50, 3, false, "storage.getMaxNumberOfChannels() >= numberOfChannels"},
                        Case{101, 2, true,
                             "storage.getMaxNumberOfChannels() * storage.getMaxNumberOfFrames() >= capacityFrames * "
                             "numberOfChannels + 1"},
                        Case{10, 0, false, "numberOfChannels > 0"}}) {
    try {
      AudioRingBuffer<float>(c.capacity, c.channels, c.interleaved, store);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // 0x80000000 frames of 2 channels are 2^32 samples, one more than 32 bits can count, so the size
  // must be refused and not wrap to 0.
  EXPECT_THROW(AudioRingBuffer<float>(0x80000000u, 2, true), std::invalid_argument);
}
