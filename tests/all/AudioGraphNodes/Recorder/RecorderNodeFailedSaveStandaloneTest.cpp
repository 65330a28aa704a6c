// A recorder's stop that fails once its output is open keeps the take: the
// stop answers the error naming the output and why, the recording goes on,
// and a later stop to a usable path saves every frame, those fed before the
// failed stop and those fed after it. The failures come while the take is
// encoded: a file system too small for the output, a file-size limit the
// output reaches (not the raw file, written whole before), and a FIFO made
// at the output's name just before the finished file would take it (made at
// that exact moment through FileCallInterception.h). With resampling, the
// take that goes on is the one take of all its input, sample for sample. A
// stop that ends the take whatever happens (the offline renderer's) needs no
// room for the raw take and its output side by side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioGraphNodes/Recorder/RecorderTemporaryFile.h"
#include "FileCallInterception.h"
#include "InitializedSDKTest.h"
#include "NonRegularFiles.h"
#include "RecorderTestSupport.h"
#include "RecordingLogDestination.h"
#include "SDK/OrvaneSDK.h"
#include "Waiting.h"

using namespace orvane;

namespace {

using RecorderNodeFailedSaveTest = orvane::test::InitializedSDKTest;

constexpr std::uint32_t rate = 48000;

/// 16-bit values 1000 .. 30999 rising by 7 a frame (never silence), half a
/// step up so that the WAV writer's truncation lands on the value: a frame
/// lost or repeated anywhere shows.
int expectedAt(std::uint64_t frame) { return static_cast<int>(1000 + (frame * 7) % 30000); }
float sampleAt(std::uint64_t frame, std::uint32_t) { return (static_cast<float>(expectedAt(frame)) + 0.5f) / 32767.0f; }

/// A small tmpfs at `directory`, in a mount namespace of this thread's own
/// (so nothing of it outlives the test process or reaches the machine), or
/// why it cannot be had here.
std::optional<std::string> mountSmallFileSystem(const std::string& directory, const char* size) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  std::filesystem::create_directories(directory);
  if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
    return std::string("mounting a tmpfs: ") + std::strerror(errno);
  return std::nullopt;
}

/// Unmounts `directory` (a lazy unmount, nothing when it is not mounted)
/// however the test ends.
struct Unmount {
  std::string directory;
  ~Unmount() { ::umount2(directory.c_str(), MNT_DETACH); }
};

/// Makes a FIFO at `path` the moment the stop's output being written beside
/// it is synced, just before it would take the name: the save fails there,
/// once the whole take has been encoded. For the calling thread's next sync
/// of such a file only.
/// `slowedBy`: how long the save takes before that, as a slow disk would.
void makeFifoWhenItsOutputIsSynced(const std::string& path,
                                   std::chrono::milliseconds slowedBy = std::chrono::milliseconds(0)) {
  const std::string partial = "/." + std::filesystem::path(path).filename().string() + ".part-";
  filecalls::observer = [path, partial, slowedBy](const filecalls::Call& call) {
    if (call.function == "fsync" && call.path.find(partial) != std::string::npos) {
      std::this_thread::sleep_for(slowedBy);
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      filecalls::observer = nullptr;
    }
  };
}

}  // namespace

