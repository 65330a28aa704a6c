// A recorder's stop ends the recording whatever its save answers. A save
// that fails keeps the take: the stop answers the error naming the output
// and why, and a later stop to a usable path saves exactly that take, while
// nothing fed after the failed stop reaches a file; a start begins a new
// recording instead, removing the kept take and clearing the error that
// spoke of it. The failures come while the take is encoded: a file system
// too small for the output, a file-size limit the output reaches (not the
// raw file, written whole before), and a FIFO
// made at the output's name just before the finished file would take it
// (made at that exact moment through FileCallInterception.h). With
// resampling, the kept take is the one take of its input, sample for sample.
// A stop that ends the take whatever happens (the offline renderer's) needs
// no room for the raw take and its output side by side.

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

/// The same rise from another start (`frame` counted from where it is fed),
/// or falling below zero: audio of another stretch of time, told apart from
/// the first wherever it lands.
recordertest::Signal rampFrom(std::uint64_t start, int sign = 1) {
  return [=](std::uint64_t frame, std::uint32_t) {
    return (static_cast<float>(sign * expectedAt(start + frame)) + 0.5f * sign) / 32767.0f;
  };
}

/// Checks that the WAV file at `path` holds exactly `frames` frames of the
/// rise from `start`, naming the first frames that differ.
void expectRamp(const std::string& path, std::uint64_t frames, std::uint64_t start = 0) {
  const std::vector<std::int16_t> samples = recordertest::wavSamples(path);
  EXPECT_EQ(samples.size(), frames) << path;
  std::uint64_t wrong = 0;
  for (std::uint64_t frame = 0; frame < samples.size(); ++frame) {
    if (std::abs(samples[frame] - expectedAt(start + frame)) > 1 && wrong++ < 5)
      ADD_FAILURE() << path << ", frame " << frame << ": " << samples[frame] << " instead of "
                    << expectedAt(start + frame);
  }
  EXPECT_EQ(wrong, 0u) << path;
}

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
/// `slowedBy`: how long the save takes before that, as a slow disk would;
/// `atSync`: run first, at the sync.
void makeFifoWhenItsOutputIsSynced(const std::string& path,
                                   std::chrono::milliseconds slowedBy = std::chrono::milliseconds(0),
                                   std::function<void()> atSync = nullptr) {
  const std::string partial = "/." + std::filesystem::path(path).filename().string() + ".part-";
  filecalls::observer = [path, partial, slowedBy, atSync](const filecalls::Call& call) {
    if (call.function == "fsync" && call.path.find(partial) != std::string::npos) {
      if (atSync) atSync();
      std::this_thread::sleep_for(slowedBy);
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      filecalls::observer = nullptr;
    }
  };
}

}  // namespace

TEST_F(RecorderNodeFailedSaveTest, ASaveThatFailsAfterTheOutputIsOpenedKeepsTheTakeForTheNextStop) {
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
      EXPECT_THAT(recorder.getOutputError(), ::testing::EndsWith("; the take is kept for the next stop"));
      EXPECT_FALSE(recorder.getIsRecording());
      if (c.fifoLeft) {
        EXPECT_TRUE(nonregular::isStill({nonregular::Kind::fifo, "a FIFO"}, path));
      } else {
        EXPECT_FALSE(std::filesystem::exists(path));
      }
      // No partial output is left beside it (its space is back), and the raw take is whole.
      for (const std::string& name : recordertest::leftovers(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(name.find(".part-"), std::string::npos) << name;

      // Fed after the recording ended: in no file.
      feeder.feedAll(recorder, rampFrom(0, -1), bufferBlock);
      const bool savedLater = recorder.stop(good, Codec::WAV);
      EXPECT_TRUE(savedLater) << recorder.getOutputError();
      EXPECT_FALSE(recorder.getIsRecording());
      // The raw take is removed once its output is committed.
      EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
      if (savedLater) expectRamp(good, before);
    }
    std::filesystem::remove(good);
    std::filesystem::remove(path);
  }
}

