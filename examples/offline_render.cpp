// A small host of libOrvaneSDK: renders an audio file through a graph with the
// offline engine, driving the SDK through its JSON-RPC text interface. It
// also calls C++ classes of the library directly, for what the text interface
// does not carry: the WAV encoder and the replacing file writer write its
// tone, the streaming decoder reads the input's sample rate, and the object
// store finds the engine (to give it the progress callback) and its graph (to
// read its block capacity).
//
//   orvane_offline_example                      renders a tone it writes itself
//   orvane_offline_example IN.wav OUT.mp3 [graph.json]
//
// Without arguments it writes a 2-second stereo tone with the library's WAV
// encoder and renders it through input -> gain -> stereo panner -> output
// into a stereo WAV, an MP3 and an Ogg Vorbis file (both mono: the encoders
// take the first channel) in the output asset directory. With arguments it
// renders IN through the default graph, or the one in graph.json (a graph
// description with one input and one output bus), into OUT, whose codec
// follows its extension (.wav, .mp3 or .ogg, as IN's does). Paths may use the
// asset aliases ("@output/x.mp3").
//
// Blocks last 10 ms where that fits the input's rate: below 100 Hz a block
// is made long enough to hold a frame (1 s at 1 Hz), and above the graph's
// "maxNumberOfFrames" x 100 Hz (300 kHz by default) short enough to fit the
// graph (3 ms, 2304 frames, at 768 kHz). The outputs are recorded at the
// input's rate, or at 384 kHz, the most a recording takes, above it; an Ogg
// Vorbis output at 200 kHz, the most its encoder takes, above that. The Ogg
// Vorbis encoder also refuses a recording of 5120 frames or fewer.
//
// A file-size limit (ulimit -f) fails the file that reaches it, the tone
// this program writes included: the error names it and why, and its earlier
// file stays. That needs SIGXFSZ ignored, which a library leaves to its
// host, so this program ignores it.
//
// The SDK keeps its directories under $ORVANE_EXAMPLE_DIR (default
// ./orvane-example); the output asset directory is its "output" folder.

#include <nlohmann/json.hpp>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "Codecs/Codec.h"
#include "Codecs/StreamingDecoder.h"
#include "Codecs/WavEncoder.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneJSONRPC.h"

using nlohmann::json;

