/*
 * Answers small questions about paths and performs single file operations, mixing direct system
 * calls with std::filesystem. The name and type helpers work on the text alone, while the others
 * ask the system. Existence here means that the path can be opened for reading, and deletion and
 * the lookup of relative paths both rest on that test. The std::filesystem calls that touch the
 * disk take an error_code, so their failures become plain results.
 */
#include "FileSystem/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#if defined(ORVANE_MACOS_LAYER)
#include "FileSystem/MainBundle.h"
#endif

namespace orvane::filesystem {

namespace fs = std::filesystem;

bool FileSystem::isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileSystem::createDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string FileSystem::getFileExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  // "take.tar.gz" gives "gz", and a path ending in a dot gives an empty text.
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string FileSystem::getFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileSystem::getMimeType(const std::string& path) {
  return getMimeTypeForExtension(getFileExtension(path));
}

std::string FileSystem::getMediaType(const std::string& path) {
  const std::string mimeType = getMimeType(path);
  // "audio/wav" becomes "audio"; without a slash, find returns npos and the whole text is kept.
  return mimeType.substr(0, mimeType.find('/'));
}

bool FileSystem::fileExists(const std::string& path) {
  // O_NONBLOCK so that a FIFO without a writer cannot stall the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool FileSystem::deleteFile(const std::string& path) {
  // A file its user may not read counts as missing and is not removed. An empty directory passes
  // the test, and std::remove deletes it on POSIX systems.
  return fileExists(path) && std::remove(path.c_str()) == 0;
}

bool FileSystem::renameFile(const std::string& from, const std::string& to) {
  std::error_code error;
  // An existing file at the target is replaced, and a move to another file system fails.
  fs::rename(from, to, error);
  return !error;
}

bool FileSystem::isAbsolutePath(const std::string& path) { return fs::path(path).has_root_directory(); }

bool FileSystem::isRelativePath(const std::string& path) { return !isAbsolutePath(path); }

unsigned int FileSystem::getFileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // A file of 5368709120 bytes (5 GiB) reports 1073741824, the remainder after 2^32.
  return error ? 0u : static_cast<unsigned int>(size);
}

std::string FileSystem::getAbsoluteFilePath(const std::string& path) {
  // Returned without a look at the disk, so an absolute result may name nothing.
  if (isAbsolutePath(path)) return path;
  std::error_code error;
  const fs::path workingDirectory = fs::current_path(error);
  if (!error) {
    const std::string joined = (workingDirectory / path).string();
    if (fileExists(joined)) return joined;
  }
#if defined(ORVANE_MACOS_LAYER)
  // The macOS build falls back to the main bundle's resource of that name.
  return getAbsoluteFilePathForFileInMainBundle(path);
#else
  return {};
#endif
}

std::vector<std::string> FileSystem::listFiles(const std::string& directory, bool includeDirectories) {
  if (!isDirectory(directory)) throw std::runtime_error("Path is not a directory: " + directory);
  std::vector<std::string> names;
  std::error_code error;
  // Both the opening and each step report through error, which ends the loop; the names gathered
  // so far are still returned.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    // is_directory follows links, and an entry whose type cannot be found, such as a dangling
    // link, answers false and is listed.
    if (!includeDirectories && it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace orvane::filesystem
