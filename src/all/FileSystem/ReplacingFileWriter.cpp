#include "FileSystem/ReplacingFileWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "FileSystem/DirectoryHandle.h"
#include "FileSystem/StaleFiles.h"
#include "Logging/Logger.h"

namespace orvane::filesystem {

namespace fs = std::filesystem;

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

// The reasons open() gives before it looks at what the name is.
const std::string kDirectoryUnopenable = "its directory cannot be opened";
const std::string kCannotBeExamined = "it cannot be examined";

// The partial file's name: ".<name>.part-<pid>-<n>", hidden beside the
// target. Together with the longest pid and counter it can carry, it must fit
// the longest name the directory's file system takes (255 bytes almost
// everywhere), or a target name near that length could never be written. A
// target name too long for that is shortened to the bytes that fit and a hash
// of the whole name: ".<first bytes>.part-<hash>~<pid>-<n>". Both forms
// depend on the target's name alone (and the file system's limit), so every
// writer of a target, in whichever process, names its files alike and a
// sweep recognises them. No partial name of one target fits the stem of
// another: the character before the pid is "-" in one form and "~" in the
// other, and two shortened stems differ unless the bytes kept and the hash
// both agree. (Two names that shared both would share a stem; the sweep of
// one could then remove the other's partial file of a process now gone,
// which that target's own next write would remove anyway. A live writer's
// file is locked and never removed.)
constexpr std::string_view kPartialMarker = ".part-";
// Digits of the largest pid (parseProcessId) and counter (unsigned) a
// partial name carries, and the "-" between them.
constexpr std::size_t kLongestPidAndCounter = 10 + 1 + 10;
// ... and of the shortest ("1-0").
constexpr std::size_t kShortestPidAndCounter = 3;
constexpr std::size_t kHashDigits = 16;

/// The longest name the file system of the open directory `directoryFd`
/// takes, in bytes.
std::size_t longestName(int directoryFd) {
  const long limit = ::fpathconf(directoryFd, _PC_NAME_MAX);
  return limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : static_cast<std::size_t>(NAME_MAX);
}

/// 64-bit FNV-1a of `text`, as 16 lowercase hexadecimal digits: the same in
/// every process and build.
std::string hashText(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char byte : text) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ull;
  std::string digits(kHashDigits, '0');
  for (std::size_t i = kHashDigits; i-- > 0; hash >>= 4) digits[i] = "0123456789abcdef"[hash & 0xf];
  return digits;
}

/// The partial names of the target `name` are this stem followed by
/// "<pid>-<n>" (see above); `longest` is the file system's longest name.
std::string partialStemOf(const std::string& name, std::size_t longest) {
  const std::size_t fixed = 1 + kPartialMarker.size() + kLongestPidAndCounter;
  std::string stem = ".";
  if (fixed + name.size() <= longest) return stem.append(name).append(kPartialMarker);
  const std::size_t shortenedFixed = fixed + kHashDigits + 1;
  std::size_t kept = std::min(name.size(), longest > shortenedFixed ? longest - shortenedFixed : 0);
  // Never half a UTF-8 character: a name that is valid UTF-8 keeps a valid
  // partial name (a file system that checks names, such as ext4 with strict
  // case folding, refuses any other). Continuation bytes are 10xxxxxx.
  while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  return stem.append(name, 0, kept).append(kPartialMarker).append(hashText(name)).append("~");
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  return "not a regular file";
}

}  // namespace

ReplacingFileWriter::ReplacingFileWriter(std::string targetPath) : targetPath(std::move(targetPath)) {}

ReplacingFileWriter::ReplacingFileWriter(int directory, std::string name)
    : targetPath(name), targetName(std::move(name)), directoryForm(true) {
  directoryFd = directory >= 0 ? ::fcntl(directory, F_DUPFD_CLOEXEC, 0) : -1;
}

ReplacingFileWriter::~ReplacingFileWriter() {
  abandon();
  if (directoryFd >= 0) ::close(directoryFd);
}

std::string ReplacingFileWriter::getError() const {
  return failureReason.empty() ? std::string() : targetPath + ": " + failureReason;
}

