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

/// Runs a shell command and returns its standard output.
inline std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

/// A PulseAudio server of the calling test alone, laid out like the shared
/// one (the same sinks, descriptions and sine source). Tests that measure
/// sound use it: on the shared server, other test processes connect to the
/// same sinks at the same time, and a null sink that is idle switches to the
/// rate of the next stream (44100 <-> 48000), with a gap in its monitor.
/// It is also the server a test may unload sinks from or kill.
/// use() points this process's client library at it; the destructor kills
/// it and points the process back at the shared server.
class PrivatePulseServer {
 public:
  PrivatePulseServer() {
    char pattern[] = "/tmp/orvane-private-pulse.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    run("mkdir -p " + dir + "/runtime " + dir + "/home && chmod 700 " + dir + "/runtime");
    server = "unix:" + dir + "/runtime/native";
    std::ofstream(dir + "/default.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir << "/runtime/native\n"
        << "load-module module-null-sink sink_name=orvane_sink_48k rate=48000 channels=2 "
           "sink_properties=device.description=OrvaneNullSink48k\n"
        << "load-module module-null-sink sink_name=orvane_sink_44k rate=44100 channels=2 "
           "sink_properties=device.description=OrvaneNullSink44k\n"
        << "load-module module-sine-source source_name=orvane_sine rate=48000 frequency=440\n"
        << "set-default-sink orvane_sink_48k\n"
        << "set-default-source orvane_sine\n";

    // Everything the child needs is built before fork: only exec follows it.
    std::vector<std::string> environment = {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/runtime",
                                            "PULSE_RUNTIME_PATH=" + dir + "/runtime",
                                            "PULSE_STATE_PATH=" + dir + "/home", "PATH=/usr/bin:/bin"};
    std::vector<std::string> arguments = {"pulseaudio", "--system=false", "-n", "--exit-idle-time=-1",
                                          "--daemonize=no", "--disallow-exit", "--use-pid-file=no",
                                          "-F", dir + "/default.pa", "--log-target=file:" + dir + "/pulse.log"};
    std::vector<char*> envp;
    std::vector<char*> argv;
    for (auto& entry : environment) envp.push_back(entry.data());
    for (auto& entry : arguments) argv.push_back(entry.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      execve("/usr/bin/pulseaudio", argv.data(), envp.data());
      _exit(127);
    }
    for (int i = 0; i < 100 && pid > 0; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {  // it could not start
        pid = -1;
        break;
      }
      if (system(("pactl -s " + server + " info >/dev/null 2>&1").c_str()) == 0) {
        ready = true;
        break;
      }
      usleep(100000);
    }
  }

  ~PrivatePulseServer() {
    kill();
    if (const char* shared = std::getenv("ORVANE_SHARED_PULSE_SERVER")) setenv("PULSE_SERVER", shared, 1);
    if (!dir.empty()) run("rm -rf " + dir);
  }

  bool isReady() const { return ready; }

  /// Makes this process's next connections go to this server.
  void use() const {
    if (const char* shared = std::getenv("PULSE_SERVER")) setenv("ORVANE_SHARED_PULSE_SERVER", shared, 0);
    setenv("PULSE_SERVER", server.c_str(), 1);
  }

  /// pactl against this server; returns its output.
  std::string pactl(const std::string& arguments) const { return run("pactl -s " + server + " " + arguments); }

  /// Ends the server at once, as a crash would.
  void kill() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }

 private:
  std::string dir;
  std::string server;
  pid_t pid = -1;
  bool ready = false;
};

}  // namespace pulsetest
