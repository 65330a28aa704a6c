#pragma once
// An open directory: acting on entries relative to it touches exactly that
// directory, whatever is renamed, swapped or linked along its path meanwhile.
//
// A path is resolved every time it is used, so a check made on a path and an
// operation made on the same path may meet two different files when another
// process can rename things in between (swapping a directory for a symbolic
// link, say). Code that must not be redirected opens the directory once,
// checks what it opened, and then reads, creates, renames and removes entries
// relative to the handle (openat, fstatat, renameat, unlinkat):
//
//   DirectoryHandle directory = DirectoryHandle::openNoFollow("/srv/assets/user/sub");
//   if (!directory.isOpen()) return error;
//   int file = ::openat(directory.get(), "take.wav", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
//
// openNoFollow walks the path one component at a time from the root (or the
// working directory) and follows no symbolic link in any component, so the
// directory it opens is the one the text names, entry by entry.
//
// Threads: a handle belongs to one thread at a time; different handles are
// independent. Not for the audio thread: it makes system calls.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::filesystem {

class DirectoryHandle {
 public:
  /// No directory.
  DirectoryHandle() = default;
  /// Takes ownership of an open directory descriptor (-1: none).
  explicit DirectoryHandle(int fd) : fd(fd) {}
  ~DirectoryHandle();

  DirectoryHandle(DirectoryHandle&& other) noexcept;
  DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;

  /// Opens the directory `path` names, following no symbolic link on the way;
  /// not open when a component is missing, not a directory, a link, or "."
  /// or ".." (which would make the walk's meaning depend on links it does
  /// not follow). An absolute path is walked from "/", a relative one from
  /// the working directory; repeated and trailing "/" are ignored.
  static DirectoryHandle openNoFollow(const std::string& path);
  /// Opens the directory `path` names, resolved as any path is (a link on
  /// the way is followed); not open, with errno saying why, when it cannot
  /// be. Like openNoFollow it needs only search permission on the way and
  /// none on the directory itself: a directory its user may write and
  /// search but not read (a drop box, 0333) opens, and entries can be
  /// examined and made in it; only listNames() needs read permission.
  static DirectoryHandle open(const std::string& path);

  bool isOpen() const { return fd >= 0; }
  /// The descriptor, owned by the handle (-1 when not open).
  int get() const { return fd; }
  /// Hands the descriptor over to the caller, who closes it; the handle is
  /// then not open.
  int release() { return std::exchange(fd, -1); }

  /// The names of the directory's entries without "." and "..", in the
  /// order the system gives them; nothing when it cannot be read.
  std::optional<std::vector<std::string>> listNames() const;

 private:
  int fd = -1;
};

}  // namespace orvane::filesystem
