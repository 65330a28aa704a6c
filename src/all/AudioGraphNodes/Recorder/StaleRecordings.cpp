#include "AudioGraphNodes/Recorder/StaleRecordings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "FileSystem/DirectoryHandle.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

// The recorder's naming (RecorderNode): prefix, process id, "_", counter.
const std::string kPrefix = "tmp_recording_";

/// The process id of a name of the recorder's pattern, else nothing.
std::optional<pid_t> processOf(const std::string& name) {
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const std::size_t separator = name.find('_', kPrefix.size());
  if (separator == std::string::npos) return std::nullopt;
  const std::string pid = name.substr(kPrefix.size(), separator - kPrefix.size());
  const std::string counter = name.substr(separator + 1);
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(pid) || !digits(counter)) return std::nullopt;
  const unsigned long value = std::stoul(pid);
  if (value == 0 || value > 0x7FFFFFFFul) return std::nullopt;
  return static_cast<pid_t>(value);
}

bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::size_t removeStaleRecordings(const std::string& directory) {
  if (directory.empty()) return 0;
  // The directory is the host's choice and may be reached through links; the
  // entries in it are judged without following any.
  const filesystem::DirectoryHandle handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto names = handle.listNames();
  if (!names) return 0;
  std::size_t removed = 0;
  for (const std::string& name : *names) {
    const std::optional<pid_t> pid = processOf(name);
    if (!pid || *pid == ::getpid() || !processIsGone(*pid)) continue;
    struct stat entry {};
    if (::fstatat(handle.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
        entry.st_uid != ::geteuid()) {
      continue;
    }
    if (::unlinkat(handle.get(), name.c_str(), 0) == 0) {
      ++removed;
      Logger::info("[OrvaneSDK] Removed the temporary recording of a process that is gone: " + name);
    }
  }
  return removed;
}

}  // namespace orvane
