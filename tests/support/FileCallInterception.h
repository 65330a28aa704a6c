#pragma once
// The system calls that finish a file (fsync, fdatasync, rename, renameat,
// renameat2), intercepted, for tests of what a writer does at those moments:
// the order of its calls, or what it makes of a name that changes just then.
// No file content shows either. This header defines the functions themselves,
// which then come before the C library's for the SDK library as well; each
// tells the observer of the calling thread (if it has one) what it was
// called on, then passes the call on. Include it in one *StandaloneTest.cpp
// only.
//
//   std::vector<filecalls::Call> calls;
//   filecalls::observer = [&](const filecalls::Call& call) { calls.push_back(call); };
//   ... write, commit ...
//   filecalls::observer = nullptr;
//
// What the observer does itself (sync, rename) is not reported to it again.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace filecalls {

struct Call {
  std::string function;  // "fsync", "fdatasync", "rename", "renameat", "renameat2"
  std::string path;      // what was synced, or what was renamed (absolute)
  std::string to;        // where it was renamed to (absolute)
};

/// Told of each intercepted call the thread makes while it is set.
inline thread_local std::function<void(const Call&)> observer;

/// The path an open descriptor names, as /proc/self/fd tells it.
inline std::string pathOf(int fd) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target));
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

inline std::string pathAt(int directory, const char* name) {
  if (name[0] == '/') return name;
  if (directory == AT_FDCWD) return std::filesystem::current_path().string() + "/" + name;
  return pathOf(directory) + "/" + name;
}

inline void report(Call call) {
  if (!observer) return;
  std::function<void(const Call&)> now = std::move(observer);
  observer = nullptr;  // what it does itself is not the writer's
  now(call);
  if (!observer) observer = std::move(now);  // unless it set another meanwhile
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace filecalls

extern "C" {

int fsync(int fd) {
  static const auto real = filecalls::next<int (*)(int)>("fsync");
  if (filecalls::observer) filecalls::report({"fsync", filecalls::pathOf(fd), ""});
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = filecalls::next<int (*)(int)>("fdatasync");
  if (filecalls::observer) filecalls::report({"fdatasync", filecalls::pathOf(fd), ""});
  return real(fd);
}

int rename(const char* from, const char* to) noexcept {
  static const auto real = filecalls::next<int (*)(const char*, const char*)>("rename");
  if (filecalls::observer) {
    filecalls::report({"rename", filecalls::pathAt(AT_FDCWD, from), filecalls::pathAt(AT_FDCWD, to)});
  }
  return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept {
  static const auto real = filecalls::next<int (*)(int, const char*, int, const char*)>("renameat");
  if (filecalls::observer) {
    filecalls::report({"renameat", filecalls::pathAt(fromDirectory, from), filecalls::pathAt(toDirectory, to)});
  }
  return real(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags) noexcept {
  static const auto real = filecalls::next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (filecalls::observer) {
    filecalls::report({"renameat2", filecalls::pathAt(fromDirectory, from), filecalls::pathAt(toDirectory, to)});
  }
  return real(fromDirectory, from, toDirectory, to, flags);
}

}  // extern "C"
