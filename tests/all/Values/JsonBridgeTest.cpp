/*
 * Drives text through OZAnyMap::jsonToMap and mapToJson and compares values, written text and
 * exceptions. Reading narrows numbers to int and float, while writing widens float to double, so a
 * round trip may change a number but settles into a stable form. Tables hold the ordinary cases
 * and a loop walks each one, with SCOPED_TRACE naming the row that fails. The writer is called
 * both with a map it must leave alone and with a map given up to it, and the two forms must agree
 * in text and in errors. Refusals are told apart by exception type: parse errors, wrong top-level
 * values and unsupported value types.
 */
#include "Values/JsonBridge.h"
#include "Values/OZAnyMap.h"

#include <gtest/gtest.h>

#include "ExceptionText.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace orvane;

namespace {

// Every shape the reader produces, and an integer beyond 32 bits.
const std::string fixture =
    R"({"a":1,"b":2.5,"c":"text","d":true,"e":null,"f":[1,"x"],"g":{"h":3000000000}})";

// A member "a" holding `levels` nested arrays: `levels` + 1 levels in all.
std::string nestedArrays(std::size_t levels) {
  // The outer object is level 1 and bracket n opens level n + 1. The prefix takes 5 bytes, so
  // bracket n sits at byte 5 + n, counted from 1.
  return R"({"a":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// Searching backwards from position 0 lets the prefix match at the very start and nowhere else, so
// a long text is not scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
  // The length is compared first because the unsigned subtraction would wrap around for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The JSON library's parse error for `text`; its wording is the library's,
// so tests check its type, the position it carries and the texts that are
// ours or promised ("[json.exception." and the line), not the rest.
std::optional<nlohmann::json::parse_error> parseErrorOf(const std::string& text) {
  // Other exception types pass through on purpose: a test that expects a parse error then fails
  // with the real exception instead of seeing an empty result.
  try {
    OZAnyMap::jsonToMap(text);
  } catch (const nlohmann::json::parse_error& error) {
    // The exception is copied into the optional, so its byte and wording outlive the catch block.
    return error;
  }
  // Reaching this point means the text was accepted.
  return std::nullopt;
}

}  // namespace

// std::any_cast demands the exact held type and throws otherwise, so each of these lines checks
// the stored type as well as the value: a number kept as long or double would fail here.
TEST(JsonBridge, ReadsTheFixtureIntoTheNarrowTypes) {
  const OZAnyMap map = OZAnyMap::jsonToMap(fixture);
  ASSERT_EQ(map.size(), 7u);
  EXPECT_EQ(std::any_cast<int>(map["a"].toAny()), 1);
  EXPECT_EQ(std::any_cast<float>(map["b"].toAny()), 2.5f);
  EXPECT_EQ(std::any_cast<std::string>(map["c"].toAny()), "text");
  EXPECT_EQ(std::any_cast<bool>(map["d"].toAny()), true);
  EXPECT_EQ(map["e"].type(), OZAny::kindEmpty);
  const OZAnyVector f = map.get<OZAnyVector>("f");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(std::any_cast<int>(f[0].toAny()), 1);
  EXPECT_EQ(std::any_cast<std::string>(f[1].toAny()), "x");
  // Integers keep their low 32 bits: 3000000000 - 4294967296 = -1294967296.
  EXPECT_EQ(std::any_cast<int>(map.get<OZAnyMap>("g")["h"].toAny()), -1294967296);

  EXPECT_EQ(OZAnyMap(fixture).size(), 7u);  // the text constructor reads the same
}

TEST(JsonBridge, WritesTheFixtureBackCompactAndInKeyOrder) {
  // The fixture's keys are already sorted, so the output differs from the input in "h" alone,
  // which was narrowed while reading.
  EXPECT_EQ(OZAnyMap::mapToJson(OZAnyMap::jsonToMap(fixture)),
            R"({"a":1,"b":2.5,"c":"text","d":true,"e":null,"f":[1,"x"],"g":{"h":-1294967296}})");
}

TEST(JsonBridge, ReadingTable) {
  struct Case {
    const char* text;
    const char* writtenBack;
  };
  // null and an empty array read as an empty map. A repeated key keeps its last value.
  // 18446744073709551615 has all low 32 bits set and becomes -1. 1e2 is read as a float and so
  // comes back as 100.0, and 0.1 shows the float's rounding once it is widened to double. Brackets
  // inside a string are plain characters.
  const std::vector<Case> cases = {
      {"null", "{}"},
      {"[]", "{}"},
      {R"( {"a":1,"a":2} )", R"({"a":2})"},
      {R"({"big":18446744073709551615,"neg":-1,"exp":1e2})", R"({"big":-1,"exp":100.0,"neg":-1})"},
      {R"({"tenth":0.1})", R"({"tenth":0.10000000149011612})"},
      {R"({"s":"\u00e9\"\\\n"})", "{\"s\":\"\xC3\xA9\\\"\\\\\\n\"}"},
      {R"({"s":"[[[[{{{{"})", R"({"s":"[[[[{{{{"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OZAnyMap::mapToJson(OZAnyMap::jsonToMap(c.text)), c.writtenBack);
  }
}

TEST(JsonBridge, RefusesTextThatIsNotAnObject) {
  // In turn: no text at all, content after the object, a comment, a byte that is not UTF-8, and an
  // object cut off before its value.
  for (const char* text : {"", "{} x", R"({"a":1} // note)", "{\"a\":\"\xFF\"}", "{\"a\":"}) {
    SCOPED_TRACE(text);
    const auto error = parseErrorOf(text);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(startsWith(error->what(), "[json.exception.")) << error->what();
  }
  // These are well-formed JSON, so the parser accepts them and the refusal comes as a different
  // exception type. Compare "[]", which the reading table accepts as an empty map, with "[1]",
  // which is refused.
  for (const char* text : {"[1]", "5", R"("s")", "true"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(OZAnyMap::jsonToMap(text), nlohmann::json::invalid_iterator);
  }
}

TEST(JsonBridge, RefusesNestingDeeperThanTheLimitAsAParseError) {
  // 511 arrays plus the outer object make exactly 512 levels, the deepest text allowed, and both
  // the reader and the writer must handle it.
  EXPECT_EQ(OZAnyMap::mapToJson(OZAnyMap::jsonToMap(nestedArrays(maxJsonNestingDepth - 1))),
            nestedArrays(maxJsonNestingDepth - 1));

  // Refused at the bracket that opens level 513: byte 517 of the text.
  const auto justTooDeep = parseErrorOf(nestedArrays(maxJsonNestingDepth));
  ASSERT_TRUE(justTooDeep.has_value());
  // Bracket 512 opens level 513, and 5 + 512 = 517.
  EXPECT_EQ(justTooDeep->byte, 517u);
  EXPECT_TRUE(startsWith(justTooDeep->what(), "[json.exception.")) << justTooDeep->what();
  EXPECT_TRUE(endsWith(justTooDeep->what(), "nesting depth exceeds 512")) << justTooDeep->what();

  // Valid JSON that would overflow the stack if it were walked.
  const auto muchTooDeep = parseErrorOf(nestedArrays(1000000));
  ASSERT_TRUE(muchTooDeep.has_value());
  // The position is the same as for the text one level too deep: the error points at the first
  // bracket past the limit, however many follow.
  EXPECT_EQ(muchTooDeep->byte, 517u);
  // The error names the line: the second one here.
  const auto onLineTwo = parseErrorOf("{\"a\":\n" + std::string(1000, '{'));
  ASSERT_TRUE(onLineTwo.has_value());
  EXPECT_NE(std::string(onLineTwo->what()).find("line 2"), std::string::npos) << onLineTwo->what();
}

TEST(JsonBridge, WritingTable) {
  float samples[1] = {};
  const float nanFloat = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* label;
    OZAnyMap map;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"empty map", OZAnyMap{}, "{}"},
      {"keys in byte order", OZAnyMap{{"b", 1}, {"A", 2}}, R"({"A":2,"b":1})"},
      {"float widened to double", OZAnyMap{{"f", 0.1f}, {"h", 0.5f}}, R"({"f":0.10000000149011612,"h":0.5})"},
      {"double", OZAnyMap{{"d", 0.1}}, R"({"d":0.1})"},
      {"non-finite is null", OZAnyMap{{"n", nanFloat}}, R"({"n":null})"},
      {"wide integers in a map", OZAnyMap{{"l", -7L}, {"u", 4294967295u}, {"ul", 18446744073709551615UL}},
       R"({"l":-7,"u":4294967295,"ul":18446744073709551615})"},
      {"empty and float pointer are null in a map", OZAnyMap{{"e", OZAny()}, {"p", OZAny(samples)}},
       R"({"e":null,"p":null})"},
      {"control character escaped", OZAnyMap{{"c", "\x01"}}, R"({"c":"\u0001"})"},
      {"nested list and map", OZAnyMap{{"l", OZAnyVector{OZAnyMap{{"k", OZAnyVector{}}}, true, 2.5}}},
       R"({"l":[{"k":[]},true,2.5]})"},
      {"texts at every depth, escaped",
       OZAnyMap{{"t", "a\"b\\c\n\x1f"}, {"l", OZAnyVector{OZAnyMap{{"k", "é"}}, "x"}}},
       R"({"l":[{"k":"é"},"x"],"t":"a\"b\\c\n\u001f"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(OZAnyMap::mapToJson(c.map), c.json);
    // A map given up writes the same text and is left empty.
    OZAnyMap givenUp = c.map;
    // The row is copied first so that the table stays intact. Reading givenUp after the move is
    // deliberate, since being left empty is part of what mapToJson promises for a map given up.
    EXPECT_EQ(OZAnyMap::mapToJson(std::move(givenUp)), c.json);
    EXPECT_TRUE(givenUp.empty());
  }
}

TEST(JsonBridge, WritingRefusals) {
  float samples[1] = {};
  const OZAny callable(OZAny::ActionHandler([](const OZAnyMap&) { return makeSuccess<OZAny>(OZAny()); }));
  // The name of a std::function type depends on the standard library, so it is computed. The short
  // names in the table, 'l', 'm' and 'St9monostate', are spelled out and match compilers that
  // follow the Itanium C++ ABI, such as GCC and Clang.
  const std::string callableType = typeid(OZAny::ActionHandler).name();
  struct Case {
    const char* label;
    OZAnyMap map;
    std::string text;
  };
  // Lists are stricter than maps: long, unsigned long, empty values and float pointers are written
  // in a map but refused in a list. So {"n":[null]} can be read but not written back. A refusal in
  // a map names the innermost key: for a callable under "cb" inside list "n", the message says cb.
  const std::vector<Case> cases = {
      {"long in a list", OZAnyMap{{"n", OZAnyVector{7L}}}, "Unsupported value type 'l' in vector"},
      {"unsigned long in a list", OZAnyMap{{"n", OZAnyVector{7UL}}}, "Unsupported value type 'm' in vector"},
      {"empty value in a list (JSON null read back)", OZAnyMap::jsonToMap(R"({"n":[null]})"),
       "Unsupported value type 'St9monostate' in vector"},
      {"float pointer in a list", OZAnyMap{{"n", OZAnyVector{OZAny(samples)}}},
       "Unsupported value type 'St9monostate' in vector"},
      {"callable in a map", OZAnyMap{{"a", 1}, {"handler", callable}},
       "Unsupported value type '" + callableType + "' for key: handler"},
      {"callable deep in a list", OZAnyMap{{"n", OZAnyVector{OZAnyMap{{"cb", callable}}}}},
       "Unsupported value type '" + callableType + "' for key: cb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(exceptionText<std::invalid_argument>([&] { OZAnyMap::mapToJson(c.map); }), c.text);
    // The temporary copy selects the form that takes a map given up, which must refuse with the
    // same text.
    EXPECT_EQ(exceptionText<std::invalid_argument>([&] { OZAnyMap::mapToJson(OZAnyMap(c.map)); }), c.text);
  }

  // Text that is not UTF-8 cannot be written: the JSON library's type error
  // (its wording is its own), and the map is left as it was.
  const OZAnyMap badText{{"t", "ok\xFF"}};
  EXPECT_THROW(OZAnyMap::mapToJson(badText), nlohmann::json::type_error);
  EXPECT_EQ(badText.get<std::string>("t"), "ok\xFF");
}
