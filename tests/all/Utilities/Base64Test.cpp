#include "Utilities/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using orvane::base64::Base64;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// The test vectors of RFC 4648, section 10, both ways.
TEST(Base64, RfcVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64::encode(std::string(plain)), encoded) << plain;
    EXPECT_EQ(Base64::decode(encoded), bytesOf(plain)) << encoded;
  }
}

TEST(Base64, EveryByteValueRoundTripsAtEveryPaddingLength) {
  for (std::size_t length : {253u, 254u, 255u, 256u}) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(255 - i);
    const std::string text = Base64::encode(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(Base64::decode(text), bytes) << length;
  }
  EXPECT_EQ(Base64::encode(std::vector<uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, DecodingIsStrict) {
  struct Case {
    const char* text;
    std::optional<std::vector<uint8_t>> bytes;  // nullopt: must throw
  };
  const std::optional<std::vector<uint8_t>> refused;
  for (const Case& c : {
           Case{"", std::vector<uint8_t>{}},
           Case{"+/8=", std::vector<uint8_t>{0xfb, 0xff}},
           Case{"YWI=", bytesOf("ab")},
           Case{"YWJ=", bytesOf("ab")},  // unused low bits set: still alphabet and padding, accepted
           Case{"YWJ", refused},         // length not a multiple of four
           Case{"YW=j", refused},        // padding inside
           Case{"YQ==YWJj", refused},    // padding before the last group
           Case{"Y===", refused},        // three padding characters
           Case{"====", refused},
           Case{"YWJj\n", refused},      // line break
           Case{"YW Jj", refused},       // white space
           Case{"YWJ\t", refused},
           Case{"YW-j", refused},        // URL-safe alphabet is not ours
           Case{"YW_j", refused},
           Case{"YWJ\xc3", refused},     // byte outside ASCII
       }) {
    if (c.bytes) {
      EXPECT_EQ(Base64::decode(c.text), *c.bytes) << c.text;
    } else {
      try {
        Base64::decode(c.text);
        ADD_FAILURE() << "accepted: " << c.text;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to decode Base64 string.") << c.text;
      }
    }
  }
  // An embedded zero byte is a character outside the alphabet.
  EXPECT_THROW(Base64::decode(std::string("YW\0j", 4)), std::runtime_error);
}
