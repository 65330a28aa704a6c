/*
 * Checks how OZAnyMap and OZAnyVector store, convert, copy and report. Lookups that convert go
 * through get, which keeps two failures apart: std::out_of_range for a key that is absent and
 * std::invalid_argument for a value that cannot become the requested type. Both messages name the
 * key, and the tests compare the whole text. Later tests edit one container and look at another to
 * prove that copies share nothing and that moves leave the source empty. Iteration order is
 * checked as well, since JSON output follows it.
 */
#include "Values/OZAnyMap.h"
#include "Values/OZAnyVector.h"

#include <gtest/gtest.h>

#include "ExceptionText.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// Shared by the two get tests and const, so neither can change what the other sees. "gain" is a
// number held as text and "rate" an int, which makes most reads below go through a conversion.
const OZAnyMap config{
    {"gain", "0.25"},
    {"name", "abc"},
    {"rate", 48000},
    {"list", OZAnyVector{1, 2}},
    {"nested", OZAnyMap{{"x", 1}}},
};

std::string mismatch(const std::string& key) { return typeMismatchText(key); }
// The message is spelled out here, so a change of its wording in the map fails these tests.
std::string notFound(const std::string& key) { return "Key '" + key + "' not found in configuration"; }

}  // namespace

TEST(OZAnyMap, MemberGetConvertsOrReportsTheKey) {
  // One stored value can be read as several types: the text "0.25" parses as float or double, and
  // the int 48000 becomes an unsigned, the text "48000", or true because it is not zero.
  EXPECT_EQ(config.get<float>("gain"), 0.25f);
  EXPECT_EQ(config.get<double>("gain"), 0.25);
  EXPECT_EQ(config.get<unsigned int>("rate"), 48000u);
  EXPECT_EQ(config.get<std::string>("rate"), "48000");
  EXPECT_TRUE(config.get<bool>("rate"));
  EXPECT_EQ(config.get<OZAnyVector>("list").size(), 2u);
  EXPECT_EQ(config.get<OZAnyMap>("nested").get<int>("x"), 1);
  // get hands out a copy of the nested map, while getMapView gives access to the held one. Both
  // must find the same entry.
  EXPECT_EQ(config.getMapView("nested").get<int>("x"), 1);

  // A row fills in exactly one of the two texts, and the empty one means that this exception type
  // is not expected.
  struct Failure {
    const char* label;
    std::function<void()> call;
    std::string invalidArgument;  // expected std::invalid_argument text, or
    std::string outOfRange;       // expected std::out_of_range text
  };
  // Views follow the same rules as get: a list viewed as a map is a mismatch, and an absent key is
  // reported as not found.
  const std::vector<Failure> failures = {
      {"text that is no number", [] { config.get<float>("name"); }, mismatch("name"), ""},
      {"text that is no bool", [] { config.get<bool>("name"); }, mismatch("name"), ""},
      {"list read as map", [] { config.get<OZAnyMap>("list"); }, mismatch("list"), ""},
      {"map read as list", [] { config.get<OZAnyVector>("nested"); }, mismatch("nested"), ""},
      {"map read as int", [] { config.get<int>("nested"); }, mismatch("nested"), ""},
      {"missing key", [] { config.get<int>("missing"); }, "", notFound("missing")},
      {"list viewed as map", [] { config.getMapView("list"); }, mismatch("list"), ""},
      {"missing key viewed", [] { config.getMapView("missing"); }, "", notFound("missing")},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.label);
    // The filled-in text selects the exception type to look for, so a right message carried by the
    // wrong type still fails.
    if (!f.invalidArgument.empty()) EXPECT_EQ(exceptionText<std::invalid_argument>(f.call), f.invalidArgument);
    if (!f.outOfRange.empty()) EXPECT_EQ(exceptionText<std::out_of_range>(f.call), f.outOfRange);
  }
}

TEST(OZAnyMap, StaticGetUsesTheDefaultOnlyForAMissingKey) {
  const OZAnyMap bad{{"size", "abc"}};
  // The static form takes the map as an argument, and its optional third argument is what an
  // absent key yields.
  EXPECT_EQ(OZAnyMap::get<unsigned int>(OZAnyMap{}, "size", 512u), 512u);
  EXPECT_EQ(OZAnyMap::get<unsigned int>(config, "rate", 512u), 48000u);
  EXPECT_EQ(OZAnyMap::get<std::string>(config, "missing", "fallback"), "fallback");
  EXPECT_FALSE(OZAnyMap::get<bool>(config, "missing", false));
  EXPECT_EQ(OZAnyMap::get<float>(config, "gain"), 0.25f);
  // The key exists but "abc" is no number, so the error is reported and 512 is not used. A bad
  // setting is thus not hidden behind its default.
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { OZAnyMap::get<unsigned int>(bad, "size", 512u); }),
            mismatch("size"));
  // Without a default, an absent key throws just as the member get does.
  EXPECT_EQ(exceptionText<std::out_of_range>([] { OZAnyMap::get<float>(config, "missing"); }), notFound("missing"));
}

