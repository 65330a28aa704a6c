#pragma once
// The check every path a host hands the library passes before anything is
// resolved, opened, created or loaded with it.
//
// The operating system reads a path only up to its first NUL character, so a
// path holding one names a different file from the text the library was
// given: "/x/a\0b" would write /x/a, "tone.wav\0x" would load tone.wav. Such
// a path is refused where it enters (an action, a property, an operation of
// the C++ API, a JVM native), in that entry's usual error form, with the text
// of `checkHostPath`:
//
//   if (const Result<void> checked = checkHostPath("filePath", path); checked.isError())
//     return checked.toAny();
//   if (refusesHostPath("[AudioPlayer] ", "path", path)) return false;   // logged
//
// The text shows each NUL as the two characters "\0", so neither a log line
// nor a JSON answer carries the raw character.
//
// No shared state: any thread may call.

#include <string>
#include <string_view>

#include "Values/Result.h"

namespace orvane::filesystem {

/// True when `path` holds a NUL character.
bool holdsNul(std::string_view path);

/// `text` with each NUL character written as "\0".
std::string escapeNul(std::string_view text);

/// Success for a path without NUL; otherwise the error
/// "Refused <what> "<path, NUL shown as \0>": a path cannot hold a NUL character."
/// where `what` names the value refused ("filePath", "tempDirPath", ...).
Result<void> checkHostPath(std::string_view what, std::string_view path);

/// The same check for entries that answer false and log: true (refused) after
/// logging checkHostPath's error at error level behind `logPrefix`.
bool refusesHostPath(std::string_view logPrefix, std::string_view what, std::string_view path);

}  // namespace orvane::filesystem
