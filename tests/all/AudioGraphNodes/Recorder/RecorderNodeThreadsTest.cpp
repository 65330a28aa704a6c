// The recorder's hand-over under load: an audio thread sends blocks (as fast
// as it can, or at a device's pace), while the control thread starts and
// stops recordings, some of whose saves fail, and reads the node's values,
// and the writer thread drains the ring; a recorder built for offline blocks
// is switched to real time while blocks arrive. Run under ThreadSanitizer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "InitializedSDKTest.h"
#include "RecorderTestSupport.h"
#include "Waiting.h"

using namespace orvane;

using RecorderNodeThreadsTest = orvane::test::InitializedSDKTest;

TEST_F(RecorderNodeThreadsTest, StartsAndStopsWhileBlocksArriveAtAHighRate) {
  RecorderNode recorder(44100, 2);
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> blocks{0};

  std::thread audio([&] {
    recordertest::BlockFeeder feeder(2, 128, 48000);
    const recordertest::Signal tone = recordertest::sine(440.0, 48000.0);
    while (running.load()) {
      // Every 64 blocks the rate changes, as after a device switch.
      feeder.setSampleRate((blocks.load() / 64) % 2 == 0 ? 48000 : 44100);
      feeder.feed(recorder, tone, 128);
      blocks.fetch_add(1);
    }
  });

  const std::string path = sandbox.at("threads.wav");
  int saved = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    recorder.start();
    EXPECT_TRUE(recorder.getIsRecording());
    EXPECT_FALSE(recorder.setIsRealtime(false));
    const std::uint64_t target = blocks.load() + 16;
    while (blocks.load() < target) std::this_thread::yield();
    (void)recorder.getValue("isRecording");
    (void)recorder.getInputSampleRate();
    if (recorder.stop(path, Codec::WAV)) ++saved;
  }
  running.store(false);
  audio.join();
  EXPECT_EQ(saved, 200);
  EXPECT_FALSE(recorder.getIsRecording());
}

// A save that fails once the take has ended (here the Ogg encoder, which
// takes no rate above 200 kHz) ends the recording while blocks keep
// arriving: the writer has stopped, and the next stop saves the blocks fed
// before the failed one, none after it. A start then begins a new take of
// the blocks that come after it. The audio thread keeps the pace of a
// device, so the ring drops nothing.
TEST_F(RecorderNodeThreadsTest, AFailedSaveEndsTheRecordingWhileBlocksArrive) {
  REQUIRE_TOOLS("soxi");
  constexpr std::uint32_t inputRate = 48000, recordingRate = 384000, block = 128;
  constexpr std::uint64_t framesPerBlock = block * (recordingRate / inputRate);
  RecorderNode recorder(recordingRate, 1);
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> blocks{0};
  std::thread audio([&] {
    recordertest::BlockFeeder feeder(1, block, inputRate);
    const recordertest::Signal tone = recordertest::sine(440.0, inputRate);
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint64_t fed = 0; running.load(); ++fed) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(fed * block * 1000000 / inputRate));
      feeder.feed(recorder, tone, block);
      blocks.fetch_add(1);
    }
  });
  const auto waitForBlocks = [&](std::uint64_t count) {
    const std::uint64_t target = blocks.load() + count;
    while (blocks.load() < target) std::this_thread::yield();
  };
  // Every block fed between `fromBefore`/`fromAfter` (the counts around the
  // start) and `toBefore`/`toAfter` (around the stop that ended the take),
  // and none outside: a block either way for those in flight, and a few
  // frames for the converter.
  const auto expectBlocks = [&](const std::string& path, std::uint64_t fromBefore, std::uint64_t fromAfter,
                                std::uint64_t toBefore, std::uint64_t toAfter) {
    const double frames = std::stod(recordertest::soxi("-s", path));
    EXPECT_GE(frames, static_cast<double>((toBefore - fromAfter - 1) * framesPerBlock) - 64) << path;
    EXPECT_LE(frames, static_cast<double>((toAfter - fromBefore + 1) * framesPerBlock) + 64) << path;
  };

  waitForBlocks(1);
  const std::uint64_t beforeStart = blocks.load();
  recorder.start();
  const std::uint64_t afterStart = blocks.load();
  waitForBlocks(40);
  const std::uint64_t beforeFailedStop = blocks.load();
  EXPECT_FALSE(recorder.stop(sandbox.at("take.ogg"), Codec::OGG));
  const std::uint64_t afterFailedStop = blocks.load();
  EXPECT_THAT(recorder.getOutputError(), ::testing::HasSubstr("encoder refused"));
  EXPECT_FALSE(recorder.getIsRecording());
  waitForBlocks(40);
  const std::string kept = sandbox.at("kept.wav");
  ASSERT_TRUE(recorder.stop(kept, Codec::WAV)) << recorder.getOutputError();

  const std::uint64_t beforeRestart = blocks.load();
  recorder.start();
  const std::uint64_t afterRestart = blocks.load();
  waitForBlocks(40);
  const std::uint64_t beforeLastStop = blocks.load();
  const std::string renewed = sandbox.at("renewed.wav");
  const bool saved = recorder.stop(renewed, Codec::WAV);
  const std::uint64_t last = blocks.load();
  running.store(false);
  audio.join();
  ASSERT_TRUE(saved) << recorder.getOutputError();
  EXPECT_EQ(recorder.getNumberOfDroppedBlocks(), 0u);
  expectBlocks(kept, beforeStart, afterStart, beforeFailedStop, afterFailedStop);
  expectBlocks(renewed, beforeRestart, afterRestart, beforeLastStop, last);
}

