#pragma once
// Running a contender as a process of its own, for the benchmarks that compare
// the library with command-line tools: wall time, CPU time, peak memory and
// the peak size of a directory it writes temporary files into.
//
// Peak memory is the largest sum of the high-water marks (VmHWM) of the
// process and its children (a shell pipeline counts every stage), read from
// /proc while they run: the kernel's figure for a spawned child (wait4's
// ru_maxrss) starts from the spawning process's own peak.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;
  long peakKilobytes = 0;
  std::uintmax_t peakTemporaryBytes = 0;
};

/// The process's peak resident set so far (VmHWM), 0 once it has gone.
inline long peakKilobytesOf(pid_t pid) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return 0;
  char line[256];
  long kilobytes = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  std::fclose(status);
  return kilobytes;
}

/// The direct children of `pid`.
inline std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::FILE* list = std::fopen(("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children").c_str(), "r");
  if (!list) return children;
  long child = 0;
  while (std::fscanf(list, "%ld", &child) == 1) children.push_back(static_cast<pid_t>(child));
  std::fclose(list);
  return children;
}

/// Total size of the regular files below `directory` (0 when it is empty or absent).
inline std::uintmax_t directoryBytes(const std::string& directory) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) total += it->file_size(sizeError);
  }
  return total;
}

/// Runs `arguments` (looked up on PATH) with stdout and stderr discarded and
/// TMPDIR set to `temporaryDirectory` when one is given, whose size is then
/// watched. Exits the benchmark, naming the command, when it fails.
inline Run runProcess(const std::vector<std::string>& arguments, const std::string& temporaryDirectory = "") {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (temporaryDirectory.empty() || std::string(*e).rfind("TMPDIR=", 0) != 0) environment.emplace_back(*e);
  if (!temporaryDirectory.empty()) environment.push_back("TMPDIR=" + temporaryDirectory);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "bench: cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  Run run;
  std::map<pid_t, long> peaks;  // per process of the tree: high-water marks only grow
  while (waitpid(pid, &status, WNOHANG) == 0) {
    std::vector<pid_t> tree{pid};
    for (std::size_t i = 0; i < tree.size(); ++i)
      for (pid_t child : childrenOf(tree[i])) tree.push_back(child);
    long sum = 0;
    for (pid_t p : tree) sum += (peaks[p] = std::max(peaks[p], peakKilobytesOf(p)));
    run.peakKilobytes = std::max(run.peakKilobytes, sum);
    if (!temporaryDirectory.empty())
      run.peakTemporaryBytes = std::max(run.peakTemporaryBytes, directoryBytes(temporaryDirectory));
    usleep(2000);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  auto cpu = [](const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  };
  run.cpuSeconds = cpu(after) - cpu(before);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& a : arguments) command += a + " ";
    std::fprintf(stderr, "bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
  return run;
}

inline bool toolAvailable(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

/// The bit rate of the first frame of an MP3 stream, in kbit/s (0 when not found).
inline int mp3BitRate(const std::vector<std::uint8_t>& mp3) {
  static const int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  for (std::size_t i = 0; i + 3 < mp3.size(); ++i) {
    if (mp3[i] != 0xFF || (mp3[i + 1] & 0xE0) != 0xE0) continue;
    const int version = (mp3[i + 1] >> 3) & 3;
    const int index = mp3[i + 2] >> 4;
    return version == 3 ? mpeg1[index] : mpeg2[index];
  }
  return 0;
}

}  // namespace bench