// "stop" ends the recording whatever its save answers, and "start" begins a
// new one, through the C++ calls and the actions alike, offline and in real
// time. Each row records a take whose save fails (a FIFO made at the output
// as the finished file would take its name), then:
//  - the recording flag is false, and the stop answered why, the take kept;
//  - what is fed next reaches no file, and a later stop saves exactly the
//    failed take; a stop after that has nothing to save;
//  - after a second failed save, a start that cannot begin keeps the take;
//    one that begins removes it (its length logged), and a stop then saves
//    exactly the audio fed after that start;
//  - a take kept when the recorder goes goes with it.
TEST_F(RecorderNodeFailedSaveTest, AStopEndsTheRecordingWhateverItsSaveAnswersAndKeepsAFailedTake) {
  REQUIRE_TOOLS("sox");
  constexpr std::uint64_t first = 9600, second = 4800, fresh = 7200, ignored = 2400;
  struct Row {
    const char* name;
    bool realtime;
    bool actions;
  };
  const Row rows[] = {{"offline, C++ calls", false, false},
                      {"offline, actions", false, true},
                      {"real time, C++ calls", true, false},
                      {"real time, actions", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string fifoPath = sandbox.at("take.wav");
    const std::string saved = sandbox.at("saved.wav");
    const std::string renewed = sandbox.at("renewed.wav");
    auto recorder = std::make_unique<RecorderNode>(OZAnyMap{{"recordingSampleRate", rate}});
    ASSERT_TRUE(recorder->setIsRealtime(row.realtime));
    // `frames` of `signal` from its frame 0, in blocks of 10 ms.
    const auto feed = [&](const recordertest::Signal& signal, std::uint64_t frames) {
      recordertest::BlockFeeder(1, 480, rate).feedAll(*recorder, signal, frames);
    };
    // The row's start, and its stop to `path`: what it answered (false, or
    // the action's error) and the recording flag it left.
    const auto start = [&] {
      if (row.actions) {
        ASSERT_TRUE(recorder->callAction("start", {}).isSuccess());
      } else {
        recorder->start();
      }
      ASSERT_TRUE(recorder->getIsRecording());
    };
    const auto stop = [&](const std::string& path) -> std::string {
      std::string answer;
      if (row.actions) {
        EXPECT_TRUE(recorder->setValue("outputFilePath", path).isSuccess());
        const Result<OZAny> result = recorder->callAction("stop", {});
        answer = result.isError() ? result.error() : OZAny::convert<bool>(result.value()) ? "true" : "false";
      } else {
        answer = recorder->stop(path, Codec::WAV) ? "true" : "false";
      }
      EXPECT_FALSE(recorder->getIsRecording());
      EXPECT_FALSE(OZAny::convert<bool>(recorder->getValue("isRecording").value()));
      return answer;
    };
    const std::string keptError = fifoPath + ": " + filesystem::ReplacingFileWriter::refusalFor(S_IFIFO) +
                                  "; the take is kept for the next stop";
    const auto failingStop = [&] {
      makeFifoWhenItsOutputIsSynced(fifoPath);
      const std::string answer = stop(fifoPath);
      filecalls::observer = nullptr;
      EXPECT_EQ(recorder->getOutputError(), keptError);
      EXPECT_EQ(answer, row.actions ? "Could not save the recording: " + keptError : "false");
      std::filesystem::remove(fifoPath);
    };

    start();
    feed(rampFrom(0), first);
    failingStop();
    feed(rampFrom(0, -1), ignored);
    EXPECT_EQ(stop(saved), "true") << recorder->getOutputError();
    expectRamp(saved, first);
    EXPECT_EQ(stop(saved), "false");  // nothing kept any more
    expectRamp(saved, first);

    start();
    feed(rampFrom(20000), second);
    failingStop();
    feed(rampFrom(0, -1), ignored);
    // A start that cannot begin (its temporary directory gone meanwhile)
    // changes nothing: no recording, and the take stays kept, as the error
    // still says.
    {
      const std::filesystem::path temporary =
          std::filesystem::path(recorder->getTemporaryFilePath()).parent_path();
      const std::filesystem::path away = temporary.string() + ".away";
      std::filesystem::rename(temporary, away);
      bool refused = false;
      try {  // the action passes the start's exception on, as the call does
        if (row.actions)
          refused = recorder->callAction("start", {}).isError();
        else
          recorder->start();
      } catch (const std::runtime_error&) {
        refused = true;
      }
      EXPECT_TRUE(refused);
      std::filesystem::rename(away, temporary);
      EXPECT_FALSE(recorder->getIsRecording());
      EXPECT_EQ(recorder->getOutputError(), keptError);
    }
    {
      LogRecorder log(LogLevel::info);
      start();
      EXPECT_EQ(log.count(LogLevel::info, "[RecorderNode] A new recording begins: the take kept from a failed save "
                                          "(0.100 s, 4800 frames) is removed."),
                1)
          << log.all();
    }
    // The error spoke of the take just removed.
    EXPECT_EQ(recorder->getOutputError(), "");
    feed(rampFrom(50000), fresh);
    EXPECT_EQ(stop(renewed), "true") << recorder->getOutputError();
    expectRamp(renewed, fresh, 50000);
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());

    start();
    feed(rampFrom(0), second);
    failingStop();
    EXPECT_FALSE(recordertest::leftovers(sandbox.directory).empty());
    recorder.reset();
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
    std::filesystem::remove(saved);
    std::filesystem::remove(renewed);
  }
}

