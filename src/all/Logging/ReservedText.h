#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace orvane {

// Text kept in a std::string whose room was reserved beforehand (when its
// owner was built): on an audio thread it must never grow, so what does not
// fit is cut instead.

/// What of `text` fits in the room reserved for `storage`.
inline std::string_view fitting(const std::string& storage, std::string_view text) {
  return text.substr(0, std::min(text.size(), storage.capacity()));
}

/// Appends what of `text` fits in the room left in `storage`.
inline void appendWithin(std::string& storage, std::string_view text) {
  storage.append(text.data(), std::min(text.size(), storage.capacity() - storage.size()));
}

/// Replaces `storage` by what of `text` fits in its room.
inline void keepWithin(std::string& storage, std::string_view text) {
  storage.clear();
  appendWithin(storage, text);
}

}  // namespace orvane
