// Codec speed and peak memory against the command-line tools, on the same
// ten minutes of mono audio (44100 Hz, 16-bit: a sweep mixed with pink noise).
//
// Each contender runs as a process of its own, so its peak memory can be read
// from the kernel (the high-water mark of its resident set): the tool, and
// this program re-started in a child mode that does the same work through the
// library (read the input file, decode, encode, write the output file):
//
//   MP3 encode   lame -m m --cbr -b <our bit rate>   vs  WavDecoder + AudioEncoder(MP3)
//   Ogg encode   oggenc -q 1 (quality 0.1)            vs  WavDecoder + AudioEncoder(OGG)
//   MP3 decode   lame --decode                        vs  Mp3Decoder + AudioEncoder(WAV)
//   Ogg decode   oggdec                               vs  OggDecoder + AudioEncoder(WAV)
//   WAV copy     sox in.wav out.wav                   vs  WavDecoder reads + AudioEncoder(WAV)
//
// Tool and library runs alternate (BENCH_RUNS rounds, default 3) and the
// fastest of each is kept; the ratio is library time over tool time. Speeds
// are in multiples of real time. Peak memory is reported, not targeted: the
// library works on whole files in memory.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "BenchProcess.h"
#include "Codecs/AudioEncoder.h"
#include "Codecs/Mp3Decoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/WavDecoder.h"
#include "FileSystem/FileReader.h"
#include "FileSystem/FileWriter.h"