// A host whose recording ends with its stop whatever happens (the offline
// renderer) asks for that: a save that fails, before or after the output is
// opened, or a path refused before anything is opened, ends the recording
// and removes its raw take, and nothing logged says a take is kept.
TEST_F(RecorderNodeFailedSaveTest, AStopThatEndsTheTakeEndsItAlsoWhenTheSaveFails) {
  const std::uint32_t bufferBlock = RecorderTemporaryFile::writeBufferBytes / sizeof(float);
  struct Case {
    const char* name;
    std::string path;
    std::uint64_t limit;  // a file-size limit during the stop, 0 for none
    std::string error;    // how getOutputError() begins
    std::string written;  // what the path would have written
  };
  const std::string withNul = sandbox.at("take") + std::string(1, '\0') + ".wav";
  const Case cases[] = {
      {"a file-size limit the output reaches", sandbox.at("limited.wav"), 4096,
       sandbox.at("limited.wav") + ": writing failed (File too large)", sandbox.at("limited.wav")},
      {"a missing directory", sandbox.at("missing/take.wav"), 0,
       sandbox.at("missing/take.wav") + ": its directory cannot be opened (No such file or directory)",
       sandbox.at("missing/take.wav")},
      {"a path holding a NUL character", withNul, 0,
       sandbox.at("take") + "\\0.wav: a path cannot hold a NUL character", sandbox.at("take")},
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
    EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(c.error));
    EXPECT_FALSE(recorder.getIsRecording());
    EXPECT_EQ(log.countContaining("kept"), 0) << log.all();
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
    EXPECT_FALSE(std::filesystem::exists(c.written));
    EXPECT_FALSE(recorder.stop(sandbox.at("later.wav"), Codec::WAV));  // nothing is left to save
    EXPECT_FALSE(std::filesystem::exists(sandbox.at("later.wav")));
  }
}

// The recorder converts to its recording rate as the take goes, and what
// the converter still holds when the take ends is written after it. A take
// kept from a failed save is saved later byte for byte as one stop over the
// same input saves it, that tail included, and the take a start then begins
// is byte for byte a new recorder's, its converter starting afresh. 48007
// frames at 48 kHz leave the converter a frame to 44.1 kHz at the stop.
TEST_F(RecorderNodeFailedSaveTest, AKeptTakeIsSavedAsOneStopSavesItSampleForSampleAlsoWhenResampled) {
  constexpr std::uint32_t blockRate = 48000, recordingRate = 44100, block = 480;
  constexpr std::uint64_t before = 48007, between = 24000, again = 24007;
  // A tone per channel, so that channels swapped or mixed show.
  const recordertest::Signal tones = [](std::uint64_t frame, std::uint32_t channel) {
    return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 330.0 * channel) * frame / blockRate));
  };
  const auto expectSameBytes = [](const std::string& path, const std::string& reference) {
    const std::vector<std::uint8_t> expected = codectest::readBytes(reference);
    const std::vector<std::uint8_t> got = codectest::readBytes(path);
    ASSERT_EQ(got.size(), expected.size()) << path;
    const auto differing = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(differing.first == got.end())
        << path << " differs from byte " << (differing.first - got.begin()) << " of " << got.size();
  };
  struct Case {
    const char* name;
    bool realtime;
    std::uint32_t channels;
  };
  for (const Case& c : {Case{"offline, mono", false, 1}, Case{"real time, stereo", true, 2}}) {
    SCOPED_TRACE(c.name);
    // One stop over `frames` of the tones from `offset`, by a recorder of its own.
    const auto recordOnce = [&](const std::string& path, std::uint64_t offset, std::uint64_t frames) {
      RecorderNode recorder(recordingRate, c.channels);
      ASSERT_TRUE(recorder.setIsRealtime(c.realtime));
      recordertest::BlockFeeder feeder(c.channels, block, blockRate);
      recorder.start();
      feeder.feedAll(recorder, [&](std::uint64_t frame, std::uint32_t channel) { return tones(offset + frame, channel); },
                     frames);
      ASSERT_TRUE(recorder.stop(path, Codec::WAV));
    };
    const std::string once = sandbox.at("once.wav"), onceMore = sandbox.at("once-more.wav");
    recordOnce(once, 0, before);
    recordOnce(onceMore, before + between, again);

    const std::string kept = sandbox.at("kept.wav"), renewed = sandbox.at("renewed.wav");
    {
      RecorderNode recorder(recordingRate, c.channels);
      ASSERT_TRUE(recorder.setIsRealtime(c.realtime));
      recordertest::BlockFeeder feeder(c.channels, block, blockRate);
      recorder.start();
      feeder.feedAll(recorder, tones, before);
      makeFifoWhenItsOutputIsSynced(kept);
      EXPECT_FALSE(recorder.stop(kept, Codec::WAV));
      filecalls::observer = nullptr;
      EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(kept + ": it is a FIFO"));
      ASSERT_FALSE(recorder.getIsRecording());
      std::filesystem::remove(kept);
      feeder.feedAll(recorder, tones, between);  // fed while idle: in no take
      ASSERT_TRUE(recorder.stop(kept, Codec::WAV)) << recorder.getOutputError();
      recorder.start();
      feeder.feedAll(recorder, tones, again);
      ASSERT_TRUE(recorder.stop(renewed, Codec::WAV)) << recorder.getOutputError();
    }
    expectSameBytes(kept, once);
    expectSameBytes(renewed, onceMore);
    for (const std::string& path : {once, onceMore, kept, renewed}) std::filesystem::remove(path);
  }
}

