// A recorder's stop that fails once its output is open keeps the take: the
// stop answers the error naming the output and why, the recording goes on,
// and a later stop to a usable path saves every frame, those fed before the
// failed stop and those fed after it. The failures come while the take is
// encoded: a file system too small for the output, a file-size limit the
// output reaches (not the raw file, written whole before), and a FIFO made
// at the output's name just before the finished file would take it (made at
// that exact moment through FileCallInterception.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioGraphNodes/Recorder/RecorderTemporaryFile.h"
#include "FileCallInterception.h"
#include "InitializedSDKTest.h"
#include "NonRegularFiles.h"
#include "RecorderTestSupport.h"
#include "RecordingLogDestination.h"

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
  // Unmounted before the sandbox goes, however the test ends (nothing when it was not mounted).
  struct Unmount {
    std::string directory;
    ~Unmount() { ::umount2(directory.c_str(), MNT_DETACH); }
  } unmount{full};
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
         filecalls::observer = [&](const filecalls::Call& call) {
           if (call.function == "fsync" && call.path.find("/.take.wav.part-") != std::string::npos) {
             EXPECT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
             filecalls::observer = nullptr;
           }
         };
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
