// The bytes an offline render and a recorder write, against reference hashes
// of files written by the whole-file render (decode each input whole, collect
// the whole recording, encode it at once). Inputs are made at run time: WAV
// from a formula with our encoder, MP3 and Ogg from that WAV with lame and
// oggenc (stereo) and with our encoders (mono). The cases cover every codec
// on both sides, player and recorder rate conversion, several inputs and
// outputs, a fan-out to three outputs, odd block sizes and the real-time
// recorder.
//
// Ogg streams carry a random serial number, so Ogg files are hashed with the
// serial number and page checksum of every page set to zero. A mismatch
// prints the hash the file has now, to compare with the reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../Codecs/CodecTestSupport.h"
#include "../../AudioGraphNodes/Recorder/RecorderTestSupport.h"
#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "Codecs/Mp3Encoder.h"
#include "Codecs/OggEncoder.h"
#include "Codecs/WavEncoder.h"
#include "FileSystem/FileReader.h"
#include "InitializedSDKTest.h"

using namespace orvane;
using AudioFile = OfflineGraphRenderer::AudioFile;

namespace {

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

/// The file's bytes; for Ogg with every page's serial number and checksum zeroed.
std::vector<std::uint8_t> comparableBytes(const std::string& path, Codec codec) {
  std::vector<std::uint8_t> bytes = FileReader::read(path);
  return codec == Codec::OGG ? codectest::withoutOggSerial(bytes) : bytes;
}

struct Expected {
  std::string path;
  Codec codec;
  std::uint64_t hash;
};

void expectHashes(const std::vector<Expected>& files) {
  for (const Expected& file : files) {
    const std::vector<std::uint8_t> bytes = comparableBytes(file.path, file.codec);
    ASSERT_FALSE(bytes.empty()) << file.path;
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(fnv1a(bytes)));
    EXPECT_EQ(fnv1a(bytes), file.hash) << file.path << " (" << bytes.size() << " bytes) now hashes to " << text;
  }
}

class OfflineRenderOutputTest : public orvane::test::InitializedSDKTest {
 protected:
  void SetUp() override {
    InitializedSDKTest::SetUp();
    REQUIRE_TOOLS("lame", "oggenc");
  }

  /// Interleaved test material: a gliding tone on the left, a chord on the
  /// right, peaks near full scale so that gains above 1 clip.
  static std::vector<float> material(unsigned channels, unsigned rate, double seconds) {
    const auto frames = static_cast<unsigned>(seconds * rate);
    std::vector<float> samples;
    for (unsigned f = 0; f < frames; ++f) {
      const double t = static_cast<double>(f) / rate;
      const double left = 0.8 * std::sin(2 * M_PI * (300 + 900 * t) * t);
      const double right = 0.45 * std::sin(2 * M_PI * 523.25 * t) + 0.45 * std::sin(2 * M_PI * 659.25 * t);
      samples.push_back(static_cast<float>(left));
      if (channels == 2) samples.push_back(static_cast<float>(right));
    }
    return samples;
  }

  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = sandbox.at(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
      std::fclose(file);
    }
    return path;
  }

  std::string wavInput(const std::string& name, unsigned channels, unsigned rate, double seconds) {
    return writeFile(name, WavEncoder::encode(material(channels, rate, seconds), rate, channels));
  }

  static std::vector<short> monoShorts(unsigned rate, double seconds) {
    std::vector<short> shorts;
    for (float sample : material(1, rate, seconds)) shorts.push_back(static_cast<short>(sample * 32767.0f));
    return shorts;
  }

  /// input bus i -> gain i -> output bus i, for each i below `inputs`; the
  /// last gain also feeds the output buses from `inputs` on (fan-out).
  static std::unique_ptr<AudioGraph> gainGraph(unsigned inputs, unsigned outputs, float gain) {
    auto graph = std::make_unique<AudioGraph>(
        "g", OZAnyMap{{"numberOfInputs", static_cast<int>(inputs)}, {"numberOfOutputs", static_cast<int>(outputs)}});
    GainNode* node = nullptr;
    for (unsigned bus = 0; bus < inputs; ++bus) {
      node = new GainNode(OZAnyMap{{"gain", gain}});
      EXPECT_TRUE(graph->addNode(*node, true).isSuccess());
      EXPECT_TRUE(graph->connect(*graph->getAudioNodeByID("inputNode"), bus, *node, 0u).isSuccess());
      EXPECT_TRUE(graph->connect(*node, 0u, *graph->getAudioNodeByID("outputNode"), bus).isSuccess());
    }
    for (unsigned bus = inputs; bus < outputs; ++bus)
      EXPECT_TRUE(graph->connect(*node, 0u, *graph->getAudioNodeByID("outputNode"), bus).isSuccess());
    return graph;
  }

  OfflineGraphRenderer renderer{"", OZAnyMap()};
};

}  // namespace

TEST_F(OfflineRenderOutputTest, AWavInputFannedOutToEveryCodecAtItsOwnRate) {
  const std::string in = wavInput("in.wav", 2, 44100, 1.3);
  auto graph = gainGraph(1, 3, 1.5f);
  const std::vector<AudioFile> outputs = {AudioFile(sandbox.at("out.wav"), Codec::WAV, 2, 0),
                                          AudioFile(sandbox.at("out.mp3"), Codec::MP3, 2, 0),
                                          AudioFile(sandbox.at("out.ogg"), Codec::OGG, 2, 0)};
  ASSERT_TRUE(renderer.process(*graph, {AudioFile(in, Codec::WAV, 2, 0)}, outputs).isSuccess());
  expectHashes({{outputs[0].filePath, Codec::WAV, 0xb8cdcaccd6729070ull},
                {outputs[1].filePath, Codec::MP3, 0x0e097bb6485ad002ull},
                {outputs[2].filePath, Codec::OGG, 0xf580519aa1069e96ull}});
}

