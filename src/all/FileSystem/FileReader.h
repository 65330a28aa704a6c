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
