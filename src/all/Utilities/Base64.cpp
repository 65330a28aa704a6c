/*
 * Turns bytes into Base64 text and back by moving 24-bit groups, three bytes against four
 * characters of six bits. Both encode overloads and encodeAppend end in appendEncoded, so they pad
 * alike. decode goes the other way through a lookup table derived from the same alphabet string,
 * and leaves through fail on bad input.
 */
#include "Utilities/Base64.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace orvane::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t invalid = 0xff;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = invalid;
  // Stops at 64 so the string's closing zero byte gets no entry. Digit values run from 0 to 63 and
  // cannot be mistaken for the 0xff marker.
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}

constexpr std::array<uint8_t, 256> decodeTable = makeDecodeTable();

void appendEncoded(const uint8_t* data, std::size_t size, std::string& out) {
  out.reserve(out.size() + (size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  const std::size_t rest = size - i;
  if (rest > 0) {
    // One or two bytes remain, and the missing ones count as zero bits: "Ma" (0x4D 0x61) gives the
    // group 0x4D6100, digits 19, 22 and 4, hence "TWE=".
    uint32_t group = uint32_t{data[i]} << 16;
    if (rest == 2) group |= uint32_t{data[i + 1]} << 8;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
}

std::string encodeBytes(const uint8_t* data, std::size_t size) {
  std::string out;
  appendEncoded(data, size, out);
  return out;
}

[[noreturn]] void fail() { throw std::runtime_error("Failed to decode Base64 string."); }

}  // namespace

std::string Base64::encode(const std::string& text) {
  return encodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Base64::encode(const std::vector<uint8_t>& bytes) { return encodeBytes(bytes.data(), bytes.size()); }

void Base64::encodeAppend(const uint8_t* data, std::size_t size, std::string& text) { appendEncoded(data, size, text); }

std::vector<uint8_t> Base64::decode(const std::string& text) {
  const std::size_t length = text.size();
  if (length % 4 != 0) fail();

  // Padding: at most two "=", and only at the very end.
  std::size_t padding = 0;
  // The length is a multiple of four by now, so a non-empty text has at least four characters and
  // length - 2 is in range.
  if (length > 0 && text[length - 1] == '=') padding = (text[length - 2] == '=') ? 2 : 1;

  std::vector<uint8_t> out;
  out.reserve(length / 4 * 3 + 4);
  for (std::size_t i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    const std::size_t digits = last ? 4 - padding : 4;
    uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      uint32_t value = 0;
      if (k < digits) {
        value = decodeTable[static_cast<unsigned char>(text[i + k])];
        if (value == invalid) fail();  // also catches "=" anywhere but the end
      }
      // Padding shifts in as zero, which keeps the real bytes in place: "TWE=" has three digits
      // and yields two bytes.
      group = (group << 6) | value;
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (digits > 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (digits > 3) out.push_back(static_cast<uint8_t>(group));
  }
  return out;
}

}  // namespace orvane::base64
