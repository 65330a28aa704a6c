// AudioIO start/stop sequences with the stream thread running; also built
// for ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AudioEngine/AudioIO.h"
#include "RecordingLogDestination.h"
#include "ProcessCounts.h"
#include "PulseTestSupport.h"

using namespace orvane;
using namespace std::chrono_literals;

namespace {

struct Counter {
  std::atomic<unsigned int> blocks{0};
  std::atomic<unsigned int> outputs{0};
  std::atomic<pid_t> streamThread{0};  // the thread of the latest block
};

// Plays silence: these tests share the server's sinks with measuring tests.
void countBlocks(float**, unsigned int, float** outputs, unsigned int nOut, unsigned int frames, unsigned int,
                 void* user) {
  for (unsigned int c = 0; c < nOut; ++c) {
    for (unsigned int i = 0; i < frames; ++i) outputs[c][i] = 0.0f;
  }
  auto& counter = *static_cast<Counter*>(user);
  counter.outputs.store(nOut);
  counter.streamThread.store(test::currentThreadId());
  counter.blocks.fetch_add(1);
}

bool waitForBlocks(const Counter& counter, unsigned int count) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (counter.blocks.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

StreamParameters on44kSink(AudioIO& io) {
  StreamParameters parameters;
  if (auto sink = pulsetest::findByName(io.getOutputDevices(), pulsetest::sink44k)) {
    parameters.selectedOutputDevice = *sink;
  }
  parameters.numberOfOutputChannels = 3;  // one filler, so fillers come and go too
  return parameters;
}

}  // namespace

TEST(AudioIOThreads, StartTwiceAndStopTwiceAreLoggedAndHarmless) {
  ORVANE_REQUIRE_PULSE_SERVER();
  LogRecorder log(LogLevel::debug);
  Counter counter;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &countBlocks, &counter);
  const StreamParameters parameters = on44kSink(io);

  ASSERT_EQ(io.start(false, true, parameters), AudioIO::noError);
  ASSERT_TRUE(waitForBlocks(counter, 5));
  EXPECT_EQ(io.start(false, true, parameters), AudioIO::invalidUse);
  EXPECT_EQ(log.countContaining(LogLevel::error, "[AudioIO] A stream is already open; stop it before starting again."), 1);
  // The first stream is untouched and keeps running.
  EXPECT_TRUE(io.isStreamRunning());
  const unsigned int before = counter.blocks.load();
  EXPECT_TRUE(waitForBlocks(counter, before + 5));

  io.stop();
  const unsigned int afterStop = counter.blocks.load();
  io.stop();
  EXPECT_FALSE(io.isStreamRunning());
  // Once the stream thread has exited nothing can call back any more: every
  // block it ran was counted before stop returned.
  EXPECT_TRUE(test::threadExited(counter.streamThread.load())) << "the stream thread outlived stop";
  EXPECT_EQ(counter.blocks.load(), afterStop) << "a callback ran after stop returned";
  EXPECT_EQ(counter.outputs.load(), 3u);
}

TEST(AudioIOThreads, StartStopCyclesKeepThreadsAndFilesFlat) {
  ORVANE_REQUIRE_PULSE_SERVER();
  Counter counter;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &countBlocks, &counter);
  const StreamParameters parameters = on44kSink(io);

  auto cycle = [&] {
    const unsigned int blocks = counter.blocks.load();
    ASSERT_EQ(io.start(false, true, parameters), AudioIO::noError);
    ASSERT_TRUE(waitForBlocks(counter, blocks + 3));
    io.stop();
  };
  cycle();  // warm-up: the client library sets up its own state once
  const int threads = test::threadCount();
  const int files = test::openFileCount();
  for (int i = 0; i < 5; ++i) cycle();
  // The client library's threads exit on their own time after a stream
  // closes: the counts must come back, not be back at once.
  EXPECT_LE(test::settledCount(test::threadCount, threads), threads);
  EXPECT_LE(test::settledCount(test::openFileCount, files), files);
}
