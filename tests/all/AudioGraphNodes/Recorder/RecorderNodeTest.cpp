// The recorder node: its description and factory row, the control contract,
// recordings checked with independent tools, rate conversion across append
// boundaries, dropped blocks, the guarded temporary file and the real-time
// writer thread.

#include "AudioGraphNodes/Recorder/RecorderNode.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "AsNobody.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/Recorder/RecorderTemporaryFile.h"
#include "CycleTimes.h"
#include "ExceptionText.h"
#include "InitializedSDKTest.h"
#include "Object/OrvaneObjectRegistry.h"
#include "OutputNames.h"
#include "ProcessCounts.h"
#include "RecorderTestSupport.h"
#include "SDK/Orvane.h"
#include "SignalAnalysis.h"
#include "NonRegularFiles.h"

using namespace orvane;
using recordertest::BlockFeeder;

namespace {

using RecorderNodeTest = orvane::test::InitializedSDKTest;

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Exit status of a process that could not be made the first of a new PID
// namespace here.
constexpr int kNewNamespaceRefused = 90;

/// The exit status of the child `pid` once it has ended (128 + the signal
/// when one ended it).
int exitStatusOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Forks a child that runs `body` as the first process (id 1) of a new PID
/// namespace, as in a container of its own, and answers the child's pid; it
/// exits with what `body` answered, or kNewNamespaceRefused.
pid_t forkAsFirstOfNewPidNamespace(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::unshare(CLONE_NEWPID) != 0) ::_exit(kNewNamespaceRefused);
  const pid_t first = ::fork();
  if (first == 0) ::_exit(body());
  ::_exit(first < 0 ? kNewNamespaceRefused : exitStatusOf(first));
}

}  // namespace

TEST_F(RecorderNodeTest, IsBuiltByTheFactoryFromItsConfiguration) {
  OrvaneNodeFactory factory;
  std::unique_ptr<Node> plain(factory.createNode("Recorder", {}));
  auto* first = dynamic_cast<RecorderNode*>(plain.get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getNumberOfInputs(), 1u);
  EXPECT_EQ(first->getNumberOfOutputs(), 0u);
  EXPECT_EQ(first->getNumberOfChannels(), 1u);
  EXPECT_EQ(first->getRecordingSampleRate(), 44100u);
  EXPECT_EQ(OZAny::convert<std::string>(first->getValue("outputFilePath").value()), "@output/recording.wav");
  EXPECT_TRUE(OZAny::convert<bool>(first->getValue("isRealTime").value()));
  EXPECT_FALSE(OZAny::convert<bool>(first->getValue("isRecording").value()));
  EXPECT_TRUE(first->setValue("outputFilePath", "@user/x.wav").isSuccess());
  EXPECT_EQ(first->getOutputFilePath(), "@user/x.wav");

  std::unique_ptr<Node> stereo(
      factory.createNode("Recorder", {{"numberOfRecordedChannels", 2}, {"recordingSampleRate", 48000}}));
  auto* second = dynamic_cast<RecorderNode*>(stereo.get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getNumberOfChannels(), 2u);
  EXPECT_EQ(second->getRecordingSampleRate(), 48000u);

  // Temporary files in the SDK's temporary directory, numbered in order.
  const std::string prefix = sandbox.directory + "/tmp_recording_" + std::to_string(::getpid()) + "_";
  ASSERT_EQ(first->getTemporaryFilePath().rfind(prefix, 0), 0u) << first->getTemporaryFilePath();
  const unsigned firstNumber = std::stoul(first->getTemporaryFilePath().substr(prefix.size()));
  EXPECT_EQ(second->getTemporaryFilePath(), prefix + std::to_string(firstNumber + 1));

  // The host constructor registers no property or action.
  RecorderNode bare(48000, 1);
  EXPECT_EQ(bare.getOutputFilePath(), "");
  EXPECT_TRUE(bare.callAction("start", {}).isError());

  // The published description.
  bool found = false;
  for (const OZAnyMap& type : OrvaneObjectRegistry::getInstance()->getObjectTypesForType("node")) {
    if (type.get<std::string>("subtype") != "Orvane.Recorder") continue;
    found = true;
    EXPECT_EQ(type.get<std::string>("displayName"), "Recorder");
    EXPECT_EQ(type.get<std::string>("description"), "Records the incoming audio data to a file.");
    const OZAnyVector categories = type.get<OZAnyVector>("categories");
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(OZAny::convert<std::string>(categories[0]), "Utility");
    EXPECT_EQ(OZAny::convert<std::string>(categories[1]), "Audio Processing");
  }
  EXPECT_TRUE(found);
  const NodeTypeInfo info = RecorderNode::getNodeTypeInfo();
  EXPECT_EQ(info.getProperty("outputFilePath").get<std::string>("default"), "@output/recording.wav");
  EXPECT_EQ(info.getAction("stop").get<std::string>("description"), "Stops the recording.");
}

TEST_F(RecorderNodeTest, RefusesChannelCountsAndRatesOutsideItsBounds) {
  struct Case {
    OZAnyMap config;
    std::string text;
  };
  const std::vector<Case> cases{
      {{{"numberOfRecordedChannels", 0}}, "[RecorderNode] The number of recorded channels must be between 1 and 32."},
      {{{"numberOfRecordedChannels", 33}}, "[RecorderNode] The number of recorded channels must be between 1 and 32."},
      {{{"recordingSampleRate", 384001}}, "[RecorderNode] The recording sample rate must be at most 384000 Hz."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exceptionText<std::invalid_argument>([&] { RecorderNode node(c.config); }), c.text);
  }
}

