#include "SDK/AssetManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "FileSystem/FileReader.h"
#include "FileSystem/FileSystem.h"
#include "Logging/Logger.h"
#include "Utilities/Base64.h"

namespace orvane {

namespace fs = std::filesystem;
using filesystem::FileSystem;

namespace {

constexpr const char* logPrefix = "[AssetsManager] ";

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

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

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // disk full, file too large, I/O error
    }
  }
  return true;
}

/// Writes `bytes` to a fresh file beside `target` and renames it over
/// `target`. Every write, the sync and the close are checked before the
/// rename, so on any failure the temporary file is removed and `target`
/// keeps its old content. An old file's permission bits are carried over.
bool replaceFile(const fs::path& target, const std::vector<uint8_t>& bytes, const struct stat* old) {
  static std::atomic<unsigned int> uploadCounter{0};
  const fs::path directory = target.parent_path();
  std::string temporary;
  int fd = -1;
  // A name taken by someone else (O_EXCL fails) just moves on to the next.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const std::string name = ".upload-" + std::to_string(::getpid()) + "-" + std::to_string(++uploadCounter);
    temporary = (directory / name).string();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = writeAll(fd, bytes);
  if (ok && old != nullptr) ::fchmod(fd, old->st_mode & 07777);  // best effort: the content matters more
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

AssetManager::AssetManager(const std::string& systemDirectory, const std::string& userDirectory,
                           const std::string& outputDirectory)
    : systemDirectory(systemDirectory), userDirectory(userDirectory), outputDirectory(outputDirectory) {
  for (const std::string* directory : {&this->systemDirectory, &this->userDirectory, &this->outputDirectory}) {
    std::error_code error;
    if (directory->empty() || fs::exists(*directory, error)) continue;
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
  Target result{resolvePath(path), std::nullopt};
  // Refused before anything looks at it: the system would read only the text
  // before the NUL, while the checks would see all of it.
  if (!holdsNul(path)) result.location = locate(result.resolved);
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
  const auto [resolved, location] = target(params);
  if (!location) return makeError<OZAny>("Permission denied to list files in directory: " + resolved);

  try {
    OZAnyVector files;
    for (const std::string& name : FileSystem::listFiles(location->canonicalPath, false)) {
      // A link planted in an asset directory must not reveal what lies outside.
      if (!locate((fs::path(location->canonicalPath) / name).string())) continue;
      files.push_back(getFileInfo(getAbsoluteAssetFilePath(resolved, name), false).toMap());
    }
    return makeSuccess<OZAny>(files);
  } catch (const std::exception&) {
    return makeError<OZAny>("Failed to list asset files.");
  }
}

Result<OZAny> AssetManager::downloadFile(const OZAnyMap& params) const {
  if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter in downloadFile action.");
  const auto [resolved, location] = target(params);
  if (!location) return makeError<OZAny>("Permission denied to download file at path: " + resolved);

  // Regular files only: a FIFO or device inside the directories must not
  // block the control thread or stream without end.
  if (!isRegularFile(location->canonicalPath) || !FileReader::isReadable(location->canonicalPath)) {
    return makeError<OZAny>("File cannot be read at path: " + resolved);
  }
  // Read once: the size and the data then describe the same content.
  const std::vector<uint8_t> bytes = FileReader::read(location->canonicalPath);
  if (bytes.empty()) return makeError<OZAny>("File is empty at path: " + resolved);

  FileInfo info = getFileInfo(resolved, false);
  info.size = static_cast<unsigned int>(bytes.size());
  info.data = base64::Base64::encode(bytes);
  return makeSuccess<OZAny>(info.toMap());
}

Result<OZAny> AssetManager::uploadFile(const OZAnyMap& params) const {
  if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter in uploadFile action.");
  if (!params.hasKey("size")) return makeError<OZAny>("Missing 'size' parameter in uploadFile action.");
  if (!params.hasKey("data")) return makeError<OZAny>("Missing 'data' parameter in uploadFile action.");
  const auto [resolved, location] = target(params);
  const auto size = OZAny::convert<unsigned int>(params.getAny("size"));
  if (!location) return makeError<OZAny>("Permission denied to upload file at path: " + resolved);

  const std::vector<uint8_t> bytes = base64::Base64::decode(OZAny::convert<std::string>(params.getAny("data")));
  if (bytes.size() != static_cast<std::size_t>(size)) {
    return makeError<OZAny>("File size does not match expected size.");
  }

  const std::string failed = "Failed to create file at path: " + resolved;
  if (!location->strictlyBelow || isSymbolicLink(resolved)) return makeError<OZAny>(failed);
  // Replace only a regular file: never a directory, a link or a device.
  struct stat old {};
  const bool exists = ::lstat(location->canonicalPath.c_str(), &old) == 0;
  if (exists ? !S_ISREG(old.st_mode) : errno != ENOENT) return makeError<OZAny>(failed);
  // The directory that receives the temporary file and the rename must be
  // exactly the one checked: existing, a directory, reached through no link.
  const fs::path file(location->canonicalPath);
  const fs::path directory = file.parent_path();
  std::error_code error;
  const fs::path canonicalDirectory = fs::canonical(directory, error);
  if (error || canonicalDirectory != directory || !FileSystem::isDirectory(directory.string())) {
    return makeError<OZAny>(failed);
  }
  if (!replaceFile(file, bytes, exists ? &old : nullptr)) return makeError<OZAny>(failed);

  Logger::debug(logPrefix + std::string("Uploaded file to path: ") + resolved);
  return makeSuccess<OZAny>(OZAny());
}

Result<OZAny> AssetManager::deleteFile(const OZAnyMap& params) const {
  if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter in deleteFile action.");
  const auto [resolved, location] = target(params);
  if (!location) return makeError<OZAny>("Permission denied to delete file at path: " + resolved);

  const std::string failed = "Failed to delete file at path: " + resolved;
  // Only a regular file strictly below an asset directory: never an asset
  // directory itself, a subdirectory, or a link (nor the file it points to).
  if (!location->strictlyBelow || !isRegularFile(resolved) || !isRegularFile(location->canonicalPath)) {
    return makeError<OZAny>(failed);
  }
  try {
    if (FileSystem::deleteFile(location->canonicalPath)) return makeSuccess<OZAny>(OZAny());
  } catch (const std::exception&) {
  }
  return makeError<OZAny>(failed);
}

}  // namespace orvane
