// A recorder's stop encodes the whole recording into a partial file beside
// its output before that file gets the output's name (about a second for
// three minutes of MP3), and what the output path names may change in that
// time. The moment is made exact by intercepting the calls that finish the
// file (FileCallInterception.h): at the first of them made on the output's
// partial file, something is made at the output path, and the call passes
// on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "FileCallInterception.h"
#include "InitializedSDKTest.h"
#include "NonRegularFiles.h"
#include "RecorderTestSupport.h"

using namespace orvane;

using RecorderNodeOutputChangedWhileEncodingTest = orvane::test::InitializedSDKTest;

// A FIFO made at the output path while the stop encodes is left a FIFO, and
// the stop fails naming it, whether it came before the last look at the
// name or as the name was taken, and keeps the take: the recording ends,
// and a later stop to another path saves all of it and nothing fed after.
// A regular file made there is replaced.
TEST_F(RecorderNodeOutputChangedWhileEncodingTest, AFifoMadeAtTheOutputIsRefusedAndARegularFileReplaced) {
  REQUIRE_TOOLS("soxi");
  struct Case {
    // The call on the partial file at which it is made: "fsync" comes before
    // the last look at the name, a "rename..." as the name is taken.
    const char* at;
    bool fifo;  // else a regular file
  };
  const std::vector<Case> cases{{"fsync", true}, {"rename", true}, {"rename", false}};
  const std::string path = sandbox.at("take.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fifo ? "a FIFO" : "a regular file") + " made at " + c.at);
    std::filesystem::remove(path);
    bool planted = false;
    {
      RecorderNode recorder(OZAnyMap{{"recordingSampleRate", 48000}});
      ASSERT_TRUE(recorder.setIsRealtime(false));
      recorder.start();
      recordertest::BlockFeeder feeder(1, 480, 48000);
      feeder.feedAll(recorder, recordertest::sine(1000.0, 48000.0), 48000);
      // An offline recorder's stop runs on this thread, which alone observes.
      filecalls::observer = [&](const filecalls::Call& call) {
        if (planted || call.function.rfind(c.at, 0) != 0 || call.path.find("/.take.mp3.part-") == std::string::npos) {
          return;
        }
        planted = true;
        if (c.fifo) {
          EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
          codectest::writeBytes(path, {'o', 'l', 'd'});
        }
      };
      const bool saved = recorder.stop(path, Codec::MP3);
      filecalls::observer = nullptr;
      ASSERT_TRUE(planted);
      if (c.fifo) {
        EXPECT_FALSE(saved);
        EXPECT_THAT(recorder.getOutputError(),
                    ::testing::StartsWith(path + ": it is a FIFO; only a regular file is replaced"));
        EXPECT_TRUE(nonregular::isStill({nonregular::Kind::fifo, "a FIFO"}, path));
        EXPECT_FALSE(recorder.getIsRecording());
        feeder.feedAll(recorder, recordertest::sine(1000.0, 48000.0), 4800);
        const std::string other = sandbox.at("other.wav");
        ASSERT_TRUE(recorder.stop(other, Codec::WAV)) << recorder.getOutputError();
        EXPECT_EQ(recordertest::soxi("-s", other), "48000");
        std::filesystem::remove(other);
      } else {
        EXPECT_TRUE(saved) << recorder.getOutputError();
        EXPECT_GT(codectest::readBytes(path).size(), 1000u);  // the recording, not the file made meanwhile
      }
    }
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());  // no partial file, no raw recording
  }
}
