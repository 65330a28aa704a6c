#pragma once
// Lenient conversions of a plain std::any, the rules behind OZAny::convert.
//
// Each operation first unwraps: when the std::any holds an OZAny, it is applied
// to that OZAny's value instead. It then tests the exact held type in a fixed
// order; the first match decides, anything else throws std::bad_any_cast. No
// operation returns a default: parse and range failures of texts are
// std::bad_any_cast too.
//
//   toString  std::string, const char*, bool ("true"/"false"), int,
//             unsigned int, float and double (printed with "%f", so 0.5 gives
//             "0.500000").
//   toInt     int; unsigned int (same bits); float, double (truncated toward
//             zero; NaN gives 0, values beyond the int range saturate); texts
//             parsed as std::stoi does ("12abc" gives 12).
//   toUInt    unsigned int; int (same bits); float, double (truncated to a
//             64-bit signed integer, NaN giving 0 and values beyond its range
//             saturating, then the low 32 bits); texts parsed as std::stoul
//             does, low 32 bits ("-1" gives 4294967295).
//   toBool    bool; else toInt != 0 when toInt succeeds (so 0.5 is false);
//             else exactly the texts "true" or "false".
//   toFloat   float; double (rounded); int; unsigned int; texts as std::stof.
//   toDouble  double; float; int; unsigned int; texts as std::stod.
//   toVector<T>  std::vector<T>, or a std::vector<std::any> or
//             std::vector<OZAny> whose every element holds a T; a copy.
//             Provided for T = OZAnyMap, OZAny, std::map<std::string, std::any>.
//
// long, unsigned long and the containers are not read by the scalar
// operations: a value built from a long reads only with OZAny::convert<long>.
//
// Threads: pure functions; safe on any thread, but they allocate for texts and
// copies, so the audio thread does not call them per block.

#include <any>
#include <map>
#include <string>
#include <vector>

namespace orvane {

class OZAny;
class OZAnyMap;

class AnyValue {
 public:
  AnyValue() = delete;

  static std::string toString(const std::any& value);
  static int toInt(const std::any& value);
  static unsigned int toUInt(const std::any& value);
  static bool toBool(const std::any& value);
  static float toFloat(const std::any& value);
  static double toDouble(const std::any& value);

  template <typename T>
  static std::vector<T> toVector(const std::any& value) = delete;
};

template <> std::vector<OZAnyMap> AnyValue::toVector<OZAnyMap>(const std::any& value);
template <> std::vector<OZAny> AnyValue::toVector<OZAny>(const std::any& value);
template <> std::vector<std::map<std::string, std::any>>
AnyValue::toVector<std::map<std::string, std::any>>(const std::any& value);

}  // namespace orvane
