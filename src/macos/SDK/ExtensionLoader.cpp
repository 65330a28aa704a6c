#include "SDK/ExtensionLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <exception>

#include "FileSystem/FileSystem.h"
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

}  // namespace

bool ExtensionLoader::loadExtensionLibrary(const std::string& libraryPath, const OZAnyMap& config) {
  if (!filesystem::FileSystem::isAbsolutePath(libraryPath)) {
    cannotOpen(libraryPath + ": not an absolute path");
    return false;
  }
  // Code that anyone could have replaced is not run. A file that cannot be
  // examined is left to the loader, which reports why.
  struct stat info {};
  if (::stat(libraryPath.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0) {
    cannotOpen(libraryPath + ": writable by everyone");
    return false;
  }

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