// The raw take is four bytes a sample, its 16-bit WAV two: on a file system
// with room for either but not both, a stop that keeps the take (and so holds
// it whole until its output is committed) fails for want of room, and the
// take is kept; a stop that ends the take whatever happens (the offline
// renderer's) gives the raw file's space back as it reads it, so the kept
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
    EXPECT_EQ(recorder.getOutputError(),
              path + ": writing failed (No space left on device); the take is kept for the next stop");
    ASSERT_FALSE(recorder.getIsRecording());
    const bool saved = recorder.stop(path, Codec::WAV, RecorderNode::FailedSave::endsTake);
    ASSERT_TRUE(saved) << recorder.getOutputError();
  }
  EXPECT_TRUE(recordertest::leftovers(small).empty());
  EXPECT_TRUE(recordertest::leftovers(small + "/tmp").empty());
  expectRamp(path, frames);
}

// A real-time stop ends the recording before it saves, however long the
// save takes: an audio thread that goes on sending a block every 10 ms sees
// the recording end, and the blocks it sends while the take is saved (half
// a second more, as on a slow disk) and after the save failed reach no file.
// The kept take holds every block sent while the recording went on, and
// nothing else. The audio thread looks at the recording flag before and
// after each block: a block seen recording after it was recorded, one seen
// idle before it was not.
TEST_F(RecorderNodeFailedSaveTest, ARealTimeStopEndsTheRecordingBeforeItsSaveHoweverLongThatTakes) {
  REQUIRE_TOOLS("sox");
  constexpr std::uint32_t block = 480;
  RecorderNode recorder(rate, 1);
  ASSERT_TRUE(recorder.setIsRealtime(true));
  recorder.start();
  // Frames sent, and those of the blocks seen recording after and before.
  std::atomic<std::uint64_t> fed{0}, recordedAfter{0}, recordingBefore{0};
  std::jthread audio([&](std::stop_token stopping) {
    recordertest::BlockFeeder feeder(1, block, rate);
    auto due = std::chrono::steady_clock::now();
    while (!stopping.stop_requested()) {
      const bool before = recorder.getIsRecording();
      feeder.feed(recorder, sampleAt, block);
      if (before) recordingBefore.fetch_add(block);
      if (recorder.getIsRecording()) recordedAfter.fetch_add(block);
      fed.fetch_add(block);
      due += std::chrono::milliseconds(1000 * block / rate);
      std::this_thread::sleep_until(due);
    }
  });
  ASSERT_TRUE(orvane::test::waitUntil([&] { return fed.load() >= rate / 2; }));

  const std::string fifoPath = sandbox.at("take.wav");
  std::uint64_t fedAtSave = 0;
  bool recordingAtSave = true;
  makeFifoWhenItsOutputIsSynced(fifoPath, std::chrono::milliseconds(500), [&] {
    fedAtSave = fed.load();
    recordingAtSave = recorder.getIsRecording();
  });
  EXPECT_FALSE(recorder.stop(fifoPath, Codec::WAV));
  filecalls::observer = nullptr;
  EXPECT_THAT(recorder.getOutputError(), ::testing::StartsWith(fifoPath + ": it is a FIFO"));
  EXPECT_FALSE(recordingAtSave);
  EXPECT_FALSE(recorder.getIsRecording());
  const std::uint64_t atFailure = fed.load();
  ASSERT_TRUE(orvane::test::waitUntil([&] { return fed.load() >= atFailure + rate / 2; }));
  audio.request_stop();
  audio.join();
  // No block seen recording began after the save did (one may have been
  // under way as it began).
  EXPECT_LE(recordingBefore.load(), fedAtSave + block);

  const std::string path = sandbox.at("good.wav");
  ASSERT_TRUE(recorder.stop(path, Codec::WAV)) << recorder.getOutputError();
  EXPECT_EQ(recorder.getNumberOfDroppedBlocks(), 0u);
  const std::vector<std::int16_t> samples = recordertest::wavSamples(path);
  EXPECT_GE(samples.size(), recordedAfter.load());
  EXPECT_LE(samples.size(), recordingBefore.load());
  expectRamp(path, samples.size());
}
