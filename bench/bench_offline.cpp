// Offline rendering against sox on the same ten minutes of 48 kHz stereo
// 16-bit audio (a sweep mixed with pink noise, made with sox at run time),
// then once more with sixty minutes, to show that the library's memory does
// not grow with the length of the file.
//
// Each contender runs as a process of its own (BenchProcess.h): the tool, and
// this program re-started in a child mode that renders through the library's
// offline engine (player -> N gain nodes -> recorder, on the caller's thread):
//
//   WAV, 1 gain     sox -D in.wav out.wav gain -6
//   WAV, 4 gains    sox -D in.wav out.wav gain -1.5 (x4)
//   WAV, 16 gains   sox -D in.wav out.wav gain -0.375 (x16)
//   MP3             sox -D in.wav -t wav - remix 1 gain -6 | lame -m m --cbr -b <our rate> - out.mp3
//   Ogg             sox -D in.wav -t wav - remix 1 gain -6 | oggenc -q 1 -o out.ogg -
//
// The chains total -6 dB. The encoders take the first channel as mono, as the
// library's do. Tool and library runs alternate (BENCH_RUNS rounds, default
// 3; the sixty-minute row runs once); the fastest time of each is kept, with
// the largest peak memory and temporary-file size. Ratio = library time /
// tool time. The targets are printed after the table. The WAV outputs are
// compared with sox's over the input's length (the engine renders whole
// blocks until the player stops, so its file is up to two blocks longer).

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "BenchProcess.h"
#include "Codecs/WavDecoder.h"
#include "FileSystem/FileReader.h"
#include "SDK/OrvaneSDK.h"

