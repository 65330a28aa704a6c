#pragma once
// A private PulseAudio server for one process (tests and benchmarks), laid
// out like the shared test server that scripts/test-services starts: two null
// sinks "OrvaneNullSink48k" (48000 Hz, the default output) and
// "OrvaneNullSink44k" (44100 Hz) and a 440 Hz sine source (the default
// input). Free of GoogleTest, so benchmark programs use it too.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace pulsetest {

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
  /// `extraArguments` go to the server's command line (a log level, say).
  explicit PrivatePulseServer(const std::vector<std::string>& extraArguments = {}) {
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
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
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

  /// The server's log file (its level as the server's arguments set it).
  std::string logPath() const { return dir + "/pulse.log"; }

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
