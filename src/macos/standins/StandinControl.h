#pragma once
// Steering and observation of the framework stand-ins, for tests of the
// macOS layer off the Apple platform. Nothing in the library calls these.
//
// Defaults: a main bundle exists and has no resources; Foundation's
// temporary directory is "/tmp" (without the trailing "/" that the macOS
// provider adds).
//
// Threads: any; the counters are atomic and the object table is locked.

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::standins {

// --- CoreFoundation -------------------------------------------------------

/// Whether CFBundleGetMainBundle finds a main bundle (NULL when not).
void setMainBundlePresent(bool present);
/// The directory the main bundle's resources live in; "" for a bundle
/// without resources.
void setMainBundleResourceDirectory(const std::string& directory);

/// One CFBundleCopyResourceURL call: the texts of its name and type strings
/// (`hasType` false when the type was NULL).
struct ResourceLookup {
  std::string name;
  std::string type;
  bool hasType = false;
  bool operator==(const ResourceLookup&) const = default;
};
/// Every resource lookup so far, in order.
std::vector<ResourceLookup> resourceLookups();
/// CFBundleGetMainBundle calls so far.
std::size_t mainBundleRequests();
/// Objects made by Create and Copy calls and not yet released.
std::size_t liveObjects();

// --- Foundation -------------------------------------------------------------

/// What the temporary-directory query answers; "" stands for no directory.
void setTemporaryDirectory(const std::string& path);

// --- Accelerate -------------------------------------------------------------

/// Calls of each vDSP routine so far.
struct VectorCalls {
  std::size_t vflt16 = 0, vfix16 = 0, vsadd = 0, vsmul = 0, vsdiv = 0, vclip = 0;
  std::size_t total() const { return vflt16 + vfix16 + vsadd + vsmul + vsdiv + vclip; }
  bool operator==(const VectorCalls&) const = default;
};
VectorCalls vectorCalls();

/// Clears the lookup record and the call counters (not the live objects).
void resetCounters();

}  // namespace orvane::standins
