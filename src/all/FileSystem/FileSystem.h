#pragma once
// Small file-system helpers for the SDK's temporary directory, the asset
// manager, the players and the recorders.
//
// Paths are plain texts handed to the operating system as they are; asset
// aliases are resolved elsewhere. Only `listFiles` throws; every other
// operation reports failure through its result (false, 0 or "") and logs
// nothing. No shared state: any thread may call.

#include <string>
#include <vector>

#include "FileSystem/MimeTypes.h"

namespace orvane::filesystem {

class FileSystem {
 public:
  FileSystem() = delete;

  /// The path can be examined and is a directory (symbolic links followed).
  static bool isDirectory(const std::string& path);
  /// Creates one directory (mode 0777 less the process mask), no parents.
  /// False when it fails, including when the directory already exists.
  static bool createDirectory(const std::string& path);

  /// Text after the last "." of the whole path, without the dot; "" when none.
  static std::string getFileExtension(const std::string& path);
  /// Text after the last "/"; the whole path when it has none.
  static std::string getFileName(const std::string& path);
  /// MIME type from the path's extension ("application/octet-stream" when unknown).
  static std::string getMimeType(const std::string& path);
  /// The MIME type up to its first "/": "audio", "video", "image", "text" or "application".
  static std::string getMediaType(const std::string& path);

  /// The path can be opened for reading. Opening never blocks (a FIFO
  /// without a writer counts as existing).
  static bool fileExists(const std::string& path);
  /// Removes the path when `fileExists`; false otherwise or when removal fails.
  static bool deleteFile(const std::string& path);
  /// Renames or moves; false on any file-system error.
  static bool renameFile(const std::string& from, const std::string& to);

  static bool isAbsolutePath(const std::string& path);
  static bool isRelativePath(const std::string& path);

  /// Size in bytes, low 32 bits; 0 when it cannot be read.
  static unsigned int getFileSize(const std::string& path);

  /// An absolute path as it is; a relative one joined to the working
  /// directory when that names an existing file; otherwise "" (in the macOS
  /// build: the main bundle's resource of that name, or "").
  static std::string getAbsoluteFilePath(const std::string& path);

  /// Names (not paths) of the directory's entries, not recursive, in the
  /// order the operating system gives them. Without `includeDirectories`,
  /// directories and links to directories are left out.
  /// Throws std::runtime_error "Path is not a directory: " + path.
  static std::vector<std::string> listFiles(const std::string& directory, bool includeDirectories);
};

}  // namespace orvane::filesystem
