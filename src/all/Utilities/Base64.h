#pragma once
// RFC 4648 Base64 (standard alphabet, "=" padding), used for asset uploads
// and downloads.
//
// Decoding is strict: the length must be a multiple of four, every character
// must come from the alphabet, and "=" may appear only as one or two final
// characters. White space and line breaks are invalid.
//
// No shared state; any thread may call (both allocate).

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::base64 {

class Base64 {
 public:
  Base64() = delete;

  static std::string encode(const std::string& text);
  static std::string encode(const std::vector<uint8_t>& bytes);
  /// Throws std::runtime_error "Failed to decode Base64 string." on invalid input.
  static std::vector<uint8_t> decode(const std::string& text);
};

}  // namespace orvane::base64
