#include "FileSystem/MainBundle.h"

#include <CoreFoundation/CoreFoundation.h>
#include <limits.h>

#include <array>
#include <utility>

#include "FileSystem/HostPath.h"

namespace orvane::filesystem {

namespace {

// Owns one object from a CoreFoundation Create or Copy call and releases it
// on every way out. Never holds the main bundle, which the caller does not
// own, nor NULL, which CFRelease does not accept.
template <typename Ref>
class Owned {
 public:
  explicit Owned(Ref object) : object(object) {}
  ~Owned() {
    if (object != nullptr) CFRelease(object);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Ref get() const { return object; }
  explicit operator bool() const { return object != nullptr; }

 private:
  Ref object;
};

// The split happens in the last path component only, so a dot in a folder
// name ("sounds.v2/README") does not start the extension.
std::pair<std::string, std::string> splitResourceName(const std::string& fileName) {
  const auto slash = fileName.rfind('/');
  const auto dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {fileName, std::string()};
  return {fileName.substr(0, dot), fileName.substr(dot + 1)};
}

}  // namespace

std::string getAbsoluteFilePathForFileInMainBundle(const std::string& fileName) {
  if (holdsNul(fileName)) return {};
  const auto [name, extension] = splitResourceName(fileName);

  CFBundleRef bundle = CFBundleGetMainBundle();  // not owned: never released
  if (bundle == nullptr) return {};
  const Owned<CFStringRef> resourceName(CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(),
                                                                  kCFStringEncodingUTF8));
  const Owned<CFStringRef> resourceType(CFStringCreateWithCString(kCFAllocatorDefault, extension.c_str(),
                                                                  kCFStringEncodingUTF8));
  if (!resourceName || !resourceType) return {};  // not valid UTF-8
  const Owned<CFURLRef> url(CFBundleCopyResourceURL(bundle, resourceName.get(), resourceType.get(), nullptr));
  if (!url) return {};

  // The file-system representation decodes percent escapes (spaces,
  // non-ASCII letters) and resolves a URL relative to the resource
  // directory, which the URL's own path text does neither.
  std::array<UInt8, PATH_MAX> path{};
  if (!CFURLGetFileSystemRepresentation(url.get(), true, path.data(), static_cast<CFIndex>(path.size()))) return {};
  return std::string(reinterpret_cast<const char*>(path.data()));
}

}  // namespace orvane::filesystem
