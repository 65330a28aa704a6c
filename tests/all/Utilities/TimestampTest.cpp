/*
 * Checks the conversion of epoch milliseconds to ISO 8601 text, the wall and steady clocks, and
 * the form that writes into a caller's buffer. Tests that read the current time take a clock
 * reading on either side and accept the text of either.
 */
#include "Utilities/Timestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using orvane::time::Timestamp;

// Milliseconds are cut off, not rounded: 1999 gives second 1.
TEST(Timestamp, ISO8601OfWholeSecondsInUTC) {
  struct Case {
    int64_t milliseconds;
    const char* text;
  };
  for (const Case& c : {
           Case{0, "1970-01-01T00:00:00Z"},
           Case{999, "1970-01-01T00:00:00Z"},
           Case{1999, "1970-01-01T00:00:01Z"},
           Case{1714564800000, "2024-05-01T12:00:00Z"},
           Case{951782400000, "2000-02-29T00:00:00Z"},
           Case{253402300799999, "9999-12-31T23:59:59Z"},
       }) {
    EXPECT_EQ(Timestamp::toISO8601(c.milliseconds), c.text) << c.milliseconds;
  }
}

TEST(Timestamp, ClocksAgreeWithTheTextForms) {
  const int64_t before = Timestamp::now();
  const std::string text = Timestamp::nowISO8601();
  const int64_t after = Timestamp::now();
  // The second may change between the readings, so the text may match only one of them.
  EXPECT_TRUE(text == Timestamp::toISO8601(before) || text == Timestamp::toISO8601(after)) << text;

  const int64_t steady = Timestamp::steadyNow();
  // Equal readings are allowed, as both calls can fall in the same tick.
  EXPECT_GE(Timestamp::steadyNow(), steady);
  EXPECT_GT(before, int64_t{1600000000000});  // milliseconds, not seconds
}

// The text takes 20 characters plus a terminator. A size of 20 returns 0 and leaves the buffer
// untouched; 21 returns 20, the length without the terminator, and byte 21 keeps its '#'.
TEST(Timestamp, BufferFormNeedsRoomForTwentyOneBytes) {
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(Timestamp::nowISO8601(buffer, 20), 0u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));

  const int64_t before = Timestamp::now();
  ASSERT_EQ(Timestamp::nowISO8601(buffer, 21), 20u);
  const int64_t after = Timestamp::now();
  EXPECT_EQ(buffer[20], '\0');
  EXPECT_EQ(buffer[21], '#');
  const std::string text(buffer);
  EXPECT_TRUE(text == Timestamp::toISO8601(before) || text == Timestamp::toISO8601(after)) << text;
}
