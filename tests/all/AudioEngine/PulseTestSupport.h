#pragma once
// Helpers for the tests that run against the private PulseAudio server the
// test command starts (scripts/test-services): two null sinks
// "OrvaneNullSink48k" (48000 Hz, the default output) and "OrvaneNullSink44k"
// (44100 Hz), their monitors as inputs, and a 440 Hz sine source (the default
// input).
//
// Tests that measure sound run against a PrivatePulseServer of their own
// (below); tests on the shared server play silence.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AudioEngine/SystemAudioDevice.h"
#include "PrivatePulseServer.h"

namespace pulsetest {

inline const char* const sink48k = "OrvaneNullSink48k";
inline const char* const sink44k = "OrvaneNullSink44k";
inline const char* const monitor48k = "Monitor of OrvaneNullSink48k";
inline const char* const monitor44k = "Monitor of OrvaneNullSink44k";

/// Skips the calling test when no test server was started (a developer
/// running the test binary by hand); the test command always starts one.
#define ORVANE_REQUIRE_PULSE_SERVER()                                                                    \
  do {                                                                                                   \
    if (std::getenv("PULSE_SERVER") == nullptr) {                                                        \
      GTEST_SKIP() << "PULSE_SERVER is not set: run through scripts/test, which starts the PulseAudio " \
                      "test server";                                                                     \
    }                                                                                                    \
  } while (false)

inline std::optional<orvane::SystemAudioDevice> findByName(const std::vector<orvane::SystemAudioDevice>& devices,
                                                           const std::string& name) {
  for (const auto& device : devices) {
    if (device.name == name) return device;
  }
  return std::nullopt;
}

/// Frequency by rising zero crossings, interpolated between samples.
inline double measureFrequency(const std::vector<float>& samples, double sampleRate) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * sampleRate / (last - first);
}

inline double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

/// Length of the longest run of exact zeros.
inline size_t longestZeroRun(const std::vector<float>& samples) {
  size_t longest = 0;
  size_t run = 0;
  for (float s : samples) {
    run = s == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

/// Records `seconds` of mono float audio from a PulseAudio source with parec,
/// an independent client of the server.
inline std::vector<float> captureWithParec(const std::string& sourceName, unsigned int rate, double seconds) {
  const std::string command = "exec parec --device=" + sourceName + " --rate=" + std::to_string(rate) +
                              " --channels=1 --format=float32le --raw --latency-msec=20 2>/dev/null";
  std::vector<float> samples(static_cast<size_t>(rate * seconds));
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  const size_t got = fread(samples.data(), sizeof(float), samples.size(), pipe);
  pclose(pipe);
  samples.resize(got);
  return samples;
}

/// One capture of a source after its warm-up, with what the tests check.
struct Take {
  std::vector<float> samples;
  double frequency = 0;
  double level = 0;  // RMS
  size_t zeroRun = 0;
  int attempts = 0;
};

/// Captures `seconds` from a source with parec, skipping `warmUpSeconds`,
/// up to `attempts` times until a take has no run of zeros. A fault of the
/// stream shows in every take; a hiccup of a loaded test machine (the server
/// or the stream thread late by more than the server's buffer) in one.
inline Take listen(const std::string& sourceName, unsigned int rate, double seconds, double warmUpSeconds,
                   int attempts = 3) {
  Take take;
  for (take.attempts = 1; take.attempts <= attempts; ++take.attempts) {
    std::vector<float> heard = captureWithParec(sourceName, rate, seconds + warmUpSeconds);
    const size_t skip = std::min(heard.size(), static_cast<size_t>(rate * warmUpSeconds));
    take.samples.assign(heard.begin() + static_cast<long>(skip), heard.end());
    take.frequency = measureFrequency(take.samples, rate);
    take.level = rms(take.samples);
    take.zeroRun = longestZeroRun(take.samples);
    if (take.zeroRun < 4 && take.samples.size() > rate / 2) break;
  }
  return take;
}

/// Points this process's client library at a socket nobody serves and
/// forbids it to spawn a server. Call before the first use of the device
/// library in the process: it keeps its device list in a process-wide static.
/// `configName` names the client configuration file written for it.
inline void useNoServer(const std::string& configName) {
  const std::string config = std::string(ORVANE_TEST_BINARY_DIR) + "/" + configName;
  std::ofstream(config) << "autospawn = no\n";
  setenv("PULSE_CLIENTCONFIG", config.c_str(), 1);
  setenv("PULSE_SERVER", "unix:/nonexistent/orvane/native", 1);
}

inline int countEntries(const char* directory) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

inline int threadCount() { return countEntries("/proc/self/task"); }
inline int openFileCount() { return countEntries("/proc/self/fd") - 1; }  // less the directory being read

}  // namespace pulsetest