TEST(OZAnyMap, LookupsAndEdits) {
  OZAnyMap map{{"a", 1}, {"a", 2}};  // a repeated key keeps the last value
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(OZAny::convert<int>(map.at("a")), 2);
  EXPECT_EQ(OZAny::convert<int>(map.getAny("a")), 2);
  EXPECT_TRUE(map.hasKey("a"));
  EXPECT_FALSE(map.hasKey("b"));

  EXPECT_EQ(exceptionText<std::out_of_range>([&] { map.getAny("b"); }), notFound("b"));
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { map.at("b"); }), notFound("b"));
  // The const reference selects the const operator[], which cannot insert. Its error is the
  // standard map's own text and does not name the key, unlike at and getAny.
  const OZAnyMap& constMap = map;
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { constMap["b"]; }), "map::at");
  // None of the failed lookups above may have inserted "b".
  EXPECT_EQ(map.size(), 1u);

  // Merely reading an absent key this way grows the map by an empty value, so hasKey or getAny is
  // the way to look without changing it.
  EXPECT_EQ(map["b"].type(), OZAny::kindEmpty);  // the mutable operator[] inserts
  EXPECT_EQ(map.size(), 2u);
  map["b"] = OZAny("x");
  EXPECT_EQ(OZAny::convert<std::string>(constMap["b"]), "x");

  map.set("a", OZAny(3));
  EXPECT_EQ(OZAny::convert<int>(map["a"]), 3);
  // Erasing an absent key does nothing and does not throw.
  map.erase("missing");
  EXPECT_EQ(map.size(), 2u);
  map.erase("a");
  EXPECT_FALSE(map.hasKey("a"));
  EXPECT_FALSE(map.empty());
  EXPECT_TRUE(OZAnyMap().empty());
}

TEST(OZAnyMap, CopiesAreDeep) {
  OZAnyMap original{{"nested", OZAnyMap{{"x", 1}}}, {"list", OZAnyVector{1}}};
  OZAnyMap copy = original;
  // get returns a copy, so the changed map has to be stored back into copy for the edit to show
  // there. The original must still hold x = 1 and a list of one.
  OZAnyMap nested = copy.get<OZAnyMap>("nested");
  nested["x"] = OZAny(2);
  copy["nested"] = OZAny(nested);
  copy["list"] = OZAny(OZAnyVector{});
  EXPECT_EQ(original.get<OZAnyMap>("nested").get<int>("x"), 1);
  EXPECT_EQ(original.get<OZAnyVector>("list").size(), 1u);

  OZAnyMap assigned;
  assigned = copy;
  assigned.erase("nested");
  EXPECT_TRUE(copy.hasKey("nested"));
  // Self-assignment must keep the contents: "nested" was erased above, which leaves "list" as the
  // one entry.
  assigned = assigned;
  EXPECT_EQ(assigned.size(), 1u);

  // The sources are read after each move on purpose. Both entries travel from copy to moved, back
  // to copy, and then into held, and each source ends up empty.
  OZAnyMap moved = std::move(copy);  // moving hands the entries over
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(copy.empty());
  copy = std::move(moved);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_TRUE(moved.empty());
  OZAny held(std::move(copy));
  EXPECT_EQ(OZAny::convert<OZAnyMap>(held).size(), 2u);
  EXPECT_TRUE(copy.empty());
}

TEST(OZAnyMap, IteratesInByteOrderOfKeys) {
  // Uppercase sorts before lowercase: 'B' is 0x42, 'a' 0x61 and 'b' 0x62.
  OZAnyMap map{{"b", 1}, {"a", 2}, {"B", 3}};
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
}

TEST(OZAnyVector, ConstructorsAndEdits) {
  std::vector<OZAny> source{OZAny(1), OZAny("x")};
  const std::vector<OZAny>& constSource = source;
  // Mutable and const iterators are separate types, and the range constructor has to accept both.
  OZAnyVector fromRange(source.begin(), source.end());
  OZAnyVector fromConstRange(constSource.begin(), constSource.end());
  ASSERT_EQ(fromRange.size(), 2u);
  EXPECT_EQ(OZAny::convert<std::string>(fromConstRange[1]), "x");

  // Each std::string becomes a text value of its own.
  OZAnyVector texts(std::vector<std::string>{"a", "b"});
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].type(), OZAny::kindString);
  EXPECT_EQ(OZAny::convert<std::string>(texts[1]), "b");

  OZAnyVector list{1, 2.5, "t"};
  // reserve sets room aside but adds no elements, so three initial values and two appended ones
  // make the five checked below.
  list.reserve(8);
  OZAny appended(OZAnyMap{{"k", 1}});
  list.push_back(appended);
  list.emplace_back(OZAny(true));
  // The source is overwritten after push_back. Element 3 must still be the map, which proves that
  // the list does not refer to appended.
  appended = OZAny(0);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3].type(), OZAny::kindMap);  // a copy was appended
  list[0] = OZAny(9);

  OZAnyVector copy = list;
  copy[0] = OZAny(1);
  EXPECT_EQ(OZAny::convert<int>(list[0]), 9);
  std::vector<int32_t> kinds;
  for (const OZAny& v : list) kinds.push_back(v.type());
  // In order: the int 9, the double 2.5, the text, the map and the bool. The kinds are written as
  // plain numbers, so renumbering the constants fails here.
  EXPECT_EQ(kinds, (std::vector<int32_t>{2, 4, 5, 7, 1}));
}
