#pragma once
// Resources of the application's main bundle, the fallback of the macOS
// FileSystem::getAbsoluteFilePath for a relative path that names no file
// under the working directory.
//
// Threads: control thread.

#include <string>

namespace orvane::filesystem {

/// The absolute file-system path of the main bundle's resource `fileName`,
/// or "" when there is no main bundle or no such resource. The name is split
/// at the last "." of its last path component into resource name and
/// extension ("archive.tar.gz" is "archive.tar" of type "gz"; "README" has
/// the empty extension); a name that is not valid UTF-8 or holds a NUL
/// character is not found.
std::string getAbsoluteFilePathForFileInMainBundle(const std::string& fileName);

}  // namespace orvane::filesystem