namespace {

constexpr unsigned toneRate = 48000;
constexpr double toneSeconds = 2.0;
constexpr unsigned preferredBlockMs = 10;

/// One JSON-RPC round trip; the result, or a thrown error with the message.
json call(orvane::OrvaneJSONRPC& rpc, const std::string& method, const json& params) {
  static int id = 0;
  const json command = {{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", params}};
  const json response = json::parse(rpc.processCommand(command.dump()));
  if (response.contains("error")) {
    throw std::runtime_error(method + ": " + response["error"].value("message", response["error"].dump()));
  }
  return response["result"];
}

json sdkAction(orvane::OrvaneJSONRPC& rpc, const std::string& action, const json& params) {
  return call(rpc, "callAction", {{"objectURI", "orvane"}, {"actionName", action}, {"params", params}});
}

void setLogLevel(orvane::OrvaneJSONRPC& rpc, const std::string& level) {
  call(rpc, "setValue", {{"objectURI", "orvane"}, {"key", "logLevel"}, {"value", level}});
}

/// The path with its asset alias resolved, made absolute so the printed
/// paths say where the files are.
std::string resolve(orvane::OrvaneJSONRPC& rpc, const std::string& path) {
  return std::filesystem::absolute(sdkAction(rpc, "resolveFilePath", {{"path", path}}).get<std::string>()).string();
}

/// input -> gain -> stereo panner -> output, fanned out to `outputs` graph
/// output buses.
json defaultGraph(unsigned outputs) {
  json connections = {{{"sourceNode", "inputNode"}, {"destinationNode", "gain"}},
                      {{"sourceNode", "gain"}, {"destinationNode", "panner"}}};
  for (unsigned bus = 0; bus < outputs; ++bus) {
    connections.push_back({{"sourceNode", "panner"},
                           {"sourceBusIndex", 0},
                           {"destinationNode", "outputNode"},
                           {"destinationBusIndex", bus}});
  }
  return {{"numberOfOutputs", outputs},
          {"nodes",
           {{{"id", "gain"}, {"type", "Orvane.Gain"}, {"config", {{"gain", 0.5}}}},
            {{"id", "panner"}, {"type", "Orvane.StereoPanner"}}}},
          {"connections", connections}};
}

/// A stereo tone (440 Hz left, 660 Hz right) as a 16-bit WAV file.
void writeTone(const std::string& path) {
  const auto frames = static_cast<unsigned>(toneSeconds * toneRate);
  std::vector<short> samples;
  samples.reserve(2 * frames);
  for (unsigned f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / toneRate;
    samples.push_back(static_cast<short>(16000 * std::sin(2 * M_PI * 440 * t)));
    samples.push_back(static_cast<short>(16000 * std::sin(2 * M_PI * 660 * t)));
  }
  const std::vector<std::uint8_t> bytes = orvane::WavEncoder::encode(samples, toneRate, 2);
  // Written as the library writes its outputs: beside the file and renamed
  // over it only when whole, so a write that fails (a full disk, or a
  // file-size limit, since SIGXFSZ is ignored) keeps the tone of an earlier
  // run, and is never rendered cut as if it were whole.
  orvane::filesystem::ReplacingFileWriter writer(path);
  if (!writer.open() || !writer.write(bytes.data(), bytes.size()) || !writer.commit())
    throw std::runtime_error("Could not write the example input " + writer.getError());
}

struct Progress {
  double expectedSeconds = 0;  // 0: unknown
  unsigned blockMs = preferredBlockMs;
};

void showProgress(unsigned block, void* user) {
  const auto* progress = static_cast<Progress*>(user);
  // About ten lines a second of sound, whatever the block length.
  if (block % std::max(1u, 100 / progress->blockMs) != 0) return;
  const double seconds = (block + 1) * progress->blockMs / 1000.0;
  if (progress->expectedSeconds > 0) {
    const double percent = std::min(100.0, 100.0 * seconds / progress->expectedSeconds);
    std::fprintf(stderr, "\rRendering: %5.1f s  %3.0f%%", seconds, percent);
  } else {
    std::fprintf(stderr, "\rRendering: %5.1f s", seconds);
  }
}

/// The highest rate the library's Ogg Vorbis encoder takes (libvorbisenc's
/// mono setup at the quality it uses takes 1 to 200000 Hz).
constexpr unsigned mostOggRate = 200000;

/// The codec text of a path's extension (any case); a path whose extension
/// names none of the three is refused with the extensions taken.
std::string codecOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != "wav" && extension != "mp3" && extension != "ogg")
    throw std::runtime_error(path + ": cannot tell the codec from its extension; use .wav, .mp3 or .ogg");
  return extension;
}

/// The block length in ms for a render at `rate` Hz through a graph whose
/// blocks hold at most `maxFrames` frames: 10 ms where that holds a frame and
/// fits the graph, else the nearest length that does; 0 when even 1 ms holds
/// more than `maxFrames`.
unsigned blockMsFor(unsigned rate, unsigned maxFrames) {
  if (rate == 0) return preferredBlockMs;
  // Frames per block as the engine counts them, truncated.
  const auto frames = [rate](unsigned ms) { return ms * (rate / 1000.0); };
  unsigned ms = preferredBlockMs;
  while (frames(ms) < 1.0) ++ms;  // ends by 1000 ms: the rate is at least 1 Hz
  while (ms > 0 && frames(ms) > maxFrames) --ms;
  return ms;
}

/// The sample rate of the input file; 0 when it cannot be read. The look is
/// quiet: such an input fails "process", which logs and answers why.
unsigned sampleRateOf(orvane::OrvaneJSONRPC& rpc, const std::string& path, const std::string& codec) {
  unsigned rate = 0;
  setLogLevel(rpc, "none");
  try {
    if (const auto decoder = orvane::StreamingDecoder::open(resolve(rpc, path), orvane::codecFromString(codec)))
      rate = decoder->getSampleRate();
  } catch (const std::exception&) {
    // A path that cannot be resolved, left to "process" to refuse.
  }
  setLogLevel(rpc, "warning");
  return rate;
}

/// The graph the engine `engineID` holds; null if it has none.
const orvane::AudioGraph* graphOf(const std::string& engineID) {
  orvane::OrvaneObjectStore* store = orvane::OrvaneObjectStore::getInstance();
  const auto engine = store->findObjectByID(engineID);
  if (!engine) return nullptr;
  for (const std::string& id : store->getObjectIDsForType("graph")) {
    const auto object = store->findObjectByID(id);
    if (object && (*object)->getParentObject() == *engine) return dynamic_cast<const orvane::AudioGraph*>(*object);
  }
  return nullptr;
}

int run(int argc, char** argv) {
  if (argc == 2 || argc > 4) {
    std::cerr << "usage: " << argv[0] << " [IN.wav OUT.(wav|mp3|ogg) [graph.json]]\n";
    return 2;
  }
  // The files' codecs are checked before anything is set up.
  const std::string inputCodec = argc == 1 ? "wav" : codecOf(argv[1]);
  const std::string outputCodec = argc == 1 ? "" : codecOf(argv[2]);
  const char* home = std::getenv("ORVANE_EXAMPLE_DIR");
  const std::string directory = std::filesystem::absolute(home != nullptr ? home : "orvane-example").string();
  std::filesystem::create_directories(directory);

  orvane::OrvaneJSONRPC rpc;
  // Warnings and errors only: the library's info lines would mix with the
  // paths this program prints.
  setLogLevel(rpc, "warning");
  sdkAction(rpc, "initialize", {{"tempDirPath", directory}});

  std::string input;
  json outputs = json::array();
  json graph;
  Progress progress;
  if (argc == 1) {
    input = resolve(rpc, "@output/example-input.wav");
    std::filesystem::create_directories(std::filesystem::path(input).parent_path());
    writeTone(input);
    progress.expectedSeconds = toneSeconds;
    outputs.push_back({{"filePath", resolve(rpc, "@output/example.wav")}, {"codec", "wav"}});
    outputs.push_back({{"filePath", resolve(rpc, "@output/example.mp3")}, {"codec", "mp3"}});
    outputs.push_back({{"filePath", resolve(rpc, "@output/example.ogg")}, {"codec", "ogg"}});
    graph = defaultGraph(3);
  } else {
    input = argv[1];
    outputs.push_back({{"filePath", resolve(rpc, argv[2])}, {"codec", outputCodec}});
    if (argc == 4) {
      std::ifstream file(argv[3]);
      if (!file) throw std::runtime_error(std::string("Cannot read ") + argv[3]);
      std::stringstream text;
      text << file.rdbuf();
      graph = json::parse(text.str());
    } else {
      graph = defaultGraph(1);
    }
  }

  // The outputs are recorded at the input's rate, up to the most a recording
  // takes, and an Ogg Vorbis one up to the most its encoder takes.
  const unsigned inputRate = sampleRateOf(rpc, input, inputCodec);
  for (json& output : outputs) {
    const unsigned most = output["codec"] == "ogg" ? mostOggRate : orvane::RecorderNode::maxRecordingSampleRate;
    if (inputRate > most) output["sampleRate"] = most;
  }

  const json engineConfig = {{"inputFiles", {{{"filePath", input}, {"codec", inputCodec}}}},
                             {"outputFiles", outputs},
                             {"graph", graph}};
  const std::string engineID =
      call(rpc, "createEngine", {{"config", {{"type", "Orvane.Offline"}, {"config", engineConfig}}}}).get<std::string>();

  // The block length fits the input's rate to the graph's blocks.
  const orvane::AudioGraph* engineGraph = graphOf(engineID);
  if (inputRate != 0 && engineGraph != nullptr) {
    const unsigned maxFrames = engineGraph->getMaxNumberOfFrames();
    progress.blockMs = blockMsFor(inputRate, maxFrames);
    if (progress.blockMs == 0) {
      throw std::runtime_error(input + " is at " + std::to_string(inputRate) +
                               " Hz: even a 1-ms block is more than the graph's \"maxNumberOfFrames\" of " +
                               std::to_string(maxFrames) + "; give the graph a \"maxNumberOfFrames\" of at least " +
                               std::to_string(static_cast<unsigned>(std::ceil(inputRate / 1000.0))));
    }
  }
  call(rpc, "setValue", {{"objectID", engineID}, {"key", "bufferDurationMs"}, {"value", progress.blockMs}});

  // The progress function is the one part of the engine that JSON cannot carry.
  auto found = orvane::OrvaneObjectStore::getInstance()->findObjectByID(engineID);
  if (auto* engine = found ? dynamic_cast<orvane::OfflineGraphRenderer*>(*found) : nullptr) {
    engine->setProgressUpdateFunction(&showProgress);
    engine->setUserPointer(&progress);
  }

  std::cerr << "Rendering " << input << "\n";
  call(rpc, "callAction", {{"objectID", engineID}, {"actionName", "process"}, {"params", json::object()}});
  std::cerr << "\rRendering: done.              \n";
  sdkAction(rpc, "destroyEngine", {{"engineID", engineID}});

  for (const json& output : outputs) std::cout << output["filePath"].get<std::string>() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG, which the library
  // reports as that output's error, instead of the signal ending the process
  // and leaving its temporary recording behind.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "\nerror: " << e.what() << "\n";
    return 1;
  }
}
