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

ReplacingFileWriter::~ReplacingFileWriter() { abandon(); }

bool ReplacingFileWriter::open() {
  if (fd >= 0 || targetPath.empty()) return false;
  struct stat target {};
  const bool targetExists = ::lstat(targetPath.c_str(), &target) == 0;
  if (targetExists && S_ISDIR(target.st_mode)) return false;

  static std::atomic<unsigned> counter{0};
  fs::path directory = fs::path(targetPath).parent_path();
  if (directory.empty()) directory = ".";
  std::string stem(".");
  stem.append(fs::path(targetPath).filename().string()).append(".part-").append(std::to_string(::getpid())).append("-");
  // A name someone else took (O_EXCL fails) just moves on to the next.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporaryPath = (directory / (stem + std::to_string(++counter))).string();
    fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temporaryPath.clear();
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
  ok = ok && ::rename(temporaryPath.c_str(), targetPath.c_str()) == 0;
  if (!ok) ::unlink(temporaryPath.c_str());
  temporaryPath.clear();
  failed = !ok;
  return ok;
}

void ReplacingFileWriter::abandon() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  if (!temporaryPath.empty()) {
    ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
  }
}

}  // namespace orvane::filesystem
