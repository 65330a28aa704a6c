#include "FileSystem/ReplacingFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace orvane::filesystem {

namespace fs = std::filesystem;

ReplacingFileWriter::ReplacingFileWriter(std::string targetPath) : targetPath(std::move(targetPath)) {}

ReplacingFileWriter::ReplacingFileWriter(int directory, std::string name)
    : targetPath(name), targetName(std::move(name)), regularTargetsOnly(true) {
  directoryFd = directory >= 0 ? ::fcntl(directory, F_DUPFD_CLOEXEC, 0) : -1;
}

ReplacingFileWriter::~ReplacingFileWriter() {
  abandon();
  if (directoryFd >= 0) ::close(directoryFd);
}

bool ReplacingFileWriter::open() {
  if (fd >= 0 || targetPath.empty()) return false;
  if (!regularTargetsOnly && directoryFd < 0) {
    // The directory is opened once: everything below acts relative to it.
    const fs::path target(targetPath);
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    targetName = target.filename().string();
  }
  if (directoryFd < 0 || targetName.empty() || targetName == "." || targetName == ".." ||
      targetName.find('/') != std::string::npos) {
    return false;
  }

  struct stat target {};
  const bool targetExists = ::fstatat(directoryFd, targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  if (targetExists && (S_ISDIR(target.st_mode) || (regularTargetsOnly && !S_ISREG(target.st_mode)))) return false;

  static std::atomic<unsigned> counter{0};
  const std::string stem = "." + targetName + ".part-" + std::to_string(::getpid()) + "-";
  // A name someone else took (O_EXCL fails) just moves on to the next.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporaryName = stem + std::to_string(++counter);
    fd = ::openat(directoryFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temporaryName.clear();
    return false;
  }
  // Best effort: the content matters more than the mode of a replaced file.
  if (targetExists && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 07777);
  failed = false;
  bytesWritten = 0;
  bytesScheduled = 0;
  return true;
}

bool ReplacingFileWriter::write(const uint8_t* data, std::size_t size) {
  if (fd < 0 || failed) return false;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = ::write(fd, data + written, size - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      failed = true;  // disk full, file too large, I/O error
      return false;
    }
  }
  bytesWritten += size;
  // Start writing large files out while they are still being made, so the
  // sync in commit() has little left to wait for. Only a request to the
  // kernel: it neither waits nor fails the write.
  if (bytesWritten - bytesScheduled >= writeBehindBytes) {
    (void)::sync_file_range(fd, static_cast<off_t>(bytesScheduled), static_cast<off_t>(bytesWritten - bytesScheduled),
                            SYNC_FILE_RANGE_WRITE);
    bytesScheduled = bytesWritten;
  }
  return true;
}

bool ReplacingFileWriter::commit() {
  if (fd < 0) return false;
  bool ok = !failed && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  fd = -1;
  ok = ok && ::renameat(directoryFd, temporaryName.c_str(), directoryFd, targetName.c_str()) == 0;
  if (!ok) ::unlinkat(directoryFd, temporaryName.c_str(), 0);
  temporaryName.clear();
  failed = !ok;
  return ok;
}

void ReplacingFileWriter::abandon() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  if (!temporaryName.empty()) {
    ::unlinkat(directoryFd, temporaryName.c_str(), 0);
    temporaryName.clear();
  }
}

}  // namespace orvane::filesystem
