#include "FileSystem/FileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "FileSystem/FileSystem.h"
#include "FileSystem/HostPath.h"

namespace orvane::filesystem {

namespace {

std::string alreadyExistsText(const std::string& path) {
  return "Should only write to a non-existing file. File already exists at path: " + path;
}

}  // namespace

FileWriter::FileWriter(const std::string& path, bool overwrite) {
  // The system would write the file named by the text before the NUL.
  if (const Result<void> checked = checkHostPath("path", path); checked.isError()) {
    throw std::runtime_error(checked.error());
  }
  if (!overwrite && FileSystem::fileExists(path)) throw std::runtime_error(alreadyExistsText(path));

  // O_NOFOLLOW: a symbolic link as the last component fails the open.
  // O_EXCL: without overwrite the create itself is the existence check.
  // O_NONBLOCK: opening a FIFO must not wait for a reader; cleared below.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (!overwrite && errno == EEXIST) throw std::runtime_error(alreadyExistsText(path));
    throw std::runtime_error("Could not open output stream for path: " + path);
  }
  const int statusFlags = ::fcntl(fd, F_GETFL);
  if (statusFlags >= 0) ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);

  file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    throw std::runtime_error("Could not open output stream for path: " + path);
  }
}

FileWriter::~FileWriter() { close(); }

bool FileWriter::write(const uint8_t* data, std::size_t size) {
  if (file == nullptr || failed) return false;
  if (size > 0 && std::fwrite(data, 1, size, file) != size) failed = true;
  return !failed;
}

bool FileWriter::write(const std::vector<uint8_t>& data) { return write(data.data(), data.size()); }

void FileWriter::flush() {
  if (file != nullptr && std::fflush(file) != 0) failed = true;
}

bool FileWriter::close() {
  if (file == nullptr) return !failed;
  if (std::fclose(file) != 0) failed = true;
  file = nullptr;
  return !failed;
}

bool FileWriter::write(const std::string& path, const uint8_t* data, std::size_t size) {
  if (refusesHostPath("[FileWriter] ", "path", path)) return false;
  try {
    FileWriter writer(path, true);
    const bool written = writer.write(data, size);
    return writer.close() && written;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace orvane::filesystem
