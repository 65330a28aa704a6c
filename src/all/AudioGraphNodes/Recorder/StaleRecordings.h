#pragma once
// Removal of the temporary recordings a dead process left behind (the rule
// is that of FileSystem/StaleFiles.h).
//
// A recorder keeps its raw audio in "tmp_recording_<pid>_<n>" in the SDK's
// temporary directory and removes it when it is done; a process killed
// outright (SIGKILL, out of memory) leaves it there, and recordings are
// large. When the SDK initialises on a directory it removes such files, and
// only those: regular files (never a link or anything else), owned by this
// user, named exactly by that pattern, whose process no longer exists and
// that no recorder holds open (RecorderTemporaryFile marks its file in use:
// a recorder in another PID namespace has an id that looks gone from here).
// A file of a live process, this one included, is left alone.
//
// Threads: control thread (SDK initialisation).

#include <cstddef>
#include <string>

namespace orvane {

/// Removes the stale recordings in `directory` (see above) and returns how
/// many it removed; a directory that cannot be read removes nothing.
std::size_t removeStaleRecordings(const std::string& directory);

}  // namespace orvane