TEST_F(RecorderNodeTest, NegotiatesItsChannelCountAndAdoptsARateOfZero) {
  RecorderNode fixedRate(44100, 2);
  AudioBusFormat stereo48(48000, 2, 128), mono48(48000, 1, 128);
  EXPECT_TRUE(fixedRate.setBusFormat(stereo48));
  EXPECT_FALSE(fixedRate.setBusFormat(mono48));
  EXPECT_EQ(fixedRate.getRecordingSampleRate(), 44100u);

  RecorderNode busRate(0, 1);
  EXPECT_TRUE(busRate.setBusFormat(mono48));
  EXPECT_EQ(busRate.getRecordingSampleRate(), 48000u);

  // More than two channels can be recorded, but not converted.
  RecorderNode surround(44100, 6);
  AudioBusFormat six44(44100, 6, 128), six48(48000, 6, 128);
  EXPECT_TRUE(surround.setBusFormat(six44));
  EXPECT_FALSE(surround.setBusFormat(six48));
}

TEST_F(RecorderNodeTest, StopBeforeStartWritesNothing) {
  RecorderNode recorder(OZAnyMap{});
  const std::string path = sandbox.at("never.wav");
  EXPECT_FALSE(recorder.stop(path, Codec::WAV));
  EXPECT_FALSE(exists(path));
  const Result<OZAny> answer = recorder.callAction("stop", {});
  ASSERT_TRUE(answer.isSuccess());
  EXPECT_FALSE(OZAny::convert<bool>(answer.value()));
  EXPECT_FALSE(exists(sandbox.at("output/recording.wav")));

  // Started but given no audio: nothing to save.
  recorder.start();
  EXPECT_FALSE(recorder.stop(path, Codec::WAV));
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(recorder.stop(path, Codec::WAV));
}

TEST_F(RecorderNodeTest, RealtimeFlagChangesOnlyWhileIdle) {
  RecorderNode recorder(OZAnyMap{});
  recorder.start();
  EXPECT_TRUE(recorder.getIsRecording());
  EXPECT_TRUE(recorder.setValue("isRealTime", false).isError());
  EXPECT_TRUE(recorder.getIsRealtime());
  recorder.stop(sandbox.at("x.wav"), Codec::WAV);
  EXPECT_TRUE(recorder.setValue("isRealTime", false).isSuccess());
  EXPECT_FALSE(OZAny::convert<bool>(recorder.getValue("isRealTime").value()));
  EXPECT_TRUE(recorder.setValue("isRecording", true).isError());
}