std::string ReplacingFileWriter::refusalFor(mode_t mode) {
  return std::string("it is ") + kindOf(mode) +
         "; only a regular file is replaced and a character device written to, so it was left as it is";
}

std::string ReplacingFileWriter::refusalOfTarget(const std::string& targetPath) {
  if (targetPath.empty()) return {};
  struct stat target {};
  if (::lstat(targetPath.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISCHR(target.st_mode))
    return refusalFor(target.st_mode);
  // A missing directory (or one that is a file, or cannot be opened) is
  // what open() meets first, then a name it cannot examine in that
  // directory (one its user may not search, a name longer than the file
  // system allows); each reason is given as open() gives it.
  const fs::path path(targetPath);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const DirectoryHandle handle = DirectoryHandle::open(directory.string());
  if (!handle.isOpen()) {
    const int error = errno;
    return kDirectoryUnopenable + " (" + errorText(error) + ")";
  }
  const bool examined = ::fstatat(handle.get(), path.filename().c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  const int error = errno;
  if (!examined && error != ENOENT) return kCannotBeExamined + " (" + errorText(error) + ")";
  return {};
}

bool ReplacingFileWriter::fail(std::string reason) {
  failureReason = std::move(reason);
  return false;
}

bool ReplacingFileWriter::failWithErrno(const std::string& what) {
  const int error = errno;
  return fail(what + " (" + errorText(error) + ")");
}

bool ReplacingFileWriter::open() {
  if (mode != Mode::closed) return fail("it is already open");
  failureReason.clear();
  failed = false;
  bytesWritten = 0;
  bytesScheduled = 0;
  if (targetPath.empty()) return fail("no file is named");
  if (!directoryForm && directoryFd < 0) {
    // The directory is opened once: everything below acts relative to it.
    const fs::path target(targetPath);
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    targetName = target.filename().string();
    // Search permission is all it needs (see DirectoryHandle::open): a drop
    // box that may be written and searched but not read takes the file.
    directoryFd = DirectoryHandle::open(directory.string()).release();
    if (directoryFd < 0) return failWithErrno(kDirectoryUnopenable);
  }
  if (directoryFd < 0) return fail("its directory is not open");
  if (targetName.empty() || targetName == "." || targetName == ".." || targetName.find('/') != std::string::npos) {
    return fail("it does not name a file in a directory");
  }

  // What the name is now, not what a link there points to.
  struct stat target {};
  const bool targetExists = ::fstatat(directoryFd, targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  if (!targetExists && errno != ENOENT) return failWithErrno(kCannotBeExamined);
  if (targetExists && S_ISCHR(target.st_mode)) return openDevice();
  if (targetExists && !S_ISREG(target.st_mode)) return fail(refusalFor(target.st_mode));

  partialStem = partialStemOf(targetName, longestName(directoryFd));
  removeAbandonedPartialFiles();
  // The file that replaces one grants its owner alone, whatever the target
  // grants, until commit() gives it the target's mode just before the
  // rename: a descriptor opened meanwhile would read the finished file
  // after the rename too, however private the target. Read and write for
  // the owner besides, so that a sweep can open it and find it locked. A
  // new file is made as any file is.
  targetMode = targetExists ? std::optional<mode_t>(target.st_mode & 07777) : std::nullopt;
  if (!createTemporaryFile(targetExists ? (target.st_mode & S_IRWXU) | S_IRUSR | S_IWUSR : 0666)) return false;
  mode = Mode::replacing;
  return true;
}

bool ReplacingFileWriter::openDevice() {
  // O_NONBLOCK: a device (a modem line) may otherwise wait in open(), and a
  // FIFO swapped in since the check above must not wait for a reader. It is
  // cleared once the descriptor is known to be a character device, so that
  // writes wait for the device as they should.
  fd = ::openat(directoryFd, targetName.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failWithErrno("it is a character device that cannot be opened for writing");
  struct stat opened {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    fd = -1;
    return fail("it was replaced by something else while it was being opened; nothing was written");
  }
  mode = Mode::writingThrough;
  return true;
}

void ReplacingFileWriter::removeAbandonedPartialFiles() const {
  // A directory that cannot be listed (one that may be written and searched
  // but not read) is not swept: nothing is removed there.
  //
  // Writers before the shortened form named every partial file
  // ".<name>.part-<pid>-<n>". For a target whose files now take the
  // shortened form, one a killed writer of theirs left still has that name
  // wherever it fitted (short enough a pid and counter): the sweep takes
  // that stem too. Like the other, it fits no partial name of another
  // target, whose "<pid>-<n>" would then have to hold ".part-".
  std::vector<std::string> stems = {partialStem};
  const std::string fullStem = "." + targetName + std::string(kPartialMarker);
  if (fullStem != partialStem && fullStem.size() + kShortestPidAndCounter <= longestName(directoryFd))
    stems.push_back(fullStem);
  const auto processOf = [&stems](const std::string& name) -> std::optional<pid_t> {
    for (const std::string& stem : stems) {
      if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
      const std::string_view rest = std::string_view(name).substr(stem.size());
      const std::size_t separator = rest.find('-');
      if (separator == std::string_view::npos || !isDecimalCounter(rest.substr(separator + 1))) continue;
      return parseProcessId(rest.substr(0, separator));
    }
    return std::nullopt;
  };
  for (const std::string& name : removeFilesOfGoneProcesses(directoryFd, processOf)) {
    Logger::info("[ReplacingFileWriter] Removed the partial file a process now gone left beside " + targetPath +
                 ": " + name);
  }
}

bool ReplacingFileWriter::createTemporaryFile(mode_t permissions) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = partialStem + std::to_string(::getpid()) + "-";
  // A name someone else took (O_EXCL fails) just moves on to the next.
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryName = stem + std::to_string(++counter);
    const int created =
        ::openat(directoryFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (created < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    // Marked in use before anything is written, and for as long as it is
    // open: a writer in another PID namespace (a container sharing the
    // directory) has an id that means nothing to a sweep running here, and
    // only the lock keeps its file from being taken for a dead process's
    // (see StaleFiles.h). A sweep that caught the file in the moment before
    // the lock has taken it away, or is about to: a new one is made.
    const FileUse use = markFileInUse(created, directoryFd, temporaryName.c_str());
    if (use == FileUse::marked || use == FileUse::unsupported) {
      fd = created;
      return true;
    }
    ::close(created);
    error = EAGAIN;
  }
  temporaryName.clear();
  return fail("no temporary file can be made beside it (" + errorText(error) + ")");
}

bool ReplacingFileWriter::write(const uint8_t* data, std::size_t size) {
  if (fd < 0 || failed) return false;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = ::write(fd, data + written, size - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      // Disk full, file too large, I/O error.
      failed = true;
      return count < 0 ? failWithErrno("writing failed") : fail("writing failed (nothing more was taken)");
    }
  }
  bytesWritten += size;
  // Start writing large files out while they are still being made, so the
  // sync in commit() has little left to wait for. Only a request to the
  // kernel: it neither waits nor fails the write.
  if (mode == Mode::replacing && bytesWritten - bytesScheduled >= writeBehindBytes) {
    (void)::sync_file_range(fd, static_cast<off_t>(bytesScheduled), static_cast<off_t>(bytesWritten - bytesScheduled),
                            SYNC_FILE_RANGE_WRITE);
    bytesScheduled = bytesWritten;
  }
  return true;
}

bool ReplacingFileWriter::commit() {
  if (fd < 0) return false;
  bool ok = !failed;
  const bool replacing = mode == Mode::replacing;
  mode = Mode::closed;
  if (ok && ::fsync(fd) != 0) {
    // Many devices (/dev/null, terminals) cannot be synced and say so with
    // EINVAL; for them there is nothing more to wait for.
    if (replacing || errno != EINVAL) ok = failWithErrno("syncing failed");
  }
  // The lock that keeps sweeps away belongs to this open of the file and
  // must last until the file has its final name; a second descriptor keeps
  // it past the close, whose errors still count before anything is renamed.
  const int keeper = ok && replacing ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (ok && replacing && keeper < 0) ok = failWithErrno("the finished file could not be kept open");
  if (::close(fd) != 0 && ok) ok = failWithErrno("closing failed");
  fd = -1;
  if (replacing) {
    if (ok) ok = renameOverTarget(keeper);
    if (ok) {
      syncDirectory(keeper);
    } else {
      ::unlinkat(directoryFd, temporaryName.c_str(), 0);
    }
    if (keeper >= 0) ::close(keeper);
    temporaryName.clear();
  }
  failed = !ok;
  return ok;
}

bool ReplacingFileWriter::renameOverTarget(int finished) {
  // The target was judged at open(), but the name may have become something
  // else while the file was written (for a recording, the whole encode): a
  // FIFO, a socket, a link or a device made there now is refused as it would
  // have been then, not destroyed by the rename. A missing name is taken
  // only while it is still missing (RENAME_NOREPLACE); whatever comes there
  // meanwhile is looked at again. A regular file is renamed over, and with
  // it whatever replaces it in the instant between the look and the rename:
  // no rename replaces only a regular file, so that instant stays open.
  bool noReplace = true;
  for (int look = 0; look < 8; ++look) {
    struct stat target {};
    const bool present = ::fstatat(directoryFd, targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && !S_ISREG(target.st_mode)) return fail(refusalFor(target.st_mode));
    if (!present && errno != ENOENT) return failWithErrno(kCannotBeExamined);
    // The replaced file's mode, only now (see open()). Best effort: the
    // content matters more than the mode.
    if (targetMode) (void)::fchmod(finished, *targetMode);
    if (!present && noReplace) {
      if (::renameat2(directoryFd, temporaryName.c_str(), directoryFd, targetName.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
      }
      if (errno == EEXIST) continue;
      if (errno != EINVAL && errno != ENOSYS && errno != EPERM) {
        return failWithErrno("the finished file could not be renamed over it");
      }
      // A file system (or kernel) without RENAME_NOREPLACE, or a sandbox
      // whose system-call filter refuses renameat2 (EPERM, as older
      // container profiles answer): the name was missing a moment ago, so a
      // plain rename takes it, with the same short window as over a regular
      // file. A rename the directory itself refuses fails there in turn.
      noReplace = false;
    }
    if (::renameat(directoryFd, temporaryName.c_str(), directoryFd, targetName.c_str()) == 0) return true;
    return failWithErrno("the finished file could not be renamed over it");
  }
  return fail("it kept changing while the finished file was being put in its place, so it was left as it is");
}

void ReplacingFileWriter::syncDirectory(int finished) const {
  // The rename lives in the directory: until the directory is synced, a
  // power loss may bring back the old entry (or none). The file itself is
  // whole either way, so a directory that cannot be synced is reported but
  // does not undo the commit. The descriptor held may be O_PATH, which
  // cannot be synced: a readable one is opened for it.
  const int directory = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = 0;
  if (directory >= 0) {
    if (::fsync(directory) != 0 && errno != EINVAL) error = errno;
    ::close(directory);
  } else if (errno == EACCES) {
    // A directory its user may write and search but not read (a drop box)
    // cannot be opened to be synced by anyone but its readers. The finished
    // file is synced once more instead: the rename changed its inode (its
    // change time) in the same step, so on the journalling file systems in
    // common use (ext4, XFS, btrfs) that commits the rename with it. Where it
    // does not, the name may not survive a power loss, which is all a
    // directory that cannot be synced costs: the commit stands either way.
    if (::fsync(finished) != 0) error = errno;
  } else {
    error = errno;
  }
  if (error != 0) {
    Logger::warning("[ReplacingFileWriter] The directory of " + targetPath +
                    " could not be synced; the file is written but its name may not survive a power loss (" +
                    errorText(error) + ").");
  }
}

void ReplacingFileWriter::abandon() {
  // Removed while still open, so still marked in use: no sweep can be at it.
  if (!temporaryName.empty()) {
    ::unlinkat(directoryFd, temporaryName.c_str(), 0);
    temporaryName.clear();
  }
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  mode = Mode::closed;
}

}  // namespace orvane::filesystem
