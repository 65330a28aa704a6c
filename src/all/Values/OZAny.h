#pragma once
// The one dynamic value of the system.
//
// Every configuration entry, property value, action parameter and result,
// event payload and schema field is an OZAny, usually inside an OZAnyMap.
// It holds nothing, a bool, an integer (int, long, unsigned int or unsigned
// long), a float, a double, a text, an OZAnyVector, an OZAnyMap, one of five
// callables, or a borrowed pointer to float samples.
//
// Reading back goes through OZAny::convert<T>: lenient for the scalars and
// std::string (the text "12" reads as the int 12, an int reads as a float;
// the rules are those of AnyValue), exact for containers and for long,
// unsigned long, long long, unsigned long long and the pointer types. A
// failed conversion throws std::bad_any_cast.
//
// The exact type held matters more than the kind code: a value built from a
// long has kind 2 like an int, but reads only with convert<long>. JSON text
// gives ints, so readers of configuration use convert<int>, convert<unsigned
// int>, convert<float> or convert<double>.
//
// Construct scalars with parentheses: OZAny{5} picks the list constructor and
// makes a one-element OZAnyVector. Build a map value as OZAny(OZAnyMap{{"a", 1}}):
// OZAny{{"a", 1}} is ambiguous between the two list constructors. Pass
// callables as one of the five exact std::function types below.
//
// Ownership: each OZAny owns one heap record with its value; copies are deep
// (a held map or list is copied element by element, a held std::function is
// copied). Moving hands the record over without copying the value and leaves
// the source holding nothing (kind 0), so a large text or map (a downloaded
// file as Base64, say) can travel from where it is made to a response
// without being copied on the way. A float pointer (kind 9) is borrowed,
// never freed.
//
// Threads: not safe for concurrent use; values are copied, not shared, between
// threads. Constructing, copying and converting allocate, so values belong to
// the control side; the audio thread never builds them per block.

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "Values/Result.h"

namespace orvane {

class OZAnyMap;
class OZAnyVector;
struct OZAnyAccess;

class OZAny {
 public:
  /// Kind codes returned by type().
  enum Kind : int32_t {
    kindEmpty = 0,
    kindBool = 1,
    kindInteger = 2,
    kindFloat = 3,
    kindDouble = 4,
    kindString = 5,
    kindVector = 6,
    kindMap = 7,
    kindCallable = 8,
    kindFloatPointer = 9,
  };

  // The five callable shapes (kind 8), each held as exactly this type.
  using FallibleGetter = std::function<Result<OZAny>()>;              ///< property getter that can fail
  using Getter = std::function<OZAny()>;                              ///< property getter that cannot fail
  using FallibleSetter = std::function<Result<void>(const OZAny&)>;   ///< property setter that can fail
  using Setter = std::function<void(const OZAny&)>;                   ///< property setter that cannot fail
  using ActionHandler = std::function<Result<OZAny>(const OZAnyMap&)>;  ///< action handler

  OZAny();                                          ///< kind 0, holds std::monostate
  OZAny(std::monostate);                            ///< kind 0, holds std::monostate
  OZAny(bool value);                                ///< kind 1
  OZAny(int value);                                 ///< kind 2, holds int
  OZAny(long value);                                ///< kind 2, holds long
  OZAny(unsigned int value);                        ///< kind 2, holds unsigned int
  OZAny(unsigned long value);                       ///< kind 2, holds unsigned long
  OZAny(float value);                               ///< kind 3
  OZAny(double value);                              ///< kind 4
  OZAny(const std::string& value);                  ///< kind 5
  OZAny(std::string&& value);                       ///< kind 5, the text moved in
  OZAny(const char* value);                         ///< kind 5, a std::string copy; null gives ""
  OZAny(const OZAnyVector& value);                  ///< kind 6, deep copy
  OZAny(std::initializer_list<OZAny> values);       ///< kind 6, an OZAnyVector of copies, in order
  OZAny(const OZAnyMap& value);                     ///< kind 7, deep copy
  OZAny(OZAnyMap&& value);                          ///< kind 7, the map moved in
  /// Kind 7: an OZAnyMap of the pairs; a repeated key keeps the last value.
  OZAny(std::initializer_list<std::pair<std::string, OZAny>> pairs);
  OZAny(const FallibleGetter& function);            ///< kind 8
  OZAny(const Getter& function);                    ///< kind 8
  OZAny(const FallibleSetter& function);            ///< kind 8
  OZAny(const Setter& function);                    ///< kind 8
  OZAny(const ActionHandler& function);             ///< kind 8
  /// Kind 9: the pointer is borrowed; the held value is std::monostate.
  OZAny(float* samples);

