#pragma once
// Names that are not regular files, made in a test's own scratch directory
// (never in /dev), for tests of what the library does when an output path
// names one: a character device is written to in place, everything else is
// refused and left as it is.
//
//   nonregular::forEachKind(path, victim, [&](const nonregular::Kind& kind) {
//     const Result<OZAny> answer = ... write to path ...;
//     if (kind.isWrittenTo()) EXPECT_TRUE(answer.isSuccess());
//     else EXPECT_THAT(answer.error(), StartsWith("Failed ...: " + nonregular::refusal(path, kind)));
//   });   // and each time: path is still what it was made
//
// A kind that cannot be made here (mknod needs privileges many machines do
// not give) is skipped with a message.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace nonregular {

struct Kind {
  enum Type { characterDevice, fifo, socket, directory, symbolicLink, blockDevice } type;
  /// How the library names it in a refusal ("a FIFO"); empty for the kind
  /// that is written to.
  std::string refusedAs;

  bool isWrittenTo() const { return refusedAs.empty(); }
  std::string label() const { return isWrittenTo() ? "a character device" : refusedAs; }
};

/// A null device (its writes vanish) first, then every kind that is refused.
inline const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all{{Kind::characterDevice, ""},
                                     {Kind::fifo, "a FIFO"},
                                     {Kind::socket, "a socket"},
                                     {Kind::directory, "a directory"},
                                     {Kind::symbolicLink, "a symbolic link"}};
  return all;
}

/// kinds() and a block device, for checks that must meet every kind of
/// name that is not a regular file. The block device is numbered 240, 0
/// (a major set aside for local use), so no disk is behind it.
inline const std::vector<Kind>& everyKind() {
  static const std::vector<Kind> all = [] {
    std::vector<Kind> every = kinds();
    every.push_back({Kind::blockDevice, "a block device"});
    return every;
  }();
  return all;
}

/// Makes `path` a `kind`: the character device is a null device (1, 3), the
/// link points at `linkTarget`. "" when made; otherwise why not, for a
/// message (mknod needs privileges many machines do not give).
inline std::string make(const Kind& kind, const std::string& path, const std::string& linkTarget) {
  int result = 0;
  switch (kind.type) {
    case Kind::characterDevice:
      result = ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3));
      if (result != 0) return "mknod of a null device is refused here (" + std::string(std::strerror(errno)) + ")";
      return "";
    case Kind::blockDevice:
      result = ::mknod(path.c_str(), S_IFBLK | 0600, makedev(240, 0));
      if (result != 0) return "mknod of a block device is refused here (" + std::string(std::strerror(errno)) + ")";
      return "";
    case Kind::fifo:
      result = ::mkfifo(path.c_str(), 0600);
      break;
    case Kind::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof(address.sun_path)) return "the path is too long for a socket";
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      result = fd < 0 ? -1 : ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
      if (fd >= 0) ::close(fd);  // the socket's name stays
      break;
    }
    case Kind::directory:
      result = ::mkdir(path.c_str(), 0700);
      break;
    case Kind::symbolicLink:
      result = ::symlink(linkTarget.c_str(), path.c_str());
      break;
  }
  return result == 0 ? "" : "cannot make " + path + " (" + std::strerror(errno) + ")";
}

/// `path` itself (no link followed) is still of that kind; a device still
/// the null device.
inline bool isStill(const Kind& kind, const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  switch (kind.type) {
    case Kind::characterDevice:
      return S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3);
    case Kind::blockDevice:
      return S_ISBLK(status.st_mode) && status.st_rdev == makedev(240, 0);
    case Kind::fifo:
      return S_ISFIFO(status.st_mode);
    case Kind::socket:
      return S_ISSOCK(status.st_mode);
    case Kind::directory:
      return S_ISDIR(status.st_mode);
    case Kind::symbolicLink:
      return S_ISLNK(status.st_mode);
  }
  return false;
}

/// The start of the library's refusal of `path` for being `kind`.
inline std::string refusal(const std::string& path, const Kind& kind) {
  return path + ": it is " + kind.refusedAs + "; only a regular file is replaced";
}

/// For each kind: `path` is emptied, made that kind (a link points at
/// `linkTarget`) and `check(kind)` runs, with the kind in the trace of its
/// failures; then `path` must still be that kind. `path` is removed at the
/// end.
template <typename Check>
void forEachKind(const std::string& path, const std::string& linkTarget, Check check) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.label());
    std::filesystem::remove_all(path);
    const std::string notMade = make(kind, path, linkTarget);
    if (!notMade.empty()) {
      std::cout << "[  SKIPPED ] " << notMade << "\n";
      continue;
    }
    check(kind);
    EXPECT_TRUE(isStill(kind, path)) << path << " is no longer " << kind.label();
  }
  std::filesystem::remove_all(path);
}

}  // namespace nonregular
