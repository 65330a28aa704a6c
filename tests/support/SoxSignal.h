#pragma once
// Test signals made by sox, an independent reference: mono 32-bit floats
// synthesised by sox (`sox -n -r RATE -c 1 -t f32 FILE <effects>`), and what
// sox's `stats` effect reports of a mono float signal.
//
//   const std::vector<float> tone = soxMono(48000, "synth 0.5 sine 750 gain -6");
//   const double rmsDb = soxStat(tone, 48000, "RMS lev dB");
//
// A test that needs sox asserts REQUIRE_SOX() first (scripts/deps installs it).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#define REQUIRE_SOX() \
  ASSERT_EQ(std::system("command -v sox >/dev/null 2>&1"), 0) << "sox is needed (scripts/deps installs it)"

namespace orvane::test {

/// A scratch file name for this process.
inline std::string soxScratchPath() {
  return (std::filesystem::temp_directory_path() / ("orvane-sox-" + std::to_string(::getpid()) + ".f32")).string();
}

/// The mono floats sox writes at `sampleRate` for `effects`; empty (and a
/// test failure) when sox fails.
inline std::vector<float> soxMono(unsigned sampleRate, const std::string& effects) {
  const std::string path = soxScratchPath();
  const std::string command =
      "sox -n -r " + std::to_string(sampleRate) + " -c 1 -t f32 " + path + " " + effects + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

/// The number sox's `stats` reports after `label` ("Pk lev dB", "RMS lev dB",
/// ...) for the mono signal; throws std::runtime_error when it is missing.
inline double soxStat(const std::vector<float>& samples, unsigned sampleRate, const std::string& label) {
  const std::string path = soxScratchPath();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  }
  const std::string command = "sox -t f32 -r " + std::to_string(sampleRate) + " -c 1 " + path + " -n stats 2>&1";
  std::string report;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) report += line;
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  const std::size_t at = report.find(label);
  if (at == std::string::npos) throw std::runtime_error("no '" + label + "' in: " + report);
  return std::stod(report.substr(at + label.size()));
}

}  // namespace orvane::test
