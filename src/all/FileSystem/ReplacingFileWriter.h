#pragma once
// Writes a file so that its target is either left as it was or replaced
// whole: the bytes go to a fresh temporary file in the target's directory,
// and only commit() (after every write, the sync and the close succeeded)
// renames it over the target and then syncs the directory, so the new name
// survives a power loss too. A full disk, a file-size limit or a process
// killed while writing therefore never leaves an emptied or truncated file
// where a good one stood; at worst a temporary file beside it.
//
//   ReplacingFileWriter writer("/out/take.wav");
//   if (!writer.open()) return error(writer.getError());
//   writer.write(header.data(), header.size());
//   writer.write(chunk.data(), chunk.size());      // as many times as needed
//   if (!writer.commit()) return error(writer.getError());  // target untouched
//
// What the target may be is judged on the name itself (no link followed):
//  - missing, or a regular file: replaced as above. A replaced file keeps
//    its permission bits; its temporary file grants its owner alone (read
//    and write, and the target's owner bits) until commit() gives it the
//    target's bits just before the rename, so that nobody the target shuts
//    out can open it meanwhile and read the finished file through that
//    descriptor. A new file is made with 0666 less the umask.
//  - a character device (/dev/null, a terminal): written in place, with no
//    temporary file and no rename, so the device stays a device; commit()
//    syncs where the device can and closes it. What was written before a
//    failure has reached the device.
//  - anything else (a FIFO, a socket, a directory, a symbolic link, a block
//    device): refused by open() and left untouched; getError() says what it
//    is. A FIFO is never opened, so nothing waits for a reader.
// The name is judged again by commit(), just before the rename, since a
// long write leaves time for it to change: it is renamed over only while it
// is missing or a regular file (a missing one with RENAME_NOREPLACE, or,
// where the file system or a sandbox's system-call filter refuses that, by
// a plain rename right after the look). Anything else made there meanwhile (a
// device where a regular file was included) is refused with the same reason
// as by open() and left as it is, and the temporary file removed. Only the
// instant between that look and the rename over a regular file stays open:
// what replaces the regular file then is replaced in turn.
// The temporary file is created exclusively (O_EXCL) and never through a
// symbolic link, so nothing planted in the directory can redirect the write;
// a device is opened without following a link and checked again once open.
//
// The temporary file is named ".<name>.part-<pid>-<n>"; where that could
// exceed the longest name the file system takes (a target name of more than
// 227 bytes where that is 255), ".<the name's first bytes>.part-<hash of the
// name>~<pid>-<n>", so every name the file system takes can be written. It is
// marked in use (locked, see StaleFiles.h) from its creation until it is
// renamed or removed. open() removes such files of the same target that a
// process now gone left behind (killed while writing), in either form, and
// in the full form for a long name too (as writers before the shortened
// form named them), by the rule of StaleFiles.h: regular files of this user
// that no writer holds, so a writer in another PID namespace, whose id means
// nothing here, keeps its file.
//
// The directory needs only write and search permission, not read: a drop box
// (0333, or 0733 of another user) takes the file. Such a directory cannot be
// listed, so no left-behind file is removed there, nor opened to be synced:
// the finished file is synced once more instead (see syncDirectory).
//
// Used for every file the library writes as a result: recordings, rendered
// outputs, dumps and asset uploads.
//
// The directory form takes an open directory instead of a path: the target
// is the entry `name` of exactly that directory, and the temporary file, the
// rename and the clean-up all act relative to it, so a directory swapped for
// a link along the path meanwhile cannot redirect the file (see
// DirectoryHandle). The path form opens the target's directory once at
// open() and then works the same way.
//
// Threads: one thread at a time per writer. Not for the audio thread: it
// opens, writes and syncs files.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::filesystem {

