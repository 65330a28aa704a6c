// An offline render ends whatever the rate of its input: an input the player
// cannot convert to the render rate (more than 256 times apart) is refused
// before any block, through C++ and JSON-RPC, leaving no file behind, while
// rates up to 256 times apart render whole, an empty one as well; and a
// first input whose player plays on without reading it stops the render two
// blocks (three and one input frame when its rate is converted) past what
// it read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../AudioGraphNodes/Recorder/RecorderTestSupport.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioPlayer/Sources/AudioPlayerBufferQueueSource.h"
#include "Codecs/WavDecoder.h"
#include "Codecs/WavEncoder.h"
#include "Codecs/WavFormat.h"
#include "InitializedSDKTest.h"
#include "SDK/OrvaneJSONRPC.h"

using namespace orvane;
using AudioFile = OfflineGraphRenderer::AudioFile;

namespace {

constexpr float kLevel = 0.25f;

/// The renderer with its render from loaded players on within a test's reach.
struct RendererOfPlayers : OfflineGraphRenderer {
  RendererOfPlayers() : OfflineGraphRenderer("", OZAnyMap()) {}
  using OfflineGraphRenderer::renderPlayers;
};

/// A mono source that never ends: each read delivers every frame asked for
/// (silence), or none.
class EndlessSource : public AudioPlayerBufferQueueSource {
 public:
  EndlessSource(std::uint32_t rate, bool delivers) : AudioPlayerBufferQueueSource(rate, 1), delivers(delivers) {}
  bool isFinished() const override { return false; }
  unsigned read(float* out, unsigned frames) override {
    if (!delivers) return 0;
    std::fill(out, out + frames, 0.0f);
    return frames;
  }

 private:
  const bool delivers;
};

class OfflineRenderEndTest : public orvane::test::InitializedSDKTest {
 protected:
  /// A mono 16-bit WAV of one second of a constant level at `rate`.
  std::string writeSecond(const std::string& name, unsigned rate) const {
    const std::string path = sandbox.at(name);
    codectest::writeBytes(path, WavEncoder::encode(std::vector<float>(rate, kLevel), rate, 1));
    return path;
  }

  /// Every name below the sandbox.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.directory))
      names.insert(entry.path().string());
    return names;
  }

  /// The rest of a graph description after its opening brace: input bus 0
  /// -> gain -> output bus 0.
  static std::string gainGraph() {
    return R"("nodes":[{"id":"gain","type":"Orvane.Gain"}],
              "connections":[{"sourceNode":"inputNode","destinationNode":"gain"},
                             {"sourceNode":"gain","destinationNode":"outputNode"}]})";
  }

  static void countBlock(unsigned block, void* user) { static_cast<std::vector<unsigned>*>(user)->push_back(block); }

  /// A client's JSON-RPC "process" of an Offline engine at `rate` in blocks
  /// of `bufferMs` (with the limit when `limited`) over `inputFiles` (a JSON
  /// list) into one mono WAV at `out`, through `graph`: the answer.
  static std::string processThroughRpc(unsigned rate, unsigned bufferMs, bool limited, const std::string& inputFiles,
                                       const std::string& out, const std::string& graph) {
    OrvaneJSONRPC rpc;
    const auto command = [&](const std::string& method, const std::string& params) {
      return rpc.processCommand(R"({"id":1,"method":")" + method + R"(","params":)" + params + "}");
    };
    const std::string created =
        command("createEngine", R"({"config":{"type":"Orvane.Offline","id":"rpc","config":{"sampleRate":)" +
                                    std::to_string(rate) + R"(,"bufferDurationMs":)" + std::to_string(bufferMs) +
                                    (limited ? R"(,"maxNumberOfSecondsToRender":3)" : "") + R"(,"inputFiles":)" +
                                    inputFiles + R"(,"outputFiles":[{"filePath":")" + out +
                                    R"(","numberOfChannels":1}],"graph":)" + graph + "}}}");
    EXPECT_EQ(created, R"({"id":1,"jsonrpc":"2.0","result":"rpc"})");
    const std::string answer = command("callAction", R"({"objectID":"rpc","actionName":"process"})");
    EXPECT_EQ(command("callAction", R"({"objectURI":"orvane","actionName":"destroyEngine",)"
                                    R"("params":{"engineID":"rpc"}})"),
              R"({"id":1,"jsonrpc":"2.0","result":null})");
    return answer;
  }
};

}  // namespace

