/*
 * Loads whole regular files into memory through one shared opening step, which checks the type and
 * size on the open descriptor. The malloc-based read sits on top of that step, and the vector
 * version copies its result and frees it. The explanation of a failure repeats the same opening
 * step and keeps only its reason text.
 */
#include "FileSystem/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "FileSystem/FileSystem.h"
#include "FileSystem/HostPath.h"

namespace orvane {

// Weaker than openRegularFile: a directory can be opened for reading too, so true does not promise
// any bytes.
bool FileReader::isReadable(const std::string& path) { return filesystem::FileSystem::fileExists(path); }

int FileReader::openRegularFile(const std::string& path, std::uint64_t& size, std::string* reason) {
  const auto refuse = [reason](std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return -1;
  };
  // O_NONBLOCK keeps a FIFO from stalling the open; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(std::generic_category().message(errno));
  struct stat info {};
  // Asking the descriptor rather than the path ties the answer to the very file that will be read,
  // even if the path is renamed meanwhile.
  if (::fstat(fd, &info) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return refuse(std::generic_category().message(error));
  }
  if (!S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return refuse(S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

std::string FileReader::whyUnreadable(const std::string& path) {
  std::uint64_t size = 0;
  std::string reason;
  const int fd = openRegularFile(path, size, &reason);
  if (fd >= 0) ::close(fd);
  return reason;
}

std::size_t FileReader::read(const std::string& path, uint8_t** buffer) {
  // The system would read the file named by the text before the NUL.
  if (filesystem::refusesHostPath("[FileReader] ", "path", path)) return 0;
  std::uint64_t length = 0;
  const int fd = openRegularFile(path, length);
  if (fd < 0) return 0;
  const auto size = static_cast<std::size_t>(length);

  // The extra byte keeps an empty file from asking for 0 bytes, for which malloc may return null
  // and look like a failure. It is not filled in.
  auto* data = static_cast<uint8_t*>(std::malloc(size + 1));
  *buffer = data;
  if (data == nullptr) {
    ::close(fd);
    return 0;
  }

  std::size_t total = 0;
  while (total < size) {
    // One call may deliver less than asked, so each continues at total. Bytes added to the file
    // after its size was taken are not read.
    const ssize_t got = ::read(fd, data + total, size - total);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file (the file shrank) or a read error
    }
  }
  ::close(fd);
  return total;
}

std::vector<uint8_t> FileReader::read(const std::string& path) {
  uint8_t* buffer = nullptr;
  const std::size_t size = read(path, &buffer);
  // When the read was refused, buffer is still null and size 0, which gives an empty vector and
  // makes the free do nothing.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace orvane
