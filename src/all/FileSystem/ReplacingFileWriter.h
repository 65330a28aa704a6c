#pragma once
// Writes a file so that its target is either left as it was or replaced
// whole: the bytes go to a fresh temporary file in the target's directory,
// and only commit() (after every write, the sync and the close succeeded)
// renames it over the target. A full disk, a file-size limit or a process
// killed while writing therefore never leaves an emptied or truncated file
// where a good one stood; at worst a temporary file beside it.
//
//   ReplacingFileWriter writer("/out/take.wav");
//   if (!writer.open()) return error;
//   writer.write(header.data(), header.size());
//   writer.write(chunk.data(), chunk.size());      // as many times as needed
//   if (!writer.commit()) return error;            // target untouched on failure
//
// The temporary file is created exclusively (O_EXCL) and never through a
// symbolic link, so nothing planted in the directory can redirect the write.
// The rename replaces a link at the target path by the new file; the file
// the link pointed to is not touched. A target that already exists keeps its
// permission bits.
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

#include <cstddef>
#include <cstdint>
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

  /// Creates the temporary file beside the target. False when the target's
  /// directory does not exist or is not writable, or the target is a
  /// directory (in the directory form: anything but a regular file).
  bool open();
  /// Appends the bytes; false once any write has failed (the writer then
  /// stays failed and commit() refuses).
  bool write(const uint8_t* data, std::size_t size);
  /// Syncs, closes and renames the file over the target; false (with the
  /// temporary file removed and the target untouched) when anything failed.
  bool commit();
  /// Closes and removes the temporary file; the target is untouched.
  void abandon();

  const std::string& getTargetPath() const { return targetPath; }
  /// Bytes written so far.
  std::uint64_t getBytesWritten() const { return bytesWritten; }

 private:
  std::string targetPath;
  /// The target's directory and its entry names.
  int directoryFd = -1;
  std::string targetName;
  std::string temporaryName;
  /// The directory form refuses every existing target but a regular file.
  bool regularTargetsOnly = false;
  int fd = -1;
  bool failed = false;
  std::uint64_t bytesWritten = 0;
  // Bytes already handed to the kernel's write-back (see write()).
  std::uint64_t bytesScheduled = 0;
  static constexpr std::uint64_t writeBehindBytes = 8 * 1024 * 1024;
};

}  // namespace orvane::filesystem
