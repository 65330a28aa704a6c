// A file the player cannot load fails with why, after the usual text, on
// both roads to a player: an offline render's input ("Could not load input
// file: <path>: <why>") and the player node's "load" action ("Could not load
// audio file: <path>: <why>").

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AsNobody.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "InitializedSDKTest.h"
#include "PlayerTestSupport.h"

using namespace orvane;
using AudioFile = OfflineGraphRenderer::AudioFile;

namespace {

using LoadFailureReasonTest = orvane::test::InitializedSDKTest;

/// What the offline "process" and the node's "load" answer for `path` read
/// as `codec`, one line each.
std::string answersFor(const std::string& path, const std::string& codec, const std::string& out) {
  auto graph = std::make_unique<AudioGraph>("g", OZAnyMap());
  auto* gain = new GainNode();
  graph->addNode(*gain, true);
  graph->connect(*graph->getAudioNodeByID("inputNode"), 0u, *gain, 0u);
  graph->connect(*gain, 0u, *graph->getAudioNodeByID("outputNode"), 0u);
  OfflineGraphRenderer renderer("", OZAnyMap());
  const Result<void> rendered =
      renderer.process(*graph, {AudioFile(path, codecFromString(codec), 0, 0)}, {AudioFile(out, Codec::WAV, 1, 0)});
  AudioPlayerNode node{OZAnyMap()};
  const Result<OZAny> loaded = node.callAction("load", OZAnyMap{{"audioFilePath", path}, {"codec", codec}});
  return "process: " + (rendered.isError() ? rendered.error() : "success") +
         "\nload: " + (loaded.isError() ? loaded.error() : "success");
}

}  // namespace

TEST_F(LoadFailureReasonTest, EachRoadAppendsWhyTheFileCouldNotBeLoaded) {
  // Shared with nobody, for the row run as nobody.
  ASSERT_EQ(::chmod(sandbox.directory.c_str(), 01777), 0);
  const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', ' ', 'a', 't', ' ', 'a', 'l', 'l'};
  const std::string unreadable = sandbox.at("unreadable.wav");
  codectest::writeBytes(unreadable, playertest::rampWav(100, 8000, 1));
  ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
  std::filesystem::create_directory(sandbox.at("directory.wav"));
  // MP3s whose frames are there but yield none: one of 0.05 s (an Info frame
  // and three more, as lame writes it) and one of a second cut to 700 bytes.
  REQUIRE_TOOLS("sox", "lame");
  const auto lameMp3 = [&](const std::string& seconds) {
    const std::string wav = sandbox.at("tone.wav"), mp3 = sandbox.at("tone.mp3");
    EXPECT_TRUE(codectest::runTool("sox -n -r 44100 -c 1 " + wav + " synth " + seconds + " sine 700"));
    EXPECT_TRUE(codectest::runTool("lame --quiet " + wav + " " + mp3));
    return codectest::readBytes(mp3);
  };
  const std::vector<std::uint8_t> shortMp3 = lameMp3("0.05");
  std::vector<std::uint8_t> cutMp3 = lameMp3("1");
  cutMp3.resize(700);
  const std::string undecoded = "MP3 frame headers found, but no frame decoded before the file ended";
  struct Case {
    std::string name, codec;
    std::vector<std::uint8_t> bytes;  // written at <name>.<codec>, when not empty
    std::string reason;
    bool asNobody = false;  // root reads every file
  };
  const std::vector<Case> cases = {
      {"missing", "wav", {}, "No such file or directory"},
      {"unreadable", "wav", {}, "Permission denied", true},
      {"directory", "wav", {}, "it is a directory"},
      {"text", "wav", text, "not a WAV file (no RIFF header)"},
      {"text", "mp3", text, "not an MP3 file (no MP3 frame header found)"},
      {"short", "mp3", shortMp3, undecoded},
      {"cut", "mp3", cutMp3, undecoded},
      {"text", "ogg", text, "not an Ogg Vorbis file (no Ogg Vorbis stream found)"},
      {"no channels", "wav", playertest::emptyWav(48000, 0), "it has 0 channels; 1 to 64 are read"},
      {"rate 0", "wav", playertest::emptyWav(0, 1), "its sample rate is 0 Hz"},
      {"65 channels", "wav", playertest::emptyWav(48000, 65), "it has 65 channels; 1 to 64 are read"},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "." + c.codec);
    if (c.asNobody && !root) continue;
    const std::string path = sandbox.at(c.name + "." + c.codec);
    if (!c.bytes.empty()) codectest::writeBytes(path, c.bytes);
    const std::string out = sandbox.at("out.wav");
    const auto answers = [&] { return answersFor(path, c.codec, out); };
    EXPECT_EQ(c.asNobody ? test::answerAsNobody(answers) : answers(),
              "process: Could not load input file: " + path + ": " + c.reason +
                  "\nload: Could not load audio file: " + path + ": " + c.reason);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  if (!root) GTEST_SKIP() << "The unreadable file's row was left out: only root can become nobody.";
}