namespace {

constexpr double kSeconds = 600.0;
constexpr double kLongSeconds = 3600.0;
// Targets: peak resident memory of a render, and time ratios to the tools.
constexpr double kPeakMegabytesTarget = 64.0;
constexpr unsigned kRate = 48000;
constexpr double kTotalGainDb = -6.0;

int failWith(const std::string& what) {
  std::fprintf(stderr, "bench_offline: %s\n", what.c_str());
  return 1;
}

// --- Child mode: the library's render ----------------------------------------

int renderChild(const std::string& temporaryDirectory, const std::string& in, const std::string& out,
                const std::string& codecName, int gains) {
  using namespace orvane;
  if (OrvaneSDK::getInstance()->initialize(OZAnyMap{{"tempDirPath", temporaryDirectory}}).isError()) {
    return failWith("cannot initialise the SDK");
  }
  AudioGraph graph("bench", OZAnyMap());
  const float gain = static_cast<float>(std::pow(10.0, kTotalGainDb / gains / 20.0));
  const AudioNode* previous = graph.getAudioNodeByID("inputNode");
  for (int i = 0; i < gains; ++i) {
    auto* node = new GainNode(OZAnyMap{{"gain", gain}});
    if (graph.addNode(*node, true).isError() || graph.connect(*previous, 0u, *node, 0u).isError()) {
      return failWith("cannot build the gain chain");
    }
    previous = node;
  }
  if (graph.connect(*previous, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isError()) {
    return failWith("cannot connect the graph output");
  }
  OfflineGraphRenderer renderer("", OZAnyMap());
  using AudioFile = OfflineGraphRenderer::AudioFile;
  Result<void> rendered = renderer.process(graph, {AudioFile(in, Codec::WAV, 2, 0)},
                                           {AudioFile(out, codecFromString(codecName), 2, 0)});
  return rendered.isError() ? failWith(rendered.error()) : 0;
}

// --- Parent ------------------------------------------------------------------

struct Comparison {
  std::string name;
  std::vector<std::string> tool;
  std::string codec;
  int gains;
  std::string ours, theirs;
  std::string input;
  double seconds;
  int runs;
  double ratioTarget;
};

std::vector<std::string> soxGains(int count) {
  std::vector<std::string> effects;
  char amount[32];
  std::snprintf(amount, sizeof amount, "%g", kTotalGainDb / count);
  for (int i = 0; i < count; ++i) {
    effects.push_back("gain");
    effects.push_back(amount);
  }
  return effects;
}

/// Largest difference, in 16-bit steps, over the first `frames` frames of two WAV files.
double maxDifferenceInSteps(const std::string& a, const std::string& b, std::uint32_t frames) {
  orvane::WavDecoder left(a), right(b);
  if (left.getNumberOfFrames() < frames || right.getNumberOfFrames() < frames) return -1;
  const unsigned channels = left.getNumberOfChannels();
  std::vector<float> x(static_cast<std::size_t>(orvane::WavDecoder::maxFramesPerRead) * channels), y(x.size());
  double worst = 0;
  for (std::uint32_t start = 0; start < frames; start += orvane::WavDecoder::maxFramesPerRead) {
    const std::uint32_t count = std::min(orvane::WavDecoder::maxFramesPerRead, frames - start);
    if (!left.read(x.data(), start, count) || !right.read(y.data(), start, count)) return -1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * channels; ++i)
      worst = std::max(worst, std::fabs(static_cast<double>(x[i]) - y[i]) * 32767.0);
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child") {
    return renderChild(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]));
  }
  for (const char* tool : {"sox", "lame", "oggenc"})
    if (!bench::toolAvailable(tool)) return failWith(std::string("'") + tool + "' is not installed (scripts/deps installs it)");
  const int runs = std::max(1, std::atoi(std::getenv("BENCH_RUNS") ? std::getenv("BENCH_RUNS") : "3"));
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  char pattern[] = "/tmp/orvane-bench-offline-XXXXXX";
  if (!mkdtemp(pattern)) return failWith("mkdtemp failed");
  const std::string dir = pattern;
  auto path = [&](const std::string& name) { return dir + "/" + name; };
  const std::string temporary = path("tmp");
  std::filesystem::create_directories(temporary);

  const auto makeInput = [&](const std::string& name, double seconds) {
    bench::runProcess({"sox", "-n", "-r", std::to_string(kRate), "-c", "2", "-b", "16", path(name), "synth",
                       std::to_string(static_cast<int>(seconds)), "sine", "100:8000", "synth", "pinknoise", "mix",
                       "vol", "0.5"});
  };
  makeInput("in.wav", kSeconds);
  // The MP3 bit rate the library's encoder picks, for lame to match.
  bench::runProcess({self, "--child", temporary, path("in.wav"), path("probe.mp3"), "mp3", "1"});
  const int bitRate = bench::mp3BitRate(orvane::FileReader::read(path("probe.mp3")));
  if (bitRate == 0) return failWith("cannot read the library's MP3 bit rate");
  std::filesystem::remove(path("probe.mp3"));

  auto soxWav = [&](const std::string& in, int gains, const std::string& out) {
    std::vector<std::string> command{"sox", "-D", in, out};
    for (const std::string& effect : soxGains(gains)) command.push_back(effect);
    return command;
  };
  const std::string mono = "sox -D '" + path("in.wav") + "' -t wav - remix 1 gain " + soxGains(1)[1];
  const std::string in = path("in.wav");
  const std::vector<Comparison> comparisons = {
      {"WAV, 1 gain", soxWav(in, 1, path("sox-1.wav")), "wav", 1, path("ours-1.wav"), path("sox-1.wav"), in, kSeconds,
       runs, 1.0},
      {"WAV, 4 gains", soxWav(in, 4, path("sox-4.wav")), "wav", 4, path("ours-4.wav"), path("sox-4.wav"), in, kSeconds,
       runs, 1.0},
      {"WAV, 16 gains", soxWav(in, 16, path("sox-16.wav")), "wav", 16, path("ours-16.wav"), path("sox-16.wav"), in,
       kSeconds, runs, 1.0},
      {"MP3, 1 gain",
       {"sh", "-c", mono + " | lame --quiet -m m --cbr -b " + std::to_string(bitRate) + " - '" + path("tool.mp3") + "'"},
       "mp3", 1, path("ours.mp3"), "", in, kSeconds, runs, 1.0},
      {"Ogg, 1 gain", {"sh", "-c", mono + " | oggenc -Q -q 1 -o '" + path("tool.ogg") + "' -"}, "ogg", 1,
       path("ours.ogg"), "", in, kSeconds, runs, 1.0},
      {"WAV, 1 gain, 60 min", soxWav(path("long.wav"), 1, path("sox-long.wav")), "wav", 1, path("ours-long.wav"), "",
       path("long.wav"), kLongSeconds, 1, 1.0},
  };

  std::printf("\n== Offline rendering: stereo %u Hz 16-bit audio, -6 dB in total, best of %d runs ==\n", kRate, runs);
  std::printf("  %-20s %9s %9s %7s  %8s %8s  %10s %10s  %11s  %s\n", "", "library", "tool", "ratio", "lib CPU",
              "tool CPU", "lib peak", "tool peak", "lib tmp", "vs sox");
  double worstPeak = 0;
  std::string missed;
  for (const Comparison& c : comparisons) {
    if (c.seconds == kLongSeconds) makeInput("long.wav", kLongSeconds);
    bench::Run tool, library;
    tool.seconds = library.seconds = 1e300;
    for (int r = 0; r < c.runs; ++r) {
      const bench::Run t = bench::runProcess(c.tool, temporary);
      const bench::Run l =
          bench::runProcess({self, "--child", temporary, c.input, c.ours, c.codec, std::to_string(c.gains)},
                            temporary);
      if (t.seconds < tool.seconds) tool.seconds = t.seconds, tool.cpuSeconds = t.cpuSeconds;
      if (l.seconds < library.seconds) library.seconds = l.seconds, library.cpuSeconds = l.cpuSeconds;
      tool.peakKilobytes = std::max(tool.peakKilobytes, t.peakKilobytes);
      library.peakKilobytes = std::max(library.peakKilobytes, l.peakKilobytes);
      library.peakTemporaryBytes = std::max(library.peakTemporaryBytes, l.peakTemporaryBytes);
    }
    std::string versus = "-";
    if (!c.theirs.empty()) {
      const double steps = maxDifferenceInSteps(c.ours, c.theirs, static_cast<std::uint32_t>(c.seconds * kRate));
      char text[64];
      std::snprintf(text, sizeof text, steps < 0 ? "unreadable" : "max %.2f steps", steps);
      versus = text;
    }
    const double ratio = library.seconds / tool.seconds;
    std::printf("  %-20s %8.0fx %8.0fx %7.2f  %7.2fs %7.2fs  %7.1f MB %7.1f MB  %8.1f MB  %s\n", c.name.c_str(),
                c.seconds / library.seconds, c.seconds / tool.seconds, ratio, library.cpuSeconds, tool.cpuSeconds,
                library.peakKilobytes / 1024.0, tool.peakKilobytes / 1024.0, library.peakTemporaryBytes / 1048576.0,
                versus.c_str());
    std::fflush(stdout);
    worstPeak = std::max(worstPeak, library.peakKilobytes / 1024.0);
    if (ratio > c.ratioTarget) missed += "  " + c.name + ": ratio above " + std::to_string(c.ratioTarget).substr(0, 3) + "\n";
    for (const std::string& file : {c.ours, c.theirs})
      if (!file.empty()) std::filesystem::remove(file);
    if (c.seconds == kLongSeconds) std::filesystem::remove(path("long.wav"));
  }
  std::printf("  (speeds in multiples of real time; ratio = library time / tool time; tmp = peak size of the\n"
              "   temporary directory during the run; vs sox = largest difference over the input's length)\n");
  std::printf("  targets: peak memory at most %.0f MB for every length (worst: %.1f MB, %s); ratio at most 1.0 (%s)\n",
              kPeakMegabytesTarget, worstPeak, worstPeak <= kPeakMegabytesTarget ? "met" : "missed",
              missed.empty() ? "met" : "missed below");
  std::printf("%s", missed.c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