TEST_F(RecorderNodeTest, RecordsEachCodecReadablyForIndependentTools) {
  REQUIRE_TOOLS("sox", "soxi", "lame", "oggdec", "ogginfo");
  struct Case {
    Codec codec;
    std::string name;
    bool realtime;
  };
  const std::vector<Case> cases{
      {Codec::WAV, "take.wav", false}, {Codec::WAV, "live.wav", true},  {Codec::MP3, "take.mp3", false},
      {Codec::OGG, "take.ogg", false}, {Codec::MP3, "live.mp3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderNode recorder(OZAnyMap{});
    ASSERT_TRUE(recorder.setIsRealtime(c.realtime));
    BlockFeeder feeder(1, 128, 44100);
    recorder.start();
    feeder.feedAll(recorder, recordertest::sine(440.0, 44100.0), 44100);
    const std::string path = sandbox.at(c.name);
    ASSERT_TRUE(recorder.stop(path, c.codec));

    if (c.codec == Codec::WAV) {
      EXPECT_EQ(recordertest::soxi("-r", path), "44100");
      EXPECT_EQ(recordertest::soxi("-s", path), "44100");
      EXPECT_EQ(recordertest::soxi("-c", path), "1");
      EXPECT_EQ(recordertest::soxi("-b", path), "16");
    }
    if (c.codec == Codec::OGG) EXPECT_TRUE(codectest::runTool("ogginfo '" + path + "'"));
    const std::vector<float> decoded = recordertest::decodeWithTools(path, c.codec);
    // Lossy codecs pad the start and the end with whole codec frames.
    if (c.codec == Codec::WAV) EXPECT_EQ(decoded.size(), 44100u);
    EXPECT_GE(decoded.size(), 44100u);
    EXPECT_LE(decoded.size(), 44100u + 3 * 1152u);
    EXPECT_NEAR(orvane::test::measureFrequency(decoded, 44100, 1, 0, orvane::test::codecNoiseHysteresis), 440.0, 2.0);
    EXPECT_NEAR(orvane::test::rootMeanSquare(decoded), 0.5 / std::sqrt(2.0), 0.03);
  }
}

TEST_F(RecorderNodeTest, ActionStopResolvesThePathAndAlwaysWritesWav) {
  auto recorder = std::make_unique<RecorderNode>(OZAnyMap{{"recordingSampleRate", 48000}});
  ASSERT_TRUE(recorder->setValue("outputFilePath", "@output/take.mp3").isSuccess());
  ASSERT_TRUE(recorder->callAction("start", {}).isSuccess());
  BlockFeeder feeder(1, 480, 48000);
  feeder.feedAll(*recorder, recordertest::sine(1000.0, 48000.0), 4800);
  const Result<OZAny> answer = recorder->callAction("stop", {{"path", "ignored.wav"}});
  ASSERT_TRUE(answer.isSuccess());
  EXPECT_TRUE(OZAny::convert<bool>(answer.value()));

  const std::string written = sandbox.at("output/take.mp3");
  const std::vector<std::uint8_t> bytes = codectest::readBytes(written);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(recordertest::soxi("-s", written), "4800");
  EXPECT_FALSE(exists(sandbox.at("ignored.wav")));
}

// An output path naming something other than a regular file: a character
// device is written to in place (recording to a null device leaves it a
// device); anything else is refused with an error naming the path and what
// it is, and left as it is. A refused stop ends the recording but keeps
// its take: the next stop with a usable path saves every frame fed before
// the refusal, and none fed after it.
TEST_F(RecorderNodeTest, ActionStopWritesToADeviceAndRefusesOtherNonRegularFilesKeepingTheTake) {
  REQUIRE_TOOLS("soxi");
  const std::string victim = sandbox.at("victim.wav");
  codectest::writeBytes(victim, {1, 2, 3});
  const std::string path = sandbox.at("special.wav");
  const std::string plain = sandbox.at("plain.wav");
  nonregular::forEachKind(path, victim, [&](const nonregular::Kind& kind) {
    RecorderNode recorder(OZAnyMap{{"recordingSampleRate", 48000}});
    ASSERT_TRUE(recorder.setValue("outputFilePath", path).isSuccess());
    ASSERT_TRUE(recorder.setIsRealtime(false));
    ASSERT_TRUE(recorder.callAction("start", {}).isSuccess());
    BlockFeeder feeder(1, 480, 48000);
    feeder.feedAll(recorder, recordertest::sine(1000.0, 48000.0), 4800);
    const Result<OZAny> answer = recorder.callAction("stop", {});
    if (kind.isWrittenTo()) {
      ASSERT_TRUE(answer.isSuccess()) << answer.error();
      EXPECT_TRUE(OZAny::convert<bool>(answer.value()));
      EXPECT_FALSE(recorder.getIsRecording());
      return;
    }
    ASSERT_TRUE(answer.isError());
    EXPECT_THAT(answer.error(), ::testing::StartsWith("Could not save the recording: " +
                                                       nonregular::refusal(path, kind)));
    EXPECT_THAT(answer.error(), ::testing::EndsWith("; the take is kept for the next stop"));
    EXPECT_FALSE(recorder.getIsRecording());
    EXPECT_EQ(codectest::readBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));

    feeder.feedAll(recorder, recordertest::sine(1000.0, 48000.0), 960);
    ASSERT_TRUE(recorder.setValue("outputFilePath", plain).isSuccess());
    const Result<OZAny> saved = recorder.callAction("stop", {});
    ASSERT_TRUE(saved.isSuccess()) << saved.error();
    EXPECT_TRUE(OZAny::convert<bool>(saved.value()));
    EXPECT_EQ(recordertest::soxi("-s", plain), "4800");
    std::filesystem::remove(plain);
  });
  EXPECT_EQ(codectest::readBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
}

// An output the recorder cannot even begin (its directory is missing) ends
// the recording and keeps the take too, in real-time use as well, where the
// writer thread has stopped: the next stop saves what was fed before.
TEST_F(RecorderNodeTest, StopToAPathThatCannotBeOpenedEndsTheRecordingAndKeepsTheTake) {
  REQUIRE_TOOLS("soxi");
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "real-time" : "offline");
    RecorderNode recorder(48000, 1);
    ASSERT_TRUE(recorder.setIsRealtime(realtime));
    recorder.start();
    BlockFeeder feeder(1, 480, 48000);
    feeder.feedAll(recorder, recordertest::sine(1000.0, 48000.0), 4800);
    const std::string missing = sandbox.at("missing/take.wav");
    EXPECT_FALSE(recorder.stop(missing, Codec::WAV));
    EXPECT_EQ(recorder.getOutputError(), missing +
                                             ": its directory cannot be opened (No such file or directory); "
                                             "the take is kept for the next stop");
    EXPECT_FALSE(recorder.getIsRecording());
    feeder.feedAll(recorder, recordertest::sine(1000.0, 48000.0), 480);
    const std::string take = sandbox.at("take.wav");
    ASSERT_TRUE(recorder.stop(take, Codec::WAV)) << recorder.getOutputError();
    EXPECT_EQ(recordertest::soxi("-s", take), "4800");
    EXPECT_FALSE(recorder.getIsRecording());
    std::filesystem::remove(take);
  }
}

// A take may be saved under any name its directory takes: one near the
// longest the file system takes, whose hidden partial file must still fit
// beside it, and one in a drop box, a directory its user may write and search
// but not read. A name longer than the system takes, or a directory its user
// may not write, fails the stop with the reason and keeps the take.
TEST_F(RecorderNodeTest, StopSavesUnderEveryNameItsDirectoryTakes) {
  REQUIRE_TOOLS("soxi");
  for (const outputnames::Case& c : outputnames::prepare(sandbox.directory)) {
    SCOPED_TRACE(c.label);
    const auto record = [&] {
      RecorderNode recorder(48000, 1);
      recorder.setIsRealtime(false);
      recorder.start();
      BlockFeeder feeder(1, 480, 48000);
      feeder.feedAll(recorder, recordertest::sine(1000.0, 48000.0), 4800);
      return recorder.stop(c.path, Codec::WAV) ? std::string("written") : recorder.getOutputError();
    };
    EXPECT_EQ(c.asNobody ? test::answerAsNobody(record) : record(),
              c.isWritten() ? "written" : c.path + ": " + c.refusal + "; the take is kept for the next stop");
    if (c.isWritten()) EXPECT_EQ(recordertest::soxi("-s", c.path), "4800");
    EXPECT_TRUE(recordertest::leftovers(std::filesystem::path(c.path).parent_path().string()).empty());
  }
}

