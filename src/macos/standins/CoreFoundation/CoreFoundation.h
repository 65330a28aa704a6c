#pragma once
// Linux stand-in for the few CoreFoundation calls the macOS layer makes, so
// that layer compiles and runs its tests off the Apple platform. Written from
// the documented behaviour of exactly these calls; nothing else of the
// framework exists here.
//
// Ownership follows the framework's rules: objects from a Create or Copy
// call belong to the caller and are released with CFRelease; the main bundle
// from CFBundleGetMainBundle is not the caller's. The stand-in counts live
// objects and stops the process on CFRelease(NULL), on a release of the main
// bundle and on a second release of an object, as the real framework may
// crash on those. Tests steer and observe it through StandinControl.h.

#include <cstdint>

extern "C" {

typedef unsigned char Boolean;
typedef unsigned char UInt8;
typedef long CFIndex;
typedef std::uint32_t CFStringEncoding;

struct OrvaneStandinCFAllocator;
struct OrvaneStandinCFString;
struct OrvaneStandinCFURL;
struct OrvaneStandinCFBundle;

typedef const void* CFTypeRef;
typedef const OrvaneStandinCFAllocator* CFAllocatorRef;
typedef const OrvaneStandinCFString* CFStringRef;
typedef const OrvaneStandinCFURL* CFURLRef;
typedef OrvaneStandinCFBundle* CFBundleRef;

/// The default allocator (a null allocator reference means the same).
extern const CFAllocatorRef kCFAllocatorDefault;

enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

/// A new string from a NUL-terminated text in `encoding` (UTF-8 only here);
/// NULL when the text is not valid in that encoding. Create rule.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);

/// The application's main bundle, or NULL when there is none. Not owned by
/// the caller: never release it.
CFBundleRef CFBundleGetMainBundle(void);

/// The URL of the bundle's resource `resourceName` of type (extension)
/// `resourceType`, in `subDirName` when not NULL; NULL when there is no such
/// resource. The URL may be relative to the bundle's resource directory.
/// Create rule.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);

/// Writes the URL's file-system path, NUL-terminated, into `buffer` of
/// `maxBufLen` bytes: percent escapes decoded and, when `resolveAgainstBase`
/// is true, a relative URL resolved against its base first. False when the
/// URL has no such path or the buffer is too small.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen);

/// Releases an object the caller owns. `object` must not be NULL.
void CFRelease(CFTypeRef object);

}  // extern "C"
