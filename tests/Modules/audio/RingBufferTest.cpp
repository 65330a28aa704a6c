/*
 * Checks RingBuffer on a single thread: items go in with produce, come out with consume or read,
 * and the counts and pointers must agree after each step. The ring keeps one slot more than its
 * capacity, so equal read and write positions mean empty and a full ring still has them apart.
 * Calls that ask for too much room or too many items must throw and change nothing, while discard
 * cuts its count down to what is there.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RingBuffer.h"

using orvane::audio::RingBuffer;

namespace {

// The vector is sized from the readable count first, so the consume request matches what the ring
// holds.
std::vector<short> consumeAll(RingBuffer<short>& ring) {
  std::vector<short> out(ring.getAvailableItemsToConsume());
  ring.consume(out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace

TEST(RingBufferTest, CapacityFourWrapTable) {
  // Each step: produce these items (or consume a count), then the expected
  // indices and counts.
  struct Step {
    std::vector<short> produce;
    std::uint32_t consume;
    std::uint32_t writeIndex, readIndex, readable, free;
  };
  // Five slots for a capacity of four. The test owns the storage so that it can turn pointers into
  // indices and look into the slots.
  short storage[5] = {};
  RingBuffer<short> ring(4, storage);
  // Each row starts from the state the previous one left, so the order matters. In the third row
  // the write index goes from 4 over 0 and 1 to 2; with the read index at 3, (2 - 3 + 5) % 5 = 4
  // items are readable.
  const Step steps[] = {
      {{1, 2, 3, 4}, 0, 4, 0, 4, 0},                              // full: one slot stays empty
      {{}, 3, 4, 3, 1, 3},           {{5, 6, 7}, 0, 2, 3, 4, 0},  // writes slots 4, 0 and 1
      {{}, 2, 2, 0, 2, 2},                                        // the read wraps too
      {{8}, 0, 3, 0, 3, 1},
  };
  for (const Step& step : steps) {
    if (!step.produce.empty()) ring.produce(step.produce.data(), static_cast<std::uint32_t>(step.produce.size()));
    std::vector<short> out(step.consume);
    if (step.consume) ring.consume(out.data(), step.consume);
    EXPECT_EQ(ring.getWritePointer() - storage, step.writeIndex);
    EXPECT_EQ(ring.getReadPointer() - storage, step.readIndex);
    EXPECT_EQ(ring.getAvailableItemsToConsume(), step.readable);
    EXPECT_EQ(ring.getAvailableItemsToProduce(), step.free);
  }
  // Slot 4 still shows 5 although that item has been consumed: consuming moves the read index and
  // does not erase.
  EXPECT_EQ(storage[4], 5);
  EXPECT_EQ(storage[0], 6);
  EXPECT_EQ(storage[1], 7);
  EXPECT_EQ(consumeAll(ring), (std::vector<short>{6, 7, 8}));
}

TEST(RingBufferTest, RefusalsLeaveTheRingUnchanged) {
  RingBuffer<float> ring(4);
  const float items[] = {1, 2, 3, 4, 5};
  ring.produce(items, 4);
  ring.produce(items, 0);  // nothing to do on a full ring: accepted
  try {
    ring.produce(items, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "getAvailableItemsToProduce() >= numberOfItems");
  }
  // Zeroed so that the check of `out[0]` at the end shows whether a refused call copied anything.
  float out[5] = {};
  try {
    ring.read(out, 5);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "getAvailableItemsToConsume() >= numberOfItems");
  }
  EXPECT_THROW(ring.consume(out, 5), std::runtime_error);
  EXPECT_EQ(ring.getAvailableItemsToConsume(), 4u);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(RingBufferTest, ReadKeepsDiscardClampsClearEmpties) {
  RingBuffer<char> ring(8);
  ring.produce("abc", 3);
  char out[3] = {};
  ring.read(out, 3);
  EXPECT_EQ(std::string(out, 3), "abc");
  EXPECT_EQ(ring.getAvailableItemsToConsume(), 3u);
  ring.consume(out, 3);
  EXPECT_EQ(ring.getAvailableItemsToConsume(), 0u);

  ring.produce("xyz", 3);
  // Asks for 10 with 3 items present: discard empties the ring, where consume would throw.
  ring.discard(10);
  EXPECT_EQ(ring.getAvailableItemsToConsume(), 0u);
  EXPECT_EQ(ring.getAvailableItemsToProduce(), 8u);

  ring.produce("pq", 2);
  ring.clear();
  EXPECT_EQ(ring.getAvailableItemsToConsume(), 0u);
  // Clearing need not return to slot 0; what counts is that both pointers meet.
  EXPECT_EQ(ring.getWritePointer(), ring.getReadPointer());
}

TEST(RingBufferTest, RefusesACapacityWithoutASpareSlot) {
  // One more slot than 0xFFFFFFFF wraps to 0 in 32 bits. The refusal has to come before the null
  // storage is used.
  EXPECT_THROW(RingBuffer<char>(0xFFFFFFFFu, nullptr), std::invalid_argument);
  // A capacity of 0 is allowed, but such a ring has no room for even one item.
  RingBuffer<short> empty(0);
  const short item = 1;
  EXPECT_THROW(empty.produce(&item, 1), std::runtime_error);
}
