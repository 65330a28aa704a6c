#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "RingBuffer/AudioRingBuffer.h"

using orvane::AudioBuffer;
using orvane::AudioRingBuffer;

// Planar stereo frames cross threads in random chunk sizes; channel 1 always
// carries the negated sequence of channel 0, so a channel running ahead of the
// other, or a frame arriving twice, shows.
TEST(AudioRingBufferThreads, PlanarChannelsStayInStep) {
  constexpr std::uint32_t capacity = 61;
  constexpr std::uint32_t total = 200000;
  AudioRingBuffer<float> ring(capacity, 2, false);

  // Set when the consumer gives up, so a failure ends the test instead of
  // leaving the producer waiting for room.
  std::atomic<bool> stopped{false};
  std::thread producer([&] {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::uint32_t> chunkSize(1, capacity);
    std::vector<float> left(capacity), right(capacity);
    float* channels[] = {left.data(), right.data()};
    const AudioBuffer<float> view(2, capacity, false, 0, channels);
    std::uint32_t next = 0;
    while (next < total && !stopped) {
      const std::uint32_t n = std::min({chunkSize(random), total - next, ring.getAvailableFramesToProduce()});
      if (n == 0) {
        std::this_thread::yield();
        continue;
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        left[i] = static_cast<float>(next + i);
        right[i] = -left[i];
      }
      ring.produce(view, n);
      next += n;
    }
  });

  std::mt19937 random(5);
  std::uniform_int_distribution<std::uint32_t> chunkSize(1, capacity);
  std::vector<float> left(capacity), right(capacity);
  float* channels[] = {left.data(), right.data()};
  AudioBuffer<float> view(2, capacity, false, 0, channels);
  std::uint32_t expected = 0;
  bool inStep = true;
  while (expected < total && inStep) {
    const std::uint32_t n = std::min(chunkSize(random), ring.getAvailableFramesToConsume());
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    ring.consume(view, n);
    for (std::uint32_t i = 0; i < n; ++i)
      if (left[i] != static_cast<float>(expected + i) || right[i] != -left[i]) inStep = false;
    expected += n;
  }
  stopped = true;
  producer.join();
  EXPECT_TRUE(inStep) << "near frame " << expected;
}
