#pragma once
// Internal to the value layer: direct access to the value an OZAny holds.
//
// OZAny's public surface hands out copies only, which is right for callers but
// makes walking a nested value cost a deep copy per level. The JSON bridge and
// the conversions use this to read, and to fill freshly made containers, in
// place. Code outside src/all/Values/ uses OZAny's public operations instead.

#include <any>

#include "Values/OZAny.h"

namespace orvane {

struct OZAnyAccess {
  static const std::any& held(const OZAny& value);
  /// Changing the held value's type would break the kind code; only fill a
  /// container of the type already held.
  static std::any& held(OZAny& value);
};

}  // namespace orvane