TEST_F(RecorderNodeTest, ConvertsRatesWithoutClicksAtAppendBoundaries) {
  REQUIRE_TOOLS("sox", "soxi");
  struct Case {
    std::string name;
    std::uint32_t channels, blockFrames, inputRate, recordingRate;
    bool realtime, interleaved;
  };
  const std::vector<Case> cases{
      {"offline-128", 1, 128, 48000, 44100, false, false},
      {"offline-97-stereo", 2, 97, 48000, 44100, false, false},
      {"realtime-stereo", 2, 128, 48000, 44100, true, false},
      {"interleaved-up", 2, 256, 22050, 44100, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderNode recorder(c.recordingRate, c.channels);
    recorder.setIsRealtime(c.realtime);
    BlockFeeder feeder(c.channels, c.blockFrames, c.inputRate, c.interleaved);
    const double hz = 1000.0;
    const recordertest::Signal tone = [&](std::uint64_t frame, std::uint32_t channel) {
      // The second channel at half the level tells the channels apart.
      return (channel == 0 ? 0.5f : 0.25f) *
             static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(frame) / c.inputRate));
    };
    const std::uint64_t inputFrames = 2 * c.inputRate;
    recorder.start();
    feeder.feedAll(recorder, tone, inputFrames);
    const std::string path = sandbox.at(c.name + ".wav");
    ASSERT_TRUE(recorder.stop(path, Codec::WAV));

    EXPECT_EQ(recordertest::soxi("-r", path), std::to_string(c.recordingRate));
    const std::vector<float> decoded = recordertest::decodeWithTools(path, Codec::WAV);
    const double expectedFrames = static_cast<double>(inputFrames) * c.recordingRate / c.inputRate;
    EXPECT_NEAR(static_cast<double>(decoded.size()) / c.channels, expectedFrames, 3.0);
    for (std::uint32_t channel = 0; channel < c.channels; ++channel) {
      SCOPED_TRACE(channel);
      const float amplitude = channel == 0 ? 0.5f : 0.25f;
      EXPECT_NEAR(orvane::test::measureFrequency(decoded, c.recordingRate, c.channels, channel, orvane::test::codecNoiseHysteresis), hz, 1.0);
      // A smooth tone's second difference stays below A(2 pi f / fs)^2 (fs
      // the lower rate: linear interpolation bends only at input samples); a
      // lost or repeated sample at a boundary shows a step of about
      // A(2 pi f / fs), several times more.
      const double step = 2.0 * M_PI * hz / std::min(c.recordingRate, c.inputRate);
      const double bound = amplitude * step * step * 1.5 + 4.0 / 32767.0;
      double worst = 0.0;
      std::size_t worstAt = 0;
      // The converter's first few frames (its onset, before any boundary) are left out.
      for (std::size_t i = 8 * c.channels + channel; i < decoded.size(); i += c.channels) {
        const double bend = std::fabs(static_cast<double>(decoded[i]) - 2.0 * decoded[i - c.channels] +
                                      decoded[i - 2 * c.channels]);
        if (bend > worst) worst = bend, worstAt = i / c.channels;
      }
      EXPECT_LT(worst, bound) << "at frame " << worstAt << " of " << decoded.size() / c.channels;
    }
  }
}

TEST_F(RecorderNodeTest, SplitsLargeAppendsIntoStepsTheConverterAccepts) {
  struct Case {
    std::uint32_t channels, blockFrames, blocks, inputRate, recordingRate;
    bool realtime;
  };
  // Up to 24 times more output than input, in blocks as large as the ring.
  const std::vector<Case> cases{
      {1, 48000, 3, 8000, 192000, false},
      {2, 144000, 2, 16000, 96000, false},
      {2, 144000, 1, 48000, 44100, true},
      {1, 100000, 2, 192000, 8000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputRate) + " -> " + std::to_string(c.recordingRate));
    RecorderNode recorder(c.recordingRate, c.channels);
    recorder.setIsRealtime(c.realtime);
    BlockFeeder feeder(c.channels, c.blockFrames, c.inputRate);
    recorder.start();
    for (std::uint32_t b = 0; b < c.blocks; ++b)
      feeder.feed(recorder, recordertest::sine(100.0, c.inputRate), c.blockFrames);
    const std::string path = sandbox.at("big.wav");
    ASSERT_TRUE(recorder.stop(path, Codec::WAV));
    EXPECT_EQ(recorder.getNumberOfDroppedBlocks(), 0u);
    const double expected = static_cast<double>(c.blockFrames) * c.blocks * c.recordingRate / c.inputRate;
    EXPECT_NEAR(std::stod(recordertest::soxi("-s", path)), expected, 30.0);
  }
}