TEST_F(OfflineRenderEndTest, AnInputMoreThan256TimesFromTheRenderRateIsRefusedBeforeAnyBlockAndCloserOnesRenderWhole) {
  struct Case {
    const char* name;
    std::vector<unsigned> inputRates;  // a second of each; the last is the one refused
    unsigned renderRate, bufferMs;
    std::string refusal;  // after the path; empty: the first input renders whole
  };
  const std::vector<Case> cases = {
      {"150 Hz at 48000 Hz", {150}, 48000, 10,
       "its sample rate of 150 Hz is more than 256 times below the render rate of 48000 Hz; the player converts "
       "rates up to 256 times apart"},
      {"48000 Hz at 150 Hz in 20-ms blocks", {48000}, 150, 20,
       "its sample rate of 48000 Hz is more than 256 times above the render rate of 150 Hz; the player converts "
       "rates up to 256 times apart"},
      {"150 Hz at 38401 Hz, just beyond 256 times", {150}, 38401, 10,
       "its sample rate of 150 Hz is more than 256 times below the render rate of 38401 Hz; the player converts "
       "rates up to 256 times apart"},
      // Not the first input, so it would not hold the render up: it would
      // be rendered as silence.
      {"a second input at 150 Hz", {48000, 150}, 48000, 10,
       "its sample rate of 150 Hz is more than 256 times below the render rate of 48000 Hz; the player converts "
       "rates up to 256 times apart"},
      {"150 Hz at 38400 Hz, 256 times", {150}, 38400, 10, ""},
      {"38400 Hz at 150 Hz in 20-ms blocks, 256 times", {38400}, 150, 20, ""},
      {"8000 Hz at 48000 Hz, 6 times", {8000}, 48000, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in, inputFiles;
    for (const unsigned rate : c.inputRates) {
      in = writeSecond("in" + std::to_string(rate) + ".wav", rate);
      inputFiles += std::string(inputFiles.empty() ? "" : ",") + R"({"filePath":")" + in + R"(","numberOfChannels":1})";
    }
    inputFiles = "[" + inputFiles + "]";
    const std::string graph = R"({"numberOfInputs":)" + std::to_string(c.inputRates.size()) + "," + gainGraph();
    std::filesystem::create_directories(sandbox.at("out"));
    const std::string out = sandbox.at("out/out.wav");
    const std::set<std::string> before = entries();

    // C++: the engine's own "process" on a held graph. A limit, so that a
    // render that never ends still ends here; a second of input ends long
    // before it.
    std::vector<unsigned> seen;
    OfflineGraphRenderer engine(
        "", OZAnyMap{{"sampleRate", static_cast<int>(c.renderRate)},
                     {"bufferDurationMs", static_cast<int>(c.bufferMs)},
                     {"maxNumberOfSecondsToRender", 3.0},
                     {"inputFiles", OZAnyMap(R"({"list":)" + inputFiles + "}")["list"]},
                     {"outputFiles", OZAnyVector{OZAny(OZAnyMap{{"filePath", out}, {"numberOfChannels", 1}})}},
                     {"graph", OZAnyMap(graph)}});
    engine.setProgressUpdateFunction(&countBlock);
    engine.setUserPointer(&seen);
    Result<OZAny> rendered;
    ASSERT_NO_THROW(rendered = engine.callAction("process", OZAnyMap()));

    // JSON-RPC: the same request from a client.
    const std::string answer =
        processThroughRpc(c.renderRate, c.bufferMs, true, inputFiles, sandbox.at("out/rpc.wav"), graph);

    if (!c.refusal.empty()) {
      const std::string error = "Could not load input file: " + in + ": " + c.refusal;
      EXPECT_EQ(rendered.isError() ? rendered.error() : "success", error);
      EXPECT_TRUE(seen.empty()) << seen.size() << " blocks were rendered";
      EXPECT_EQ(answer, R"({"error":{"message":")" + error + R"("},"id":1,"jsonrpc":"2.0"})");
      // Nothing in the output directory, nor in the temporary directory
      // (the sandbox): no output, no raw recording.
      EXPECT_EQ(entries(), before);
      continue;
    }
    ASSERT_TRUE(rendered.isSuccess()) << rendered.error();
    EXPECT_EQ(answer, R"({"id":1,"jsonrpc":"2.0","result":true})");
    // The whole second, and at most three blocks more; the level holds
    // through its last tenth.
    const auto frames = static_cast<unsigned>(c.bufferMs * c.renderRate / 1000);
    WavDecoder decoded(out);
    EXPECT_GE(decoded.getNumberOfFrames(), c.renderRate);
    EXPECT_LE(decoded.getNumberOfFrames(), c.renderRate + 3 * frames);
    EXPECT_EQ(seen.size() * frames, decoded.getNumberOfFrames());
    float sample = 0.0f;
    ASSERT_TRUE(decoded.read(&sample, c.renderRate * 9 / 10, 1));
    EXPECT_NEAR(sample, kLevel, 1e-3f);
    EXPECT_EQ(WavDecoder(sandbox.at("out/rpc.wav")).getNumberOfFrames(), decoded.getNumberOfFrames());
    std::filesystem::remove_all(sandbox.at("out"));
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
  }
}

// An empty input (a header, no frames) still makes the silence of one
// converted frame, up to 256 render frames: at the largest ratios in short
// blocks that is several blocks, which the render writes and ends, as it
// always did, rather than stopping as though the player had played on.
TEST_F(OfflineRenderEndTest, AnEmptyInputAtAHighConversionRatioInShortBlocksRendersItsSilence) {
  struct Case {
    unsigned inputRate, inputChannels, renderRate, bufferMs;
  };
  const std::vector<Case> cases = {
      {150, 1, 38400, 1}, {1, 1, 256, 4}, {2, 1, 512, 2}, {7, 1, 1000, 1}, {2, 2, 512, 2}, {1, 2, 256, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputRate) + " Hz x" + std::to_string(c.inputChannels) + " at " +
                 std::to_string(c.renderRate) + " Hz in " + std::to_string(c.bufferMs) + "-ms blocks");
    const std::string in = sandbox.at("empty.wav");
    codectest::writeBytes(in, WavWriter::start(c.inputChannels, c.inputRate, false, 0));
    const std::string out = sandbox.at("out.wav");
    EXPECT_EQ(processThroughRpc(c.renderRate, c.bufferMs, false,
                                R"([{"filePath":")" + in + R"(","numberOfChannels":1}])", out,
                                R"({"numberOfInputs":1,)" + gainGraph()),
              R"({"id":1,"jsonrpc":"2.0","result":true})");
    // Silence, within three blocks and one input frame.
    const unsigned frames = c.bufferMs * c.renderRate / 1000;
    WavDecoder decoded(out);
    EXPECT_LE(decoded.getNumberOfFrames(), 3 * frames + c.renderRate / c.inputRate);
    std::vector<float> samples(decoded.getNumberOfFrames());
    ASSERT_TRUE(decoded.read(samples.data(), 0, decoded.getNumberOfFrames()));
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.0f), static_cast<long>(samples.size()));
    std::filesystem::remove(out);
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
  }
}

