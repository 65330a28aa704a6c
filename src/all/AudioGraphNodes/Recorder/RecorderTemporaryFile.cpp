#include "AudioGraphNodes/Recorder/RecorderTemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "FileSystem/StaleFiles.h"

namespace orvane {

RecorderTemporaryFile::~RecorderTemporaryFile() { close(); }

bool RecorderTemporaryFile::open(const std::string& path) {
  close();
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // O_NOFOLLOW: a link planted at the path fails the open. No O_TRUNC: the
    // file is emptied only after it has been checked. O_NONBLOCK: a FIFO at
    // the path must not block the open; it is refused below.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
      // A regular file this user may not open (another user's, or one a
      // shared sticky directory keeps from us) is someone else's take, live
      // or left behind by a crashed container: not ours, and never ours to
      // empty. The caller takes another name, as for a held one.
      const int error = errno;
      struct stat named {};
      if (error == EACCES && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)) return false;
      throw std::runtime_error("Could not open output stream for path: " + path);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      throw std::runtime_error("[RecorderNode] Refusing temporary file that is not a regular file owned by us: " +
                               path);
    }
    // Another user's regular file (root opens it all the same) is left as
    // it is, unlocked and unemptied, for the same reason.
    if (status.st_uid != ::geteuid()) {
      ::close(fd);
      return false;
    }
    // Marked in use before it is emptied, and for as long as it is open: a
    // sweep of stale recordings in another PID namespace (a container
    // sharing the directory), where this process's id means nothing, leaves
    // it alone only for the lock (see StaleFiles.h). A sweep that caught the
    // file in the moment before the lock has taken it away: it is opened
    // afresh. A file another open holds is not ours to empty: that is
    // another recorder's take (or a sweep's, about to remove it), and the
    // caller moves on to another name.
    const filesystem::FileUse use = filesystem::markFileInUse(fd, AT_FDCWD, path.c_str());
    if (use == filesystem::FileUse::marked || use == filesystem::FileUse::unsupported) break;
    ::close(fd);
    fd = -1;
    if (use == filesystem::FileUse::busy) return false;
    if (attempt == 100) throw std::runtime_error("Could not open output stream for path: " + path);
  }
  // A file left by an earlier run of ours may carry wider permissions.
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    throw std::runtime_error("Could not open output stream for path: " + path);
  }
  try {
    buffer.resize(writeBufferBytes);
  } catch (...) {
    ::close(fd);
    throw;
  }
  descriptor = fd;
  openPath = path;
  end = 0;
  buffered = 0;
  failed = false;
  finished = false;
  failureError = 0;
  return true;
}

void RecorderTemporaryFile::swap(RecorderTemporaryFile& other) noexcept {
  std::swap(descriptor, other.descriptor);
  openPath.swap(other.openPath);
  std::swap(end, other.end);
  buffer.swap(other.buffer);
  std::swap(buffered, other.buffered);
  std::swap(failed, other.failed);
  std::swap(finished, other.finished);
  std::swap(failureError, other.failureError);
}

bool RecorderTemporaryFile::writeAll(const char* bytes, std::size_t size) {
  const std::uint64_t before = end;
  while (size > 0) {
    const ssize_t written = ::pwrite(descriptor, bytes, size, static_cast<off_t>(end));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failureError = written < 0 && errno != 0 ? errno : EIO;
      // Take the partial write back, so the file ends where it did.
      end = before;
      while (::ftruncate(descriptor, static_cast<off_t>(before)) != 0 && errno == EINTR) {
      }
      failed = true;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    end += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool RecorderTemporaryFile::append(const void* data, std::size_t size) {
  if (descriptor < 0 || failed || finished) return false;
  const char* bytes = static_cast<const char*>(data);
  if (buffered + size > buffer.size() && !flush()) return false;
  if (size >= buffer.size()) return writeAll(bytes, size);
  std::memcpy(buffer.data() + buffered, bytes, size);
  buffered += size;
  return true;
}

bool RecorderTemporaryFile::flush() {
  if (descriptor < 0 || failed) return false;
  const std::size_t pending = buffered;
  buffered = 0;
  return pending == 0 || writeAll(buffer.data(), pending);
}

bool RecorderTemporaryFile::finish() {
  const bool written = flush();
  finished = true;
  std::vector<char>().swap(buffer);
  return written;
}

std::uint64_t RecorderTemporaryFile::size() const {
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_size < 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

bool RecorderTemporaryFile::read(std::uint64_t offset, void* destination, std::size_t count) const {
  if (descriptor < 0) return false;
  char* bytes = static_cast<char*>(destination);
  while (count > 0) {
    const ssize_t got = ::pread(descriptor, bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

void RecorderTemporaryFile::release(std::uint64_t offset, std::uint64_t count) {
  if (descriptor < 0 || count == 0) return;
  (void)::fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(count));
}

void RecorderTemporaryFile::close() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  buffered = 0;
  std::vector<char>().swap(buffer);
}

void RecorderTemporaryFile::discard() {
  struct stat opened {}, named {};
  if (descriptor >= 0 && ::fstat(descriptor, &opened) == 0 && ::lstat(openPath.c_str(), &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    ::unlink(openPath.c_str());
  }
  close();
}

}  // namespace orvane
