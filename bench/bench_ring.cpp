// Two-thread throughput of the single-producer, single-consumer rings.
//
// A producer thread pushes interleaved stereo float frames in chunks of 256
// frames through a ring of 4096 frames while a consumer thread drains it. The
// baseline copies the same bytes with memcpy in the same chunks on one thread
// (a source chunk into a destination chunk, both in cache). The ratio is ring
// time over memcpy time; frames/s are printed for both.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "RingBuffer.h"
#include "RingBuffer/AudioRingBuffer.h"

namespace {

constexpr std::uint32_t channels = 2;
constexpr std::uint32_t chunkFrames = 256;
constexpr std::uint32_t capacityFrames = 4096;
constexpr std::uint64_t totalFrames = 1ull << 25;

// Nanoseconds to move totalFrames through a ring with one producer and one
// consumer thread.
template <typename Produce, typename Consume, typename FreeFrames, typename ReadyFrames>
double twoThreadNanoseconds(Produce produce, Consume consume, FreeFrames freeFrames, ReadyFrames readyFrames) {
  std::atomic<bool> go{false};
  std::thread producer([&] {
    while (!go) {
    }
    std::uint64_t sent = 0;
    while (sent < totalFrames) {
      if (freeFrames() < chunkFrames) continue;
      produce();
      sent += chunkFrames;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  go = true;
  std::uint64_t received = 0;
  while (received < totalFrames) {
    if (readyFrames() < chunkFrames) continue;
    consume();
    received += chunkFrames;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  producer.join();
  return ns;
}

}  // namespace

int main() {
  std::vector<float> source(chunkFrames * channels, 0.25f), destination(chunkFrames * channels);
  auto copyAll = [&] {
    for (std::uint64_t f = 0; f < totalFrames; f += chunkFrames) {
      std::memcpy(destination.data(), source.data(), destination.size() * sizeof(float));
      bench::doNotOptimize(destination.data());
    }
  };
  const std::uint32_t chunkItems = chunkFrames * channels;
  orvane::audio::RingBuffer<float> ring(capacityFrames * channels);
  auto viaRing = [&] {
    twoThreadNanoseconds([&] { ring.produce(source.data(), chunkItems); },
                         [&] { ring.consume(destination.data(), chunkItems); },
                         [&] { return ring.getAvailableItemsToProduce() / channels; },
                         [&] { return ring.getAvailableItemsToConsume() / channels; });
  };

  float* producerChannels[] = {source.data(), source.data() + chunkFrames};
  float* consumerChannels[] = {destination.data(), destination.data() + chunkFrames};
  const orvane::AudioBuffer<float> producerView(channels, chunkFrames, false, 0, producerChannels);
  orvane::AudioBuffer<float> consumerView(channels, chunkFrames, false, 0, consumerChannels);
  orvane::AudioRingBuffer<float> planar(capacityFrames, channels, false);
  auto viaPlanar = [&] {
    twoThreadNanoseconds(
        [&] { planar.produce(producerView, chunkFrames); }, [&] { planar.consume(consumerView, chunkFrames); },
        [&] { return planar.getAvailableFramesToProduce(); }, [&] { return planar.getAvailableFramesToConsume(); });
  };

  bench::printHeader("stereo float, 256-frame chunks, baseline: memcpy of the same bytes on one thread");
  const auto interleaved = bench::timeAgainst(copyAll, viaRing, 0.0, 5);
  const auto perChannel = bench::timeAgainst(copyAll, viaPlanar, 0.0, 5);
  const double frames = static_cast<double>(totalFrames);
  std::printf("  memcpy baseline: %.3g frames/s\n", frames / interleaved.first * 1e9);
  std::printf("  RingBuffer<float> two threads: %.3g frames/s\n", frames / interleaved.second * 1e9);
  std::printf("  AudioRingBuffer<float> planar two threads: %.3g frames/s\n", frames / perChannel.second * 1e9);
  bench::report("RingBuffer<float> (interleaved)", interleaved);
  bench::report("AudioRingBuffer<float> (planar)", perChannel);
  return 0;
}
