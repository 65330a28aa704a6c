#pragma once
// The recorder's raw scratch file: interleaved native 32-bit floats, no header.
//
// It lives in the SDK's temporary directory, which other processes may share,
// so opening is defensive: a symbolic link at the path is never followed, a
// file is created with mode 0600, and whatever is found at the path must be a
// regular file owned by this process's user, or the open is refused before
// anything is truncated. The descriptor stays open from the start of a
// recording until it is read back, so nothing can swap the file in between.
//
// Threads: one thread at a time. append runs on the recorder's writer thread
// (or the offline caller's thread); open, readAll and close on the control
// thread while no append runs. append allocates nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

class RecorderTemporaryFile {
 public:
  RecorderTemporaryFile() = default;
  ~RecorderTemporaryFile();

  RecorderTemporaryFile(const RecorderTemporaryFile&) = delete;
  RecorderTemporaryFile& operator=(const RecorderTemporaryFile&) = delete;

  /// Opens (creating with mode 0600) and empties the file at `path`, closing
  /// any file open before. Throws std::runtime_error
  /// "Could not open output stream for path: " + path when it cannot be
  /// opened (a link at the path included), and
  /// "[RecorderNode] Refusing temporary file that is not a regular file owned by us: " + path
  /// for a directory, device, FIFO or another user's file.
  void open(const std::string& path);
  bool isOpen() const { return descriptor >= 0; }

  /// Appends the bytes; false when the file is not open or the write failed.
  bool append(const void* data, std::size_t size);

  /// The file's size in bytes; 0 when not open.
  std::uint64_t size() const;
  /// Reads `count` bytes from the start into `destination`; false on a short
  /// or failed read.
  bool read(void* destination, std::size_t count) const;

  void close();

 private:
  int descriptor = -1;
};

}  // namespace orvane
