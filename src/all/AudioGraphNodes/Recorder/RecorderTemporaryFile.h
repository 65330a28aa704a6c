#pragma once
// The recorder's raw scratch file: interleaved native 32-bit floats, no header.
//
// It lives in the SDK's temporary directory, which other processes and users
// may share, so opening is defensive: a symbolic link at the path is never
// followed, a file is created with mode 0600, and whatever is found at the
// path must be a regular file owned by this process's user, or it is left
// as it is: another user's regular file (or one this user may not open) is
// someone else's take and the caller takes another name; anything else is
// refused before anything is truncated. The descriptor stays open from the
// start of a recording until its take is saved or removed (a failed save
// keeps it open, finished, for the next stop), so nothing can swap the file
// in between, and the file is marked in use (locked, see FileSystem/StaleFiles.h) for
// as long as it is open, so that no sweep of stale recordings removes it,
// from whatever PID namespace the sweep sees this process.
//
// Appends are gathered in a buffer of writeBufferBytes and written when it
// fills (and by flush), so a recorder that appends one small block at a time
// makes few system calls. A write that fails (a full disk, a file-size limit)
// is taken back whole: the file is cut back to where it ended before, so it
// always ends on a whole append and a partial write can never shift the
// channels of what follows. After a failure the file refuses further appends
// until it is opened again, so a recording never carries a silent gap.
//
// Threads: one thread at a time. append and flush run on the recorder's
// writer thread (or the offline caller's thread); open, finish, read,
// release, close and discard on the control thread while no append runs.
// append and flush allocate nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

class RecorderTemporaryFile {
 public:
  static constexpr std::size_t writeBufferBytes = 256 * 1024;

  RecorderTemporaryFile() = default;
  ~RecorderTemporaryFile();

  RecorderTemporaryFile(const RecorderTemporaryFile&) = delete;
  RecorderTemporaryFile& operator=(const RecorderTemporaryFile&) = delete;

  /// Opens (creating with mode 0600) and empties the file at `path`, closing
  /// any file open before; true when it is open. False, leaving it as it is,
  /// when it is a regular file that is not this one's to take, and the
  /// caller takes another name: another open holds it in use (a recorder of
  /// another process whose id is this one's, in a PID namespace of its own
  /// sharing the directory, is writing it), it belongs to another user (live
  /// or left behind), or this user may not open it (EACCES). Throws
  /// std::runtime_error "Could not open output stream for path: " + path when
  /// it cannot be opened otherwise (a link, a directory or a socket at the
  /// path included), and
  /// "[RecorderNode] Refusing temporary file that is not a regular file owned by us: " + path
  /// for a device or FIFO.
  bool open(const std::string& path);
  /// Exchanges the two files, open or not (control thread, no append running).
  void swap(RecorderTemporaryFile& other) noexcept;
  bool isOpen() const { return descriptor >= 0; }

  /// Appends the bytes (through the buffer); false when the file is not
  /// open, or a write has failed (this one or an earlier one).
  bool append(const void* data, std::size_t size);
  /// Writes what the buffer holds; false when that (or an earlier) write failed.
  bool flush();
  /// Ends the file's content: writes what the buffer holds, frees the
  /// buffer and refuses every later append. The file stays open (and so
  /// marked in use) to be read back. False when that (or an earlier) write
  /// failed.
  bool finish();
  /// A write failed since the file was opened.
  bool hasFailed() const { return failed; }
  /// The errno of the write that failed (EIO when it wrote nothing without
  /// one); 0 while none has.
  int getFailureError() const { return failureError; }

  /// The file's size in bytes (what flush has written); 0 when not open.
  std::uint64_t size() const;
  /// The bytes appended since the file was opened, those still in the buffer
  /// included: where the next append goes.
  std::uint64_t appended() const { return end + buffered; }
  /// Reads `count` bytes from `offset` into `destination`; false on a short
  /// or failed read.
  bool read(std::uint64_t offset, void* destination, std::size_t count) const;
  /// Gives the space of bytes [offset, offset + count), read back and no
  /// longer needed, back to the file system (the file keeps its size), so a
  /// long recording being read back for the last time does not hold all its
  /// pages until the end. Best effort: nothing happens where the file system
  /// cannot.
  void release(std::uint64_t offset, std::uint64_t count);

  /// Closes the file; it stays at its path.
  void close();
  /// Removes the file from its path and closes it (nothing when it is not
  /// open): for a take that is saved, or can never be, so that a long one
  /// does not hold its space until the recorder goes. It is removed while
  /// still open, and so still marked in use, and only while the path still
  /// leads to it: never a file another process has made there since.
  void discard();

 private:
  bool writeAll(const char* bytes, std::size_t size);

  int descriptor = -1;
  std::string openPath;
  std::uint64_t end = 0;  // where the next write goes
  std::vector<char> buffer;
  std::size_t buffered = 0;
  bool failed = false;
  bool finished = false;
  int failureError = 0;
};

}  // namespace orvane
