#include "SDK/ExtensionLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "FileSystem/FileSystem.h"
#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"
#include "SDK/ExtensionLibrary.h"

namespace orvane {

namespace {

const std::string kPrefix = "[ExtensionManager] ";

void cannotOpen(const std::string& reason) { Logger::error(kPrefix + "Cannot open library: " + reason); }

std::string loaderError() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown error";
}

/// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

/// The text before the last "/" of an absolute path ("/" for the root's entries).
std::string parentOf(const std::string& absolutePath) {
  const std::string::size_type slash = absolutePath.rfind('/');
  return slash == 0 ? "/" : absolutePath.substr(0, slash);
}

bool writableByEveryone(const struct stat& info) { return (info.st_mode & S_IWOTH) != 0; }

/// Whether the library may be handed to the loader; a refusal is logged.
///
/// Anyone who may write to a directory may put another file under the
/// library's name there (a sticky directory such as /tmp included: a name
/// not taken yet is anyone's), so the directory the host named, the
/// directory the file really lies in (after links) and the file itself must
/// all be closed to others. The file is examined as opened, and the loader
/// opens the path right after: with both directories closed to others,
/// nobody else can put another file there in between. A file that cannot be
/// found or opened is left to the loader, which reports why.
bool mayLoad(const std::string& libraryPath) {
  struct stat info {};
  auto refuseOpenDirectory = [&](const std::string& directory) {
    if (::stat(directory.c_str(), &info) != 0 || !writableByEveryone(info)) return false;
    cannotOpen(libraryPath + ": its directory " + directory + " is writable by everyone");
    return true;
  };
  if (refuseOpenDirectory(parentOf(libraryPath))) return false;
  char resolved[PATH_MAX];
  if (::realpath(libraryPath.c_str(), resolved) == nullptr) return true;
  if (refuseOpenDirectory(parentOf(resolved))) return false;
  // O_NONBLOCK: a FIFO found there must not stop the host before it is refused.
  const Descriptor file(::open(resolved, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return true;
  if (!S_ISREG(info.st_mode)) {
    cannotOpen(libraryPath + ": not a regular file");
    return false;
  }
  if (writableByEveryone(info)) {
    cannotOpen(libraryPath + ": writable by everyone");
    return false;
  }
  return true;
}

}  // namespace

bool ExtensionLoader::loadExtensionLibrary(const std::string& libraryPath, const OZAnyMap& config) {
  // The loader would open the text before a NUL instead.
  if (const Result<void> checked = filesystem::checkHostPath("libraryPath", libraryPath); checked.isError()) {
    cannotOpen(checked.error());
    return false;
  }
  if (!filesystem::FileSystem::isAbsolutePath(libraryPath)) {
    cannotOpen(libraryPath + ": not an absolute path");
    return false;
  }
  // Code that anyone could have replaced is not run.
  if (!mayLoad(libraryPath)) return false;

  // Binding every symbol now makes a library with an unresolved symbol fail
  // here, instead of stopping the host at the first call that needs it.
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    cannotOpen(loaderError());
    return false;
  }
  void* symbol = dlsym(handle, EXTENSION_INIT_FUNCTION_NAME);
  if (symbol == nullptr) {
    Logger::error(kPrefix + "Could not load symbol from library.");
    dlclose(handle);
    return false;
  }

  // The handle is not kept: the library stays open for the process.
  const auto entryPoint = reinterpret_cast<ExtensionInitFunction>(symbol);
  try {
    entryPoint(config);
  } catch (const std::exception& error) {
    Logger::error(kPrefix + "Extension entry point failed: " + error.what());
    return false;
  } catch (...) {
    Logger::error(kPrefix + "Extension entry point failed: unknown exception");
    return false;
  }
  return true;
}

}  // namespace orvane
