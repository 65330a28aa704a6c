#pragma once
// The one Foundation call of the macOS layer, behind a plain C++ function so
// that only FoundationTemporaryDirectory.mm is Objective-C++.

#include <string>

namespace orvane {

/// Foundation's temporary directory for the current user as UTF-8 text
/// (NSTemporaryDirectory), or "" when Foundation has none.
std::string foundationTemporaryDirectory();

}  // namespace orvane
