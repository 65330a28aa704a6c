/*
 * Converts the content of a std::any to text, a number, a bool or a vector. Each conversion first
 * looks through an OZAny wrapper, then tries the accepted types one after another, and throws
 * std::bad_any_cast when none fits, as with an empty std::any. Text is parsed for the numeric
 * results, and parser failures become the same exception, which toBool relies on to move from its
 * numeric attempt to the words.
 */
#include "Values/AnyValue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "Values/OZAny.h"
#include "Values/OZAnyAccess.h"
#include "Values/OZAnyMap.h"

namespace orvane {

namespace {

// A std::any that holds an OZAny is read through that OZAny's value.
template <typename Result, typename Function>
bool unwrapped(const std::any& value, Function function, Result& result) {
  // The callers pass themselves as function, so an OZAny nested in another is opened layer by
  // layer. When this returns false, result is untouched and the caller goes on with its own type
  // tests.
  if (const OZAny* inner = std::any_cast<OZAny>(&value)) {
    result = function(OZAnyAccess::held(*inner));
    return true;
  }
  return false;
}

template <typename T>
const T* held(const std::any& value) {
  // The pointer form gives null on a mismatch instead of throwing. The type must match exactly: a
  // held long is not found as int, nor a char* as const char*.
  return std::any_cast<T>(&value);
}

// The text of a held std::string or const char* (a null pointer reads as ""),
// or null when neither is held.
std::optional<std::string> heldText(const std::any& value) {
  if (const auto* text = held<std::string>(value)) return *text;
  if (const auto* pointer = held<const char*>(value)) return std::string(*pointer != nullptr ? *pointer : "");
  return std::nullopt;
}

// Truncation toward zero with defined results where plain conversion has none:
// NaN gives 0 and values beyond the integer's range saturate. The bounds are
// powers of two, exact in a double.
template <typename Integer>
Integer truncateSaturating(double value) {
  constexpr double upper = -static_cast<double>(std::numeric_limits<Integer>::min());  // 2^(bits-1)
  if (std::isnan(value)) return 0;
  // The upper bound is one past the largest integer, hence >= here but a strict < below: for int,
  // 2147483648.0 gives 2147483647, while -2147483648.0 is in range and converts exactly.
  if (value >= upper) return std::numeric_limits<Integer>::max();
  if (value < -upper) return std::numeric_limits<Integer>::min();
  return static_cast<Integer>(value);
}

// Runs one of the std::sto* parsers, reporting every failure as bad_any_cast.
template <typename Parse>
auto parseText(const std::string& text, Parse parse) {
  try {
    // The parsers read a leading number and ignore what follows it, so "12abc" passes as 12 while
    // "abc" throws.
    return parse(text);
  } catch (const std::invalid_argument&) {
    throw std::bad_any_cast();
  } catch (const std::out_of_range&) {
    throw std::bad_any_cast();
  }
}

template <typename Element>
std::vector<Element> toVectorOf(const std::any& value) {
  std::vector<Element> result;
  if (unwrapped(value, toVectorOf<Element>, result)) return result;
  if (const auto* same = held<std::vector<Element>>(value)) return *same;
  if (const auto* anys = held<std::vector<std::any>>(value)) {
    result.reserve(anys->size());
    // Elements are cast, not converted: a single one of another type throws std::bad_any_cast and
    // the partial result is dropped.
    for (const std::any& element : *anys) result.push_back(std::any_cast<const Element&>(element));
    return result;
  }
  if (const auto* values = held<std::vector<OZAny>>(value)) {
    result.reserve(values->size());
    // The cast applies to what each OZAny holds, so a list of OZAny values that hold maps becomes
    // a vector of maps. With OZAny as the Element, the same-type test above has already returned.
    for (const OZAny& element : *values) result.push_back(std::any_cast<const Element&>(OZAnyAccess::held(element)));
    return result;
  }
  throw std::bad_any_cast();
}

}  // namespace

std::string AnyValue::toString(const std::any& value) {
  std::string result;
  if (unwrapped(value, toString, result)) return result;
  if (auto text = heldText(value)) return *text;
  if (const auto* b = held<bool>(value)) return *b ? "true" : "false";
  if (const auto* i = held<int>(value)) return std::to_string(*i);
  if (const auto* u = held<unsigned int>(value)) return std::to_string(*u);
  // std::to_string of a double prints as "%f" does.
  if (const auto* f = held<float>(value)) return std::to_string(static_cast<double>(*f));
  if (const auto* d = held<double>(value)) return std::to_string(*d);
  throw std::bad_any_cast();
}

int AnyValue::toInt(const std::any& value) {
  int result = 0;
  if (unwrapped(value, toInt, result)) return result;
  if (const auto* i = held<int>(value)) return *i;
  // Values above the int range wrap, whereas floating ones saturate: 4294967295 becomes -1, but
  // 3e9 held as a double gives 2147483647.
  if (const auto* u = held<unsigned int>(value)) return static_cast<int>(*u);
  if (const auto* f = held<float>(value)) return truncateSaturating<int>(*f);
  if (const auto* d = held<double>(value)) return truncateSaturating<int>(*d);
  if (auto text = heldText(value)) {
    return parseText(*text, [](const std::string& t) { return std::stoi(t); });
  }
  throw std::bad_any_cast();
}

unsigned int AnyValue::toUInt(const std::any& value) {
  unsigned int result = 0;
  if (unwrapped(value, toUInt, result)) return result;
  if (const auto* u = held<unsigned int>(value)) return *u;
  if (const auto* i = held<int>(value)) return static_cast<unsigned int>(*i);
  // Through a 64-bit signed integer, of which the low 32 bits are kept.
  if (const auto* f = held<float>(value)) return static_cast<unsigned int>(truncateSaturating<int64_t>(*f));
  // Negative and large values therefore wrap: -1.0 becomes 4294967295 and 4294967296.0 becomes 0.
  if (const auto* d = held<double>(value)) return static_cast<unsigned int>(truncateSaturating<int64_t>(*d));
  if (auto text = heldText(value)) {
    // std::stoul accepts a minus sign and negates in unsigned long, so "-1" gives 4294967295 after
    // the cast.
    return static_cast<unsigned int>(parseText(*text, [](const std::string& t) { return std::stoul(t); }));
  }
  throw std::bad_any_cast();
}

bool AnyValue::toBool(const std::any& value) {
  bool result = false;
  if (unwrapped(value, toBool, result)) return result;
  // This test has to come first, because toInt has no case for bool and would throw.
  if (const auto* b = held<bool>(value)) return *b;
  try {
    // Fractions are truncated before the comparison, so 0.5 is false. Numeric text counts too: "0"
    // is false and "2" is true.
    return toInt(value) != 0;
  } catch (const std::bad_any_cast&) {
    // not a number: try the words below
  }
  if (auto text = heldText(value)) {
    // The match is exact and case-sensitive, so "True" ends in the throw below.
    if (*text == "true") return true;
    if (*text == "false") return false;
  }
  throw std::bad_any_cast();
}

float AnyValue::toFloat(const std::any& value) {
  float result = 0;
  if (unwrapped(value, toFloat, result)) return result;
  if (const auto* f = held<float>(value)) return *f;
  if (const auto* d = held<double>(value)) return static_cast<float>(*d);
  // A float carries 24 significant bits, so larger integers may be rounded: 16777217 becomes
  // 16777216.
  if (const auto* i = held<int>(value)) return static_cast<float>(*i);
  if (const auto* u = held<unsigned int>(value)) return static_cast<float>(*u);
  if (auto text = heldText(value)) {
    return parseText(*text, [](const std::string& t) { return std::stof(t); });
  }
  throw std::bad_any_cast();
}

double AnyValue::toDouble(const std::any& value) {
  double result = 0;
  if (unwrapped(value, toDouble, result)) return result;
  if (const auto* d = held<double>(value)) return *d;
  if (const auto* f = held<float>(value)) return *f;
  // A double holds each 32-bit integer exactly, so 16777217 survives here although toFloat rounds
  // it.
  if (const auto* i = held<int>(value)) return *i;
  if (const auto* u = held<unsigned int>(value)) return *u;
  if (auto text = heldText(value)) {
    return parseText(*text, [](const std::string& t) { return std::stod(t); });
  }
  throw std::bad_any_cast();
}

template <> std::vector<OZAnyMap> AnyValue::toVector<OZAnyMap>(const std::any& value) {
  // toVectorOf is local to this file, so code elsewhere reaches it through these explicit
  // specialisations, one for each element type.
  return toVectorOf<OZAnyMap>(value);
}
template <> std::vector<OZAny> AnyValue::toVector<OZAny>(const std::any& value) { return toVectorOf<OZAny>(value); }
template <> std::vector<std::map<std::string, std::any>>
AnyValue::toVector<std::map<std::string, std::any>>(const std::any& value) {
  return toVectorOf<std::map<std::string, std::any>>(value);
}

}  // namespace orvane
