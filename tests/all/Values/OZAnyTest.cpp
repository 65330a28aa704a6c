/*
 * Pins down what an OZAny holds after construction and what each conversion makes of it. A value
 * has two descriptions: a coarse kind from type() and the exact C++ type inside toAny().
 * Conversions go by the exact type, so values of one kind can behave differently. The conversion
 * tables feed rows to expectConversions, where an expected value must match exactly and an absent
 * one means std::bad_any_cast. The rest covers views, copies, moves and callables, then AnyValue,
 * which applies the same conversions to a bare std::any.
 */
#include "Values/AnyValue.h"
#include "Values/OZAny.h"
#include "Values/OZAnyAccess.h"
#include "Values/OZAnyMap.h"
#include "Values/OZAnyVector.h"

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

using namespace orvane;

namespace {

// One row of a conversion table: the value, and what convert<T> gives
// (nullopt: it throws std::bad_any_cast).
template <typename T>
struct ConversionCase {
  // Shown by SCOPED_TRACE when the row fails.
  std::string label;
  OZAny input;
  std::optional<T> expected;
};

// Callers name T explicitly because it cannot be deduced from a nested braced list. Results are
// compared with EXPECT_EQ, so floating-point rows must match exactly, without tolerance.
template <typename T>
void expectConversions(const std::vector<ConversionCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.expected) {
      EXPECT_EQ(OZAny::convert<T>(c.input), *c.expected);
    } else {
      EXPECT_THROW(OZAny::convert<T>(c.input), std::bad_any_cast);
    }
  }
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();

// Serves as the value that no plain conversion accepts.
OZAny callable() {
  return OZAny(OZAny::Getter([] { return OZAny(1); }));
}

}  // namespace

TEST(OZAny, ConstructorsSetKindAndExactHeldType) {
  float samples[2] = {};
  // A typed null pointer is needed to reach the const char* constructor.
  const char* nullText = nullptr;
  struct Case {
    const char* label;
    OZAny value;
    int32_t kind;
    std::type_index held;
  };
  // int, long and both unsigned types share kind 2 but keep different held types, so the kind
  // alone does not tell which any_cast will succeed. The five callable types share kind 8 in the
  // same way. A null C string becomes an empty text, not an empty value. A float pointer has kind
  // 9 while its held value stays std::monostate.
  const std::vector<Case> cases = {
      {"default", OZAny(), 0, typeid(std::monostate)},
      {"monostate", OZAny(std::monostate{}), 0, typeid(std::monostate)},
      {"bool", OZAny(true), 1, typeid(bool)},
      {"int", OZAny(5), 2, typeid(int)},
      {"long", OZAny(5L), 2, typeid(long)},
      {"unsigned int", OZAny(5u), 2, typeid(unsigned int)},
      {"unsigned long", OZAny(5UL), 2, typeid(unsigned long)},
      {"float", OZAny(0.5f), 3, typeid(float)},
      {"double", OZAny(0.5), 4, typeid(double)},
      {"std::string", OZAny(std::string("x")), 5, typeid(std::string)},
      {"const char*", OZAny("x"), 5, typeid(std::string)},
      {"null const char*", OZAny(nullText), 5, typeid(std::string)},
      {"OZAnyVector", OZAny(OZAnyVector{1, 2}), 6, typeid(OZAnyVector)},
      {"list of values", OZAny({OZAny(1), OZAny("a")}), 6, typeid(OZAnyVector)},
      {"OZAnyMap", OZAny(OZAnyMap{{"a", 1}}), 7, typeid(OZAnyMap)},
      {"list of pairs", OZAny({std::pair<std::string, OZAny>("a", 1)}), 7, typeid(OZAnyMap)},
      {"fallible getter", OZAny(OZAny::FallibleGetter([] { return makeSuccess<OZAny>(1); })), 8,
       typeid(OZAny::FallibleGetter)},
      {"getter", callable(), 8, typeid(OZAny::Getter)},
      {"fallible setter", OZAny(OZAny::FallibleSetter([](const OZAny&) { return Result<void>(); })), 8,
       typeid(OZAny::FallibleSetter)},
      {"setter", OZAny(OZAny::Setter([](const OZAny&) {})), 8, typeid(OZAny::Setter)},
      {"action", OZAny(OZAny::ActionHandler([](const OZAnyMap&) { return makeSuccess<OZAny>(1); })), 8,
       typeid(OZAny::ActionHandler)},
      {"float pointer", OZAny(samples), 9, typeid(std::monostate)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.type(), c.kind);
    EXPECT_EQ(std::type_index(c.value.toAny().type()), c.held);
    // The pointer comes back unchanged for kind 9, and is null for all other kinds.
    EXPECT_EQ(c.value.toPtr(), c.kind == 9 ? samples : nullptr);
  }
  EXPECT_EQ(OZAny::convert<std::string>(OZAny(nullText)), "");
}

