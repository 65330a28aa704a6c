#include "SDK/AssetManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "FileSystem/DirectoryHandle.h"
#include "FileSystem/FileReader.h"
#include "FileSystem/FileSystem.h"
#include "FileSystem/HostPath.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "Logging/Logger.h"
#include "Utilities/Base64.h"

namespace orvane {

namespace fs = std::filesystem;
using filesystem::DirectoryHandle;
using filesystem::FileSystem;
using filesystem::holdsNul;
using filesystem::ReplacingFileWriter;

namespace {

constexpr const char* logPrefix = "[AssetsManager] ";

/// `text` the way the operating system will read it: absolute, every
/// symbolic link resolved, "." and ".." collapsed. A tail that does not exist
/// yet is appended to the canonical form of its deepest existing ancestor;
/// "." , ".." or a trailing "/" in such a tail gives nothing, since what they
/// mean depends on directories that are not there.
std::optional<fs::path> canonicalForm(const std::string& text) {
  // The system takes no longer path; the bound also caps the walk below.
  if (text.empty() || text.size() >= PATH_MAX || holdsNul(text)) return std::nullopt;
  std::error_code error;
  fs::path path(text);
  if (!path.is_absolute()) {
    const fs::path workingDirectory = fs::current_path(error);
    if (error) return std::nullopt;
    path = workingDirectory / path;
  }
  std::vector<fs::path> missingTail;  // innermost component first
  for (;;) {
    fs::path resolved = fs::canonical(path, error);
    if (!error) {
      for (auto it = missingTail.rbegin(); it != missingTail.rend(); ++it) resolved /= *it;
      return resolved;
    }
    if (!path.has_relative_path()) return std::nullopt;  // even the root failed
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    missingTail.push_back(name);
    path = path.parent_path();
  }
}

enum class Containment { outside, same, below };

/// Compares whole components, so "/tmp/user2" is outside "/tmp/user".
/// Both paths are canonical: absolute, no "." or "..", no trailing "/".
Containment containment(const fs::path& path, const fs::path& directory) {
  auto p = path.begin();
  for (auto d = directory.begin(); d != directory.end(); ++d, ++p) {
    if (p == path.end() || *p != *d) return Containment::outside;
  }
  return p == path.end() ? Containment::same : Containment::below;
}

/// The path is a regular file itself (a link to one does not count).
bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// The last component of the path is a symbolic link.
bool isSymbolicLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Acting on a checked path. The permission test resolves the path (links
// included) and compares where it leads; another process able to write into
// an asset directory may swap a directory on that path for a link right
// after. So the operations never act on the path text again: they open the
// directory of the canonical path component by component, following no link
// (a link swapped in makes the walk fail), check what they opened, and read,
// create, rename and remove relative to that open directory.

/// An entry of an open directory.
struct OpenEntry {
  DirectoryHandle directory;
  std::string name;
};

/// The directory holding `canonicalPath` (opened following no link) and the
/// entry's name; nothing when the walk fails.
std::optional<OpenEntry> openEntry(const std::string& canonicalPath) {
  const fs::path path(canonicalPath);
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  DirectoryHandle directory = DirectoryHandle::openNoFollow(path.parent_path().string());
  if (!directory.isOpen()) return std::nullopt;
  return OpenEntry{std::move(directory), std::move(name)};
}

/// Closes a descriptor when it goes.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

/// Reads the rest of `fd` as Base64 text, a chunk at a time, so that the
/// file's bytes are never held whole next to their text. At most `limit`
/// bytes are read; `bytesRead` tells how many were.
bool readAsBase64(int fd, std::uint64_t limit, std::string& text, std::uint64_t& bytesRead) {
  constexpr std::size_t kChunk = 3 * 64 * 1024;  // a multiple of 3: no padding between chunks
  std::vector<uint8_t> chunk(kChunk);
  bytesRead = 0;
  for (;;) {
    std::size_t filled = 0;
    while (filled < kChunk && bytesRead + filled < limit) {
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk - filled, limit - bytesRead - filled));
      const ssize_t count = ::read(fd, chunk.data() + filled, wanted);
      if (count > 0) {
        filled += static_cast<std::size_t>(count);
      } else if (count < 0 && errno == EINTR) {
        continue;
      } else if (count < 0) {
        return false;
      } else {
        break;  // end of file
      }
    }
    if (filled == 0) return true;
    base64::Base64::encodeAppend(chunk.data(), filled, text);
    bytesRead += filled;
    if (filled < kChunk) return true;
  }
}

/// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD, so
/// that a listing meeting such a file name can still be written as JSON.
std::string validUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = bytes[i + k];
      valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

AssetManager::AssetManager(const std::string& systemDirectory, const std::string& userDirectory,
                           const std::string& outputDirectory)
    : systemDirectory(systemDirectory), userDirectory(userDirectory), outputDirectory(outputDirectory) {
  for (const std::string* directory : {&this->systemDirectory, &this->userDirectory, &this->outputDirectory}) {
    std::error_code error;
    if (directory->empty()) continue;
    // The system would create the text before the NUL instead.
    if (const Result<void> checked = filesystem::checkHostPath("asset directory", *directory); checked.isError()) {
      Logger::error(logPrefix + checked.error());
      continue;
    }
    if (fs::exists(*directory, error)) continue;
    Logger::debug(logPrefix + std::string("Creating assets directory at path: ") + *directory);
    if (!FileSystem::createDirectory(*directory)) {
      Logger::error(logPrefix + std::string("Failed to create assets directory at path: ") + *directory);
    }
  }
  pathResolver.registerAlias("system", this->systemDirectory);
  pathResolver.registerAlias("user", this->userDirectory);
  pathResolver.registerAlias("output", this->outputDirectory);
}

std::string AssetManager::resolvePath(const std::string& path) const { return pathResolver.resolve(path); }

bool AssetManager::canListFiles(const std::string& path) const { return isPathWithinAssetDirectories(path); }

bool AssetManager::canUploadFile(const std::string& path, unsigned int /*size*/) const {
  return isPathWithinAssetDirectories(path);
}

bool AssetManager::canDeleteFile(const std::string& path) const { return isPathWithinAssetDirectories(path); }

bool AssetManager::canDownloadFile(const std::string& path) const { return isPathWithinAssetDirectories(path); }

bool AssetManager::isPathWithinAssetDirectories(const std::string& path) const { return locate(path).has_value(); }

std::optional<AssetManager::Location> AssetManager::locate(const std::string& path) const {
  const auto canonical = canonicalForm(path);
  if (!canonical) return std::nullopt;
  std::optional<Location> found;
  // Asset directories may nest (output inside user): below any one of them
  // counts as below, even when the path is another one's directory itself.
  for (const std::string* directory : {&systemDirectory, &userDirectory, &outputDirectory}) {
    if (directory->empty()) continue;
    const auto root = canonicalForm(*directory);
    if (!root) continue;
    const Containment where = containment(*canonical, *root);
    if (where == Containment::outside) continue;
    if (!found) found = Location{canonical->string(), false};
    if (where == Containment::below) found->strictlyBelow = true;
  }
  return found;
}

AssetManager::Target AssetManager::target(const OZAnyMap& params) const {
  const std::string path = OZAny::convert<std::string>(params.getAny("path"));
  Target result{filesystem::checkHostPath("path", path), resolvePath(path), std::nullopt};
  // Refused before anything looks at it: the system would read only the text
  // before the NUL, while the checks would see all of it.
  if (result.checked.isSuccess()) result.location = locate(result.resolved);
  return result;
}

std::string AssetManager::getAbsoluteAssetFilePath(const std::string& directory, const std::string& name) {
  if (FileSystem::isAbsolutePath(name)) return name;
  const std::string base = FileSystem::getAbsoluteFilePath(directory);
  return !base.empty() && base.back() == '/' ? base + name : base + "/" + name;
}

FileInfo AssetManager::getFileInfo(const std::string& path, bool includeData) {
  FileInfo info;
  info.path = FileSystem::getAbsoluteFilePath(path);
  info.name = FileSystem::getFileName(info.path);
  info.size = FileSystem::getFileSize(info.path);
  info.mimeType = FileSystem::getMimeType(info.path);
  if (includeData) info.data = base64::Base64::encode(FileReader::read(info.path));
  return info;
}

Result<OZAny> AssetManager::listFiles(const OZAnyMap& params) const {
  if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter in listFiles action.");
  const auto [checked, resolved, location] = target(params);
  if (checked.isError()) return checked.toAny();
  if (!location) return makeError<OZAny>("Permission denied to list files in directory: " + resolved);

  const std::string failed = "Failed to list asset files.";
  const DirectoryHandle directory = DirectoryHandle::openNoFollow(location->canonicalPath);
  const std::optional<std::vector<std::string>> names = directory.listNames();
  if (!names) return makeError<OZAny>(failed);
  try {
    OZAnyVector files;
    for (const std::string& name : *names) {
      struct stat entry {};
      if (::fstatat(directory.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      if (S_ISDIR(entry.st_mode)) continue;
      if (S_ISLNK(entry.st_mode)) {
        // A link is listed as what it leads to, when that is an asset file
        // and not a directory; it must not reveal what lies outside.
        const std::optional<Location> leadsTo = locate((fs::path(location->canonicalPath) / name).string());
        if (!leadsTo) continue;
        const std::optional<OpenEntry> linked = openEntry(leadsTo->canonicalPath);
        if (!linked || ::fstatat(linked->directory.get(), linked->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(entry.st_mode) || S_ISLNK(entry.st_mode)) {
          continue;
        }
      }
      // A name that is not UTF-8 is listed with its bad bytes replaced (so
      // the listing can still be written as JSON); such a path does not
      // reach the file again.
      FileInfo info;
      info.path = validUtf8(getAbsoluteAssetFilePath(resolved, name));
      info.name = FileSystem::getFileName(info.path);
      info.size = static_cast<unsigned int>(entry.st_size);
      info.mimeType = FileSystem::getMimeType(info.path);
      files.push_back(OZAny(std::move(info).toMap()));
    }
    return makeSuccess<OZAny>(OZAny(files));
  } catch (const std::exception&) {
    return makeError<OZAny>(failed);
  }
}

Result<OZAny> AssetManager::downloadFile(const OZAnyMap& params) const {
  if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter in downloadFile action.");
  const auto [checked, resolved, location] = target(params);
  if (checked.isError()) return checked.toAny();
  if (!location) return makeError<OZAny>("Permission denied to download file at path: " + resolved);

  const std::string unreadable = "File cannot be read at path: " + resolved;
  const std::optional<OpenEntry> entry = openEntry(location->canonicalPath);
  if (!entry) return makeError<OZAny>(unreadable);
  // Never blocks (a FIFO without writer) and never follows a link swapped in.
  const FileDescriptor file{
      ::openat(entry->directory.get(), entry->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat opened {};
  // Regular files only: a FIFO or device inside the directories must not
  // stream without end.
  if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return makeError<OZAny>(unreadable);
  }
  if (opened.st_size == 0) return makeError<OZAny>("File is empty at path: " + resolved);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > std::numeric_limits<unsigned int>::max()) {
    return makeError<OZAny>("File is too large to download at path: " + resolved + " (" + std::to_string(size) +
                            " bytes; at most " + std::to_string(std::numeric_limits<unsigned int>::max()) + ")");
  }

  // The text is the only copy of the content held: read and encoded a chunk
  // at a time into its final size, then moved into the answer.
  FileInfo info = getFileInfo(resolved, false);
  std::string text;
  text.reserve(static_cast<std::size_t>((size + 2) / 3 * 4));
  std::uint64_t read = 0;
  if (!readAsBase64(file.fd, size, text, read)) return makeError<OZAny>(unreadable);
  if (read == 0) return makeError<OZAny>("File is empty at path: " + resolved);
  info.size = static_cast<unsigned int>(read);
  info.data = std::move(text);
  return makeSuccess<OZAny>(OZAny(std::move(info).toMap()));
}

Result<OZAny> AssetManager::uploadFile(const OZAnyMap& params) const {
  if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter in uploadFile action.");
  if (!params.hasKey("size")) return makeError<OZAny>("Missing 'size' parameter in uploadFile action.");
  if (!params.hasKey("data")) return makeError<OZAny>("Missing 'data' parameter in uploadFile action.");
  const auto [checked, resolved, location] = target(params);
  if (checked.isError()) return checked.toAny();
  const auto size = OZAny::convert<unsigned int>(params.getAny("size"));
  if (!location) return makeError<OZAny>("Permission denied to upload file at path: " + resolved);

  const std::vector<uint8_t> bytes = base64::Base64::decode(OZAny::convert<std::string>(params.getAny("data")));
  if (bytes.size() != static_cast<std::size_t>(size)) {
    return makeError<OZAny>("File size does not match expected size.");
  }

  const std::string failed = "Failed to create file at path: " + resolved;
  if (!location->strictlyBelow) return makeError<OZAny>(failed);
  // The permission test followed a link at the path to where it leads; the
  // link itself is what the path names, and it is not replaced.
  if (isSymbolicLink(resolved)) return makeError<OZAny>(failed + ": " + ReplacingFileWriter::refusalFor(S_IFLNK));
  // The temporary file, the rename and the check of what the name is (a
  // regular file is replaced, a character device written to, anything else
  // refused) all act on the directory opened here.
  const std::optional<OpenEntry> entry = openEntry(location->canonicalPath);
  if (!entry) return makeError<OZAny>(failed);
  ReplacingFileWriter writer(entry->directory.get(), entry->name);
  if (!writer.open() || !writer.write(bytes.data(), bytes.size()) || !writer.commit()) {
    return makeError<OZAny>(failed + ": " + writer.getFailureReason());
  }

  Logger::debug(logPrefix + std::string("Uploaded file to path: ") + resolved);
  return makeSuccess<OZAny>(OZAny());
}

Result<OZAny> AssetManager::deleteFile(const OZAnyMap& params) const {
  if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter in deleteFile action.");
  const auto [checked, resolved, location] = target(params);
  if (checked.isError()) return checked.toAny();
  if (!location) return makeError<OZAny>("Permission denied to delete file at path: " + resolved);

  const std::string failed = "Failed to delete file at path: " + resolved;
  // Only a regular file strictly below an asset directory: never an asset
  // directory itself, a subdirectory, or a link (nor the file it points to).
  if (!location->strictlyBelow || !isRegularFile(resolved)) return makeError<OZAny>(failed);
  const std::optional<OpenEntry> entry = openEntry(location->canonicalPath);
  struct stat found {};
  if (!entry || ::fstatat(entry->directory.get(), entry->name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(found.st_mode)) {
    return makeError<OZAny>(failed);
  }
  // Should the name be swapped after the check, unlinkat still removes only
  // an entry of this directory (a directory there makes it fail).
  if (::unlinkat(entry->directory.get(), entry->name.c_str(), 0) != 0) return makeError<OZAny>(failed);
  return makeSuccess<OZAny>(OZAny());
}

}  // namespace orvane