  OZAny(const OZAny& other);
  OZAny& operator=(const OZAny& other);
  /// Takes the other's value without copying it; the other then holds
  /// nothing. Allocates the other's new empty record, so it may throw
  /// std::bad_alloc, and then changes nothing.
  OZAny(OZAny&& other);
  OZAny& operator=(OZAny&& other);
  ~OZAny();

  /// The kind code, 0 to 9.
  int32_t type() const;
  /// A copy of the held value.
  std::any toAny() const;
  /// The sample pointer of kind 9; null for every other kind.
  float* toPtr() const;

  /// Converts the held value to T or throws std::bad_any_cast.
  /// Provided for bool, int, unsigned int, float, double, std::string
  /// (lenient, see AnyValue), OZAnyMap (kind 7 holding a map; a deep copy),
  /// OZAnyVector (holding a list; a deep copy) and long, unsigned long,
  /// long long, unsigned long long, const char*, char*, float* (the held
  /// std::any must hold exactly T; convert<float*> does not read toPtr()).
  template <typename T>
  static T convert(const OZAny& value) = delete;

  /// The map (list) held, read in place: what convert<OZAnyMap>
  /// (convert<OZAnyVector>) would copy, with the same std::bad_any_cast for
  /// any other value. The reference is valid while `value` lives and is not
  /// assigned to. For reading a large nested value, such as a graph
  /// description whose levels each hold the ones inside them, without a deep
  /// copy per level.
  static const OZAnyMap& mapView(const OZAny& value);
  static const OZAnyVector& vectorView(const OZAny& value);

 private:
  // In-place access for the value layer's own code (see OZAnyAccess.h).
  friend struct OZAnyAccess;
  struct Record;
  OZAny(int32_t kind, std::any value);

  std::unique_ptr<Record> record;
};

template <> bool OZAny::convert<bool>(const OZAny& value);
template <> int OZAny::convert<int>(const OZAny& value);
template <> unsigned int OZAny::convert<unsigned int>(const OZAny& value);
template <> float OZAny::convert<float>(const OZAny& value);
template <> double OZAny::convert<double>(const OZAny& value);
template <> std::string OZAny::convert<std::string>(const OZAny& value);
template <> OZAnyMap OZAny::convert<OZAnyMap>(const OZAny& value);
template <> OZAnyVector OZAny::convert<OZAnyVector>(const OZAny& value);
template <> long OZAny::convert<long>(const OZAny& value);
template <> unsigned long OZAny::convert<unsigned long>(const OZAny& value);
template <> long long OZAny::convert<long long>(const OZAny& value);
template <> unsigned long long OZAny::convert<unsigned long long>(const OZAny& value);
template <> const char* OZAny::convert<const char*>(const OZAny& value);
template <> char* OZAny::convert<char*>(const OZAny& value);
template <> float* OZAny::convert<float*>(const OZAny& value);

template <typename T>
Result<OZAny> Result<T>::toAny() const
  requires(std::is_void_v<T> || std::is_same_v<T, std::string>)
{
  if (isError()) return makeError<OZAny>(std::get<1>(*this).message);
  if constexpr (std::is_void_v<T>) {
    return makeSuccess<OZAny>(OZAny());
  } else {
    return makeSuccess<OZAny>(OZAny(std::get<0>(*this)));
  }
}

}  // namespace orvane