TEST_F(RecorderNodeFailedSaveTest, ASaveThatFailsAfterTheOutputIsOpenedKeepsTheTakeForALaterStop) {
  REQUIRE_TOOLS("sox");
  // Blocks the size of the raw file's write buffer are written through at
  // once, so the raw take is whole on disk before the stop, whatever limit
  // the stop meets.
  const std::uint32_t bufferBlock = RecorderTemporaryFile::writeBufferBytes / sizeof(float);
  struct Case {
    std::string name;
    bool realtime;
    std::uint32_t block;
    // Makes the failure happen during the stop to the path it answers.
    std::function<std::string()> prepare;
    // In force during the failing stop only.
    std::function<std::unique_ptr<recordertest::FileSizeLimit>()> limit;
    std::string reason;  // what getOutputError() says after the path
    bool fifoLeft = false;
  };
  const std::string full = sandbox.at("small");
  const Unmount unmount{full};  // before the sandbox goes
  const std::string fifoPath = sandbox.at("take.wav");
  std::optional<std::string> mountRefused;
  const std::vector<Case> cases{
      {"a file system too small for the output, real time", true, 480,
       [&] {
         mountRefused = mountSmallFileSystem(full, "64k");
         return full + "/take.wav";
       },
       nullptr, ": writing failed (No space left on device)"},
      {"a file-size limit the output reaches, offline", false, bufferBlock,
       [&] { return sandbox.at("limited.wav"); },
       [] { return std::make_unique<recordertest::FileSizeLimit>(4096); }, ": writing failed (File too large)"},
      {"a FIFO made at the name while the take is encoded, real time", true, 480,
       [&] {
         makeFifoWhenItsOutputIsSynced(fifoPath);
         return fifoPath;
       },
       nullptr, ": it is a FIFO; only a regular file is replaced", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.prepare();
    if (mountRefused) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << *mountRefused << std::endl;
      mountRefused.reset();
      continue;
    }
    const std::string good = sandbox.at("good.wav");
    {
      RecorderNode recorder(rate, 1);
      ASSERT_TRUE(recorder.setIsRealtime(c.realtime));
      recordertest::BlockFeeder feeder(1, c.block, rate);
      recorder.start();
      const std::uint64_t before = 2 * static_cast<std::uint64_t>(bufferBlock);
      feeder.feedAll(recorder, sampleAt, before);
      bool saved = true;
      {
        const auto limit = c.limit ? c.limit() : nullptr;
        saved = recorder.stop(path, Codec::WAV);
      }
      filecalls::observer = nullptr;
      EXPECT_FALSE(saved);
      EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(path + c.reason));
      EXPECT_TRUE(recorder.getIsRecording());
      if (c.fifoLeft) {
        EXPECT_TRUE(nonregular::isStill({nonregular::Kind::fifo, "a FIFO"}, path));
      } else {
        EXPECT_FALSE(std::filesystem::exists(path));
      }
      // No partial output is left beside it (its space is back), and the raw take is whole.
      for (const std::string& name : recordertest::leftovers(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(name.find(".part-"), std::string::npos) << name;

      const std::uint64_t after = bufferBlock;
      feeder.feedAll(recorder, sampleAt, after);
      const bool savedLater = recorder.stop(good, Codec::WAV);
      EXPECT_TRUE(savedLater) << recorder.getOutputError();
      EXPECT_FALSE(recorder.getIsRecording());
      // The raw take is removed once its output is committed.
      EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());

      const std::vector<std::int16_t> samples = savedLater ? recordertest::wavSamples(good) : std::vector<std::int16_t>();
      EXPECT_EQ(samples.size(), before + after);
      std::uint64_t wrong = 0;
      for (std::uint64_t frame = 0; frame < samples.size(); ++frame) {
        if (std::abs(samples[frame] - expectedAt(frame)) > 1 && wrong++ < 5)
          ADD_FAILURE() << "frame " << frame << ": " << samples[frame] << " instead of " << expectedAt(frame);
      }
      EXPECT_EQ(wrong, 0u);
    }
    std::filesystem::remove(good);
    std::filesystem::remove(path);
  }
}

