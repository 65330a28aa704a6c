// The player's hand-over between the control thread and the audio thread,
// and the sources' seeks against concurrent reads. Run under ThreadSanitizer
// too; the sanitizer builds also catch a source read after it was freed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "AudioPlayer/AudioPlayer.h"
#include "AudioPlayer/Sources/AudioPlayerBufferQueueSource.h"
#include "AudioPlayer/Sources/AudioPlayerFileSource.h"
#include "AudioPlayer/Sources/AudioPlayerMemorySource.h"
#include "CycleTimes.h"
#include "PlayerTestSupport.h"
#include "ProcessCounts.h"
#include "Waiting.h"

using namespace orvane;
using playertest::ramp;

// Blocks of changing sizes, rates and channel counts run without pause while
// the control thread loads, streams, swaps, seeks, stops and toggles at a
// high rate. Every block must hold samples of the ramps only.
TEST(AudioPlayerThreadsTest, ControlOperationsRaceTheAudioThreadSafely) {
  codectest::ScratchDirectory dir;
  const std::string file = dir.path("ramp.wav");
  codectest::writeBytes(file, playertest::rampWav(48000 * 2, 48000, 2));
  const std::vector<std::uint8_t> monoWav = playertest::rampWav(44100, 44100, 1);
  const std::vector<std::uint8_t> stereoWav = playertest::rampWav(22050, 22050, 2);
  std::vector<float> queued = playertest::rampSamples(4096, 1);
  AudioBuffer<float> queuedBuffer(1, 4096, 32000, queued.data());
  std::vector<std::unique_ptr<AudioPlayerBufferQueueSource>> queues;  // borrowed: kept until the end

  AudioPlayer player;
  std::atomic<long> blocks{0};
  std::atomic<bool> badSample{false};
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread audio([&](std::stop_token stop) {
    std::mt19937 random(1);
    std::vector<float> out(4096 * 2);
    const unsigned rates[] = {48000, 44100, 8000};
    while (!stop.stop_requested()) {
      const unsigned frames = 1 + random() % 4096, channels = 1 + random() % 2;
      player.process(out.data(), frames, channels, rates[random() % 3]);
      for (unsigned i = 0; i < frames * channels; ++i)
        if (!std::isfinite(out[i]) || out[i] < -1.0f || out[i] > 96001.0f) badSample.store(true);
      blocks.fetch_add(1);
    }
  });

  // The operations race the blocks from the audio thread's first block on,
  // until 100 more have run, however the two threads are scheduled.
  ASSERT_TRUE(test::waitUntil([&] { return blocks.load() > 0; }));
  const long blocksAtStart = blocks.load();
  std::mt19937 random(2);
  for (int op = 0; op < 3000 || blocks.load() < blocksAtStart + 100; ++op) {
    switch (random() % 12) {
      case 0: player.load(monoWav, Codec::WAV); break;
      case 1: player.load(stereoWav, Codec::WAV); break;
      case 2:
        if (random() % 8 == 0) player.stream(file, Codec::WAV);
        break;
      case 3:
        queues.push_back(std::make_unique<AudioPlayerBufferQueueSource>(32000, 1));
        queues.back()->enqueue(queuedBuffer);
        player.setSource(*queues.back());
        break;
      case 4: player.play(); break;
      case 5: player.pause(); break;
      case 6: player.stop(); break;
      case 7: player.setPosition((random() % 1000) / 500.0); break;
      case 8: player.setLoopingEnabled(random() % 2 == 0); break;
      case 9: player.setStartPosition((random() % 1000) / 1000.0); break;
      case 10: player.setEndPosition((random() % 1000) / 500.0); break;
      default:
        player.play();
        (void)player.getPosition();
        (void)player.getNumberOfBufferedFrames();
        break;
    }
  }
  audio.request_stop();
  audio.join();
  EXPECT_FALSE(badSample.load());
}

// A seek on a memory source is one atomic store; a read that started before
// it must not overwrite it when it publishes its own advance. The audio
// thread reads only as often as it is allowed to, so the cursor after the
// allowed reads is known within a few blocks.
TEST(AudioPlayerThreadsTest, MemorySourceSeekIsNeverLostToAConcurrentRead) {
  std::vector<float> samples = playertest::rampSamples(48000 * 20, 1);
  AudioPlayerMemorySource source(AudioBuffer<float>(1, 48000 * 20, 48000, samples.data()), false);
  constexpr long kReadsPerSeek = 3;
  std::atomic<long> allowed{0}, reads{0};
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread audio([&](std::stop_token stop) {
    std::vector<float> out(256);
    while (!stop.stop_requested()) {
      if (reads.load() == allowed.load()) continue;
      source.read(out.data(), 256);
      reads.fetch_add(1);
    }
  });
  for (int seek = 0; seek < 2000; ++seek) {
    const double target = seek % 2 == 0 ? 1.0 : 10.0;
    allowed.fetch_add(kReadsPerSeek);  // reads start now, racing the seek
    source.setPosition(target);
    ASSERT_TRUE(test::waitUntil([&] { return reads.load() == allowed.load(); })) << "seek " << seek;
    const double position = source.getPosition();
    ASSERT_GE(position, target) << "seek " << seek;
    ASSERT_LE(position, target + kReadsPerSeek * 256 / 48000.0) << "seek " << seek;
  }
}

