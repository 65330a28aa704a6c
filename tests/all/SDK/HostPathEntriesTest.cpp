// A path holding a NUL character, handed in at every entry that takes a path
// from a host: the system would read only the text before the NUL, so
// "/x/a\0b" would write /x/a and "tone.wav\0x" would load tone.wav. Each
// entry answers its usual kind of failure with one text that shows the NUL
// as "\0", and nothing is written, created, removed or loaded. Entries are
// driven through JSON-RPC where a client reaches them, in C++ otherwise.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AudioData.h"
#include "AudioGraphNodes/DiagnosticRecorder/DiagnosticRecorderNode.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioPlayer/AudioPlayer.h"
#include "Codecs/AudioEncoder.h"
#include "RecordingLogDestination.h"
#include "SDK/AssetManager.h"
#include "SDK/Orvane.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDK/OrvaneSDK.h"
#include "SDKSandbox.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

namespace fs = std::filesystem;

/// A path as the three parties see it: in a JSON command (NUL as \u0000),
/// in C++ (a real NUL) and in the answer's text (NUL as \0).
struct NulPath {
  std::string json, raw, shown;
};

/// The pieces joined by NULs.
NulPath nulPath(std::initializer_list<std::string> pieces) {
  NulPath path;
  for (auto piece = pieces.begin(); piece != pieces.end(); ++piece) {
    if (piece != pieces.begin()) {
      path.json += "\\u0000";
      path.raw += '\0';
      path.shown += "\\0";
    }
    path.json += *piece;
    path.raw += *piece;
    path.shown += *piece;
  }
  return path;
}

std::string refused(const std::string& what, const NulPath& path) {
  return "Refused " + what + " \"" + path.shown + "\": a path cannot hold a NUL character.";
}

/// A JSON-RPC error answer to command id 1 (`message` escaped for JSON).
std::string errorAnswer(const std::string& message) {
  std::string escaped;
  for (const char c : message) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return R"({"error":{"message":")" + escaped + R"("},"id":1,"jsonrpc":"2.0"})";
}

/// What an action that throws answers through JSON-RPC.
std::string thrownAnswer(const std::string& message) {
  return errorAnswer("Error calling method 'callAction': " + message);
}

/// Half a second of a 440 Hz mono sine at 48000 Hz, as a WAV file.
void writeTone(const std::string& path) {
  buffer::AudioData<float> store(1, 24000);
  AudioBuffer<float> tone(1, 24000, false, 48000, store.getBuffers());
  for (std::uint32_t f = 0; f < 24000; ++f)
    tone.setSample(0, f, 0.5f * std::sin(2.0f * float(M_PI) * 440.0f * float(f) / 48000.0f));
  const std::vector<std::uint8_t> bytes = AudioEncoder::encode(tone, Codec::WAV);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class HostPathEntriesTest : public ::testing::Test {
 protected:
  std::string command(const std::string& method, const std::string& params) {
    return rpc.processCommand(R"({"id":1,"method":")" + method + R"(","params":)" + params + "}");
  }
  std::string action(const std::string& object, const std::string& name, const std::string& params) {
    return command("callAction",
                   R"({"objectID":")" + object + R"(","actionName":")" + name + R"(","params":)" + params + "}");
  }
  std::string value(const std::string& object, const std::string& key) {
    return command("getValue", R"({"objectID":")" + object + R"(","key":")" + key + R"("})");
  }
  /// Sets a text value.
  std::string setText(const std::string& object, const std::string& key, const std::string& json) {
    return command("setValue", R"({"objectID":")" + object + R"(","key":")" + key + R"(","value":")" + json + R"("})");
  }
  /// A JSON-RPC success answer to command id 1.
  static std::string success(const std::string& result) {
    return R"({"id":1,"jsonrpc":"2.0","result":)" + result + "}";
  }
  /// A C++ entry's answer: its boolean, then each line it logged.
  std::string logged(const std::function<bool()>& call) {
    log.clear();
    std::string answer = call() ? "true" : "false";
    for (const auto& line : log.lines) answer += " | " + line.second;
    return answer;
  }

  SDKSandbox sandbox;
  LogRecorder log{LogLevel::warning};
  OrvaneJSONRPC rpc;
};

}  // namespace

