// The buffer queue source on its own and behind a player, and a streamed
// file played through a player to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AudioPlayer/AudioPlayer.h"
#include "AudioPlayer/Sources/AudioPlayerBufferQueueSource.h"
#include "AudioPlayer/Sources/AudioPlayerFileSource.h"
#include "Logging/Logger.h"
#include "PlayerTestSupport.h"
#include "RecordingLogDestination.h"

using namespace orvane;
using playertest::ramp;

namespace {

// A buffer of `frames` frames whose samples continue the ramp from `first`.
struct RampBuffer {
  RampBuffer(unsigned first, unsigned frames, unsigned channels, unsigned rate) : samples(frames * channels) {
    for (unsigned f = 0; f < frames; ++f)
      for (unsigned c = 0; c < channels; ++c) samples[f * channels + c] = ramp(first + f, c);
    buffer = std::make_unique<AudioBuffer<float>>(channels, frames, rate, samples.data());
  }
  std::vector<float> samples;
  std::unique_ptr<AudioBuffer<float>> buffer;
};

}  // namespace

TEST(AudioPlayerBufferQueueSourceTest, DeliversEveryQueuedFrameThenReportsFinished) {
  for (unsigned channels : {1u, 2u}) {
    AudioPlayerBufferQueueSource queue(48000, channels);
    EXPECT_TRUE(queue.isFinished());
    RampBuffer first(0, 256, channels, 48000), second(256, 256, channels, 48000);
    ASSERT_TRUE(queue.enqueue(*first.buffer));
    EXPECT_FALSE(queue.isFinished());
    ASSERT_TRUE(queue.enqueue(*second.buffer));
    EXPECT_EQ(queue.getNumberOfFrames(), 512u);
    EXPECT_DOUBLE_EQ(queue.getDuration(), 512.0 / 48000);

    std::vector<float> out(600 * channels);
    ASSERT_EQ(queue.read(out.data(), 600), 512u);
    EXPECT_TRUE(queue.isFinished());
    for (unsigned i = 0; i < 512 * channels; ++i) ASSERT_EQ(out[i], ramp(i / channels, i % channels)) << i;

    // A buffer queued after the end continues where the queue stopped.
    RampBuffer third(512, 10, channels, 48000);
    ASSERT_TRUE(queue.enqueue(*third.buffer));
    EXPECT_FALSE(queue.isFinished());
    ASSERT_EQ(queue.read(out.data(), 600), 10u);
    EXPECT_EQ(out[0], ramp(512, 0));
  }
}

TEST(AudioPlayerBufferQueueSourceTest, RefusesBuffersOfAnotherFormat) {
  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  Logger::setLogLevel(LogLevel::trace);
  {
    AudioPlayerBufferQueueSource queue(48000, 1);
    RampBuffer stereo(0, 16, 2, 48000), otherRate(0, 16, 1, 44100);
    EXPECT_FALSE(queue.enqueue(*stereo.buffer));
    EXPECT_FALSE(queue.enqueue(*otherRate.buffer));
    EXPECT_EQ(queue.getNumberOfFrames(), 0u);
  }
  Logger::setLogDestination(nullptr);
  Logger::setLogLevel(LogLevel::info);
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{
                "[AudioPlayerBufferQueueSource] Could not enqueue buffer because the buffer's number of channels does "
                "not match the audio player source.",
                "[AudioPlayerBufferQueueSource] Could not enqueue buffer because the buffer's sample rate does not "
                "match the audio player source."}));
  EXPECT_EQ(log.at(LogLevel::trace),
            (std::vector<std::string>{"[AudioPlayerBufferQueueSource] Created.",
                                      "[AudioPlayerBufferQueueSource] Enqueueing audio buffer.",
                                      "[AudioPlayerBufferQueueSource] Enqueueing audio buffer.",
                                      "[AudioPlayerBufferQueueSource] Destroyed."}));
  EXPECT_THROW(AudioPlayerBufferQueueSource(48000, 3), std::invalid_argument);
  EXPECT_THROW(AudioPlayerBufferQueueSource(0, 1), std::invalid_argument);
}

TEST(AudioPlayerBufferQueueSourceTest, PlayerPlaysBuffersQueuedWhilePlaying) {
  AudioPlayerBufferQueueSource queue(48000, 1);
  AudioPlayer player;
  player.setSource(queue);
  RampBuffer first(0, 300, 1, 48000), second(300, 300, 1, 48000);
  queue.enqueue(*first.buffer);
  player.play();
  std::vector<float> out = playertest::play(player, 1, 256, 1, 48000);
  queue.enqueue(*second.buffer);
  const std::vector<float> more = playertest::play(player, 2, 256, 1, 48000);
  out.insert(out.end(), more.begin(), more.end());
  for (unsigned i = 0; i < 600; ++i) ASSERT_EQ(out[i], ramp(i, 0)) << i;
  // The queue ran out inside the last block; the next one finds the ring
  // drained and stops the player.
  EXPECT_TRUE(player.isPlaying());
  playertest::play(player, 1, 256, 1, 48000);
  EXPECT_FALSE(player.isPlaying());
}

// Played to its end through a player, a streamed file gives every frame once:
// no block is skipped while the last samples drain, and the player stops.
// Each block waits until the reader has its frames, as a real-time stream
// would, so a slow test machine does not turn into gaps.
TEST(AudioPlayerBufferQueueSourceTest, StreamedFilePlaysEveryFrameThroughThePlayerAndStops) {
  codectest::ScratchDirectory dir;
  const std::string path = dir.path("ramp.wav");
  const unsigned frames = 48000 * 5 / 2 + 100;
  codectest::writeBytes(path, playertest::rampWav(frames, 48000, 2));
  AudioPlayerFileSource file(path, Codec::WAV);
  AudioPlayer player;
  player.setSource(file);
  player.play();
  std::vector<float> all;
  while (player.isPlaying() && all.size() < 2 * frames + 4096) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::size_t left = frames - std::min<std::size_t>(frames, all.size() / 2);
    while (file.getNumberOfReadableFrames() < std::min<std::size_t>(512, left) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<float> out = playertest::play(player, 1, 512, 2, 48000);
    all.insert(all.end(), out.begin(), out.end());
  }
  EXPECT_FALSE(player.isPlaying());
  ASSERT_GE(all.size(), 2u * frames);
  for (std::size_t i = 0; i < 2u * frames; ++i) ASSERT_EQ(all[i], ramp(i / 2, i % 2)) << "sample " << i;
  for (std::size_t i = 2u * frames; i < all.size(); ++i) ASSERT_EQ(all[i], 0.0f);
  EXPECT_LT(all.size(), 2u * frames + 2 * 2 * 512);
}