// Whatever the player does, the render writes no more than its first
// input's player has read, and two blocks besides (three and one input
// frame when the player converts the rate): a first input that plays on
// without reading stops the render there with the cause, and nothing is
// written; one that keeps delivering renders on to the limit.
TEST_F(OfflineRenderEndTest, AFirstInputThatPlaysOnWithoutReadingStopsTheRenderWithTheCause) {
  struct Case {
    const char* name;
    unsigned sourceRate, bufferMs;
    bool delivers;
    unsigned blocks;     // rendered before the render ends
    std::string error;   // empty: success
  };
  const std::string stopped = "The render stopped at block ";
  const std::string read = " beyond what the player of input file endless.wav had read of it (0 frames); nothing was "
                           "written.";
  const std::vector<Case> cases = {
      {"reading nothing at the render rate", 48000, 10, false, 2,
       stopped + "2: its files would have run more than 2 blocks" + read},
      {"reading nothing at another rate", 44100, 10, false, 3,
       stopped + "3: its files would have run more than 3 blocks and one input frame" + read},
      // 3 blocks of 48 frames and one 188-Hz frame (255.3 frames): 8 blocks.
      {"reading nothing at 1/255 of the render rate in 1-ms blocks", 188, 1, false, 8,
       stopped + "8: its files would have run more than 3 blocks and one input frame" + read},
      {"delivering every frame", 48000, 10, true, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererOfPlayers renderer;
    renderer.setSampleRate(48000);
    renderer.setBufferDurationMs(c.bufferMs);
    renderer.setMaxNumberOfSecondsToRender(1.0);
    std::vector<unsigned> seen;
    renderer.setProgressUpdateFunction(&countBlock);
    renderer.setUserPointer(&seen);
    EndlessSource source(c.sourceRate, c.delivers);
    std::vector<std::unique_ptr<AudioPlayerNode>> players;
    players.push_back(std::make_unique<AudioPlayerNode>());
    players.back()->setNumberOfChannels(1);
    players.back()->setSource(source);
    players.back()->play();
    auto graph = std::make_unique<AudioGraph>("g", OZAnyMap{{"numberOfInputs", 1}});
    auto* gain = new GainNode();
    ASSERT_TRUE(graph->addNode(*gain, true).isSuccess());
    ASSERT_TRUE(graph->connect(*graph->getAudioNodeByID("inputNode"), 0u, *gain, 0u).isSuccess());
    ASSERT_TRUE(graph->connect(*gain, 0u, *graph->getAudioNodeByID("outputNode"), 0u).isSuccess());
    const std::string out = sandbox.at("out.wav");
    Result<void> result;
    ASSERT_NO_THROW(result = renderer.renderPlayers(*graph, players, {AudioFile("endless.wav", Codec::WAV, 1, 0)},
                                                    {AudioFile(out, Codec::WAV, 1, 0)}));
    EXPECT_EQ(seen.size(), c.blocks);
    EXPECT_FALSE(graph->isRunning());
    EXPECT_TRUE(recordertest::leftovers(sandbox.directory).empty());
    if (c.error.empty()) {
      EXPECT_TRUE(result.isSuccess()) << result.error();
      EXPECT_EQ(WavDecoder(out).getNumberOfFrames(), 48000u);
      std::filesystem::remove(out);
      continue;
    }
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}