// Initialisation takes four directories from its host; a NUL in any of them
// stops it before any directory is created or the temporary one is moved.
TEST_F(HostPathEntriesTest, InitializationRefusesDirectoriesHoldingNulAndCreatesNone) {
  for (const char* key : {"tempDirPath", "systemAssetsDirPath", "userAssetsDirPath", "outputAssetsDirPath"}) {
    SCOPED_TRACE(key);
    const NulPath path = nulPath({sandbox.at(key), "x"});
    const std::string others =
        std::string(key) == "tempDirPath" ? "" : R"(,"tempDirPath":")" + sandbox.directory + "\"";
    EXPECT_EQ(action("orvane", "initialize", R"({")" + std::string(key) + R"(":")" + path.json + "\"" + others + "}"),
              errorAnswer(refused(key, path)));
    EXPECT_TRUE(fs::is_empty(sandbox.directory)) << "a directory was created";
    EXPECT_EQ(value("orvane", "isInitialized"), success("false"));
  }
  EXPECT_TRUE(sandbox.initialize().isSuccess());
}

// One row per entry. Each row's call gives the entry's answer; `untouched`
// names what the text before the NUL would have written, created or
// removed, and `unchanged` checks that nothing was loaded or replaced.
TEST_F(HostPathEntriesTest, EveryEntryRefusesAPathHoldingNulBeforeUsingIt) {
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  const std::string tone = sandbox.at("tone.wav");
  writeTone(tone);
  std::ofstream(sandbox.at("output/have.txt")) << "abc";

  // A running graph whose diagnostic recorder holds audio, so that a dump
  // would write; the other nodes wait for their paths.
  const std::string graph =
      R"({"nodes":[{"id":"diag","type":"Orvane.DiagnosticRecorder","config":{"sampleSeconds":1}},)"
      R"({"id":"player","type":"Orvane.AudioPlayer"},{"id":"sync","type":"Orvane.SynchronizedAudioPlayer"},)"
      R"({"id":"rec","type":"Orvane.Recorder"}],)"
      R"("connections":[{"sourceNode":"inputNode","destinationNode":"diag"},)"
      R"({"sourceNode":"diag","destinationNode":"outputNode"}]})";
  ASSERT_EQ(command("createEngine",
                    R"({"config":{"type":"Orvane.Manual","id":"manual","config":{"graph":)" + graph + "}}}"),
            success(R"("manual")"));
  std::vector<float> in(2 * 480, 0.25f), out(2 * 480);
  ASSERT_TRUE(Orvane::callAction("manual", "process",
                                 OZAnyMap{{"numChannels", 2u}, {"numFrames", 480u}, {"sampleRate", 48000u},
                                          {"inputBuffer", in.data()}, {"outputBuffer", out.data()},
                                          {"isInterleaved", true}})
                  .isSuccess());
  const std::string passThrough = R"({"connections":[{"sourceNode":"inputNode","destinationNode":"outputNode"}]})";
  const std::string sine =
      R"({"nodes":[{"id":"tone","type":"Orvane.SineGenerator"}],)"
      R"("connections":[{"sourceNode":"tone","destinationNode":"outputNode"}]})";

  // The C++ entries' objects.
  AudioPlayer player;
  RecorderNode recorder(OZAnyMap{});
  recorder.setIsRealtime(false);
  AudioBusFormat monoBlocks(44100, 1, 441);
  ASSERT_TRUE(recorder.setBusFormat(monoBlocks));
  recorder.start();
  TestAudioBlock block(1, 441, 44100, false, 0.25f);
  AudioBus blockBus = block.bus();
  recorder.consume(blockBus);
  DiagnosticRecorderNode tapped(1);
  tapped.createTap(std::string("mic\0x", 5));
  TestAudioBlock tappedIn(1, 480, 48000, false, 0.25f), tappedOut(1, 480);
  AudioBus tappedInBus = tappedIn.bus(), tappedOutBus = tappedOut.bus();
  tapped.process(tappedInBus, tappedOutBus);
  AssetPathResolver& aliases = OrvaneSDK::getInstance()->getAssetManager()->getPathResolver();

  const NulPath dumpBase = nulPath({sandbox.at("dump"), "x"});
  const NulPath playerFile = nulPath({tone, ".wav"});  // ends in ".wav", so a codec is found
  const NulPath syncFile = nulPath({tone, "x"});
  const NulPath recorderFile = nulPath({sandbox.at("take"), ".wav"});
  const NulPath temporary = nulPath({sandbox.at("tmp2"), "x"});
  const NulPath input = nulPath({tone, "x"});
  const NulPath output = nulPath({sandbox.at("render"), ".wav"});
  const NulPath aliased = nulPath({"@output/up", ".txt"});
  const NulPath existing = nulPath({"@output/have.txt", ".bak"});
  const NulPath listed = nulPath({"@output", "/x"});
  const NulPath twice = nulPath({sandbox.at("a"), "b", "c"});
  const NulPath aliasDirectory = nulPath({sandbox.at("aliased"), "x"});
  const NulPath assetDirectory = nulPath({sandbox.at("assets"), "x"});

  const std::string durationZero = success("0.0");
  struct Row {
    std::string entry;
    std::function<std::string()> call;
    std::string answer;
    std::vector<std::string> untouched = {};
    std::function<bool()> unchanged = [] { return true; };
  };
  const std::vector<Row> rows = {
      {"diagnostic recorder dump",
       [&] { return action("diag", "dump", R"({"filePath":")" + dumpBase.json + R"("})"); },
       errorAnswer(refused("filePath", dumpBase)), {sandbox.at("dump")}},
      {"player load",
       [&] { return action("player", "load", R"({"audioFilePath":")" + playerFile.json + R"("})"); },
       errorAnswer(refused("audioFilePath", playerFile)), {},
       [&] { return value("player", "duration") == durationZero; }},
      {"synchronized player load",
       [&] { return action("sync", "load", R"({"audioFilePath":")" + syncFile.json + R"(","codec":"wav"})"); },
       thrownAnswer(refused("audioFilePath", syncFile)), {},
       [&] { return value("sync", "duration") == durationZero; }},
      {"recorder output path",
       [&] { return setText("rec", "outputFilePath", recorderFile.json); },
       errorAnswer(refused("outputFilePath", recorderFile)), {},
       [&] { return value("rec", "outputFilePath") == success(R"("@output/recording.wav")"); }},
      {"offline input file",
       [&] {
         command("createEngine", R"({"config":{"type":"Orvane.Offline","id":"in","config":{"graph":)" +
                                     passThrough + R"(,"inputFiles":[{"filePath":")" + input.json +
                                     R"("}],"outputFiles":[{"filePath":")" + sandbox.at("rendered.wav") + R"("}]}}})");
         return action("in", "process", "{}");
       },
       errorAnswer(refused("input filePath", input)), {sandbox.at("rendered.wav")}},
      {"offline output file",
       [&] {
         command("createEngine", R"({"config":{"type":"Orvane.Offline","id":"out","config":{"graph":)" + sine +
                                     R"(,"sampleRate":48000,"maxNumberOfSecondsToRender":0.1,)"
                                     R"("outputFiles":[{"filePath":")" + output.json + R"("}]}}})");
         return action("out", "process", "{}");
       },
       errorAnswer(refused("output filePath", output)), {sandbox.at("render")}},
      {"temporary directory",
       [&] { return setText("orvane", "tempDirPath", temporary.json); },
       errorAnswer(refused("tempDirPath", temporary)), {sandbox.at("tmp2")},
       [&] { return OrvaneSDK::getTemporaryDirectoryPath() == sandbox.directory; }},
      {"resolveFilePath",
       [&] { return action("orvane", "resolveFilePath", R"({"path":")" + aliased.json + R"("})"); },
       errorAnswer(refused("path", aliased))},
      {"uploadFile",
       [&] { return action("orvane", "uploadFile", R"({"path":")" + aliased.json + R"(","size":3,"data":"YWJj"})"); },
       errorAnswer(refused("path", aliased)), {sandbox.at("output/up")}},
      {"downloadFile",
       [&] { return action("orvane", "downloadFile", R"({"path":")" + existing.json + R"("})"); },
       errorAnswer(refused("path", existing))},
      {"deleteFile",
       [&] { return action("orvane", "deleteFile", R"({"path":")" + existing.json + R"("})"); },
       errorAnswer(refused("path", existing)), {}, [&] { return fs::exists(sandbox.at("output/have.txt")); }},
      {"listAssetFiles",
       [&] { return action("orvane", "listAssetFiles", R"({"path":")" + listed.json + R"("})"); },
       errorAnswer(refused("path", listed))},
      {"every NUL shown",
       [&] { return action("diag", "dump", R"({"filePath":")" + twice.json + R"("})"); },
       errorAnswer(refused("filePath", twice)), {sandbox.at("a")}},
      // C++ entries: their boolean, then the line they logged.
      {"AudioPlayer::load", [&] { return logged([&] { return player.load(playerFile.raw, Codec::WAV); }); },
       "false | [AudioPlayer] " + refused("path", playerFile), {}, [&] { return player.getDuration() == 0.0; }},
      {"AudioPlayer::stream", [&] { return logged([&] { return player.stream(playerFile.raw, Codec::WAV); }); },
       "false | [AudioPlayer] " + refused("path", playerFile), {}, [&] { return player.getDuration() == 0.0; }},
      {"RecorderNode::stop", [&] { return logged([&] { return recorder.stop(recorderFile.raw, Codec::WAV); }); },
       "false | [RecorderNode] " + refused("output path", recorderFile) +
           " | [RecorderNode] Could not save recording to " + recorderFile.shown +
           ": a path cannot hold a NUL character; the take is kept for the next stop",
       {sandbox.at("take")},
       // The recording ends; its take is kept for a stop with a usable path.
       [&] { return !recorder.getIsRecording(); }},
      {"DiagnosticRecorderNode::dump with a tap name holding NUL",
       [&] { return logged([&] { return tapped.dump(sandbox.at("tapped"), Codec::WAV, false); }); },
       "false | [DiagnosticRecorderNode] " + refused("tap name", nulPath({"mic", "x"})),
       {sandbox.at("tapped_recording.wav"), sandbox.at("tapped_mic")}},
      {"OrvaneSDK::setTemporaryDirectoryPath",
       [&] { return logged([&] { return OrvaneSDK::getInstance()->setTemporaryDirectoryPath(temporary.raw); }); },
       "false", {sandbox.at("tmp2")}},
      {"alias directory",
       [&] {
         return logged([&] {
           aliases.registerAlias("nul", aliasDirectory.raw);
           return aliases.hasAlias("nul");
         });
       },
       "false | [AssetPathResolver] " + refused("alias directory", aliasDirectory)},
      {"asset directory",
       [&] {
         return logged([&] {
           const AssetManager assets(assetDirectory.raw, "", "");
           return assets.getPathResolver().hasAlias("system");
         });
       },
       "false | [AssetsManager] " + refused("asset directory", assetDirectory) + " | [AssetPathResolver] " +
           refused("alias directory", assetDirectory),
       {sandbox.at("assets")}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(row.call(), row.answer);
    for (const std::string& name : row.untouched) EXPECT_FALSE(fs::exists(name)) << name << " was written or created";
    EXPECT_TRUE(row.unchanged()) << "the entry changed what it holds";
  }

  // The same entries still work with usable paths: the rows above were
  // refused for their NUL alone.
  EXPECT_EQ(action("diag", "dump", R"({"filePath":")" + sandbox.at("dump") + R"("})"),
            success("\"" + sandbox.at("dump") + "_recording.wav\""));
  EXPECT_EQ(action("player", "load", R"({"audioFilePath":")" + tone + R"("})"), success("true"));
  EXPECT_TRUE(recorder.stop(sandbox.at("take.wav"), Codec::WAV));
  EXPECT_TRUE(fs::exists(sandbox.at("take.wav")));
}
