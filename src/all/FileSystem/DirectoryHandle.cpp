#include "FileSystem/DirectoryHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "FileSystem/HostPath.h"

namespace orvane::filesystem {

namespace {

// A handle only names a directory: O_PATH where the system has it, so that a
// directory that may be searched but not read, on the way or at its end (a
// drop box of mode 0333, where a writer only looks up and makes names), does
// not stop the walk. Every *at call the library makes relative to a handle
// (openat, fstatat, renameat2, unlinkat) works on such a descriptor; reading
// the entries opens the directory once more, for reading.
#if defined(O_PATH)
constexpr int kHandleFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHandleFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

DirectoryHandle::~DirectoryHandle() {
  if (fd >= 0) ::close(fd);
}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

DirectoryHandle DirectoryHandle::open(const std::string& path) {
  if (path.empty() || holdsNul(path)) {
    errno = path.empty() ? ENOENT : EINVAL;
    return DirectoryHandle();
  }
  return DirectoryHandle(::open(path.c_str(), kHandleFlags));
}

DirectoryHandle DirectoryHandle::openNoFollow(const std::string& path) {
  if (path.empty() || holdsNul(path)) return DirectoryHandle();
  DirectoryHandle current(::open(path.front() == '/' ? "/" : ".", kHandleFlags));
  std::size_t start = 0;
  while (current.isOpen() && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == "..") return DirectoryHandle();
    // O_NOFOLLOW refuses a link as the last component of each step, and each
    // step has only one: no link is followed anywhere.
    current = DirectoryHandle(::openat(current.get(), component.c_str(), kHandleFlags | O_NOFOLLOW));
  }
  return current;
}

std::optional<std::vector<std::string>> DirectoryHandle::listNames() const {
  if (fd < 0) return std::nullopt;
  // fdopendir takes over the descriptor it is given, which must be readable.
  const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return std::nullopt;
  DIR* stream = ::fdopendir(readable);
  if (stream == nullptr) {
    ::close(readable);
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool failed = errno != 0;
  ::closedir(stream);
  if (failed) return std::nullopt;
  return names;
}

}  // namespace orvane::filesystem