TEST_F(RecorderNodeTest, DropsABlockThatDoesNotFitTheRingWhole) {
  RecorderNode recorder(48000, 1);
  BlockFeeder feeder(1, 144001, 48000);
  recorder.start();
  // The writer first wakes a second after start: until then the ring fills.
  feeder.feed(recorder, recordertest::sine(100.0, 48000.0), 100000);
  feeder.feed(recorder, recordertest::sine(100.0, 48000.0), 100000);
  feeder.feed(recorder, recordertest::sine(100.0, 48000.0), 144001);
  EXPECT_EQ(recorder.getNumberOfDroppedBlocks(), 2u);
  const std::string path = sandbox.at("dropped.wav");
  ASSERT_TRUE(recorder.stop(path, Codec::WAV));
  EXPECT_EQ(recordertest::soxi("-s", path), "100000");

  // A new recording counts afresh.
  recorder.start();
  EXPECT_EQ(recorder.getNumberOfDroppedBlocks(), 0u);
  recorder.stop(path, Codec::WAV);
}

// A link, directory or FIFO at the temporary name is refused; another
// user's file there is that user's take and is left to it, the next name
// taken; a file of our own left from an earlier run is emptied and made
// private.
TEST_F(RecorderNodeTest, GuardsItsTemporaryFile) {
  RecorderNode recorder(48000, 1);
  std::string path;  // the name the recorder tries first
  const std::string victim = sandbox.at("victim");
  codectest::writeBytes(victim, {1, 2, 3});

  enum class Outcome { refused, left, emptied };
  struct Case {
    std::string name;
    std::function<void()> plant;
    Outcome outcome;
    bool needsRoot = false;  // only root can give a file to another user
  };
  const std::vector<Case> cases{
      {"link", [&] { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); }, Outcome::refused},
      {"directory", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, Outcome::refused},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, Outcome::refused},
      {"someone else's file",
       [&] {
         codectest::writeBytes(path, {9, 9, 9, 9});
         ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
       },
       Outcome::left, true},
      {"our own stale file",
       [&] {
         codectest::writeBytes(path, std::vector<std::uint8_t>(400, 7));
         ::chmod(path.c_str(), 0644);
       },
       Outcome::emptied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    path = recorder.getTemporaryFilePath();
    std::filesystem::remove_all(path);
    c.plant();
    struct stat status {};
    switch (c.outcome) {
      case Outcome::refused:
        EXPECT_THROW(recorder.start(), std::runtime_error);
        EXPECT_FALSE(recorder.getIsRecording());
        break;
      case Outcome::left:
        recorder.start();
        EXPECT_NE(recorder.getTemporaryFilePath(), path);
        EXPECT_EQ(codectest::readBytes(path), (std::vector<std::uint8_t>{9, 9, 9, 9}));
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 4242u);
        EXPECT_FALSE(recorder.stop(sandbox.at("out.wav"), Codec::WAV));
        std::filesystem::remove(path);
        break;
      case Outcome::emptied:
        recorder.start();
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_FALSE(recorder.stop(sandbox.at("out.wav"), Codec::WAV));
        break;
    }
    EXPECT_EQ(codectest::readBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
  }
  std::filesystem::remove_all(path);
}

