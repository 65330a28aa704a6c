// A small host of libOrvaneSDK: renders an audio file through a graph with the
// offline engine, driving the SDK through its JSON-RPC text interface. It
// also calls three C++ classes of the library directly, for what the text
// interface does not carry: the WAV encoder writes its tone, and the object
// store finds the engine to give it the progress callback.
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
// A file-size limit (ulimit -f) fails the output that reaches it: the error
// names it and its earlier file stays. That needs SIGXFSZ ignored, which a
// library leaves to its host, so this program ignores it.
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
#include "Codecs/WavEncoder.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneJSONRPC.h"

using nlohmann::json;

namespace {

constexpr unsigned toneRate = 48000;
constexpr double toneSeconds = 2.0;
constexpr unsigned blockMs = 10;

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
  // SIGXFSZ is ignored, so a file-size limit shows here as a failed write:
  // a cut input would otherwise be rendered as if it were whole.
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw std::runtime_error("Could not write the example input " + path);
}

struct Progress {
  double expectedSeconds = 0;  // 0: unknown
};

void showProgress(unsigned block, void* user) {
  if (block % 10 != 0) return;
  const double seconds = (block + 1) * blockMs / 1000.0;
  const auto* progress = static_cast<Progress*>(user);
  if (progress->expectedSeconds > 0) {
    const double percent = std::min(100.0, 100.0 * seconds / progress->expectedSeconds);
    std::fprintf(stderr, "\rRendering: %5.1f s  %3.0f%%", seconds, percent);
  } else {
    std::fprintf(stderr, "\rRendering: %5.1f s", seconds);
  }
}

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
  call(rpc, "setValue", {{"objectURI", "orvane"}, {"key", "logLevel"}, {"value", "warning"}});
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

  const json engineConfig = {{"bufferDurationMs", blockMs},
                             {"inputFiles", {{{"filePath", input}, {"codec", inputCodec}}}},
                             {"outputFiles", outputs},
                             {"graph", graph}};
  const std::string engineID =
      call(rpc, "createEngine", {{"config", {{"type", "Orvane.Offline"}, {"config", engineConfig}}}}).get<std::string>();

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
