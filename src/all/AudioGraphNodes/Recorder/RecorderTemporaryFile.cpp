#include "AudioGraphNodes/Recorder/RecorderTemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace orvane {

RecorderTemporaryFile::~RecorderTemporaryFile() { close(); }

void RecorderTemporaryFile::open(const std::string& path) {
  close();
  // O_NOFOLLOW: a link planted at the path fails the open. No O_TRUNC: the
  // file is emptied only after it has been checked. O_NONBLOCK: a FIFO at the
  // path must not block the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) throw std::runtime_error("Could not open output stream for path: " + path);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    ::close(fd);
    throw std::runtime_error("[RecorderNode] Refusing temporary file that is not a regular file owned by us: " + path);
  }
  // A file left by an earlier run of ours may carry wider permissions.
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    throw std::runtime_error("Could not open output stream for path: " + path);
  }
  descriptor = fd;
}

bool RecorderTemporaryFile::append(const void* data, std::size_t size) {
  if (descriptor < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::uint64_t RecorderTemporaryFile::size() const {
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_size < 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

bool RecorderTemporaryFile::read(void* destination, std::size_t count) const {
  if (descriptor < 0) return false;
  char* bytes = static_cast<char*>(destination);
  off_t offset = 0;
  while (count > 0) {
    const ssize_t got = ::pread(descriptor, bytes, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

void RecorderTemporaryFile::close() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

}  // namespace orvane
