#pragma once
// RFC 4648 Base64 (standard alphabet, "=" padding), used for asset uploads
// and downloads.
//
// Decoding is strict: the length must be a multiple of four, every character
// must come from the alphabet, and "=" may appear only as one or two final
// characters. White space and line breaks are invalid.
//
// No shared state; any thread may call (both allocate).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::base64 {

class Base64 {
 public:
  Base64() = delete;

  static std::string encode(const std::string& text);
  static std::string encode(const std::vector<uint8_t>& bytes);
  /// Appends the text of `size` bytes to `text`. Encoding a long input a
  /// piece at a time gives the text of the whole when every piece but the
  /// last has a length divisible by 3.
  static void encodeAppend(const uint8_t* data, std::size_t size, std::string& text);
  /// Throws std::runtime_error "Failed to decode Base64 string." on invalid input.
  static std::vector<uint8_t> decode(const std::string& text);
};

}  // namespace orvane::base64
