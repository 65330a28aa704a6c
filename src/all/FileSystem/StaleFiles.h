#pragma once
// Removal of the working files a dead process left behind.
//
// The library keeps some files only while it works on them (a recorder's raw
// temporary recording, the hidden partial file an output is written to
// before it is renamed over its target) and names them with the id of the
// process that made them. A process killed outright (SIGKILL, out of memory)
// cannot remove them, and they can be large. A later caller removes such
// files, and only those: entries its own naming rule gives a process id,
// that are regular files (never a link or anything else, and nothing is
// followed), owned by this user, whose process no longer exists, and that
// no open file holds (see below). A file of a live process, this one
// included, is left alone.
//
// A process id means something only in its own PID namespace: a writer in
// a container that shares the directory names its files with ids that,
// seen from here, belong to no process (or to another one). So the id alone
// cannot tell a live writer's file from a dead one's. Every writer
// therefore holds a lock on its file for as long as it has it open
// (markFileInUse: an open-file-description lock, which the system drops
// when the last descriptor of that open goes, a killed process included),
// and a file is removed only while its remover holds the lock itself, which
// it cannot while any writer has the file open, in any namespace and in
// this process too. A file of ours whose mode does not let us read it is
// opened for writing to take the lock. One whose mode lets us do neither
// (0000, say) may still be held: the lock lives on the open a writer made
// when it created the file, whatever the mode is since (a writer whose
// umask denies its owner both makes such a file; a replacing writer gives
// its file the target's mode, 0000 perhaps, just before the rename). Such
// a file is given owner read (through a handle of the very file, nothing
// followed) for as long as it takes to open it, and its lock is tested like
// any other: no file is removed whose lock was not tested. Its mode is put
// back at once, unless it changed meanwhile: a live writer that has just
// given its file the target's mode keeps that one. One instant remains: a
// writer whose file grants its owner neither and that gives it another mode
// (the target's) between the remover's look at the mode and its change of
// it, or between its second look and putting it back (or at any point in
// between, should the target's mode be the very one given), has its file
// end with the mode it was created with; its content and its rename are
// not affected. Where the mode cannot be changed that way (no /proc, or a
// path that does not lead to the very file), such a file is kept, and so is
// a setgid one of a group this user is not in, which would lose that bit for
// good.
//
// A writer creates its file before it can lock it. A remover that judged
// the file in that moment may take the lock first and remove the file; the
// writer then finds, once it holds the lock, that the name no longer leads
// to its file, and starts again with a fresh one. A remover, for its part,
// removes a name only when it still leads to the file it locked. Where the
// file system offers no such locks, the process id is all there is to go
// by, as before.
//
// Threads: any control thread; no shared state. Not for the audio thread: it
// lists directories and removes files.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::filesystem {

/// True when no process `pid` exists. A process of another user, which this
/// one may not signal, still exists.
bool processIsGone(pid_t pid);

/// The process id written as `digits` (decimal, 1 to 10 digits, between 1
/// and 2^31 - 1); nothing for any other text.
std::optional<pid_t> parseProcessId(std::string_view digits);

/// True when `text` is 1 to 10 decimal digits.
bool isDecimalCounter(std::string_view text);

/// What markFileInUse found.
enum class FileUse {
  /// Locked, and the name still leads to the file: use it.
  marked,
  /// The file system has no such locks; the file is used unmarked.
  unsupported,
  /// Another open holds a lock on it (a remover about to remove it, or
  /// another writer that opened the same name): do not use it.
  busy,
  /// The name no longer leads to the file (a remover took it away before
  /// the lock was taken): do not use it.
  replaced,
};

/// Marks the file open as `fd` (open for writing), which the caller has
/// just created or opened as the entry `name` of `directoryFd` (AT_FDCWD
/// with a path for `name`), as in use for as long as this open of it lives:
/// takes an open-file-description write lock on the whole file, then checks
/// that `name` (not followed if a link) still leads to that file.
FileUse markFileInUse(int fd, int directoryFd, const char* name);

/// Removes from the open directory `directoryFd` (which stays open, and may
/// be an O_PATH descriptor) every entry that `processOf` gives the id of a
/// process that is gone and whose file no open holds (see above), and
/// returns the names removed. A directory that cannot be read removes
/// nothing.
std::vector<std::string> removeFilesOfGoneProcesses(
    int directoryFd, const std::function<std::optional<pid_t>(const std::string& name)>& processOf);

}  // namespace orvane::filesystem