// Temporary recordings are named from the process id and a counter, and two
// processes that are each the first of their own PID namespace (containers
// sharing the temporary directory) have the same id, and here the same
// counter too. The first takes the name; the second finds it taken and
// takes the next free one, leaving the first's file as it is: a recorder of
// its own user still recording, one of another user (live, or gone with its
// file left behind, as a crashed container leaves it), or root's while the
// second runs as nobody and may not open it. Each records its own level, so
// both takes are whole and apart.
TEST_F(RecorderNodeTest, RecordersOfTheSamePidInTwoPidNamespacesBothRecordWholeAndApart) {
  REQUIRE_TOOLS("sox");
  constexpr std::uint32_t part = 4800;
  // What a recorder that is gone wrote before: more than its write buffer
  // holds, so that its file is left with bytes in it.
  constexpr std::uint32_t goneFrames = RecorderTemporaryFile::writeBufferBytes / sizeof(float) + part;
  const float levels[2] = {0.25f, -0.5f};
  const std::string outputs[2] = {sandbox.at("first.wav"), sandbox.at("second.wav")};
  struct Case {
    const char* name;
    bool asNobody[2];  // [the first, the second]
    bool firstGone;    // the first ends as if killed once it has recorded
  };
  const Case cases[] = {
      {"both of this user", {false, false}, false},
      {"the first runs as nobody", {true, false}, false},
      {"the first ran as nobody and is gone, its file left", {true, false}, true},
      {"the second runs as nobody beside root's", {false, true}, false},
  };
  // A temporary directory every user shares.
  ASSERT_EQ(::chmod(sandbox.directory.c_str(), 01777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.asNobody[0] || c.asNobody[1]) && ::geteuid() != 0) continue;  // only root becomes nobody
    for (const std::string& output : outputs) std::filesystem::remove(output);
    int channels[2][2];  // [recorder][0: this side, 1: the recorder's]
    pid_t children[2] = {-1, -1};
    int statuses[2] = {-1, -1};
    // Each recorder says 's' once it records and has recorded a part, then
    // records the rest and stops when told 'g'. One that is gone says 's'
    // and ends there, cleaning nothing up.
    const auto record = [&](int which) {
      const int channel = channels[which][1];
      if (::getpid() != 1) return 2;
      if (c.asNobody[which] && !test::becomeNobody()) return 6;
      RecorderNode recorder(48000, 1, 480, 48000);
      try {
        recorder.start();
      } catch (const std::exception&) {
        return 3;  // "Refusing temporary file that is not a regular file owned by us", ...
      }
      BlockFeeder feeder(1, 480, 48000);
      const recordertest::Signal level = [&](std::uint64_t, std::uint32_t) { return levels[which]; };
      const bool gone = which == 0 && c.firstGone;
      feeder.feedAll(recorder, level, gone ? goneFrames : part);
      char step = 's';
      if (::write(channel, &step, 1) != 1) return 4;
      if (gone) ::_exit(0);
      if (::read(channel, &step, 1) != 1 || step != 'g') return 4;
      feeder.feedAll(recorder, level, part);
      return recorder.stop(outputs[which], Codec::WAV) ? 0 : 5;
    };
    bool bothRecorded = true;
    std::vector<std::string> left;
    std::vector<std::uint8_t> leftBytes;
    for (int which = 0; which < 2; ++which) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channels[which]), 0);
      children[which] = forkAsFirstOfNewPidNamespace([&] { return record(which); });
      ASSERT_GT(children[which], 0);
      ::close(channels[which][1]);
      // The first holds its take open, or has left it, while the second starts.
      char step = 0;
      bothRecorded = bothRecorded && ::read(channels[which][0], &step, 1) == 1 && step == 's';
      if (which == 0 && c.firstGone) {
        statuses[0] = exitStatusOf(children[0]);
        left = recordertest::leftovers(sandbox.directory);
        if (left.size() == 1) leftBytes = codectest::readBytes(sandbox.at(left[0]));
      }
    }
    for (int which = 0; which < 2; ++which) {
      const char go = 'g';
      (void)::send(channels[which][0], &go, 1, MSG_NOSIGNAL);
    }
    for (int which = 0; which < 2; ++which) {
      if (statuses[which] == -1) statuses[which] = exitStatusOf(children[which]);
      ::close(channels[which][0]);
    }
    if (statuses[0] == kNewNamespaceRefused) GTEST_SKIP() << "unshare(CLONE_NEWPID) is refused here";
    EXPECT_TRUE(bothRecorded);
    for (int which = 0; which < 2; ++which) {
      SCOPED_TRACE(which == 0 ? "the first" : "the second");
      EXPECT_EQ(statuses[which], 0)
          << "2: not the namespace's first process, 3: start refused, 5: stop failed, 6: not nobody";
      if (statuses[which] != 0 || (which == 0 && c.firstGone)) continue;
      const std::vector<std::int16_t> samples = recordertest::wavSamples(outputs[which]);
      EXPECT_EQ(samples.size(), 2 * part);
      const int expected = static_cast<int>(levels[which] * 32767.0f);
      const auto own = [&](std::int16_t sample) { return std::abs(sample - expected) <= 1; };
      EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), own)) << "the other's level is in this take";
    }
    if (c.firstGone) {
      // The file the gone recorder left is its user's, as it left it.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(recordertest::leftovers(sandbox.directory), left);
      EXPECT_FALSE(leftBytes.empty());
      EXPECT_EQ(codectest::readBytes(sandbox.at(left[0])), leftBytes);
      struct stat status {};
      ASSERT_EQ(::lstat(sandbox.at(left[0]).c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, test::kNobody);
      std::filesystem::remove(sandbox.at(left[0]));
    }
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
  }
}

TEST_F(RecorderNodeTest, RemovesItsTemporaryFileWhenDestroyed) {
  std::string path;
  {
    RecorderNode recorder(44100, 1);
    path = recorder.getTemporaryFilePath();
    BlockFeeder feeder(1, 128, 44100);
    recorder.start();
    feeder.feed(recorder, recordertest::sine(100.0, 44100.0), 128);
    EXPECT_TRUE(exists(path));
    // Destroyed while still recording: the writer stops with it.
  }
  EXPECT_FALSE(exists(path));
}