// Seeks while the audio thread reads without pause: after each seek the
// deliveries are the old stream going on (reads that raced the seek), then
// the sought frame and what follows it. The fresh stream starts exactly at
// the sought frame, and nothing of the old stream comes after it.
TEST(AudioPlayerThreadsTest, FileSourceSeeksWhileBeingReadStartExactlyAtTheSoughtFrame) {
  codectest::ScratchDirectory dir;
  const std::string path = dir.path("ramp.wav");
  const unsigned frames = 48000 * 4;
  codectest::writeBytes(path, playertest::rampWav(frames, 48000, 1));
  AudioPlayerFileSource source(path, Codec::WAV);

  constexpr unsigned kReadFrames = 64;
  std::vector<float> firsts(1 << 21);  // first sample of each non-empty read
  std::atomic<std::size_t> delivered{0};
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread audio([&](std::stop_token stop) {
    std::vector<float> out(kReadFrames);
    while (!stop.stop_requested() && delivered.load() < firsts.size()) {
      if (source.read(out.data(), kReadFrames) > 0) {
        const std::size_t at = delivered.load();
        firsts[at] = out[0];
        delivered.store(at + 1);
      }
    }
  });
  for (unsigned k = 1; k <= 200; ++k) {
    const double seconds = ((k * 7919u) % (frames - 4800)) / 48000.0;
    const float target = ramp(secondsToFrame(seconds, 48000), 0);
    std::size_t seen = delivered.load();
    // Before the first delivery the old stream is the file from frame 0.
    float previous = seen > 0 ? firsts[seen - 1] : -static_cast<float>(kReadFrames);
    source.setPosition(seconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
      for (const std::size_t count = delivered.load(); seen < count && !found; ++seen) {
        found = firsts[seen] == target;
        if (!found) ASSERT_EQ(firsts[seen], previous + kReadFrames) << "seek " << k << ": neither old nor new stream";
        previous = firsts[seen];
      }
      std::this_thread::yield();
    }
    ASSERT_TRUE(found) << "seek " << k;
  }
}

// The reader thread is stopped and restarted by every start-position change
// and joined by the destructor: a thousand back-to-back restarts leave no
// thread behind, and a stop never waits out the reader's 100 ms sleep.
// The timed stops come a little while after the reader started, once it has
// filled the ring with the short file and gone to sleep, so a stop that did
// not wake it would take nearly the whole 100 ms (a stop that comes before
// the reader reaches its wait never sees the sleep at all). The median of the
// timed stops is checked (see CycleTimes.h) against half the sleep. Under
// ThreadSanitizer a thread start alone costs tens of milliseconds on a busy
// machine, so that build checks the races and the leftovers of the same
// cycles and leaves their timing to the other builds.
TEST(AudioPlayerThreadsTest, ReaderThreadsStartAndStopWithoutLeftovers) {
#if defined(__SANITIZE_THREAD__)
  constexpr bool timed = false;
#else
  constexpr bool timed = true;
#endif
  codectest::ScratchDirectory dir;
  const std::string path = dir.path("ramp.wav");
  codectest::writeBytes(path, playertest::rampWav(4800, 48000, 2));
  { AudioPlayerFileSource warmUp(path, Codec::WAV); }  // lets a sanitizer start its own threads first
  const int before = test::threadCount();
  const test::CycleTimes::Seconds readerSleep(0.1);
  const auto readerAsleep = std::chrono::milliseconds(10);
  test::CycleTimes restarts, stops;
  {
    AudioPlayerFileSource source(path, Codec::WAV);
    for (int cycle = 0; cycle < 1000; ++cycle) source.setStartPosition((cycle % 50) / 1000.0);
    for (int cycle = 0; cycle < 60; ++cycle) {
      std::this_thread::sleep_for(readerAsleep);
      restarts.time([&] { source.setStartPosition((cycle % 50) / 1000.0); });
      if (timed && cycle == 10) ASSERT_LT(restarts.median(), readerSleep / 2) << "restarts wait for the reader's sleep";
    }
  }
  for (int cycle = 0; cycle < 40; ++cycle) {
    auto source = std::make_unique<AudioPlayerFileSource>(path, Codec::WAV);
    std::this_thread::sleep_for(readerAsleep);
    stops.time([&] { source.reset(); });
  }
  if (timed) {
    EXPECT_LT(restarts.median(), readerSleep / 2);
    EXPECT_LT(stops.median(), readerSleep / 2);
  }
  EXPECT_LE(test::settledCount(test::threadCount, before), before);
}
