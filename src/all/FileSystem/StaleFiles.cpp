#include "FileSystem/StaleFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "FileSystem/DirectoryHandle.h"

namespace orvane::filesystem {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/// True when the entry `name` of `directoryFd` (not followed) is the file `opened`.
bool nameLeadsTo(int directoryFd, const char* name, const struct stat& opened) {
  struct stat entry {};
  return ::fstatat(directoryFd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(entry, opened);
}

/// An open-file-description lock of the whole file, taken without waiting:
/// 0, or the errno of the refusal.
int lockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  lock.l_pid = 0;  // required for open-file-description locks
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

/// The lock is held by another open (rather than not to be had here).
bool heldElsewhere(int error) { return error == EAGAIN || error == EACCES; }

/// True when this process's effective or a supplementary group is `group`:
/// changing the mode of a setgid file then keeps the bit.
bool isOurGroup(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

/// Opens the file `found`, the entry `name` of `directoryFd`, which grants
/// its owner (us) neither read nor write, after giving it owner read, and
/// gives it its mode back at once: a descriptor for reading, or -1. A
/// writer may hold such a file (one whose umask denies the owner, or one
/// that gave it the target's mode 0000 an instant before its rename): its
/// lock lives on the open it made at creation, whatever the mode is since,
/// so the lock must be tested like any other, and no file is removed
/// untested.
int openGivingOwnerRead(int directoryFd, const char* name, const struct stat& found) {
  // The mode is changed through a handle of the very file judged (not
  // followed if a link, checked to be the same file), never through the
  // name, which may lead elsewhere by then. Where the system offers no way
  // to do that (no /proc), the file is kept.
  const int handle = ::openat(directoryFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return -1;
  int fd = -1;
  struct stat judged {};
  // A setgid file of a group we are not in is kept: changing its mode
  // would lose the setgid bit for good, and nothing of ours can put it back.
  if (::fstat(handle, &judged) == 0 && S_ISREG(judged.st_mode) && judged.st_uid == ::geteuid() &&
      sameFile(judged, found) && (judged.st_mode & (S_IRUSR | S_IWUSR)) == 0 &&
      ((judged.st_mode & S_ISGID) == 0 || isOurGroup(judged.st_gid))) {
    const mode_t mode = judged.st_mode & 07777;
    // This thread's descriptor table, which need not be the process's (a
    // thread may have unshared its own); and looked at before the change:
    // the path must lead to the handle's file, so no other file (a /proc
    // that is not the system's, another table's descriptor N) is touched.
    const std::string self = "/proc/thread-self/fd/" + std::to_string(handle);
    struct stat through {};
    if (::stat(self.c_str(), &through) == 0 && sameFile(through, judged) &&
        ::chmod(self.c_str(), mode | S_IRUSR) == 0) {
      // Opened through the handle too, so it is the very file changed (and
      // a regular file: nothing else is followed).
      fd = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      // Put back before anything else, so the file grants owner read for
      // no longer than the open takes; and only while it still has the mode
      // given here: a live writer that has just given its file the target's
      // mode keeps that one.
      struct stat now {};
      if (::fstat(handle, &now) == 0 && (now.st_mode & 07777) == (mode | S_IRUSR)) (void)::chmod(self.c_str(), mode);
    }
  }
  ::close(handle);
  return fd;
}

/// Removes the entry `name` of `directoryFd`, which `found` describes (a
/// regular file of this user), when no open holds it: reports whether it did.
bool removeUnlessInUse(int directoryFd, const std::string& name, const struct stat& found) {
  // Opened only to take the lock: without following a link, without
  // waiting (a FIFO swapped in meanwhile must not block), and checked to be
  // the file judged above before anything is done to it. A read lock is all
  // a read-only descriptor can take, and it conflicts with every writer's
  // write lock just the same.
  constexpr int how = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(directoryFd, name.c_str(), O_RDONLY | how);
  short lockType = F_RDLCK;
  if (fd < 0 && errno == EACCES) {
    // A file of ours that we may not read: a writer gives its file the
    // target's mode just before the rename, and one killed then leaves it
    // so (0200, say). Opened for writing instead, which changes nothing in
    // it, to take a write lock.
    fd = ::openat(directoryFd, name.c_str(), O_WRONLY | how);
    lockType = F_WRLCK;
    if (fd < 0 && errno == EACCES) {
      // Neither (0000, say): opened for reading once its owner may read it.
      fd = openGivingOwnerRead(directoryFd, name.c_str(), found);
      lockType = F_RDLCK;
    }
  }
  if (fd < 0) return false;
  struct stat opened {};
  bool removed = false;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
      sameFile(opened, found)) {
    const int refused = lockWholeFile(fd, lockType);
    // Still the file locked: the name is removed while the lock is held, so
    // no writer can start using it in between. (Should another remover take
    // this file away and a writer make a new one under the same name in the
    // instant between this look and the removal, that one would go: the
    // system has no way to remove a name only while it leads to one file.)
    if (!heldElsewhere(refused) && nameLeadsTo(directoryFd, name.c_str(), opened)) {
      removed = ::unlinkat(directoryFd, name.c_str(), 0) == 0;
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace

FileUse markFileInUse(int fd, int directoryFd, const char* name) {
  const int refused = lockWholeFile(fd, F_WRLCK);
  if (heldElsewhere(refused)) return FileUse::busy;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !nameLeadsTo(directoryFd, name, opened)) return FileUse::replaced;
  return refused == 0 ? FileUse::marked : FileUse::unsupported;
}

bool processIsGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

bool isDecimalCounter(std::string_view text) {
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<pid_t> parseProcessId(std::string_view digits) {
  if (!isDecimalCounter(digits)) return std::nullopt;
  unsigned long value = 0;
  for (const char digit : digits) value = value * 10 + static_cast<unsigned long>(digit - '0');
  if (value == 0 || value > 0x7FFFFFFFul) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::vector<std::string> removeFilesOfGoneProcesses(
    int directoryFd, const std::function<std::optional<pid_t>(const std::string& name)>& processOf) {
  std::vector<std::string> removed;
  if (directoryFd < 0) return removed;
  // A second descriptor of the same directory, so that the caller's stays
  // theirs; listing reads through a readable one of its own.
  const DirectoryHandle directory(::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0));
  const auto names = directory.listNames();
  if (!names) return removed;
  const pid_t self = ::getpid();
  for (const std::string& name : *names) {
    const std::optional<pid_t> pid = processOf(name);
    if (!pid || *pid == self || !processIsGone(*pid)) continue;
    // Judged before it is opened, so nothing but a regular file of this
    // user is ever opened (opening a device can have effects of its own).
    struct stat entry {};
    if (::fstatat(directory.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
        entry.st_uid != ::geteuid()) {
      continue;
    }
    if (removeUnlessInUse(directory.get(), name, entry)) removed.push_back(name);
  }
  return removed;
}

}  // namespace orvane::filesystem