// A recorder built for offline blocks (its ring holds one block) records in
// real time as one built for it does, once switched: a 2-s take fed at a
// device's pace, which the writer drains once a second, keeps every frame.
// The switch comes through the call and through "isRealTime", while blocks
// already arrive (not yet recorded), as in a running graph.
TEST_F(RecorderNodeThreadsTest, ARecorderBuiltForOfflineBlocksAndSwitchedToRealTimeKeepsEveryFrame) {
  REQUIRE_TOOLS("sox");
  constexpr std::uint32_t rate = 48000, block = 480, takeBlocks = 200;
  constexpr int step = 4, period = 8192;
  struct Row {
    const char* name;
    std::uint32_t channels;
    bool throughValue;
  };
  const Row rows[] = {{"mono, setIsRealtime", 1, false}, {"stereo, \"isRealTime\"", 2, true}};
  std::vector<std::unique_ptr<RecorderNode>> recorders;
  for (const Row& row : rows) recorders.push_back(std::make_unique<RecorderNode>(rate, row.channels, block, rate));

  std::atomic<std::uint64_t> blocks{0};
  std::jthread audio([&](std::stop_token stop) {
    std::vector<std::unique_ptr<recordertest::BlockFeeder>> feeders;
    for (const Row& row : rows) feeders.push_back(std::make_unique<recordertest::BlockFeeder>(row.channels, block, rate));
    const recordertest::Signal ramp = recordertest::ramp(step, period);
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint64_t fed = 0; !stop.stop_requested(); ++fed) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(fed * block * 1000000 / rate));
      for (std::size_t i = 0; i < feeders.size(); ++i) feeders[i]->feed(*recorders[i], ramp, block);
      blocks.fetch_add(1);
    }
  });
  ASSERT_TRUE(orvane::test::waitUntil([&] { return blocks.load() >= 5; }));
  for (std::size_t i = 0; i < recorders.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    if (rows[i].throughValue)
      EXPECT_TRUE(recorders[i]->setValue("isRealTime", true).isSuccess());
    else
      EXPECT_TRUE(recorders[i]->setIsRealtime(true));
    EXPECT_TRUE(recorders[i]->getIsRealtime());
    recorders[i]->start();
  }
  const std::uint64_t started = blocks.load();
  ASSERT_TRUE(orvane::test::waitUntil([&] { return blocks.load() >= started + takeBlocks; }));
  std::vector<char> saved;
  for (std::size_t i = 0; i < recorders.size(); ++i)
    saved.push_back(recorders[i]->stop(sandbox.at(std::to_string(i) + ".wav"), Codec::WAV));
  audio.request_stop();
  audio.join();

  for (std::size_t i = 0; i < recorders.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_TRUE(saved[i]) << recorders[i]->getOutputError();
    EXPECT_EQ(recorders[i]->getNumberOfDroppedBlocks(), 0u);
    const std::vector<std::int16_t> samples = recordertest::wavSamples(sandbox.at(std::to_string(i) + ".wav"));
    // Whole blocks, all of those fed once both had started (the one in
    // flight then may have come just before).
    EXPECT_EQ(samples.size() % (block * rows[i].channels), 0u);
    EXPECT_GE(samples.size(), static_cast<std::size_t>(takeBlocks - 1) * block * rows[i].channels);
    EXPECT_EQ(recordertest::rampJumps(samples, rows[i].channels, step, period), 0u);
  }
}