TEST(OZAny, ListConstructorsKeepOrderAndLastRepeatedKey) {
  OZAnyVector list = OZAny::convert<OZAnyVector>(OZAny({OZAny(1), OZAny("a")}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(OZAny::convert<int>(list[0]), 1);
  EXPECT_EQ(OZAny::convert<std::string>(list[1]), "a");

  // Repeated keys in a list of pairs follow the same rule as OZAnyMap's own list constructor: the
  // later value, 2, wins.
  OZAnyMap map = OZAny::convert<OZAnyMap>(
      OZAny({std::pair<std::string, OZAny>("k", 1), std::pair<std::string, OZAny>("k", 2)}));
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(OZAny::convert<int>(map["k"]), 2);
}

TEST(OZAny, ToStringTable) {
  // Floating-point values are written with six decimals, so 1e-7 loses its value and reads as
  // 0.000000. long and unsigned long are refused although int and unsigned int are accepted, and
  // so are empty values, containers and callables.
  expectConversions<std::string>({
      {"text", OZAny("abc"), "abc"},
      {"true", OZAny(true), "true"},
      {"false", OZAny(false), "false"},
      {"negative int", OZAny(-42), "-42"},
      {"unsigned", OZAny(7u), "7"},
      {"float uses %f", OZAny(1.5f), "1.500000"},
      {"double uses %f", OZAny(0.5), "0.500000"},
      {"tiny double rounds to %f", OZAny(1e-7), "0.000000"},
      {"empty", OZAny(), std::nullopt},
      {"long", OZAny(5L), std::nullopt},
      {"unsigned long", OZAny(5UL), std::nullopt},
      {"list", OZAny(OZAnyVector{1}), std::nullopt},
      {"map", OZAny(OZAnyMap{}), std::nullopt},
      {"callable", callable(), std::nullopt},
  });
}

TEST(OZAny, ToIntTable) {
  // Text is read up to the first character that does not fit, so "12abc" gives 12, but it needs at
  // least one digit and must stay within int range. Floating-point values saturate instead of
  // failing: 1e10 gives the largest int. -2147483648.5 truncates to exactly the smallest int.
  // 4294967295u has all 32 bits set and reads as -1.
  expectConversions<int>({
      {"int", OZAny(5), 5},
      {"unsigned keeps bits", OZAny(4294967295u), -1},
      {"float truncates", OZAny(2.9f), 2},
      {"double truncates toward zero", OZAny(-2.9), -2},
      {"text with trailing garbage", OZAny("12abc"), 12},
      {"text with blank and sign", OZAny(" -7"), -7},
      {"text with plus", OZAny("+3"), 3},
      {"largest int text", OZAny("2147483647"), intMax},
      {"text without digits", OZAny("abc"), std::nullopt},
      {"empty text", OZAny(""), std::nullopt},
      {"text above int range", OZAny("2147483648"), std::nullopt},
      {"text below int range", OZAny("-2147483649"), std::nullopt},
      {"bool", OZAny(true), std::nullopt},
      {"long", OZAny(5L), std::nullopt},
      {"empty", OZAny(), std::nullopt},
      {"map", OZAny(OZAnyMap{}), std::nullopt},
      // Defined here although plain conversion leaves them undefined:
      {"NaN gives 0", OZAny(notANumber), 0},
      {"large double saturates", OZAny(1e10), intMax},
      {"large negative double saturates", OZAny(-1e10), intMin},
      {"infinity saturates", OZAny(infinity), intMax},
      {"large float saturates", OZAny(3e9f), intMax},
      {"just below range truncates to min", OZAny(-2147483648.5), intMin},
      {"just below max truncates", OZAny(2147483647.9), intMax},
  });
}

TEST(OZAny, ToUIntTable) {
  // Wide inputs pass through 64 bits and keep the low 32. 4294967301.0 is 2^32 + 5 and gives 5.
  // 1e30 saturates to INT64_MAX, whose low bits are all ones, hence 4294967295, while INT64_MIN
  // has low bits of zero. Text wraps the same way as long as it fits 64 bits, unlike toInt, which
  // refuses text outside its range.
  expectConversions<unsigned int>({
      {"unsigned", OZAny(7u), 7u},
      {"int keeps bits", OZAny(-1), 4294967295u},
      {"text -1 negates unsigned", OZAny("-1"), 4294967295u},
      {"text 2^32 keeps low bits", OZAny("4294967296"), 0u},
      {"largest 64-bit text", OZAny("18446744073709551615"), 4294967295u},
      {"text beyond 64 bits", OZAny("18446744073709551616"), std::nullopt},
      {"text without digits", OZAny("x"), std::nullopt},
      {"float truncates", OZAny(1.9f), 1u},
      {"double beyond 32 bits keeps low bits", OZAny(4294967301.0), 5u},
      {"negative double through 64 bits", OZAny(-1.0), 4294967295u},
      {"bool", OZAny(false), std::nullopt},
      {"unsigned long", OZAny(5UL), std::nullopt},
      // NaN gives 0; beyond the 64-bit range saturates, then the low 32 bits.
      {"NaN gives 0", OZAny(notANumber), 0u},
      {"huge double saturates to INT64_MAX", OZAny(1e30), 4294967295u},
      {"huge negative saturates to INT64_MIN", OZAny(-1e30), 0u},
  });
}

TEST(OZAny, ToBoolTable) {
  // Apart from a held bool and the exact lowercase words "true" and "false", a value is read as an
  // int and compared with zero. So 0.5 truncates to 0 and is false, and text that toInt refuses is
  // refused here too.
  expectConversions<bool>({
      {"bool", OZAny(true), true},
      {"float 0.5 truncates to 0", OZAny(0.5f), false},
      {"double 1.5", OZAny(1.5), true},
      {"int 0", OZAny(0), false},
      {"int 2", OZAny(2), true},
      {"text 2", OZAny("2"), true},
      {"text 0", OZAny("0"), false},
      {"text true", OZAny("true"), true},
      {"text false", OZAny("false"), false},
      {"text yes", OZAny("yes"), std::nullopt},
      {"text TRUE", OZAny("TRUE"), std::nullopt},
      {"text beyond int range", OZAny("2147483648"), std::nullopt},
      {"NaN reads through toInt as 0", OZAny(notANumber), false},
      {"long", OZAny(1L), std::nullopt},
      {"empty", OZAny(), std::nullopt},
  });
}

TEST(OZAny, ToFloatAndDoubleTables) {
  // 4294967295 needs 32 significant bits and a float has 24, so it rounds up to 4294967296. A bool
  // is not taken as a number.
  expectConversions<float>({
      {"float", OZAny(0.25f), 0.25f},
      {"double rounds", OZAny(0.1), 0.1f},
      {"int", OZAny(-3), -3.0f},
      {"unsigned as unsigned", OZAny(4294967295u), 4294967296.0f},
      {"text", OZAny("0.25"), 0.25f},
      {"text with trailing garbage", OZAny("1.5e2x"), 150.0f},
      {"text without number", OZAny("abc"), std::nullopt},
      {"text beyond float range", OZAny("1e50"), std::nullopt},
      {"bool", OZAny(true), std::nullopt},
      {"long", OZAny(1L), std::nullopt},
  });
  // A double holds 4294967295 exactly. Widening 0.1f keeps the float's rounding error, so the
  // expected value is the widened float and not 0.1. The text 1e50, refused for float, fits here.
  expectConversions<double>({
      {"double", OZAny(0.1), 0.1},
      {"float widens", OZAny(0.1f), static_cast<double>(0.1f)},
      {"int", OZAny(-3), -3.0},
      {"unsigned as unsigned", OZAny(4294967295u), 4294967295.0},
      {"text beyond float but within double", OZAny("1e50"), 1e50},
      {"text beyond double range", OZAny("1e400"), std::nullopt},
      {"text without number", OZAny("x"), std::nullopt},
      {"empty", OZAny(), std::nullopt},
  });
}

TEST(OZAny, ExactConversionsNeedTheExactHeldType) {
  float samples[1] = {};
  // Types outside the converting set are handed out only when they are exactly what is held. long
  // long is refused for a held long even where both have 64 bits, because they are distinct types.
  expectConversions<long>({
      {"long", OZAny(5L), 5L},
      {"int", OZAny(5), std::nullopt},
  });
  expectConversions<unsigned long>({
      {"unsigned long", OZAny(5UL), 5UL},
      {"unsigned int", OZAny(5u), std::nullopt},
  });
  expectConversions<long long>({{"long", OZAny(5L), std::nullopt}});
  expectConversions<unsigned long long>({{"unsigned long", OZAny(5UL), std::nullopt}});
  expectConversions<const char*>({{"text holds std::string", OZAny("x"), std::nullopt}});
  expectConversions<char*>({{"text holds std::string", OZAny("x"), std::nullopt}});
  // The sample pointer lives beside the value; convert looks only at the value.
  expectConversions<float*>({{"float pointer", OZAny(samples), std::nullopt}});

  // Containers do not turn into each other, and the text "{}" is not parsed as JSON.
  EXPECT_THROW(OZAny::convert<OZAnyMap>(OZAny(OZAnyVector{})), std::bad_any_cast);
  EXPECT_THROW(OZAny::convert<OZAnyVector>(OZAny(OZAnyMap{})), std::bad_any_cast);
  EXPECT_THROW(OZAny::convert<OZAnyMap>(OZAny("{}")), std::bad_any_cast);
  // The views refuse what the copies refuse.
  EXPECT_THROW(OZAny::mapView(OZAny(OZAnyVector{})), std::bad_any_cast);
  EXPECT_THROW(OZAny::vectorView(OZAny(OZAnyMap{})), std::bad_any_cast);
  EXPECT_THROW(OZAny::mapView(OZAny("{}")), std::bad_any_cast);
}

TEST(OZAny, ViewsAreTheHeldContainersNotCopies) {
  const OZAny map(OZAnyMap{{"inner", OZAnyMap{{"x", 1}}}});
  // The braces select the list constructor, so this is one value holding two elements.
  const OZAny list{OZAny(1), OZAny("a")};
  // Equal addresses show that the view is a reference to the held map and not a fresh copy. Such a
  // reference is valid only while the OZAny that holds the map lives and keeps it.
  EXPECT_EQ(&OZAny::mapView(map), &OZAny::mapView(map));
  EXPECT_EQ(OZAny::mapView(map).getMapView("inner").get<int>("x"), 1);
  // The same holds one level down: both routes to "inner" end at the same object.
  EXPECT_EQ(&OZAny::mapView(map).getMapView("inner"), &OZAny::mapView(OZAny::mapView(map)["inner"]));
  EXPECT_EQ(&OZAny::vectorView(list), &OZAny::vectorView(list));
  EXPECT_EQ(OZAny::convert<std::string>(OZAny::vectorView(list)[1]), "a");
}

TEST(OZAny, CopiesAreDeepAndMovingCopies) {
  OZAny value(OZAnyMap{{"inner", OZAnyMap{{"x", 1}}}});

  OZAnyMap extracted = OZAny::convert<OZAnyMap>(value);
  // convert returned a copy, so replacing "inner" with an int there must leave a map inside value.
  extracted["inner"] = OZAny(2);
  EXPECT_EQ(OZAny::convert<OZAnyMap>(value).getAny("inner").type(), OZAny::kindMap);

  OZAny copy = value;
  copy = OZAny(3);
  EXPECT_EQ(value.type(), OZAny::kindMap);

  OZAny text("kept");
  OZAny moved = std::move(text);
  EXPECT_EQ(OZAny::convert<std::string>(moved), "kept");
  EXPECT_EQ(text.type(), OZAny::kindEmpty);  // moving hands the value over
  text = std::move(moved);
  EXPECT_EQ(OZAny::convert<std::string>(text), "kept");
  EXPECT_EQ(moved.type(), OZAny::kindEmpty);
  // At 1000 characters the text lies in heap memory, whose address survives a move. A short one
  // could be stored inside the string object itself, and its address would change even when moved.
  std::string large(1000, 'x');
  const char* const characters = large.data();
  OZAny adopted(std::move(large));
  // held gives access to the stored std::any in place. Going through toAny or convert could return
  // a copy, which would have its own address.
  EXPECT_EQ(std::any_cast<const std::string&>(OZAnyAccess::held(adopted)).data(), characters)
      << "a moved-in text is not copied";

  // Assignment through a reference to itself must not destroy the value before it is copied.
  OZAny& alias = text;
  text = alias;
  EXPECT_EQ(OZAny::convert<std::string>(text), "kept");
}

TEST(OZAny, CopiedCallableStillRuns) {
  // The lambda captures calls by reference, so the copy and the original add to the same counter:
  // 2 + 3 = 5. To run a callable, it is cast to its exact function type and then called.
  int calls = 0;
  OZAny setter(OZAny::Setter([&calls](const OZAny& v) { calls += OZAny::convert<int>(v); }));
  OZAny copy = setter;
  std::any_cast<OZAny::Setter>(copy.toAny())(OZAny(2));
  std::any_cast<OZAny::Setter>(setter.toAny())(OZAny(3));
  EXPECT_EQ(calls, 5);
}

TEST(AnyValue, UnwrapsAnOZAnyHeldInAnAny) {
  // The conversion looks through the std::any at the OZAny inside, so the text "12" is parsed just
  // as OZAny::convert would do. An empty OZAny still throws.
  EXPECT_EQ(AnyValue::toInt(std::any(OZAny("12"))), 12);
  EXPECT_EQ(AnyValue::toString(std::any(OZAny(true))), "true");
  EXPECT_TRUE(AnyValue::toBool(std::any(OZAny("true"))));
  EXPECT_EQ(AnyValue::toDouble(std::any(OZAny(2))), 2.0);
  EXPECT_THROW(AnyValue::toFloat(std::any(OZAny())), std::bad_any_cast);
}

TEST(AnyValue, CStringIsReadLikeText) {
  // std::any stores the pointer itself here, not a std::string, so const char* is a held type that
  // AnyValue has to recognise.
  const char* text = "42";
  EXPECT_EQ(AnyValue::toString(std::any(text)), "42");
  EXPECT_EQ(AnyValue::toInt(std::any(text)), 42);
  EXPECT_EQ(AnyValue::toUInt(std::any(text)), 42u);
  EXPECT_FLOAT_EQ(AnyValue::toFloat(std::any(text)), 42.0f);
  EXPECT_TRUE(AnyValue::toBool(std::any(text)));
  // char* is a different held type from const char*, and toString refuses it.
  char* mutableText = nullptr;
  EXPECT_THROW(AnyValue::toString(std::any(mutableText)), std::bad_any_cast);
}

TEST(AnyValue, ToVectorTable) {
  const OZAnyMap a{{"n", 1}};
  struct Case {
    const char* label;
    std::any input;
    std::optional<size_t> size;  // nullopt: throws
  };
  // The input must be a std::vector whose elements are the wanted type or are wrapped as std::any
  // or OZAny. One element of another type makes the whole conversion throw, with no partial
  // result. OZAnyVector is refused both directly and inside an OZAny.
  const std::vector<Case> cases = {
      {"vector of maps", std::vector<OZAnyMap>{a, a}, 2},
      {"vector of any holding maps", std::vector<std::any>{a, a}, 2},
      {"vector of any with an int", std::vector<std::any>{a, 1}, std::nullopt},
      {"vector of OZAny holding maps", std::vector<OZAny>{OZAny(a)}, 1},
      {"vector of OZAny with a text", std::vector<OZAny>{OZAny(a), OZAny("x")}, std::nullopt},
      {"OZAnyVector is not a std::vector", OZAnyVector{OZAny(a)}, std::nullopt},
      {"OZAny holding a list", OZAny(OZAnyVector{OZAny(a)}), std::nullopt},
      {"int", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.size) {
      auto maps = AnyValue::toVector<OZAnyMap>(c.input);
      // An assertion, because the next line reads the first element.
      ASSERT_EQ(maps.size(), *c.size);
      EXPECT_EQ(maps[0].get<int>("n"), 1);
    } else {
      EXPECT_THROW(AnyValue::toVector<OZAnyMap>(c.input), std::bad_any_cast);
    }
  }

  // With OZAny as the target, each std::any must already hold an OZAny. A bare int is not wrapped
  // into one.
  EXPECT_EQ(AnyValue::toVector<OZAny>(std::vector<std::any>{OZAny(1)}).size(), 1u);
  EXPECT_THROW(AnyValue::toVector<OZAny>(std::vector<std::any>{1}), std::bad_any_cast);
  using AnyMap = std::map<std::string, std::any>;
  EXPECT_EQ(AnyValue::toVector<AnyMap>(std::vector<std::any>{AnyMap{{"k", 1}}}).at(0).count("k"), 1u);
}