class ReplacingFileWriter {
 public:
  /// Remembers the target; nothing is opened yet.
  explicit ReplacingFileWriter(std::string targetPath);
  /// The entry `name` (no "/", not "." or "..") of the open directory
  /// `directoryFd`, which is duplicated (the caller keeps its own). A
  /// descriptor that cannot be duplicated makes open() fail.
  /// getTargetPath() answers `name`.
  ReplacingFileWriter(int directoryFd, std::string name);
  /// Removes the temporary file unless commit() succeeded.
  ~ReplacingFileWriter();

  ReplacingFileWriter(const ReplacingFileWriter&) = delete;
  ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

  /// Creates the temporary file beside the target, or opens the character
  /// device the target is. False (see getError()) when the target's
  /// directory cannot be opened or written, or the target is neither
  /// missing, a regular file nor a character device.
  bool open();
  /// Appends the bytes; false once any write has failed (the writer then
  /// stays failed and commit() refuses).
  bool write(const uint8_t* data, std::size_t size);
  /// Syncs, closes and renames the file over the target, then syncs the
  /// directory; false (with the temporary file removed and the target
  /// untouched) when anything before the rename failed, or the target is
  /// no longer missing or a regular file (getError() says what it is). A
  /// character device is synced (where it can be) and closed.
  bool commit();
  /// Closes and removes the temporary file; the target is untouched.
  void abandon();

  const std::string& getTargetPath() const { return targetPath; }
  /// Bytes written so far.
  std::uint64_t getBytesWritten() const { return bytesWritten; }
  /// True from an open() of a character device until commit() or abandon().
  bool isWritingThrough() const { return mode == Mode::writingThrough; }

  /// Why the last open(), write() or commit() failed, without the path:
  /// "it is a FIFO; ...", "writing failed (No space left on device)". Empty
  /// when nothing failed.
  const std::string& getFailureReason() const { return failureReason; }
  /// The target path and the reason: "<target>: <reason>"; empty when
  /// nothing failed.
  std::string getError() const;
  /// The reason given for a target of type `mode` (a stat mode) that is
  /// neither a regular file nor a character device, for callers that refuse
  /// such a target themselves: "it is a symbolic link; ...".
  static std::string refusalFor(mode_t mode);
  /// The reason open() would refuse `targetPath` for what it names now (a
  /// FIFO, a link, ...), for its directory (missing, not a directory, not
  /// to be opened: "its directory cannot be opened (No such file or
  /// directory)") or because the name cannot be examined there (a directory
  /// its user may not search, a name too long: "it cannot be examined
  /// (Permission denied)"), judged without creating anything; empty when it is
  /// missing, a regular file or a character device in a directory that can
  /// be opened (open() may still fail later, as on a full disk). For callers
  /// that would otherwise do long work before they write, such as an
  /// offline render.
  static std::string refusalOfTarget(const std::string& targetPath);

 private:
  enum class Mode { closed, replacing, writingThrough };

  bool fail(std::string reason);
  bool failWithErrno(const std::string& what);
  bool openDevice();
  void removeAbandonedPartialFiles() const;
  bool createTemporaryFile(mode_t permissions);
  /// `finished` is the temporary file, open.
  bool renameOverTarget(int finished);
  /// `finished` is the file just renamed, still open.
  void syncDirectory(int finished) const;

  std::string targetPath;
  /// The target's directory and its entry names.
  int directoryFd = -1;
  std::string targetName;
  /// What the names of the target's partial files begin with (before
  /// "<pid>-<n>"); set by open().
  std::string partialStem;
  std::string temporaryName;
  /// The permission bits of the regular file replaced, if one was there;
  /// the temporary file gets them just before the rename.
  std::optional<mode_t> targetMode;
  bool directoryForm = false;
  Mode mode = Mode::closed;
  int fd = -1;
  bool failed = false;
  std::string failureReason;
  std::uint64_t bytesWritten = 0;
  // Bytes already handed to the kernel's write-back (see write()).
  std::uint64_t bytesScheduled = 0;
  static constexpr std::uint64_t writeBehindBytes = 8 * 1024 * 1024;
};

}  // namespace orvane::filesystem