// A host whose recording ends with its stop whatever happens (the offline
// renderer) asks for that: a save that fails, before or after the output is
// opened, ends the recording and removes its raw take, and nothing logged
// says the recording goes on.
TEST_F(RecorderNodeFailedSaveTest, AStopThatEndsTheTakeEndsItAlsoWhenTheSaveFails) {
  const std::uint32_t bufferBlock = RecorderTemporaryFile::writeBufferBytes / sizeof(float);
  struct Case {
    const char* name;
    std::string path;
    std::uint64_t limit;  // a file-size limit during the stop, 0 for none
    std::string reason;
  };
  const Case cases[] = {
      {"a file-size limit the output reaches", sandbox.at("limited.wav"), 4096, ": writing failed (File too large)"},
      {"a missing directory", sandbox.at("missing/take.wav"), 0,
       ": its directory cannot be opened (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderNode recorder(rate, 1);
    ASSERT_TRUE(recorder.setIsRealtime(false));
    recordertest::BlockFeeder feeder(1, bufferBlock, rate);
    recorder.start();
    feeder.feedAll(recorder, sampleAt, 2 * static_cast<std::uint64_t>(bufferBlock));
    LogRecorder log(LogLevel::debug);
    bool saved = true;
    {
      const auto limit = c.limit != 0 ? std::make_unique<recordertest::FileSizeLimit>(c.limit) : nullptr;
      saved = recorder.stop(c.path, Codec::WAV, RecorderNode::FailedSave::endsTake);
    }
    EXPECT_FALSE(saved);
    EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(c.path + c.reason));
    EXPECT_FALSE(recorder.getIsRecording());
    EXPECT_EQ(log.countContaining("goes on"), 0) << log.all();
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

// The recorder converts to its recording rate as the take goes, and what
// the converter still holds when the take is cut is written after it for
// the save. Should the save fail, the take goes on with the converter as it
// was, that tail taken back: the file saved later is byte for byte the file
// of one stop over the same input. 48007 frames at 48 kHz leave the
// converter a frame to 44.1 kHz at the cut.
TEST_F(RecorderNodeFailedSaveTest, ATakeThatGoesOnAfterAFailedSaveIsTheOneTakeSampleForSampleAlsoWhenResampled) {
  constexpr std::uint32_t blockRate = 48000, recordingRate = 44100, block = 480;
  constexpr std::uint64_t before = 48007, after = 24000;
  // A tone per channel, so that channels swapped or mixed show.
  const recordertest::Signal tones = [](std::uint64_t frame, std::uint32_t channel) {
    return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 330.0 * channel) * frame / blockRate));
  };
  struct Case {
    const char* name;
    bool realtime;
    std::uint32_t channels;
  };
  for (const Case& c : {Case{"offline, mono", false, 1}, Case{"real time, stereo", true, 2}}) {
    SCOPED_TRACE(c.name);
    const std::string once = sandbox.at("once.wav");
    {
      RecorderNode recorder(recordingRate, c.channels);
      ASSERT_TRUE(recorder.setIsRealtime(c.realtime));
      recordertest::BlockFeeder feeder(c.channels, block, blockRate);
      recorder.start();
      feeder.feedAll(recorder, tones, before + after);
      ASSERT_TRUE(recorder.stop(once, Codec::WAV));
    }
    const std::string joined = sandbox.at("joined.wav");
    {
      RecorderNode recorder(recordingRate, c.channels);
      ASSERT_TRUE(recorder.setIsRealtime(c.realtime));
      recordertest::BlockFeeder feeder(c.channels, block, blockRate);
      recorder.start();
      feeder.feedAll(recorder, tones, before);
      makeFifoWhenItsOutputIsSynced(joined);
      EXPECT_FALSE(recorder.stop(joined, Codec::WAV));
      filecalls::observer = nullptr;
      EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(joined + ": it is a FIFO"));
      ASSERT_TRUE(recorder.getIsRecording());
      std::filesystem::remove(joined);
      feeder.feedAll(recorder, tones, after);
      ASSERT_TRUE(recorder.stop(joined, Codec::WAV)) << recorder.getOutputError();
    }
    const std::vector<std::uint8_t> expected = codectest::readBytes(once);
    const std::vector<std::uint8_t> got = codectest::readBytes(joined);
    ASSERT_EQ(got.size(), expected.size());
    const auto differing = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(differing.first == got.end())
        << "the files differ from byte " << (differing.first - got.begin()) << " of " << got.size()
        << " (the failed stop cut the take at about byte " << 44 + before * recordingRate / blockRate * c.channels * 2
        << ")";
    std::filesystem::remove(once);
    std::filesystem::remove(joined);
  }
}