TEST_F(OfflineRenderOutputTest, CompressedInputsAtOtherRatesIntoOutputsAtOtherRates) {
  // Stereo MP3 at 44100 Hz and mono Ogg at 32000 Hz, rendered at 48000 Hz.
  const std::string wav = wavInput("source.wav", 2, 44100, 1.1);
  const std::string mp3 = sandbox.at("in.mp3");
  ASSERT_TRUE(codectest::runTool("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'"));
  const std::string ogg = writeFile("in.ogg", OggEncoder::encode(monoShorts(32000, 1.4), 32000));
  renderer.setSampleRate(48000);
  renderer.setBufferDurationMs(7);
  auto graph = gainGraph(2, 3, 0.7f);
  const std::vector<AudioFile> outputs = {AudioFile(sandbox.at("a.wav"), Codec::WAV, 2, 22050),
                                          AudioFile(sandbox.at("b.ogg"), Codec::OGG, 1, 44100),
                                          AudioFile(sandbox.at("c.mp3"), Codec::MP3, 1, 24000)};
  ASSERT_TRUE(
      renderer.process(*graph, {AudioFile(mp3, Codec::MP3, 2, 0), AudioFile(ogg, Codec::OGG, 1, 0)}, outputs)
          .isSuccess());
  expectHashes({{outputs[0].filePath, Codec::WAV, 0x322da88374450b42ull},
                {outputs[1].filePath, Codec::OGG, 0x31c407d449ffdbb5ull},
                {outputs[2].filePath, Codec::MP3, 0xd9cb34d3c0de8a6eull}});
}

TEST_F(OfflineRenderOutputTest, MonoMp3AndStereoOggInputsAndAFileOwnChannelCount) {
  // Mono MP3 at 48000 Hz played as stereo; stereo Ogg at 44100 Hz whose
  // first channel the decoder keeps; the second input's count is the file's (0).
  const std::string mp3 = writeFile("in.mp3", Mp3Encoder::encode(monoShorts(48000, 0.9), 48000));
  const std::string wav = wavInput("source.wav", 2, 44100, 1.2);
  const std::string ogg = sandbox.at("in.ogg");
  ASSERT_TRUE(codectest::runTool("oggenc -Q -q 2 -o '" + ogg + "' '" + wav + "'"));
  auto graph = gainGraph(2, 2, 1.0f);
  const std::vector<AudioFile> outputs = {AudioFile(sandbox.at("a.wav"), Codec::WAV, 2, 0),
                                          AudioFile(sandbox.at("b.wav"), Codec::WAV, 1, 0)};
  ASSERT_TRUE(
      renderer.process(*graph, {AudioFile(mp3, Codec::MP3, 2, 0), AudioFile(ogg, Codec::OGG, 0, 0)}, outputs)
          .isSuccess());
  expectHashes({{outputs[0].filePath, Codec::WAV, 0xb9fc78d04333e41full},
                {outputs[1].filePath, Codec::WAV, 0x935444ebeb44eb0dull}});
}

TEST_F(OfflineRenderOutputTest, AGeneratorWithoutInputsForANonWholeNumberOfBlocks) {
  auto graph = std::make_unique<AudioGraph>("g", OZAnyMap{{"numberOfOutputs", 2}});
  auto* sine = new SineGeneratorNode(OZAnyMap{{"frequency", 997}, {"amplitude", 0.9f}});
  ASSERT_TRUE(graph->addNode(*sine, true).isSuccess());
  for (unsigned bus = 0; bus < 2; ++bus)
    ASSERT_TRUE(graph->connect(*sine, 0u, *graph->getAudioNodeByID("outputNode"), bus).isSuccess());
  renderer.setSampleRate(48000);
  renderer.setBufferDurationMs(7);
  renderer.setMaxNumberOfSecondsToRender(0.37);
  const std::vector<AudioFile> outputs = {AudioFile(sandbox.at("a.wav"), Codec::WAV, 1, 0),
                                          AudioFile(sandbox.at("b.wav"), Codec::WAV, 1, 8000)};
  ASSERT_TRUE(renderer.process(*graph, {}, outputs).isSuccess());
  expectHashes({{outputs[0].filePath, Codec::WAV, 0x43a5acc474d7476aull},
                {outputs[1].filePath, Codec::WAV, 0x2cdb7b321b14bdd3ull}});
}

TEST_F(OfflineRenderOutputTest, TheRealTimeRecorderWritesEveryCodecAsBefore) {
  const Codec codecs[] = {Codec::WAV, Codec::MP3, Codec::OGG};
  const std::uint64_t references[] = {0x5f417e009df642c1ull, 0x959abad36ef745f9ull, 0x438637fbb81dbd42ull};
  for (unsigned i = 0; i < 3; ++i) {
    RecorderNode recorder(44100, 2);
    recordertest::BlockFeeder feeder(2, 512, 44100);
    recorder.start();
    feeder.feedAll(recorder, [](std::uint64_t frame, std::uint32_t channel) {
      const double t = static_cast<double>(frame) / 44100;
      return static_cast<float>(channel == 0 ? 0.7 * std::sin(2 * M_PI * 440 * t) : 1.2 * std::sin(2 * M_PI * 97 * t));
    }, 44100 + 300);
    const std::string path = sandbox.at("take" + std::to_string(i));
    ASSERT_TRUE(recorder.stop(path, codecs[i]));
    expectHashes({{path, codecs[i], references[i]}});
  }
}
