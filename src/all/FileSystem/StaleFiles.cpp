#include "FileSystem/StaleFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem/DirectoryHandle.h"

namespace orvane::filesystem {

bool processIsGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

bool isDecimalCounter(std::string_view text) {
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<pid_t> parseProcessId(std::string_view digits) {
  if (!isDecimalCounter(digits)) return std::nullopt;
  unsigned long value = 0;
  for (const char digit : digits) value = value * 10 + static_cast<unsigned long>(digit - '0');
  if (value == 0 || value > 0x7FFFFFFFul) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::vector<std::string> removeFilesOfGoneProcesses(
    int directoryFd, const std::function<std::optional<pid_t>(const std::string& name)>& processOf) {
  std::vector<std::string> removed;
  if (directoryFd < 0) return removed;
  // A second descriptor of the same directory, so that the caller's stays
  // theirs; listing reads through a readable one of its own.
  const DirectoryHandle directory(::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0));
  const auto names = directory.listNames();
  if (!names) return removed;
  const pid_t self = ::getpid();
  for (const std::string& name : *names) {
    const std::optional<pid_t> pid = processOf(name);
    if (!pid || *pid == self || !processIsGone(*pid)) continue;
    struct stat entry {};
    if (::fstatat(directory.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
        entry.st_uid != ::geteuid()) {
      continue;
    }
    if (::unlinkat(directory.get(), name.c_str(), 0) == 0) removed.push_back(name);
  }
  return removed;
}

}  // namespace orvane::filesystem
