#pragma once
// Helpers for the tests that run against the private PulseAudio server the
// test command starts (scripts/test-services): two null sinks
// "OrvaneNullSink48k" (48000 Hz, the default output) and "OrvaneNullSink44k"
// (44100 Hz), their monitors as inputs, and a 440 Hz sine source (the default
// input).
//
// Tests that measure sound run against a PrivatePulseServer of their own
// (tests/support/PrivatePulseServer.h); tests on the shared server play silence.

#include <gtest/gtest.h>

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
#include "SignalAnalysis.h"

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
    take.frequency = orvane::test::measureFrequency(take.samples, rate);
    take.level = orvane::test::rootMeanSquare(take.samples);
    take.zeroRun = orvane::test::longestZeroRun(take.samples);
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

}  // namespace pulsetest
