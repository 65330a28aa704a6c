#include "SDK/ExtensionLoader.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <endian.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#endif

#include "FileSystem/FileSystem.h"
#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"
#include "SDK/ExtensionLibrary.h"

namespace orvane {

namespace {

const std::string kPrefix = "[ExtensionManager] ";

void cannotOpen(const std::string& reason) { Logger::error(kPrefix + "Cannot open library: " + reason); }

std::string loaderError() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown error";
}

/// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

/// The text before the last "/" of an absolute path ("/" for the root's entries).
std::string parentOf(const std::string& absolutePath) {
  const std::string::size_type slash = absolutePath.rfind('/');
  return slash == 0 ? "/" : absolutePath.substr(0, slash);
}

#if !defined(__APPLE__)
/// The text of a small file below the procfs directory `proc` (empty when
/// it cannot be read).
std::string readBelow(int proc, const char* name) {
  const Descriptor file(::openat(proc, name, O_RDONLY | O_CLOEXEC));
  std::string text;
  char buffer[4096];
  for (ssize_t got; file.fd >= 0 && text.size() < 65536 && (got = ::read(file.fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

/// Whether `user`, as this process sees it, is someone: a user its user
/// namespace maps (self/uid_map: ranges "<first> <outside> <count>" in our
/// own numbers). A user the namespace does not map shows as the overflow
/// uid (65534 by default) whoever it is, so where any user is unmapped that
/// uid stands for all of them and is nobody's.
bool mapped(int proc, uid_t user) {
  std::istringstream ranges(readBelow(proc, "self/uid_map"));
  unsigned long long first = 0, outside = 0, count = 0, all = 0;
  bool inside = false;
  while (ranges >> first >> outside >> count) {
    all += count;
    inside = inside || (user >= first && user - first < count);
  }
  if (!inside) return false;
  if (all >= 0xFFFFFFFFull) return true;  // every user mapped, as in the initial namespace
  std::istringstream overflow(readBelow(proc, "sys/kernel/overflowuid"));
  unsigned long long overflowUser = 0;
  return static_cast<bool>(overflow >> overflowUser) && overflowUser != user;
}
#endif

/// The owner of the program this process runs; none when the system does
/// not tell or names no one (an unmapped user), and then nobody is trusted
/// for it.
std::optional<uid_t> ownerOfProgram() {
  struct stat info {};
#if defined(__APPLE__)
  // The path the program was started by (a longer one than PATH_MAX is not
  // read); stat follows its links to the file.
  char path[PATH_MAX];
  uint32_t size = sizeof path;
  if (::_NSGetExecutablePath(path, &size) != 0 || path[0] != '/' || ::stat(path, &info) != 0) return std::nullopt;
#else
  // Only procfs tells what this process runs: anything else mounted on
  // /proc could hold a link self/exe to any file. self/exe leads to the
  // program's own file, even one renamed or removed since.
  const Descriptor proc(::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct statfs system {};
  if (proc.fd < 0 || ::fstatfs(proc.fd, &system) != 0 || system.f_type != PROC_SUPER_MAGIC) return std::nullopt;
  if (::fstatat(proc.fd, "self/exe", &info, 0) != 0 || !mapped(proc.fd, info.st_uid)) return std::nullopt;
#endif
  return info.st_uid;
}

#if !defined(__APPLE__)
constexpr const char* kAccessList = "system.posix_acl_access";

/// The access control list of the directory or file at `path` (a link not
/// followed) or open as `fd`, as the system stores it, read into `list`: its
/// size, or -1 with errno set.
ssize_t readAccessList(const std::string& path, unsigned char* list, std::size_t size) {
  return ::lgetxattr(path.c_str(), kAccessList, list, size);
}
ssize_t readAccessList(int fd, unsigned char* list, std::size_t size) {
  return ::fgetxattr(fd, kAccessList, list, size);
}
#endif

/// Whom we trust with what leads to code we run, read at each load. Owners:
/// root, the user we run as, and the owner of our own program, who already
/// decides what runs in it (an app bundle installed by another user than the
/// one running it). Besides the owner only the administrators' group may
/// write (root's, and admin on Apple systems: /Applications is root:admin
/// 0775), whose members can act as root anyway; on Linux an access control
/// list may let only those users and groups write too.
struct Trust {
  uid_t effectiveUser = ::geteuid();
  std::optional<uid_t> programOwner = ownerOfProgram();

  bool user(uid_t id) const { return id == 0 || id == effectiveUser || (programOwner && id == *programOwner); }
  bool owner(const struct stat& info) const { return user(info.st_uid); }

  static bool administrators(gid_t group) {
#if defined(__APPLE__)
    constexpr gid_t kAdmin = 80;
    if (group == kAdmin) return true;
#endif
    return group == 0;
  }

  /// Who else may write to it, `where` being its path or descriptor:
  /// "everyone", "its group (gid <n>)", "user <n>" or "group <n>" followed
  /// by " through its access control list", or empty.
  template <typename Where>
  std::string otherWriters(const struct stat& info, [[maybe_unused]] const Where& where) const {
    if ((info.st_mode & S_IWOTH) != 0) return "everyone";
    // With an access control list the group bits show its mask, what the
    // group and the users and groups it names may do at most: without write
    // there none of them may.
    if ((info.st_mode & S_IWGRP) == 0) return "";
#if !defined(__APPLE__)
    // Lists of up to 512 entries are read; a longer one is not judged.
    unsigned char list[4 + 8 * 512];
    const ssize_t size = readAccessList(where, list, sizeof list);
    // "No such attribute" or a file system without them tell there is none.
    if (size >= 0 || (errno != ENODATA && errno != ENOTSUP)) return listWriters(info, list, size);
#endif
    return administrators(info.st_gid) ? "" : groupOf(info);
  }

 private:
  static std::string groupOf(const struct stat& info) { return "its group (gid " + std::to_string(info.st_gid) + ")"; }

#if !defined(__APPLE__)
  /// Whom the access control list `list` of `size` bytes (-1: it could not
  /// be read) lets write besides the owner and those trusted, as
  /// otherWriters tells it. Stored as a little-endian version (2), then
  /// entries {tag, permissions, id} of 2, 2 and 4 bytes; the mask entry
  /// bounds what the group and the named users and groups may do. A list
  /// that cannot be read or understood trusts nobody.
  std::string listWriters(const struct stat& info, const unsigned char* list, ssize_t size) const {
    enum : std::uint16_t { userObject = 0x01, namedUser = 0x02, groupObject = 0x04, namedGroup = 0x08, mask = 0x10,
                           other = 0x20, write = 0x02 };
    const std::string unreadable = "whoever its unreadable access control list names";
    const auto read16 = [&](std::size_t at) {
      std::uint16_t value;
      std::memcpy(&value, list + at, sizeof value);
      return le16toh(value);
    };
    const auto read32 = [&](std::size_t at) {
      std::uint32_t value;
      std::memcpy(&value, list + at, sizeof value);
      return le32toh(value);
    };
    if (size < 4 || (size - 4) % 8 != 0 || read32(0) != 2) return unreadable;
    const std::size_t end = static_cast<std::size_t>(size);
    std::uint16_t allowed = 7;
    for (std::size_t at = 4; at < end; at += 8)
      if (read16(at) == mask) allowed = read16(at + 2);
    for (std::size_t at = 4; at < end; at += 8) {
      const std::uint16_t tag = read16(at);
      const std::uint32_t id = read32(at + 4);
      const bool known = tag == userObject || tag == namedUser || tag == groupObject || tag == namedGroup ||
                         tag == mask || tag == other;
      if (!known) return unreadable;
      // The owner and everyone show in the mode bits, judged already.
      if ((read16(at + 2) & allowed & write) == 0) continue;
      const std::string through = " through its access control list";
      if (tag == namedUser && !user(id)) return "user " + std::to_string(id) + through;
      if (tag == namedGroup && !administrators(id)) return "group " + std::to_string(id) + through;
      if (tag == groupObject && !administrators(info.st_gid)) return groupOf(info);
    }
    return "";
  }
#endif
};

std::string ownerOf(const struct stat& info) {
  return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
}

/// Why someone we do not trust could replace the entry `name` of the
/// directory `path`; empty when nobody could. `entry` is null when there is
/// no such entry (yet).
std::string openDirectory(const Trust& trust, const std::string& path, const struct stat& info,
                          const std::string& name, const struct stat* entry) {
  const std::string directory = "its directory " + path + " ";
  if (!trust.owner(info)) return directory + ownerOf(info);
  const std::string writers = trust.otherWriters(info, path);
  if (writers.empty()) return "";
  const std::string open = directory + "is writable by " + writers;
  // In a sticky directory (/tmp) only an entry's owner, the directory's
  // owner and root may rename or remove it; a name not taken yet is anyone's.
  if ((info.st_mode & S_ISVTX) == 0) return open;
  if (entry == nullptr) return open + " and holds no " + name;
  if (!trust.owner(*entry)) return open + " and its entry " + name + " " + ownerOf(*entry);
  return "";
}

/// The path of `name` in the directory `directory`.
std::string inDirectory(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

/// The names of a path, in order ("." and empty ones dropped).
std::vector<std::string> namesOf(const std::string& path) {
  std::vector<std::string> names;
  for (std::string::size_type at = 0; at < path.size();) {
    std::string::size_type slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at && path.compare(at, slash - at, ".") != 0) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

/// Follows an absolute path the way the system resolves it, one name at a
/// time, and checks every directory passed through: the root, each directory
/// named, each one holding a link and each one a link leads to. Whoever may
/// change an entry of any of them could make the path lead elsewhere.
struct PathWalk {
  enum class Outcome { found, refused, leftToLoader };
  Outcome outcome = Outcome::leftToLoader;
  std::string file;  // the file's path after every link (found)

  PathWalk(const Trust& trust, const std::string& libraryPath) {
    // Names still to walk, the next one last.
    std::vector<std::string> pending = namesOf(libraryPath);
    std::reverse(pending.begin(), pending.end());
    std::string directory = "/";
    struct stat here {};
    if (::lstat("/", &here) != 0) return;
    // The system gives up after 40 links; so does the walk (and the loader then reports it).
    int links = 0;
    while (!pending.empty()) {
      const std::string name = pending.back();
      pending.pop_back();
      if (name == "..") {
        // Back to a directory checked on the way down.
        directory = parentOf(directory);
        if (::lstat(directory.c_str(), &here) != 0) return;
        continue;
      }
      const std::string path = inDirectory(directory, name);
      struct stat entry {};
      const bool exists = ::lstat(path.c_str(), &entry) == 0;
      const std::string why = openDirectory(trust, directory, here, name, exists ? &entry : nullptr);
      if (!why.empty()) {
        cannotOpen(libraryPath + ": " + why);
        outcome = Outcome::refused;
        return;
      }
      // Nobody else can make a missing name appear in a directory closed to
      // them: the loader reports it missing.
      if (!exists) return;
      if (S_ISLNK(entry.st_mode)) {
        if (++links > 40) return;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return;
        target.resize(static_cast<std::size_t>(length));
        std::vector<std::string> names = namesOf(target);
        pending.insert(pending.end(), names.rbegin(), names.rend());
        if (target.front() == '/') {
          directory = "/";
          if (::lstat("/", &here) != 0) return;
        }
        continue;
      }
      if (S_ISDIR(entry.st_mode)) {
        directory = path;
        here = entry;
        continue;
      }
      // A file: the library when it is the last name; with names left after
      // it, the loader reports the path as it finds it.
      if (!pending.empty()) return;
      file = path;
    }
    // A path naming a directory leads to it, and the file checks refuse it.
    if (file.empty()) file = directory;
    outcome = Outcome::found;
  }
};

/// Whether the library may be handed to the loader; a refusal is logged.
///
/// Whoever may change an entry of a directory on the way to the library (or
/// the file itself) could put other code under the library's name, so every
/// directory the path passes through, links followed, must belong to someone
/// we trust (see Trust) and be writable by nobody else but the
/// administrators' group; a sticky directory such as /tmp only where the
/// entry below it belongs to someone we trust. The file itself must be a
/// regular file held the same way, examined as opened; the loader opens the
/// path right after, and with every directory on the way closed to others
/// nobody else can put another file there in between. A file that cannot be
/// found or opened in a directory closed to others is left to the loader,
/// which reports why.
bool mayLoad(const std::string& libraryPath) {
  const Trust trust;
  const PathWalk walk(trust, libraryPath);
  if (walk.outcome != PathWalk::Outcome::found) return walk.outcome == PathWalk::Outcome::leftToLoader;
  // O_NONBLOCK: a FIFO found there must not stop the host before it is refused.
  const Descriptor file(::open(walk.file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return true;
  std::string why;
  if (!S_ISREG(info.st_mode))
    why = "not a regular file";
  else if (!trust.owner(info))
    why = ownerOf(info);
  else if (const std::string writers = trust.otherWriters(info, file.fd); !writers.empty())
    why = "writable by " + writers;
  if (why.empty()) return true;
  cannotOpen(libraryPath + ": " + why);
  return false;
}

}  // namespace

bool ExtensionLoader::loadExtensionLibrary(const std::string& libraryPath, const OZAnyMap& config) {
  // The loader would open the text before a NUL instead.
  if (const Result<void> checked = filesystem::checkHostPath("libraryPath", libraryPath); checked.isError()) {
    cannotOpen(checked.error());
    return false;
  }
  if (!filesystem::FileSystem::isAbsolutePath(libraryPath)) {
    cannotOpen(libraryPath + ": not an absolute path");
    return false;
  }
  // Code that anyone could have replaced is not run.
  if (!mayLoad(libraryPath)) return false;

  // Binding every symbol now makes a library with an unresolved symbol fail
  // here, instead of stopping the host at the first call that needs it.
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    cannotOpen(loaderError());
    return false;
  }
  void* symbol = dlsym(handle, EXTENSION_INIT_FUNCTION_NAME);
  if (symbol == nullptr) {
    Logger::error(kPrefix + "Could not load symbol from library.");
    dlclose(handle);
    return false;
  }

  // The handle is not kept: the library stays open for the process.
  const auto entryPoint = reinterpret_cast<ExtensionInitFunction>(symbol);
  try {
    entryPoint(config);
  } catch (const std::exception& error) {
    Logger::error(kPrefix + "Extension entry point failed: " + error.what());
    return false;
  } catch (...) {
    Logger::error(kPrefix + "Extension entry point failed: unknown exception");
    return false;
  }
  return true;
}

}  // namespace orvane
