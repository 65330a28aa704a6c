#pragma once
// Whole-file reads for the players, memory sources and the asset manager.
//
// Only regular files are read: a directory, device or FIFO reads as nothing,
// and nothing is allocated for it (a directory opened as a stream reports an
// enormous size, which must never reach the allocator). Opening never blocks.
//
// Control threads only (it does file I/O and allocates); no shared state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

class FileReader {
 public:
  FileReader() = delete;

  /// The path can be opened for binary reading (the file is closed again).
  static bool isReadable(const std::string& path);

  /// Opens `path` for reading without blocking (a FIFO cannot stall it) and
  /// returns the descriptor, with the file's size in `size`; -1 when it
  /// cannot be opened or is not a regular file, with why in `reason` (when
  /// given): the system's text ("No such file or directory", "Permission
  /// denied"), "it is a directory" or "it is not a regular file". The caller
  /// closes the descriptor.
  static int openRegularFile(const std::string& path, std::uint64_t& size, std::string* reason = nullptr);

  /// Why `path` cannot be read as a regular file, in openRegularFile's
  /// words; empty when it can. For a caller's answer to a failed load.
  static std::string whyUnreadable(const std::string& path);

  /// Reads the whole file into a buffer of size + 1 bytes from malloc, stored
  /// in `*buffer`; the caller frees it with free(). Returns the number of
  /// bytes read. When the path cannot be opened or is not a regular file,
  /// returns 0 and leaves `*buffer` unchanged (a path holding a NUL
  /// character too, logged with checkHostPath's text); when the allocation
  /// fails, returns 0 and stores null.
  static std::size_t read(const std::string& path, uint8_t** buffer);

  /// The whole file; empty when it is unreadable, empty or not a regular file.
  static std::vector<uint8_t> read(const std::string& path);
};

}  // namespace orvane