TEST_F(RecorderNodeTest, CountsWholeFramesInIntegers) {
  REQUIRE_TOOLS("soxi");
  struct Case {
    std::uint32_t channels;
    std::uint64_t bytes;
    std::string frames;
  };
  // 2^24 + 3 frames: single precision would make that 2^24 + 4 and read
  // past the data.
  const std::vector<Case> cases{{1, 6, "1"}, {2, 20, "2"}, {1, 4 * ((1ull << 24) + 3), "16777219"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    RecorderNode recorder(44100, c.channels);
    recorder.start();
    // The raw file grows behind the recorder's back (zeros, sparse).
    ASSERT_EQ(::truncate(recorder.getTemporaryFilePath().c_str(), static_cast<off_t>(c.bytes)), 0);
    const std::string path = sandbox.at("frames.wav");
    ASSERT_TRUE(recorder.stop(path, Codec::WAV));
    EXPECT_EQ(recordertest::soxi("-s", path), c.frames);
    EXPECT_EQ(recordertest::soxi("-c", path), std::to_string(c.channels));
  }
}

TEST_F(RecorderNodeTest, LosesNoSampleOfTwentySecondsRecordedInRealTime) {
  REQUIRE_TOOLS("sox");
  RecorderNode recorder(48000, 1);
  BlockFeeder feeder(1, 128, 48000);
  // A ramp rising by 4 in 16-bit steps per frame (0 .. 32764, then again).
  constexpr int step = 4, period = 8192;
  const recordertest::Signal ramp = recordertest::ramp(step, period);
  constexpr std::uint64_t frames = 20 * 48000;
  constexpr std::uint32_t block = 128;
  recorder.start();
  const auto begin = std::chrono::steady_clock::now();
  for (std::uint64_t done = 0; done < frames; done += block) {
    std::this_thread::sleep_until(begin + std::chrono::microseconds(done * 1000000 / 48000));
    feeder.feed(recorder, ramp, block);
  }
  const std::string path = sandbox.at("ramp.wav");
  ASSERT_TRUE(recorder.stop(path, Codec::WAV));
  EXPECT_EQ(recorder.getNumberOfDroppedBlocks(), 0u);

  const std::vector<std::int16_t> samples = recordertest::wavSamples(path);
  ASSERT_EQ(samples.size(), frames);
  EXPECT_LE(samples[0], 0);
  EXPECT_EQ(recordertest::rampJumps(samples, 1, step, period), 0u);
}

// A take whose raw file runs to three times the bytes a stop that ends the
// take gives back as it reads them (24 MiB, over a minute of 48 kHz stereo),
// read back by stop() a chunk at a time: every stretch of the saved file
// holds what was fed in, the last chunks as much as the first, also where
// the space read back was given back before them. A release that took more
// than what was read back would leave the rest of the file silent, and the
// stop would still answer true.
TEST_F(RecorderNodeTest, ALongTakeIsReadBackWholeChunkByChunk) {
  REQUIRE_TOOLS("sox");
  constexpr std::uint32_t channels = 2, block = 480, rate = 48000;
  const std::uint64_t frames = 3 * RecorderNode::readBackReleaseBytes / (channels * sizeof(float)) + 1234;
  // 16-bit values 1000 .. 30999 (never silence), the second channel a
  // different sequence; half a step up so the WAV writer's truncation lands
  // on the value.
  const auto expected = [](std::uint64_t frame, std::uint32_t channel) {
    return static_cast<int>(1000 + (frame * (channel == 0 ? 7 : 13) + channel * 5000) % 30000);
  };
  const recordertest::Signal signal = [&](std::uint64_t frame, std::uint32_t channel) {
    return (static_cast<float>(expected(frame, channel)) + 0.5f) / 32767.0f;
  };
  for (const RecorderNode::FailedSave onFailure : {RecorderNode::FailedSave::keepsTake, RecorderNode::FailedSave::endsTake}) {
    SCOPED_TRACE(onFailure == RecorderNode::FailedSave::endsTake ? "a stop that ends the take" : "a stop that keeps it");
    RecorderNode recorder(rate, channels, block, rate);
    BlockFeeder feeder(channels, block, rate);
    recorder.start();
    feeder.feedAll(recorder, signal, frames);
    const std::string path = sandbox.at("long.wav");
    ASSERT_TRUE(recorder.stop(path, Codec::WAV, onFailure));

    const std::vector<std::int16_t> samples = recordertest::wavSamples(path);
    ASSERT_EQ(samples.size(), frames * channels);
    std::uint64_t wrong = 0;
    for (std::uint64_t frame = 0; frame < frames; ++frame)
      for (std::uint32_t channel = 0; channel < channels; ++channel) {
        const int got = samples[frame * channels + channel];
        if (std::abs(got - expected(frame, channel)) > 1 && wrong++ < 5)
          ADD_FAILURE() << "frame " << frame << " of " << frames << ", channel " << channel << ": " << got
                        << " instead of " << expected(frame, channel) << " (byte "
                        << frame * channels * sizeof(float) << " of the raw file)";
      }
    EXPECT_EQ(wrong, 0u);
  }
}

// Every stop wakes the writer at once instead of waiting out its one-second
// sleep, and joins it: a thousand cycles leave no thread behind. The median
// cycle is what is timed (see CycleTimes.h): waiting for the writer's timer
// would put it near half a second.
TEST_F(RecorderNodeTest, ThousandStartStopCyclesLeaveNoThreadBehind) {
  RecorderNode recorder(48000, 2);
  BlockFeeder feeder(2, 128, 48000);
  const int threadsBefore = test::threadCount();
  const std::string path = sandbox.at("cycle.wav");
  const test::CycleTimes::Seconds writerPeriod(1.0);
  test::CycleTimes cycles;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    cycles.time([&] {
      recorder.start();
      feeder.feed(recorder, recordertest::sine(440.0, 48000.0), 128);
      ASSERT_TRUE(recorder.stop(path, Codec::WAV)) << cycle;
    });
    if (cycle == 20) ASSERT_LT(cycles.median(), writerPeriod / 4) << "the stops wait for the writer's timer";
  }
  // Each stop syncs its output file to disk before renaming it over the last
  // one (10 to 30 ms on a loaded virtual disk); the median only has to catch a
  // stop that waits out the writer's one-second wait instead of waking it.
  EXPECT_LT(cycles.median(), writerPeriod / 4);
  EXPECT_LE(test::settledCount(test::threadCount, threadsBefore), threadsBefore);
  // The last recording holds its one block only: each start empties the file.
  EXPECT_EQ(recordertest::soxi("-s", path), "128");
}

TEST_F(RecorderNodeTest, ATemporaryWriteThatFailsIsTakenBackWhole) {
  // Stereo frames of 8 bytes, appended in blocks of 480 frames: the first
  // buffer's worth reaches the file, the second meets the size limit part way
  // (300004 is no whole number of frames) and must leave no part behind.
  RecorderTemporaryFile file;
  file.open(sandbox.at("raw"));
  std::vector<float> block(2 * 480);
  std::vector<float> written;
  {
    recordertest::FileSizeLimit limit(300004);
    for (int b = 0; b < 83; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(b * 1000 + i);
      if (!file.append(block.data(), block.size() * sizeof(float))) break;
      written.insert(written.end(), block.begin(), block.end());
    }
    EXPECT_FALSE(file.flush());
  }
  EXPECT_TRUE(file.hasFailed());
  const std::uint64_t size = file.size();
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, written.size() * sizeof(float));
  EXPECT_EQ(size % (block.size() * sizeof(float)), 0u) << "ends on a whole append";
  std::vector<float> back(size / sizeof(float));
  ASSERT_TRUE(file.read(0, back.data(), size));
  EXPECT_TRUE(std::equal(back.begin(), back.end(), written.begin()));
  // Nothing more is taken, so a later write cannot leave a gap.
  EXPECT_FALSE(file.append(block.data(), sizeof(float)));
  EXPECT_FALSE(file.flush());
  EXPECT_EQ(file.size(), size);
}

