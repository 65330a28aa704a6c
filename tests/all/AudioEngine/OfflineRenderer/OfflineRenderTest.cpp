// Offline renders of real files through hand-built graphs, checked with
// sox's soxi and lame's decoder where a file's shape matters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../AudioGraphNodes/Recorder/RecorderTestSupport.h"
#include "AsNobody.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "Codecs/WavDecoder.h"
#include "Codecs/WavEncoder.h"
#include "FileSystem/FileSystem.h"
#include "InitializedSDKTest.h"
#include "Object/OrvaneObjectFactory.h"
#include "NonRegularFiles.h"
#include "OutputNames.h"
#include "RecordingLogDestination.h"
#include "SignalAnalysis.h"

using namespace orvane;
using AudioFile = OfflineGraphRenderer::AudioFile;

namespace {

/// The first line a shell command prints ("" when it prints nothing).
std::string firstLineOf(const std::string& command) {
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char text[256];
    if (std::fgets(text, sizeof text, pipe) != nullptr) line = text;
    ::pclose(pipe);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

/// "<frames> <rate> <channels>" of an audio file as soxi reads it.
std::string soxShape(const std::string& path) {
  return firstLineOf("soxi -s '" + path + "'") + " " + firstLineOf("soxi -r '" + path + "'") + " " +
         firstLineOf("soxi -c '" + path + "'");
}

class OfflineRenderTest : public orvane::test::InitializedSDKTest {
 protected:
  /// A 16-bit WAV whose left channel is a 1 kHz tone and right channel a
  /// constant, `seconds` long.
  std::string writeInput(const std::string& name, double seconds, unsigned rate, float right = 0.25f) {
    const auto frames = static_cast<unsigned>(seconds * rate);
    std::vector<float> samples;
    for (unsigned f = 0; f < frames; ++f) {
      samples.push_back(0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * f / rate)));
      samples.push_back(right);
    }
    const std::string path = sandbox.at(name);
    std::vector<std::uint8_t> bytes = WavEncoder::encode(samples, rate, 2);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }

  /// input bus 0 -> gain -> output bus 0, with `inputs` input buses and the
  /// graph's own `config` (a "sampleRate" of its own, ...); `node` takes the
  /// gain's place.
  static std::unique_ptr<AudioGraph> gainGraph(float gain, unsigned inputs = 1, OZAnyMap config = OZAnyMap(),
                                               GainNode* node = nullptr) {
    config.set("numberOfInputs", static_cast<int>(inputs));
    auto graph = std::make_unique<AudioGraph>("g", config);
    if (node == nullptr) node = new GainNode(OZAnyMap{{"gain", gain}});
    EXPECT_TRUE(graph->addNode(*node, true).isSuccess());
    EXPECT_TRUE(graph->connect(*graph->getAudioNodeByID("inputNode"), 0u, *node, 0u).isSuccess());
    EXPECT_TRUE(graph->connect(*node, 0u, *graph->getAudioNodeByID("outputNode"), 0u).isSuccess());
    return graph;
  }

  /// One sine source per graph output bus, no graph input.
  static std::unique_ptr<AudioGraph> sineGraph(unsigned outputs = 1) {
    auto graph = std::make_unique<AudioGraph>("g", OZAnyMap{{"numberOfOutputs", static_cast<int>(outputs)}});
    for (unsigned bus = 0; bus < outputs; ++bus) {
      auto* sine = new SineGeneratorNode(OZAnyMap{{"frequency", 1000}, {"amplitude", 0.5f}});
      EXPECT_TRUE(graph->addNode(*sine, true).isSuccess());
      EXPECT_TRUE(graph->connect(*sine, 0u, *graph->getAudioNodeByID("outputNode"), bus).isSuccess());
    }
    return graph;
  }

  /// A graph with no nodes of its own and room for `maxFrames` per block.
  static std::unique_ptr<AudioGraph> emptyGraph(unsigned maxFrames) {
    return std::make_unique<AudioGraph>("g", OZAnyMap{{"maxNumberOfFrames", static_cast<int>(maxFrames)}});
  }

