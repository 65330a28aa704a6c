#pragma once
// Removal of the working files a dead process left behind.
//
// The library keeps some files only while it works on them (a recorder's raw
// temporary recording, the hidden partial file an output is written to
// before it is renamed over its target) and names them with the id of the
// process that made them. A process killed outright (SIGKILL, out of memory)
// cannot remove them, and they can be large. A later caller removes such
// files, and only those: entries its own naming rule gives a process id,
// that are regular files (never a link or anything else, and nothing is
// followed), owned by this user, and whose process no longer exists. A file
// of a live process, this one included, is left alone.
//
// Threads: any control thread; no shared state. Not for the audio thread: it
// lists directories and removes files.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::filesystem {

/// True when no process `pid` exists. A process of another user, which this
/// one may not signal, still exists.
bool processIsGone(pid_t pid);

/// The process id written as `digits` (decimal, 1 to 10 digits, between 1
/// and 2^31 - 1); nothing for any other text.
std::optional<pid_t> parseProcessId(std::string_view digits);

/// True when `text` is 1 to 10 decimal digits.
bool isDecimalCounter(std::string_view text);

/// Removes from the open directory `directoryFd` (which stays open, and may
/// be an O_PATH descriptor) every entry that `processOf` gives the id of a
/// process that is gone (see above) and returns the names removed. A
/// directory that cannot be read removes nothing.
std::vector<std::string> removeFilesOfGoneProcesses(
    int directoryFd, const std::function<std::optional<pid_t>(const std::string& name)>& processOf);

}  // namespace orvane::filesystem
