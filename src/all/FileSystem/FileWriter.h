#pragma once
// Binary file output, as an open stream or in one call.
//
// Used by the recorder for its temporary file (on its writer thread) and by
// the asset manager for uploads. Those files often live below a shared
// temporary directory, so the writer never follows a symbolic link at the
// final path component: a link planted there cannot redirect the write to
// another file. A writer that must not replace a file creates it exclusively,
// so nothing can appear between the existence check and the open.
//
// Threads: one thread at a time per writer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orvane::filesystem {

class FileWriter {
 public:
  /// Opens `path` for binary output, creating it, or truncating it when
  /// `overwrite` is true.
  /// Throws std::runtime_error
  ///   "Should only write to a non-existing file. File already exists at path: " + path
  ///     when `overwrite` is false and something exists at the path;
  ///   "Could not open output stream for path: " + path
  ///     when the file cannot be opened (including a symbolic link at the path);
  ///   checkHostPath's "Refused path ..." when the path holds a NUL character.
  FileWriter(const std::string& path, bool overwrite);
  ~FileWriter();

  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  /// Appends the bytes; false once the stream has failed.
  bool write(const uint8_t* data, std::size_t size);
  bool write(const std::vector<uint8_t>& data);
  void flush();

  /// Creates or truncates `path`, writes the bytes and closes it; false when
  /// the open, the write or the close failed. Follows the same link rule; a
  /// path holding a NUL character is refused (logged, checkHostPath's text).
  static bool write(const std::string& path, const uint8_t* data, std::size_t size);

 private:
  /// Closes the stream; false when buffered data could not be written out.
  bool close();

  std::FILE* file = nullptr;
  bool failed = false;
};

}  // namespace orvane::filesystem