  /// A pipe source reading a pipe that does not exist -> output.
  static std::unique_ptr<AudioGraph> pipeWithoutPipeGraph() {
    std::unique_ptr<AudioGraph> graph(static_cast<AudioGraph*>(OrvaneObjectFactory::createGraph(
        OZAnyMap(R"({"nodes": [{"id": "reader", "type": "Orvane.PipeSource"}],
                     "connections": [{"sourceNode": "reader", "destinationNode": "outputNode"}]})"),
        nullptr)));
    EXPECT_TRUE(graph->getNodeByID("reader")->setValue("pipeID", "nowhere").isSuccess());
    return graph;
  }

  /// Two connected graph inputs, for one input file: the graph refuses the
  /// blocks.
  static std::unique_ptr<AudioGraph> twoInputGraph() {
    auto graph = gainGraph(1.0f, 2);
    auto* second = new GainNode();
    EXPECT_TRUE(graph->addNode(*second, true).isSuccess());
    EXPECT_TRUE(graph->connect(*graph->getAudioNodeByID("inputNode"), 1u, *second, 0u).isSuccess());
    return graph;
  }

  static void countBlock(unsigned block, void* user) {
    auto* seen = static_cast<std::vector<unsigned>*>(user);
    seen->push_back(block);
  }

  OfflineGraphRenderer renderer{"", OZAnyMap()};
};

}  // namespace