namespace {

using bench::mp3BitRate;
using bench::Run;
using bench::runProcess;
using bench::toolAvailable;

constexpr double kSeconds = 600.0;
constexpr unsigned kRate = 44100;

// --- Child mode: the library's side of each comparison -----------------------

int failWith(const char* what) {
  std::fprintf(stderr, "bench_codecs: %s\n", what);
  return 1;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return !bytes.empty() && orvane::filesystem::FileWriter::write(path, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> encodeSamples(std::vector<float>& samples, unsigned rate, unsigned channels,
                                        orvane::Codec codec) {
  if (samples.empty() || channels == 0) return {};
  orvane::AudioBuffer<float> buffer(channels, static_cast<std::uint32_t>(samples.size() / channels), rate,
                                    samples.data());
  return orvane::AudioEncoder::encode(buffer, codec);
}

// A WAV file read the way the players read one: WavDecoder's streaming reads
// of at most 48000 frames, then encoded from the same block.
bool copyWavFile(const std::string& in, const std::string& out) {
  orvane::WavDecoder decoder(in);
  const unsigned channels = decoder.getNumberOfChannels();
  const std::uint32_t frames = decoder.getNumberOfFrames();
  if (frames == 0) return false;
  std::unique_ptr<float[]> samples(new float[static_cast<std::size_t>(frames) * channels]);
  for (std::uint32_t start = 0; start < frames; start += orvane::WavDecoder::maxFramesPerRead) {
    const std::uint32_t count = std::min(orvane::WavDecoder::maxFramesPerRead, frames - start);
    if (!decoder.read(samples.get() + static_cast<std::size_t>(start) * channels, start, count)) return false;
  }
  orvane::AudioBuffer<float> buffer(channels, frames, decoder.getSampleRate(), samples.get());
  return writeFile(out, orvane::AudioEncoder::encode(buffer, orvane::Codec::WAV));
}

int runChild(const std::string& task, const std::string& in, const std::string& out) {
  std::vector<float> samples;
  unsigned rate = 0, channels = 0;
  bool decoded = false;
  orvane::Codec codec = orvane::Codec::WAV;
  if (task == "wav-copy") return copyWavFile(in, out) ? 0 : failWith("copying failed");
  const std::vector<std::uint8_t> bytes = orvane::FileReader::read(in);
  if (task == "mp3-encode" || task == "ogg-encode") {
    decoded = orvane::WavDecoder::decode(bytes, samples, rate, channels);
    if (task == "mp3-encode") codec = orvane::Codec::MP3;
    if (task == "ogg-encode") codec = orvane::Codec::OGG;
  } else if (task == "mp3-decode") {
    decoded = orvane::Mp3Decoder::decode(bytes, samples, rate, channels);
  } else if (task == "ogg-decode") {
    decoded = orvane::OggDecoder::decode(bytes, samples, rate, channels);
  } else {
    return failWith("unknown task");
  }
  if (!decoded) return failWith("decoding failed");
  if (!writeFile(out, encodeSamples(samples, rate, channels, codec))) return failWith("encoding failed");
  return 0;
}

struct Comparison {
  const char* name;
  std::vector<std::string> tool;
  std::string task, input, output;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return runChild(argv[2], argv[3], argv[4]);

  for (const char* tool : {"sox", "lame", "oggenc", "oggdec"})
    if (!toolAvailable(tool)) {
      std::fprintf(stderr, "bench_codecs: '%s' is not installed (scripts/deps installs it)\n", tool);
      return 1;
    }
  const int runs = std::max(1, std::atoi(std::getenv("BENCH_RUNS") ? std::getenv("BENCH_RUNS") : "3"));
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  char pattern[] = "/tmp/orvane-bench-codecs-XXXXXX";
  if (!mkdtemp(pattern)) return failWith("mkdtemp failed");
  const std::string dir = pattern;
  auto path = [&](const char* name) { return dir + "/" + name; };

  // The input, and the compressed files both decoders read (made by the tools).
  runProcess({"sox", "-n", "-r", std::to_string(kRate), "-c", "1", "-b", "16", path("in.wav"), "synth",
              std::to_string(static_cast<int>(kSeconds)), "sine", "100:8000", "synth", "pinknoise", "mix", "vol",
              "0.5"});
  runProcess({self, "--child", "mp3-encode", path("in.wav"), path("probe.mp3")});
  const int bitRate = mp3BitRate(orvane::FileReader::read(path("probe.mp3")));
  if (bitRate == 0) return failWith("cannot read the library's MP3 bit rate");
  runProcess({"lame", "--quiet", "-m", "m", "--cbr", "-b", std::to_string(bitRate), path("in.wav"), path("in.mp3")});
  runProcess({"oggenc", "-Q", "-q", "1", "-o", path("in.ogg"), path("in.wav")});

  const std::vector<Comparison> comparisons = {
      {"MP3 encode", {"lame", "--quiet", "-m", "m", "--cbr", "-b", std::to_string(bitRate), path("in.wav"), path("tool.mp3")},
       "mp3-encode", path("in.wav"), path("ours.mp3")},
      {"Ogg encode", {"oggenc", "-Q", "-q", "1", "-o", path("tool.ogg"), path("in.wav")}, "ogg-encode", path("in.wav"),
       path("ours.ogg")},
      {"MP3 decode", {"lame", "--quiet", "--decode", path("in.mp3"), path("tool-mp3.wav")}, "mp3-decode",
       path("in.mp3"), path("ours-mp3.wav")},
      {"Ogg decode", {"oggdec", "-Q", "-o", path("tool-ogg.wav"), path("in.ogg")}, "ogg-decode", path("in.ogg"),
       path("ours-ogg.wav")},
      {"WAV copy", {"sox", path("in.wav"), path("tool.wav")}, "wav-copy", path("in.wav"), path("ours.wav")},
  };

  std::printf("\n== Codecs: %.0f s of mono %u Hz audio, MP3 at %d kbit/s CBR, best of %d runs ==\n", kSeconds, kRate,
              bitRate, runs);
  std::printf("  %-11s %10s %10s %7s   %12s %12s\n", "", "library", "tool", "ratio", "library peak", "tool peak");
  for (const Comparison& c : comparisons) {
    Run tool, library;
    tool.seconds = library.seconds = 1e300;
    for (int r = 0; r < runs; ++r) {
      const Run t = runProcess(c.tool);
      const Run l = runProcess({self, "--child", c.task, c.input, c.output});
      tool.seconds = std::min(tool.seconds, t.seconds);
      tool.peakKilobytes = std::max(tool.peakKilobytes, t.peakKilobytes);
      library.seconds = std::min(library.seconds, l.seconds);
      library.peakKilobytes = std::max(library.peakKilobytes, l.peakKilobytes);
    }
    std::printf("  %-11s %8.0fx %9.0fx %7.2f   %9.1f MB %9.1f MB\n", c.name, kSeconds / library.seconds,
                kSeconds / tool.seconds, library.seconds / tool.seconds, library.peakKilobytes / 1024.0,
                tool.peakKilobytes / 1024.0);
  }
  std::printf("  (speeds in multiples of real time; ratio = library time / tool time)\n");
  std::filesystem::remove_all(dir);
  return 0;
}