// The raw take is four bytes a sample, its 16-bit WAV two: on a file system
// with room for either but not both, a stop that keeps the take (and so holds
// it whole until its output is committed) fails for want of room, and the
// take goes on; a stop that ends the take whatever happens (the offline
// renderer's) gives the raw file's space back as it reads it, so the same
// take is saved whole there.
TEST_F(RecorderNodeFailedSaveTest, AStopThatEndsTheTakeNeedsNoRoomForTheTakeAndItsOutputSideBySide) {
  REQUIRE_TOOLS("sox");
  const std::string small = sandbox.at("small");
  const Unmount unmount{small};
  // 24 MiB of raw take, 12 MiB of output, 32 MiB of room.
  if (const std::optional<std::string> refused = mountSmallFileSystem(small, "32m"))
    GTEST_SKIP() << *refused;
  ASSERT_TRUE(OrvaneSDK::getInstance()->setTemporaryDirectoryPath(small + "/tmp"));
  struct TemporaryDirectoryBack {
    std::string directory;
    ~TemporaryDirectoryBack() { OrvaneSDK::getInstance()->setTemporaryDirectoryPath(directory); }
  } back{sandbox.directory};
  const std::uint32_t bufferBlock = RecorderTemporaryFile::writeBufferBytes / sizeof(float);
  const std::uint64_t frames = 3 * RecorderNode::readBackReleaseBytes / sizeof(float);
  const std::string path = small + "/take.wav";
  {
    RecorderNode recorder(rate, 1);
    ASSERT_TRUE(recorder.setIsRealtime(false));
    recordertest::BlockFeeder feeder(1, bufferBlock, rate);
    recorder.start();
    feeder.feedAll(recorder, sampleAt, frames);
    ASSERT_EQ(recorder.getTemporaryFileError(), 0);

    EXPECT_FALSE(recorder.stop(path, Codec::WAV));
    EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(path + ": writing failed (No space left on device)"));
    ASSERT_TRUE(recorder.getIsRecording());
    const bool saved = recorder.stop(path, Codec::WAV, RecorderNode::FailedSave::endsTake);
    ASSERT_TRUE(saved) << recorder.getOutputError();
  }
  EXPECT_TRUE(recordertest::leftovers(small).empty());
  EXPECT_TRUE(recordertest::leftovers(small + "/tmp").empty());
  const std::vector<std::int16_t> samples = recordertest::wavSamples(path);
  ASSERT_EQ(samples.size(), frames);
  std::uint64_t wrong = 0;
  for (std::uint64_t frame = 0; frame < samples.size(); ++frame) {
    if (std::abs(samples[frame] - expectedAt(frame)) > 1 && wrong++ < 5)
      ADD_FAILURE() << "frame " << frame << ": " << samples[frame] << " instead of " << expectedAt(frame);
  }
  EXPECT_EQ(wrong, 0u);
}

// While a real-time take is saved the audio thread goes on queueing blocks
// into the ring, which holds three seconds. A save that fails after two and
// a half seconds leaves the ring almost full: the writer started again must
// take it up at once, not after its usual second of waiting, or the blocks
// that come meanwhile are dropped and the later file has a hole.
TEST_F(RecorderNodeFailedSaveTest, AFailedSaveOfSecondsInRealTimeLosesNoBlockOfTheTakeThatGoesOn) {
  REQUIRE_TOOLS("sox");
  constexpr std::uint32_t block = 480;
  RecorderNode recorder(rate, 1);
  ASSERT_TRUE(recorder.setIsRealtime(true));
  recorder.start();
  // The audio thread: a block every 10 ms of the steady clock, so that a
  // late wake-up is made up and the blocks come at the rate they play.
  std::atomic<std::uint64_t> fed{0};
  std::jthread audio([&](std::stop_token stopping) {
    recordertest::BlockFeeder feeder(1, block, rate);
    auto due = std::chrono::steady_clock::now();
    while (!stopping.stop_requested()) {
      feeder.feed(recorder, sampleAt, block);
      fed.fetch_add(block);
      due += std::chrono::milliseconds(1000 * block / rate);
      std::this_thread::sleep_until(due);
    }
  });
  ASSERT_TRUE(orvane::test::waitUntil([&] { return fed.load() >= rate / 2; }));

  const std::string fifoPath = sandbox.at("take.wav");
  makeFifoWhenItsOutputIsSynced(fifoPath, std::chrono::milliseconds(2500));
  EXPECT_FALSE(recorder.stop(fifoPath, Codec::WAV));
  filecalls::observer = nullptr;
  EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(fifoPath + ": it is a FIFO"));
  ASSERT_TRUE(recorder.getIsRecording());
  // A second and a half more: past the three seconds a writer waiting out
  // its second first would leave the ring to hold.
  const std::uint64_t atFailure = fed.load();
  ASSERT_TRUE(orvane::test::waitUntil([&] { return fed.load() >= atFailure + 3 * rate / 2; }));
  audio.request_stop();
  audio.join();

  const std::string path = sandbox.at("good.wav");
  ASSERT_TRUE(recorder.stop(path, Codec::WAV)) << recorder.getOutputError();
  EXPECT_EQ(recorder.getNumberOfDroppedBlocks(), 0u);
  const std::vector<std::int16_t> samples = recordertest::wavSamples(path);
  EXPECT_EQ(samples.size(), fed.load());
  std::uint64_t wrong = 0;
  for (std::uint64_t frame = 0; frame < samples.size(); ++frame) {
    if (std::abs(samples[frame] - expectedAt(frame)) > 1 && wrong++ < 5)
      ADD_FAILURE() << "frame " << frame << ": " << samples[frame] << " instead of " << expectedAt(frame);
  }
  EXPECT_EQ(wrong, 0u);
}