TEST_F(OfflineRenderTest, OneSecondAt48kHzOfTenMillisecondBlocksIsExactly48000Frames) {
  std::vector<unsigned> seen;
  renderer.setSampleRate(48000);
  renderer.setMaxNumberOfSecondsToRender(1.0);
  renderer.setProgressUpdateFunction(&countBlock);
  renderer.setUserPointer(&seen);
  auto graph = sineGraph();
  const std::string out = sandbox.at("sine.wav");
  ASSERT_TRUE(renderer.process(*graph, {}, {AudioFile(out, Codec::WAV, 2, 0)}).isSuccess());
  EXPECT_EQ(soxShape(out), "48000 48000 2");
  ASSERT_EQ(seen.size(), 100u);
  for (unsigned i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
  EXPECT_FALSE(graph->isRunning());
}

TEST_F(OfflineRenderTest, AnInputRendersThroughTheGraphAtItsOwnRateUntilItsPlayerStops) {
  const std::string in = writeInput("in.wav", 0.5, 44100);
  const std::string out = sandbox.at("out.wav");
  std::vector<unsigned> seen;
  renderer.setProgressUpdateFunction(&countBlock);
  renderer.setUserPointer(&seen);
  auto graph = gainGraph(0.5f);
  ASSERT_TRUE(renderer.process(*graph, {AudioFile(in, Codec::WAV, 2, 0)}, {AudioFile(out, Codec::WAV, 2, 0)})
                  .isSuccess());

  // Blocks of 441 frames; the whole input, then at most two blocks more.
  WavDecoder decoded(out);
  EXPECT_EQ(decoded.getSampleRate(), 44100u);
  EXPECT_EQ(decoded.getNumberOfFrames(), seen.size() * 441u);
  EXPECT_GE(decoded.getNumberOfFrames(), 22050u);
  EXPECT_LE(decoded.getNumberOfFrames(), 22050u + 2 * 441u);
  std::vector<float> samples(2 * decoded.getNumberOfFrames());
  ASSERT_TRUE(decoded.read(samples.data(), 0, decoded.getNumberOfFrames()));
  WavDecoder original(in);
  std::vector<float> source(2 * 22050);
  ASSERT_TRUE(original.read(source.data(), 0, 22050));
  for (std::size_t i = 0; i < source.size(); ++i) {
    ASSERT_NEAR(samples[i], source[i] * 0.5f, 2.0f / 32767) << "sample " << i;
  }
}

TEST_F(OfflineRenderTest, WithTwoInputsRenderingEndsWhenTheFirstStops) {
  const std::string shortInput = writeInput("short.wav", 0.3, 48000);
  const std::string longInput = writeInput("long.wav", 1.0, 48000, -0.25f);
  const std::string out = sandbox.at("out.wav");
  auto graph = gainGraph(1.0f, 2);
  ASSERT_TRUE(renderer
                  .process(*graph, {AudioFile(shortInput, Codec::WAV, 2, 0), AudioFile(longInput, Codec::WAV, 2, 0)},
                           {AudioFile(out, Codec::WAV, 2, 0)})
                  .isSuccess());
  WavDecoder decoded(out);
  EXPECT_GE(decoded.getNumberOfFrames(), 14400u);
  EXPECT_LE(decoded.getNumberOfFrames(), 14400u + 2 * 480u);
  // Output bus 0 carries input bus 0 (right channel +0.25, not -0.25).
  std::vector<float> samples(2 * 100);
  ASSERT_TRUE(decoded.read(samples.data(), 0, 100));
  EXPECT_NEAR(samples[1], 0.25f, 1e-4f);
}

TEST_F(OfflineRenderTest, AnMp3OutputAt22050HzIsRecordedWhileTheGraphRunsAtTheRenderRate) {
  renderer.setSampleRate(48000);
  renderer.setMaxNumberOfSecondsToRender(1.0);
  const std::string mp3 = sandbox.at("out.mp3");
  auto graph = sineGraph();
  ASSERT_TRUE(renderer.process(*graph, {}, {AudioFile(mp3, Codec::MP3, 1, 22050)}).isSuccess());
  const std::string decoded = sandbox.at("decoded.wav");
  ASSERT_EQ(std::system(("lame --quiet --decode '" + mp3 + "' '" + decoded + "'").c_str()), 0);
  EXPECT_EQ(firstLineOf("soxi -r '" + decoded + "'"), "22050");
  EXPECT_EQ(firstLineOf("soxi -c '" + decoded + "'"), "1");
  const double seconds = std::stod(firstLineOf("soxi -D '" + decoded + "'"));
  EXPECT_NEAR(seconds, 1.0, 0.1);
}

TEST_F(OfflineRenderTest, SettingsThatCannotRenderFailBeforeAnythingIsWritten) {
  REQUIRE_TOOLS("sox");
  const std::string in = writeInput("in.wav", 0.1, 48000);
  const std::string out = sandbox.at("never.wav");
  // Inputs of more channels than the player takes, as sox writes them.
  const std::string three = sandbox.at("three.wav"), six = sandbox.at("six.wav");
  ASSERT_TRUE(codectest::runTool("sox -n -r 48000 -b 16 -c 3 " + three + " synth 0.1 sine 440"));
  ASSERT_TRUE(codectest::runTool("sox -n -r 48000 -b 16 -c 6 " + six + " synth 0.1 sine 440"));
  struct Case {
    const char* name;
    unsigned rate, bufferMs;
    double seconds;
    std::vector<AudioFile> inputs, outputs;
    std::function<std::unique_ptr<AudioGraph>()> makeGraph;
    std::string error;
  };
  const auto sine = [] { return sineGraph(); };
  const auto gain = [] { return gainGraph(1.0f); };
  const std::vector<Case> cases = {
      {"no rate without inputs", 0, 10, 1.0, {}, {AudioFile(out, Codec::WAV, 2, 0)}, sine,
       "sampleRate value must be set on an OfflineGraphRenderer when there are no input files"},
      {"no limit without inputs", 48000, 10, 0.0, {}, {AudioFile(out, Codec::WAV, 2, 0)}, sine,
       "maxNumberOfSecondsToRender value must be set on an OfflineGraphRenderer to a non-zero value when there are "
       "no input files"},
      {"0-frame block", 48000, 0, 1.0, {}, {AudioFile(out, Codec::WAV, 2, 0)}, sine,
       "A block of bufferDurationMs 0 ms at 48000 Hz holds no frame."},
      {"block above the graph's frames", 48000, 10, 1.0, {}, {AudioFile(out, Codec::WAV, 2, 0)}, [] { return emptyGraph(256); },
       "A block of bufferDurationMs 10 ms at 48000 Hz is larger than the 256 frames the graph and players take."},
      {"block above the players' frames", 48000, 2000, 1.0, {}, {AudioFile(out, Codec::WAV, 2, 0)}, [] { return emptyGraph(48000); },
       "A block of bufferDurationMs 2000 ms at 48000 Hz is larger than the 48000 frames the graph and players take."},
      {"missing input", 0, 10, 0.0, {AudioFile(sandbox.at("none.wav"), Codec::WAV, 2, 0)},
       {AudioFile(out, Codec::WAV, 2, 0)}, gain,
       "Could not load input file: " + sandbox.at("none.wav") + ": No such file or directory"},
      {"3-channel input", 0, 10, 0.0, {AudioFile(three, Codec::WAV, 0, 0)}, {AudioFile(out, Codec::WAV, 2, 0)}, gain,
       "Could not load input file: " + three + ": it has 3 channels; the player takes 1 or 2"},
      {"6-channel input", 0, 10, 0.0, {AudioFile(six, Codec::WAV, 2, 0)}, {AudioFile(out, Codec::WAV, 2, 0)}, gain,
       "Could not load input file: " + six + ": it has 6 channels; the player takes 1 or 2"},
      {"0-channel output", 0, 10, 0.0, {AudioFile(in, Codec::WAV, 2, 0)}, {AudioFile(out, Codec::WAV, 0, 0)}, gain,
       "Output file " + out + " has 0 channels; 1 to 32 can be recorded."},
      // Counts a client sends are checked before anything is sized from them.
      {"33-channel output", 48000, 10, 1.0, {}, {AudioFile(out, Codec::WAV, 33, 0)}, sine,
       "Output file " + out + " has 33 channels; 1 to 32 can be recorded."},
      {"4294967295-channel output", 48000, 10, 1.0, {}, {AudioFile(out, Codec::WAV, 4294967295u, 0)}, sine,
       "Output file " + out + " has 4294967295 channels; 1 to 32 can be recorded."},
      {"output rate beyond the recorder's", 48000, 10, 1.0, {}, {AudioFile(out, Codec::WAV, 1, 4000000)}, sine,
       "Output file " + out + " asks for 4000000 Hz; at most 384000 Hz can be recorded."},
      {"more output files than output buses", 48000, 10, 1.0, {},
       std::vector<AudioFile>(200, AudioFile(out, Codec::WAV, 32, 0)), sine,
       "200 output files for the graph's 1 output buses."},
      {"more input files than input buses", 0, 10, 0.0, std::vector<AudioFile>(2, AudioFile(in, Codec::WAV, 2, 0)),
       {AudioFile(out, Codec::WAV, 2, 0)}, gain, "2 input files for the graph's 1 input buses."},
      {"empty output path", 48000, 10, 1.0, {}, {AudioFile("", Codec::WAV, 2, 0)}, sine,
       "An output file has an empty path."},
      {"output path holding NUL", 48000, 10, 1.0, {}, {AudioFile(out + std::string(1, '\0') + ".mp3", Codec::WAV, 2, 0)},
       sine, "Refused output filePath \"" + out + "\\0.mp3\": a path cannot hold a NUL character."},
      // One input file on a graph input of two connected buses: the graph
      // refuses the first block, which must not become a silent file, and
      // the host is told why.
      {"graph refuses the blocks", 0, 10, 0.0, {AudioFile(in, Codec::WAV, 2, 0)}, {AudioFile(out, Codec::WAV, 2, 0)},
       twoInputGraph,
       "The audio graph refused block 0: Input AudioBusList's number of audio buses (1) must match AudioGraph's "
       "number of input buses (2); nothing was written."},
      {"a node refuses its formats", 48000, 10, 1.0, {}, {AudioFile(out, Codec::WAV, 2, 0)}, pipeWithoutPipeGraph,
       "The audio graph refused block 0: reader (Orvane.PipeSource) refused its output formats [(sampleRate: 48000, "
       "numberOfChannels: 2, numberOfFrames: 480)]: No pipe is registered under its pipeID; nothing was written."},
  };
  for (const Case& c : cases) {
    renderer.setSampleRate(c.rate);
    renderer.setBufferDurationMs(c.bufferMs);
    renderer.setMaxNumberOfSecondsToRender(c.seconds);
    std::unique_ptr<AudioGraph> graph = c.makeGraph();
    Result<void> result = renderer.process(*graph, c.inputs, c.outputs);
    ASSERT_TRUE(result.isError()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    EXPECT_FALSE(graph->isRunning()) << c.name;
  }
}

// The largest channel count and output rate a request may ask for are
// rendered, not only checked: the files carry them.
TEST_F(OfflineRenderTest, TheLargestChannelCountAndOutputRateAreWritten) {
  struct Case {
    const char* name;
    unsigned channels, outputRate;
    std::string shape;  // "<frames> <rate> <channels>" as soxi reads the file
  };
  const Case cases[] = {
      {"32 channels", RecorderNode::maxNumberOfChannels, 0, "480 48000 32"},
      // One block of 480 frames at 48 kHz is 3840 frames at 384 kHz.
      {"384000 Hz", 1, RecorderNode::maxRecordingSampleRate, "3840 384000 1"},
  };
  renderer.setSampleRate(48000);
  renderer.setMaxNumberOfSecondsToRender(0.01);
  for (const Case& c : cases) {
    const std::string out = sandbox.at(std::string("max-") + std::to_string(c.channels) + ".wav");
    // A graph whose buffers take the channels: one sine into the output.
    AudioGraph graph("g", OZAnyMap{{"maxNumberOfChannels", static_cast<int>(c.channels)}});
    auto* sine = new SineGeneratorNode(OZAnyMap{{"frequency", 1000}, {"amplitude", 0.5f}});
    ASSERT_TRUE(graph.addNode(*sine, true).isSuccess());
    ASSERT_TRUE(graph.connect(*sine, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
    const Result<void> result = renderer.process(graph, {}, {AudioFile(out, Codec::WAV, c.channels, c.outputRate)});
    ASSERT_TRUE(result.isSuccess()) << c.name << ": " << result.error();
    EXPECT_EQ(soxShape(out), c.shape) << c.name;
  }
}

// A limit shorter than one block still ends the render: it is at least one
// block, never "no limit". 0.01 from JSON arrives as the float 0.00999...
TEST_F(OfflineRenderTest, ALimitShorterThanABlockRendersOneBlockAndEnds) {
  struct Case {
    const char* name;
    OZAny seconds;
    unsigned blocks;
  };
  const Case cases[] = {
      {"0.001 s", OZAny(0.001), 1},
      {"0.01 s read from JSON", OZAnyMap::jsonToMap(R"({"s":0.01})")["s"], 1},
      {"0.025 s", OZAny(0.025), 2},
  };
  for (const Case& c : cases) {
    const std::string out = sandbox.at("short.wav");
    OfflineGraphRenderer engine(
        "", OZAnyMap{{"sampleRate", 48000},
                     {"maxNumberOfSecondsToRender", c.seconds},
                     {"outputFiles", OZAnyVector{OZAny(OZAnyMap{{"filePath", out}, {"numberOfChannels", 1}})}}});
    std::vector<unsigned> seen;
    // Without a limit the render would never end: give up after a few blocks.
    engine.setProgressUpdateFunction([](unsigned block, void* user) {
      static_cast<std::vector<unsigned>*>(user)->push_back(block);
      if (block > 10) throw std::runtime_error("the render does not end");
    });
    engine.setUserPointer(&seen);
    auto graph = sineGraph();
    ASSERT_NO_THROW(ASSERT_TRUE(engine.processGraph(*graph).isSuccess())) << c.name;
    EXPECT_EQ(seen.size(), c.blocks) << c.name;
    EXPECT_EQ(soxShape(out), std::to_string(480 * c.blocks) + " 48000 1") << c.name;
  }
}

// An output whose directory is missing or is a file, or whose name cannot be
// examined (in a directory its user may read but not search, or longer than
// a name may be), is refused before the first block, as a FIFO there is: a
// long render does not run to its end only to fail then. Nothing is made at
// the paths, the other output is not written either, and no recorder logs a
// recording it would keep going.
TEST_F(OfflineRenderTest, AnOutputInADirectoryThatCannotBeOpenedIsRefusedBeforeAnyBlock) {
  renderer.setSampleRate(48000);
  renderer.setMaxNumberOfSecondsToRender(10.0);
  std::vector<unsigned> seen;
  renderer.setProgressUpdateFunction(&countBlock);
  renderer.setUserPointer(&seen);
  const std::string file = sandbox.at("a-file");
  codectest::writeBytes(file, {1, 2, 3});
  const std::string unsearchable = sandbox.at("unsearchable");
  ASSERT_TRUE(std::filesystem::create_directory(unsearchable));
  ASSERT_EQ(::chmod(unsearchable.c_str(), 0644), 0);
  // A temporary directory every user shares, for the render run as nobody.
  ASSERT_EQ(::chmod(sandbox.directory.c_str(), 01777), 0);
  const std::string written = sandbox.at("written.wav");
  struct Case {
    std::string path, reason;
    bool asNobody = false;  // root searches every directory
  };
  const Case cases[] = {
      {sandbox.at("no-such-directory/out.wav"), "its directory cannot be opened (No such file or directory)"},
      {file + "/out.wav", "its directory cannot be opened (Not a directory)"},
      {sandbox.at(std::string(296, 'n') + ".wav"), "it cannot be examined (File name too long)"},
      {unsearchable + "/out.wav", "it cannot be examined (Permission denied)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.asNobody && ::geteuid() != 0) continue;  // only root becomes nobody
    seen.clear();
    std::filesystem::remove(written);
    // What the render answers, then what it should not have done.
    const auto render = [&] {
      LogRecorder log(LogLevel::debug);
      auto graph = sineGraph(2);
      const Result<void> result =
          renderer.process(*graph, {}, {AudioFile(written, Codec::WAV, 1, 0), AudioFile(c.path, Codec::WAV, 1, 0)});
      std::string answer = result.isError() ? result.error() : "success";
      if (!seen.empty()) answer += "; rendered " + std::to_string(seen.size()) + " blocks";
      if (std::filesystem::exists(written)) answer += "; wrote " + written;
      if (log.countContaining("[RecorderNode]") != 0) answer += "; logged " + log.all();
      if (graph->isRunning()) answer += "; the graph still runs";
      return answer;
    };
    EXPECT_EQ(c.asNobody ? test::answerAsNobody(render) : render(),
              "Could not write output file: " + c.path + ": " + c.reason);
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox.at("no-such-directory")));
  EXPECT_EQ(codectest::readBytes(file), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(std::filesystem::is_empty(unsearchable));
  EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
}

// An output may have any name its directory takes: one near the longest the
// file system takes, whose hidden partial file must still fit beside it, and
// one in a drop box, a directory its user may write and search but not read.
// A name longer than the system takes is refused before any block; a
// directory its user may not write fails the output with the reason.
TEST_F(OfflineRenderTest, AnOutputIsWrittenUnderEveryNameItsDirectoryTakes) {
  renderer.setSampleRate(48000);
  renderer.setMaxNumberOfSecondsToRender(0.1);
  std::vector<unsigned> seen;
  renderer.setProgressUpdateFunction(&countBlock);
  renderer.setUserPointer(&seen);
  for (const outputnames::Case& c : outputnames::prepare(sandbox.directory)) {
    SCOPED_TRACE(c.label);
    seen.clear();
    const auto render = [&] {
      auto graph = sineGraph();
      const Result<void> result = renderer.process(*graph, {}, {AudioFile(c.path, Codec::WAV, 1, 0)});
      return (result.isError() ? result.error() : "written") + " after " + std::to_string(seen.size()) + " blocks";
    };
    const std::string blocks = c.refusedFirst ? " after 0 blocks" : " after 10 blocks";
    EXPECT_EQ(c.asNobody ? test::answerAsNobody(render) : render(),
              (c.isWritten() ? "written" : "Could not write output file: " + c.path + ": " + c.refusal) + blocks);
    if (c.isWritten()) EXPECT_EQ(soxShape(c.path), "4800 48000 1");
    EXPECT_TRUE(recordertest::leftovers(std::filesystem::path(c.path).parent_path().string()).empty());
  }
}

// An output whose directory goes away during the render fails the call with
// the reason once the others are written, and the log says what happened:
// no recorder is said to keep a take for a later stop the render never makes.
TEST_F(OfflineRenderTest, AnOutputWhoseDirectoryGoesAwayFailsTheCallAfterTheOthersAreWritten) {
  renderer.setSampleRate(48000);
  renderer.setMaxNumberOfSecondsToRender(0.1);
  std::string directory = sandbox.at("goes-away");
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  renderer.setProgressUpdateFunction([](unsigned block, void* user) {
    if (block == 4) std::filesystem::remove(*static_cast<std::string*>(user));
  });
  renderer.setUserPointer(&directory);
  const std::string unwritable = directory + "/out.wav";
  const std::string written = sandbox.at("written.wav");
  LogRecorder log(LogLevel::debug);
  auto graph = sineGraph(2);
  auto result = renderer.process(*graph, {}, {AudioFile(unwritable, Codec::WAV, 2, 0), AudioFile(written, Codec::WAV, 1, 0)});
  ASSERT_TRUE(result.isError());
  const std::string failure = unwritable + ": its directory cannot be opened (No such file or directory)";
  EXPECT_EQ(result.error(), "Could not write output file: " + failure);
  EXPECT_EQ(soxShape(written), "4800 48000 1");
  EXPECT_EQ(log.countContaining("kept for the next stop"), 0) << log.all();
  EXPECT_EQ(log.count(LogLevel::error, "[RecorderNode] Could not save recording to " + failure), 1) << log.all();
  EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
}

// A graph with a rate of its own runs behind the graph-rate resampler, which
// holds input back (a graph block fills before it runs, the output primes
// before it is served). The render goes on after the input until all of it
// has come out: a pass-through keeps the whole input, and a node that
// refuses its formats fails the render, also for an input shorter than one
// graph block.
TEST_F(OfflineRenderTest, AGraphWithARateOfItsOwnGivesBackTheWholeInput) {
  struct Refusing : GainNode {
    bool setBusFormat(AudioBusFormat&, AudioBusFormat&) override {
      Logger::warning("[Refusing] No format suits it.");
      return false;
    }
  };
  struct Case {
    const char* name;
    double seconds;
    int graphRate, bufferSize;
  };
  const Case cases[] = {
      {"shorter than a graph block", 0.05, 44100, 4410},
      {"ten graph blocks", 1.0, 44100, 4410},
      {"ten graph blocks at a rate of 48000 Hz", 1.0, 48000, 4800},
      {"one graph block and a little", 0.11, 44100, 4410},
      {"graph blocks shorter than a render block", 0.5, 44100, 160},
  };
  // Energy over every sample of a WAV file, and its length in frames.
  const auto energyOf = [](const std::string& path, std::uint64_t& frames) {
    WavDecoder decoded(path);
    frames = decoded.getNumberOfFrames();
    const unsigned channels = decoded.getNumberOfChannels();
    std::vector<float> samples(channels * frames);
    for (unsigned done = 0; done < frames; done += 48000) {  // read takes 48000 frames at most
      EXPECT_TRUE(decoded.read(samples.data() + done * channels, done, std::min<unsigned>(48000, frames - done)));
    }
    const double rms = test::rootMeanSquare(samples);
    return rms * rms * static_cast<double>(samples.size());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = writeInput("in.wav", c.seconds, 44100);
    const std::string out = sandbox.at("out.wav");
    std::filesystem::remove(out);
    const OZAnyMap config{{"sampleRate", c.graphRate}, {"bufferSize", c.bufferSize}, {"maxNumberOfFrames", 4800}};
    auto graph = gainGraph(1.0f, 1, config);
    ASSERT_TRUE(renderer.process(*graph, {AudioFile(in, Codec::WAV, 2, 0)}, {AudioFile(out, Codec::WAV, 2, 0)})
                    .isSuccess());
    std::uint64_t inFrames = 0, outFrames = 0;
    const double inEnergy = energyOf(in, inFrames);
    const double outEnergy = energyOf(out, outFrames);
    EXPECT_NEAR(outEnergy / inEnergy, 1.0, 0.03);
    // Longer than the input by the resampler's latency (up to two graph
    // blocks, or one render block where that is longer) and up to three
    // render blocks.
    const auto graphBlock = static_cast<std::uint64_t>(std::ceil(44100.0 * c.bufferSize / c.graphRate));
    EXPECT_GE(outFrames, inFrames);
    EXPECT_LE(outFrames, inFrames + std::max<std::uint64_t>(2 * graphBlock, 441) + 3 * 441);

    auto refusing = gainGraph(1.0f, 1, config, new Refusing);
    const Result<void> refused =
        renderer.process(*refusing, {AudioFile(in, Codec::WAV, 2, 0)}, {AudioFile(out + ".refused", Codec::WAV, 2, 0)});
    ASSERT_TRUE(refused.isError());
    EXPECT_THAT(refused.error(), ::testing::StartsWith("The audio graph refused block "));
    EXPECT_THAT(refused.error(), ::testing::EndsWith(": No format suits it; nothing was written."));
    EXPECT_FALSE(std::filesystem::exists(out + ".refused"));
  }
}

// Rendering to a null device (the usual way to discard a render) writes to
// the device and leaves it a device; a FIFO, socket, directory or link at an
// output path is refused with the path and what it is, before a block is
// rendered, and left as it is.
TEST_F(OfflineRenderTest, AnOutputPathNamingADeviceIsWrittenToAndOtherNonRegularFilesAreRefused) {
  renderer.setSampleRate(48000);
  renderer.setMaxNumberOfSecondsToRender(0.1);
  unsigned blocks = 0;
  renderer.setProgressUpdateFunction([](unsigned, void* user) { ++*static_cast<unsigned*>(user); });
  renderer.setUserPointer(&blocks);
  const std::string victim = sandbox.at("victim.wav");
  codectest::writeBytes(victim, {1, 2, 3});
  const std::string path = sandbox.at("special.wav");
  nonregular::forEachKind(path, victim, [&](const nonregular::Kind& kind) {
    auto graph = sineGraph();
    blocks = 0;
    const Result<void> result = renderer.process(*graph, {}, {AudioFile(path, Codec::WAV, 1, 0)});
    if (kind.isWrittenTo()) {
      EXPECT_TRUE(result.isSuccess()) << result.error();
      EXPECT_EQ(blocks, 10u);
    } else {
      ASSERT_TRUE(result.isError());
      EXPECT_THAT(result.error(),
                  ::testing::StartsWith("Could not write output file: " + nonregular::refusal(path, kind)));
      EXPECT_EQ(blocks, 0u);
    }
    EXPECT_EQ(codectest::readBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
  });
}

TEST_F(OfflineRenderTest, AGraphGivenToOneProcessCallIsUsedForThatCallOnly) {
  const auto sourceGraph = [](const char* type) {
    return OZAnyMap{{"nodes", OZAnyVector{OZAny(OZAnyMap{{"id", "source"}, {"type", type}})}},
                    {"connections", OZAnyVector{OZAny(OZAnyMap{{"sourceNode", "source"}, {"destinationNode", "outputNode"}})}}};
  };
  const std::string out = sandbox.at("out.wav");
  OfflineGraphRenderer engine(
      "", OZAnyMap{{"sampleRate", 48000},
                   {"maxNumberOfSecondsToRender", 0.1},
                   {"outputFiles", OZAnyVector{OZAny(OZAnyMap{{"filePath", out}, {"numberOfChannels", 1}})}},
                   {"graph", sourceGraph("Orvane.SineGenerator")}});
  const auto peakOfOutput = [&] {
    const std::string level = firstLineOf("sox '" + out + "' -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'");
    std::filesystem::remove(out);
    return std::stod(level);
  };

  ASSERT_TRUE(engine.callAction("process", OZAnyMap{{"graph", sourceGraph("Orvane.Silence")}}).isSuccess());
  EXPECT_EQ(peakOfOutput(), 0.0);
  ASSERT_TRUE(engine.callAction("process", OZAnyMap()).isSuccess());
  EXPECT_GT(peakOfOutput(), 0.9);
}

// Two outputs under one file-size limit: an output whose temporary file
// fails is dropped and named in the error, while the other renders on to
// the end and is written whole; only when both fail does the render end
// early. Earlier files at the failed paths stay as they were.
TEST_F(OfflineRenderTest, AnOutputWhoseTemporaryFileFailsCostsNoOtherOutput) {
  REQUIRE_TOOLS("soxi");
  struct Case {
    std::string name;
    rlim_t limit;
    bool smallWritten;
  };
  // Three seconds at 48 kHz: the stereo raw recording takes 1152000 bytes,
  // the mono one 576000; its WAV 288044.
  const std::vector<Case> cases{{"only the stereo output is too large", 800003, true},
                                {"both are too large", 300003, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer.setSampleRate(48000);
    renderer.setMaxNumberOfSecondsToRender(3.0);
    std::vector<unsigned> seen;
    renderer.setProgressUpdateFunction(
        [](unsigned block, void* user) { static_cast<std::vector<unsigned>*>(user)->push_back(block); });
    renderer.setUserPointer(&seen);
    const std::string big = sandbox.at("big.wav"), small = sandbox.at("small.wav");
    const std::vector<std::uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    codectest::writeBytes(big, earlier);
    codectest::writeBytes(small, earlier);
    auto graph = sineGraph(2);
    Result<void> result;
    {
      recordertest::FileSizeLimit limit(c.limit);
      ASSERT_NO_THROW(result = renderer.process(*graph, {},
                                                {AudioFile(big, Codec::WAV, 2, 0), AudioFile(small, Codec::WAV, 1, 0)}));
    }
    ASSERT_TRUE(result.isError());
    const std::string bigFailed =
        big + " (its recording could not be written to the temporary file: File too large)";
    const std::string smallFailed =
        small + " (its recording could not be written to the temporary file: File too large)";
    EXPECT_EQ(codectest::readBytes(big), earlier);
    if (c.smallWritten) {
      EXPECT_EQ(result.error(), "Could not write output file: " + bigFailed);
      EXPECT_EQ(seen.size(), 300u);
      EXPECT_EQ(soxShape(small), "144000 48000 1");
    } else {
      EXPECT_EQ(result.error(), "Could not write output file: " + bigFailed + ", " + smallFailed +
                                    "; nothing was written.");
      EXPECT_LT(seen.size(), 300u);
      EXPECT_EQ(codectest::readBytes(small), earlier);
    }
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
    EXPECT_FALSE(graph->isRunning());
  }
}

// A recorder that cannot write its temporary file (under a file-size limit)
// fails its output, and the error says why, wherever the failing write
// comes. During the render (stereo, a limit of a million seconds, the raw
// recording stopped at about a quarter of a second), the render ends at the
// first failed write, not at its limit. With the recorder's stop, after the
// last block (one second of mono, which fits the raw file's write buffer
// whole), every block is rendered first. Either way the earlier output
// stays, and nothing is left behind.
TEST_F(OfflineRenderTest, ARecorderThatCannotWriteItsTemporaryFileFailsItsOutputWithTheReasonAndKeepsTheEarlierFile) {
  struct Case {
    std::string name;
    double seconds;
    unsigned channels;
    std::string ending;  // of the error, after the reason
    bool endsEarly;
  };
  const std::vector<Case> cases{{"during the render", 1e6, 2, "; nothing was written.", true},
                                {"at the recorder's stop", 1.0, 1, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer.setSampleRate(48000);
    renderer.setMaxNumberOfSecondsToRender(c.seconds);
    std::vector<unsigned> seen;
    renderer.setProgressUpdateFunction([](unsigned block, void* user) {
      static_cast<std::vector<unsigned>*>(user)->push_back(block);
      if (block > 10000) throw std::runtime_error("the render goes on after its file failed");
    });
    renderer.setUserPointer(&seen);
    const std::string out = sandbox.at("out.wav");
    const std::vector<std::uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    codectest::writeBytes(out, earlier);
    auto graph = sineGraph();
    Result<void> result;
    {
      recordertest::FileSizeLimit limit(100003);
      ASSERT_NO_THROW(result = renderer.process(*graph, {}, {AudioFile(out, Codec::WAV, c.channels, 0)}));
    }
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error(), "Could not write output file: " + out +
                                  " (its recording could not be written to the temporary file: File too large)" +
                                  c.ending);
    if (c.endsEarly) {
      // Appends are gathered in the temporary file's write buffer, so the
      // first write, which fails, comes once the buffer is full: within as
      // many blocks of 480 stereo frames as it holds.
      const std::size_t blockBytes = 480 * 2 * sizeof(float);
      EXPECT_LE(seen.size(), RecorderTemporaryFile::writeBufferBytes / blockBytes + 1);
    } else {
      EXPECT_EQ(seen.size(), 100u);
    }
    EXPECT_EQ(codectest::readBytes(out), earlier);
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
    EXPECT_FALSE(graph->isRunning());
  }
}
