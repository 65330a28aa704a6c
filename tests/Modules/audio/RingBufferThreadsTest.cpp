#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "RingBuffer.h"

using orvane::audio::RingBuffer;

// A producer and a consumer move a running sequence through a small ring in
// random chunk sizes; the consumer checks every item arrives once and in order.
TEST(RingBufferThreads, RandomChunksKeepTheSequence) {
  constexpr std::uint32_t capacity = 97;
  constexpr std::uint32_t total = 400000;
  RingBuffer<float> ring(capacity);

  // Set when the consumer gives up, so a failure ends the test instead of
  // leaving the producer waiting for room.
  std::atomic<bool> stopped{false};
  std::thread producer([&] {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> chunkSize(1, capacity);
    std::vector<float> chunk(capacity);
    std::uint32_t next = 0;
    while (next < total && !stopped) {
      std::uint32_t n = std::min(chunkSize(random), total - next);
      const std::uint32_t free = ring.getAvailableItemsToProduce();
      if (free == 0) {
        std::this_thread::yield();
        continue;
      }
      n = std::min(n, free);
      for (std::uint32_t i = 0; i < n; ++i) chunk[i] = static_cast<float>(next + i);
      ring.produce(chunk.data(), n);
      next += n;
    }
  });

  std::mt19937 random(11);
  std::uniform_int_distribution<std::uint32_t> chunkSize(1, capacity);
  std::vector<float> chunk(capacity);
  std::uint32_t expected = 0;
  bool inOrder = true;
  while (expected < total && inOrder) {
    const std::uint32_t n = std::min(chunkSize(random), ring.getAvailableItemsToConsume());
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    ring.consume(chunk.data(), n);
    for (std::uint32_t i = 0; i < n; ++i)
      if (chunk[i] != static_cast<float>(expected + i)) inOrder = false;
    expected += n;
  }
  stopped = true;
  producer.join();
  EXPECT_TRUE(inOrder) << "out of order near item " << expected;
  EXPECT_EQ(ring.getAvailableItemsToConsume(), 0u);
}
