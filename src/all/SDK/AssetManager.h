#pragma once
// The host's files in three asset directories: system, user and output.
//
// The SDK object creates one asset manager when it is initialised and owns
// it. The manager creates missing asset directories, registers the aliases
// "system", "user" and "output" for them, and serves four file operations to
// clients through the SDK actions: list, download, upload and delete, with
// file contents as Base64 text.
//
// Those four operations are a file server for whoever sends commands, so they
// never reach a file outside the three directories:
// - a path holding a NUL character is refused before anything else, since the
//   operating system would read only the text before it (the error is
//   checkHostPath's, see FileSystem/HostPath.h);
// - containment is decided on the canonical path (symbolic links resolved,
//   "." and ".." collapsed) against the canonical asset directories, whole
//   component by whole component, so "/tmp/user2" is not inside "/tmp/user";
//   a path that does not exist yet is judged by its deepest existing ancestor,
//   and a ".." below that ancestor is refused, having no defined meaning;
// - the operation then works on that canonical path, so what was checked is
//   what is touched: it opens the canonical path's directory component by
//   component following no symbolic link, checks what it opened (fstat), and
//   reads, creates its temporary file, renames and removes relative to that
//   open directory. A process that can write into an asset directory and
//   swaps a directory on the path for a link between the check and the use
//   makes the operation fail, never reach outside (see DirectoryHandle);
// - delete removes only a regular file strictly below an asset directory,
//   never a directory, a link (nor the file behind it) or the asset
//   directory itself;
// - upload creates or replaces only a regular file strictly below an asset
//   directory, never through a link named as the target (as the file writer
//   refuses one); it writes a temporary file beside the target, checks every
//   write and the final sync, then renames it over the target, so a full
//   disk neither reports success nor destroys the old file.
// Failures are Result errors whose texts carry the alias-resolved path as the
// client will recognise it; nothing is logged for them.
//
// `resolvePath` only resolves aliases: players and recorders open the paths
// their host gives them, and confining those is not the asset manager's job.
//
// Absolute forms of relative paths come from FileSystem::getAbsoluteFilePath,
// which in the macOS build also looks the name up among the application
// bundle's resources; nothing here differs between platforms.
//
// Threads: control thread only, one call at a time; nothing is locked.

#include <optional>
#include <string>

#include "SDK/AssetPathResolver.h"
#include "SDK/FileInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class AssetManager {
 public:
  /// Stores the three directories, creates each missing non-empty one (one
  /// level; a failure, or a directory holding a NUL character, is logged and
  /// construction goes on) and registers the aliases "system", "user" and
  /// "output" for them.
  AssetManager(const std::string& systemDirectory, const std::string& userDirectory,
               const std::string& outputDirectory);

  const std::string& getSystemDirectory() const { return systemDirectory; }
  const std::string& getUserDirectory() const { return userDirectory; }
  const std::string& getOutputDirectory() const { return outputDirectory; }

  /// The alias table; aliases may be added, replaced and removed at any time.
  AssetPathResolver& getPathResolver() { return pathResolver; }
  const AssetPathResolver& getPathResolver() const { return pathResolver; }

  /// The path with its alias resolved (AssetPathResolver::resolve).
  std::string resolvePath(const std::string& path) const;

  // Permission tests of the four operations; each is
  // isPathWithinAssetDirectories (the upload size is not used).
  bool canListFiles(const std::string& path) const;
  bool canUploadFile(const std::string& path, unsigned int size) const;
  bool canDeleteFile(const std::string& path) const;
  bool canDownloadFile(const std::string& path) const;

  /// The canonical form of `path` (relative to the working directory when
  /// relative) is an asset directory or lies below one. False for a path
  /// holding a NUL character; an empty asset directory grants nothing.
  bool isPathWithinAssetDirectories(const std::string& path) const;

  /// `name` when it is absolute; otherwise the absolute form of `directory`,
  /// "/" (unless the directory already ends with one) and `name`.
  static std::string getAbsoluteAssetFilePath(const std::string& directory, const std::string& name);

  /// The file's absolute path, name, size and MIME type, and with
  /// `includeData` its whole content as Base64.
  static FileInfo getFileInfo(const std::string& path, bool includeData);

  // The asset actions. Each takes the action's parameter map and answers a
  // Result with the texts below (<path> is the alias-resolved "path"). A
  // "path" that does not convert to text throws std::bad_any_cast; a path
  // holding NUL answers "Refused path "<path, NUL shown as \0>": a path cannot
  // hold a NUL character."; one longer than the system accepts is refused as
  // denied.

  /// {"path"}: the directory's entries that are not directories, as FileInfo
  /// maps without data (entries whose links lead out of the asset directories
  /// are left out). A name that is not valid UTF-8 is listed with each bad
  /// byte replaced by U+FFFD, in "name" and "path" alike.
  /// Errors: "Missing 'path' parameter in listFiles action.",
  /// "Permission denied to list files in directory: <path>",
  /// "Failed to list asset files." (for example not a directory).
  Result<OZAny> listFiles(const OZAnyMap& params) const;

  /// {"path"}: the file's FileInfo map with "data". The file is read and
  /// encoded a chunk at a time, so a download holds its Base64 text and one
  /// chunk, not the file's bytes besides.
  /// Errors: "Missing 'path' parameter in downloadFile action.",
  /// "Permission denied to download file at path: <path>",
  /// "File cannot be read at path: <path>" (missing, unreadable or not a
  /// regular file), "File is empty at path: <path>", "File is too large to
  /// download at path: <path> (<size> bytes; at most 4294967295)" (the size
  /// field is unsigned 32-bit).
  Result<OZAny> downloadFile(const OZAnyMap& params) const;

  /// {"path", "size", "data"}: writes the Base64-decoded data, creating or
  /// replacing the file; an empty value on success.
  /// Errors, in this order: "Missing 'path' parameter in uploadFile action.",
  /// then 'size', then 'data'; "Permission denied to upload file at path: <path>";
  /// "File size does not match expected size."; "Failed to create file at
  /// path: <path>" (also for a directory, link or other non-regular target).
  /// Throws std::bad_any_cast when "size" does not convert to an unsigned
  /// integer, and std::runtime_error "Failed to decode Base64 string." for
  /// invalid data; nothing is written then.
  Result<OZAny> uploadFile(const OZAnyMap& params) const;

  /// {"path"}: removes the regular file; an empty value on success.
  /// Errors: "Missing 'path' parameter in deleteFile action.",
  /// "Permission denied to delete file at path: <path>",
  /// "Failed to delete file at path: <path>" (missing, a directory, a link,
  /// or the removal failed).
  Result<OZAny> deleteFile(const OZAnyMap& params) const;

 private:
  /// Where a permitted path leads.
  struct Location {
    std::string canonicalPath;
    bool strictlyBelow = false;  ///< below an asset directory, not the directory itself
  };

  /// The canonical form of `path` when it lies within an asset directory.
  std::optional<Location> locate(const std::string& path) const;

  /// An operation's "path" parameter: refused when it holds a NUL
  /// (checkHostPath), else resolved through the aliases, and where it leads
  /// when permitted.
  struct Target {
    Result<void> checked;
    std::string resolved;
    std::optional<Location> location;
  };
  Target target(const OZAnyMap& params) const;

  std::string systemDirectory;
  std::string userDirectory;
  std::string outputDirectory;
  AssetPathResolver pathResolver;
};

}  // namespace orvane
