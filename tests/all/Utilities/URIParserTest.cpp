/*
 * Checks how URIParser cuts a URI at its first slash into a resource and a path, and the path into
 * segments at the remaining slashes. One table covers URIs that parse, and a second test pins the
 * exception type and text for a missing slash or an index out of range.
 */
#include "Utilities/URIParser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using orvane::URIParser;

TEST(URIParser, SplitsResourceAndPathSegments) {
  struct Case {
    const char* uri;
    const char* resource;
    const char* path;
    // May hold more entries than count: "node1/" counts 0 segments, yet index 0 still answers an
    // empty text.
    std::vector<std::string> segments;  // those reachable by index
    unsigned int count;
  };
  for (const Case& c : {
           Case{"node1/events/triggered", "node1", "events/triggered", {"events", "triggered"}, 2},
           Case{"a/b//c", "a", "b//c", {"b", "", "c"}, 3},  // the empty segment counts
           Case{"node1/", "node1", "", {""}, 0},  // index 0 of an empty path is ""
           Case{"/x", "", "x", {"x"}, 1},
       }) {
    EXPECT_EQ(URIParser::getResource(c.uri), c.resource) << c.uri;
    EXPECT_EQ(URIParser::getPath(c.uri), c.path) << c.uri;
    EXPECT_EQ(URIParser::getNumberOfPathSegments(c.uri), c.count) << c.uri;
    for (std::size_t i = 0; i < c.segments.size(); ++i)
      EXPECT_EQ(URIParser::getPathSegment(c.uri, static_cast<int32_t>(i)), c.segments[i]) << c.uri << " " << i;
  }
}

TEST(URIParser, ErrorsCarryTheirTexts) {
  // Turns the outcome into one string, so a single comparison checks both the exception's type and
  // its text. A call that does not throw yields a text that matches no expectation.
  const auto message = [](auto action) -> std::string {
    try {
      action();
    } catch (const std::invalid_argument& e) {
      return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
      return std::string("out_of_range: ") + e.what();
    }
    return "(no exception)";
  };
  EXPECT_EQ(message([] { URIParser::getResource("node1"); }), "invalid_argument: URI does not contain resource: node1");
  EXPECT_EQ(message([] { URIParser::getPath("node1"); }), "invalid_argument: URI does not contain path: node1");
  // Index 0 works for the empty path of "node1/", but without a slash the missing path is reported
  // instead.
  EXPECT_EQ(message([] { URIParser::getPathSegment("node1", 0); }),
            "invalid_argument: URI does not contain path: node1");
  // Indices start at 0, so 2 is the first one past "events" and "triggered".
  EXPECT_EQ(message([] { URIParser::getPathSegment("node1/events/triggered", 2); }),
            "out_of_range: Path segment index out of range: 2");
  EXPECT_EQ(message([] { URIParser::getPathSegment("node1/events", -1); }),
            "out_of_range: Path segment index out of range: -1");
  EXPECT_EQ(message([] { URIParser::getPathSegment("a/b//c", 3); }),
            "out_of_range: Path segment index out of range: 3");
  // Index 0 is the only one an empty path answers.
  EXPECT_EQ(message([] { URIParser::getPathSegment("node1/", 1); }),
            "out_of_range: Path segment index out of range: 1");
}