TEST_F(RecorderNodeTest, ARecordingWhoseTemporaryFileCannotBeWrittenFailsItsStopAndKeepsTheEarlierFile) {
  const std::string path = sandbox.at("take.wav");
  const std::vector<std::uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "real time" : "offline");
    codectest::writeBytes(path, earlier);
    {
      std::unique_ptr<RecorderNode> recorder =
          realtime ? std::make_unique<RecorderNode>(48000, 2) : std::make_unique<RecorderNode>(48000, 2, 480, 48000);
      BlockFeeder feeder(2, 480, 48000);
      recorder->start();
      recordertest::FileSizeLimit limit(100003);
      feeder.feedAll(*recorder, recordertest::sine(440.0, 48000.0), 48000);
      EXPECT_FALSE(recorder->stop(path, Codec::WAV));
      EXPECT_EQ(recorder->getOutputError(),
                path + " (its recording could not be written to the temporary file: File too large)");
      EXPECT_FALSE(recorder->getIsRecording());  // the take has a hole for good
      // A new recording clears what the last stop said of the take it ended.
      recorder->start();
      EXPECT_EQ(recorder->getOutputError(), "");
    }
    EXPECT_EQ(codectest::readBytes(path), earlier);
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
  }
}

// The raw file takes its appends in a buffer, so its last write comes with
// the stop: when that one fails (here a file-size limit), the action "stop"
// answers why, as the offline render names such an output, rather than a
// plain false.
TEST_F(RecorderNodeTest, ActionStopSaysWhyWhenTheLastWriteOfTheTemporaryFileFails) {
  const std::string path = sandbox.at("take.wav");
  const std::vector<std::uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  codectest::writeBytes(path, earlier);
  RecorderNode recorder(OZAnyMap{{"recordingSampleRate", 48000}});
  ASSERT_TRUE(recorder.setValue("outputFilePath", path).isSuccess());
  ASSERT_TRUE(recorder.setIsRealtime(false));
  ASSERT_TRUE(recorder.callAction("start", {}).isSuccess());
  BlockFeeder feeder(1, 480, 48000);
  // 192000 bytes: all of it still in the raw file's write buffer.
  feeder.feedAll(recorder, recordertest::sine(440.0, 48000.0), 48000);
  ASSERT_LT(48000 * sizeof(float), RecorderTemporaryFile::writeBufferBytes);
  EXPECT_EQ(recorder.getTemporaryFileError(), 0);
  Result<OZAny> answer;
  {
    recordertest::FileSizeLimit limit(100003);
    answer = recorder.callAction("stop", {});
  }
  ASSERT_TRUE(answer.isError());
  EXPECT_EQ(answer.error(), "Could not save the recording: " + path +
                                " (its recording could not be written to the temporary file: File too large)");
  EXPECT_EQ(recorder.getTemporaryFileError(), EFBIG);
  EXPECT_FALSE(recorder.getIsRecording());
  EXPECT_EQ(codectest::readBytes(path), earlier);
  EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
}

TEST_F(RecorderNodeTest, TheBlockFormHoldsOneBlockAndConvertsLikeTheRealTimeForm) {
  // A 48000 Hz recording of blocks at 44100 Hz, in blocks of 441 frames: the
  // offline recorder sized for that block converts each block in one call,
  // as the real-time sizes do, so the files are the same.
  const std::string offline = sandbox.at("offline.wav"), realtime = sandbox.at("realtime.wav");
  RecorderNode small(48000, 2, 441, 44100);
  RecorderNode large(48000, 2);
  EXPECT_FALSE(small.getIsRealtime());
  large.setIsRealtime(false);
  for (RecorderNode* recorder : {&small, &large}) {
    BlockFeeder feeder(2, 441, 44100);
    recorder->start();
    feeder.feedAll(*recorder, recordertest::sine(1000.0, 44100.0), 44100 * 2);
  }
  ASSERT_TRUE(small.stop(offline, Codec::WAV));
  ASSERT_TRUE(large.stop(realtime, Codec::WAV));
  EXPECT_EQ(codectest::readBytes(offline), codectest::readBytes(realtime));
  EXPECT_EQ(small.getNumberOfDroppedBlocks(), 0u);

  // A block well beyond the size it was built for is dropped, not written past the buffers.
  BlockFeeder bigger(2, 4410, 44100);
  small.start();
  bigger.feed(small, recordertest::sine(1000.0, 44100.0), 4410);
  EXPECT_EQ(small.getNumberOfDroppedBlocks(), 1u);
  EXPECT_FALSE(small.stop(offline, Codec::WAV));
  EXPECT_THROW(RecorderNode(48000, 2, 0, 48000), std::invalid_argument);
  EXPECT_THROW(RecorderNode(48000, 2, RecorderNode::bufferFrames + 1, 48000), std::invalid_argument);
}
