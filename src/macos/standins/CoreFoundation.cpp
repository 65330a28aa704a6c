// The CoreFoundation stand-in: strings, the main bundle, resource URLs and
// their file-system paths, with a table of live objects so that leaks,
// double releases and releases of objects the caller does not own are seen.

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "StandinControl.h"

// Holds plain UTF-8, already checked by CFStringCreateWithCString, without percent escapes.
struct OrvaneStandinCFString {
  std::string text;
};
// A file URL as the framework hands out resource URLs: a percent-encoded
// string, possibly relative to a base URL (the resource directory).
struct OrvaneStandinCFURL {
  std::string relative;
  // Ends in "/", so appending `relative` is enough to form the absolute URL.
  std::string base;
};
// Has no content: the bundle is recognised by the address of `mainBundle` alone.
struct OrvaneStandinCFBundle {};

namespace {

// CFRelease receives an untyped pointer, and this tag tells it which type to delete.
enum class Kind { string, url };

// `mutex` guards all the other fields. `live` is keyed by object address and holds what has been
// created and not yet released.
struct State {
  std::mutex mutex;
  std::unordered_map<const void*, Kind> live;
  std::vector<orvane::standins::ResourceLookup> lookups;
  std::string resourceDirectory;
  bool bundlePresent = true;
  std::size_t bundleRequests = 0;
};

State& state() {
  // Never deleted, so calls made while static objects are being destroyed still find a valid
  // state.
  static State* const instance = new State();
  return *instance;
}

OrvaneStandinCFBundle mainBundle;

[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "CoreFoundation stand-in: %s\n", what);
  std::abort();
}

// Registers a new object as alive and hands it to the caller, who owns it until CFRelease. An
// object returned without passing through here would make CFRelease abort.
template <typename T>
const T* track(T* object, Kind kind) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.live.emplace(object, kind);
  return object;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) continue;
    int extra = 0;
    std::uint32_t codePoint = 0;
    std::uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      // `minimum` is the smallest code point that needs this sequence length; the check after the
      // loop uses it to refuse overlong forms.
      extra = 1, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // Must come before the loop, which would otherwise read past the end when the text stops in
    // mid-sequence.
    if (end - p < extra) return false;
    for (int i = 0; i < extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    p += extra;
    // For example, C0 AF decodes to 0x2F, below the minimum of 0x80, and ED A0 80 decodes to
    // 0xD800, a surrogate; both are refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  }
  return true;
}

// Encodes byte by byte, so a space becomes %20 and the two bytes C3 A9 become %C3%A9. "/" stays as
// it is to keep the path separators. The loop variable is unsigned because a negative char would
// give a negative index into `digits`.
std::string percentEncode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 0x0F];
    }
  }
  return encoded;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False for a malformed escape or an escaped NUL, which no path can hold.
bool percentDecode(const std::string& text, std::string& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist: in "a%2" the escape starts at 1 and 1 + 2 reaches the size 3, so it
    // is refused.
    if (i + 2 >= text.size()) return false;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    decoded += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own increment then steps past the last of them.
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" {

// The extern declaration in the header gives this constant external linkage, which a const at
// namespace scope would not have by default.
const CFAllocatorRef kCFAllocatorDefault = nullptr;

// Two kinds of failure are kept apart: a wrong allocator or a NULL text stops the process, while
// another encoding or invalid UTF-8 returns NULL, which the caller has to handle.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding) {
  if (allocator != kCFAllocatorDefault) misuse("only the default allocator is supported");
  if (text == nullptr) misuse("CFStringCreateWithCString with a NULL text");
  if (encoding != kCFStringEncodingUTF8) return nullptr;
  std::string value(text);
  if (!isValidUtf8(value)) return nullptr;
  return track(new OrvaneStandinCFString{std::move(value)}, Kind::string);
}

