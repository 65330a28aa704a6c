#pragma once
// Threads and open descriptors of this process, for tests that prove a
// start/stop cycle leaves nothing behind, the exit of one thread, for tests
// that prove nothing runs on it any more, and the id of a process that is
// gone, for tests of what dead processes leave behind.
//
// Some threads end on their own time: a sound server's client threads exit
// asynchronously after their stream has closed. A count is therefore read
// with settledCount, which waits (bounded) for it to come back to where it
// was, instead of being read once right after the cycle: a leak never
// settles, a slow exit does.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace orvane::test {

/// The id of a child process that has exited and been reaped (so no process
/// has it, until the system reuses it); -1 when no child could be made.
inline pid_t deadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child < 0 || ::waitpid(child, nullptr, 0) != child) return -1;
  return child;
}

/// Entries of a /proc directory, "." and ".." left out.
inline int countProcEntries(const char* directory) {
  int count = 0;
  if (DIR* dir = ::opendir(directory)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

inline int threadCount() { return countProcEntries("/proc/self/task"); }
inline int openFileCount() { return countProcEntries("/proc/self/fd") - 1; }  // less the directory being read

/// Reads `count` until it is at most `expected` or `limit` has passed, and
/// returns the last reading.
inline int settledCount(const std::function<int()>& count, int expected,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int now = count();
  while (now > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = count();
  }
  return now;
}

/// The calling thread's kernel identifier, as /proc/self/task lists it.
inline pid_t currentThreadId() { return ::gettid(); }

/// Waits (bounded) until the thread `id` of this process has exited, and
/// says whether it has. A thread that is joined exits at once; its entry
/// may stay listed for a moment after the join returned.
inline bool threadExited(pid_t id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const std::string entry = "/proc/self/task/" + std::to_string(id);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  struct stat status {};
  while (::stat(entry.c_str(), &status) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orvane::test
