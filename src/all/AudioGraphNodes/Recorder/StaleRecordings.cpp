#include "AudioGraphNodes/Recorder/StaleRecordings.h"

#include <fcntl.h>

#include <optional>
#include <string_view>
#include <vector>

#include "FileSystem/DirectoryHandle.h"
#include "FileSystem/StaleFiles.h"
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
  if (!filesystem::isDecimalCounter(std::string_view(name).substr(separator + 1))) return std::nullopt;
  return filesystem::parseProcessId(std::string_view(name).substr(kPrefix.size(), separator - kPrefix.size()));
}

}  // namespace

std::size_t removeStaleRecordings(const std::string& directory) {
  if (directory.empty()) return 0;
  // The directory is the host's choice and may be reached through links; the
  // entries in it are judged without following any.
  const filesystem::DirectoryHandle handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::vector<std::string> removed = filesystem::removeFilesOfGoneProcesses(handle.get(), processOf);
  for (const std::string& name : removed) {
    Logger::info("[OrvaneSDK] Removed the temporary recording of a process that is gone: " + name);
  }
  return removed.size();
}

}  // namespace orvane