CFBundleRef CFBundleGetMainBundle(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Counted before the presence check, so requests answered with NULL are included.
  ++s.bundleRequests;
  return s.bundlePresent ? &mainBundle : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
  if (bundle != &mainBundle) misuse("CFBundleCopyResourceURL with an unknown bundle");
  if (resourceName == nullptr) return nullptr;
  std::string directory;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Recorded before the resource is searched for, so failed lookups appear in the record too;
    // only a NULL name leaves no trace.
    s.lookups.push_back({resourceName->text, resourceType != nullptr ? resourceType->text : std::string(),
                         resourceType != nullptr});
    // Copied so that the file-system check below runs without holding the lock.
    directory = s.resourceDirectory;
  }
  // Without this return, the path below would start at the root directory.
  if (directory.empty()) return nullptr;
  std::string relative;
  // Subdirectory "models", name "a" and type "bin" give "models/a.bin"; a NULL or empty type adds
  // no dot.
  if (subDirName != nullptr && !subDirName->text.empty()) relative = subDirName->text + "/";
  relative += resourceName->text;
  if (resourceType != nullptr && !resourceType->text.empty()) relative += "." + resourceType->text;
  std::error_code error;
  // The overload with an error code does not throw on a file-system error; such an error counts as
  // a missing resource.
  if (!std::filesystem::exists(directory + "/" + relative, error)) return nullptr;
  std::string base = directory;
  if (base.back() != '/') base += '/';
  return track(new OrvaneStandinCFURL{percentEncode(relative), "file://" + percentEncode(base)}, Kind::url);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen) {
  if (url == nullptr) misuse("CFURLGetFileSystemRepresentation with a NULL URL");
  // Without resolving, the caller gets just the part relative to the resource directory.
  std::string encoded = url->relative;
  if (resolveAgainstBase) {
    const std::string scheme = "file://";
    const std::string absolute = url->base + url->relative;
    if (absolute.rfind(scheme, 0) != 0) return false;
    encoded = absolute.substr(scheme.size());
  }
  std::string path;
  if (!percentDecode(encoded, path)) return false;
  // The extra byte is for the terminating NUL: a path of 10 bytes needs a buffer of 11. A negative
  // length is refused before the cast, which would turn it into a huge size.
  if (buffer == nullptr || maxBufLen < 0 || path.size() + 1 > static_cast<std::size_t>(maxBufLen)) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

// Lookup and removal happen under one lock, so of two threads releasing the same object only one
// reaches the delete. Removal comes before the delete because a new object may reuse the address
// at once, and `track` would not replace an entry that is still there.
void CFRelease(CFTypeRef object) {
  if (object == nullptr) misuse("CFRelease(NULL)");
  if (object == &mainBundle) misuse("released the main bundle, which the caller does not own");
  State& s = state();
  Kind kind;
  {
    std::lock_guard lock(s.mutex);
    const auto found = s.live.find(object);
    if (found == s.live.end()) misuse("released an object that is not alive (released twice?)");
    kind = found->second;
    s.live.erase(found);
  }
  if (kind == Kind::string) {
    delete static_cast<const OrvaneStandinCFString*>(object);
  } else {
    delete static_cast<const OrvaneStandinCFURL*>(object);
  }
}

}  // extern "C"

namespace orvane::standins {

void setMainBundlePresent(bool present) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.bundlePresent = present;
}

// Affects later lookups only: a URL already handed out carries its own base.
void setMainBundleResourceDirectory(const std::string& directory) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.resourceDirectory = directory;
}

// Returns a copy made under the lock, so later lookups do not change the caller's list.
std::vector<ResourceLookup> resourceLookups() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.lookups;
}

std::size_t mainBundleRequests() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.bundleRequests;
}

std::size_t liveObjects() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.live.size();
}

void resetVectorCalls();  // Accelerate.cpp

// The bundle's presence and its resource directory keep their settings. The inner block gives up
// the lock before the vector counters, which do not need it, are cleared.
void resetCounters() {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.lookups.clear();
    s.bundleRequests = 0;
  }
  resetVectorCalls();
}

}  // namespace orvane::standins
