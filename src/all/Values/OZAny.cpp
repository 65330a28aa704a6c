/*
 * Builds, copies, moves and reads one dynamic value whose std::any, kind code and borrowed sample
 * pointer sit together in a heap record. The constructors end in the private one, which sets value
 * and kind as a pair, so later reads can rely on the two agreeing. Copying duplicates the record
 * and moving swaps in a fresh one, so the record pointer is never null and no reader tests it.
 * Conversions then either go through the lenient AnyValue rules or cast the held std::any to one
 * exact type.
 */
#include "Values/OZAny.h"

#include <utility>

#include "Values/AnyValue.h"
#include "Values/OZAnyAccess.h"
#include "Values/OZAnyMap.h"
#include "Values/OZAnyVector.h"

namespace orvane {

// A default-made record holds an empty std::any, while OZAny() stores a std::monostate. Both are
// kind 0, so code that looks for "nothing" through the held value must accept either form.
struct OZAny::Record {
  std::any value;
  float* pointer = nullptr;
  int32_t kind = kindEmpty;
};

// Every constructor allocates its record first; the unique_ptr frees it if
// storing the value then throws.
OZAny::OZAny(int32_t kind, std::any value) : record(std::make_unique<Record>()) {
  record->value = std::move(value);
  record->kind = kind;
}

OZAny::OZAny() : OZAny(kindEmpty, std::monostate{}) {}
OZAny::OZAny(std::monostate) : OZAny(kindEmpty, std::monostate{}) {}
OZAny::OZAny(bool value) : OZAny(kindBool, value) {}
OZAny::OZAny(int value) : OZAny(kindInteger, value) {}
OZAny::OZAny(long value) : OZAny(kindInteger, value) {}
OZAny::OZAny(unsigned int value) : OZAny(kindInteger, value) {}
OZAny::OZAny(unsigned long value) : OZAny(kindInteger, value) {}
OZAny::OZAny(float value) : OZAny(kindFloat, value) {}
OZAny::OZAny(double value) : OZAny(kindDouble, value) {}
OZAny::OZAny(const std::string& value) : OZAny(kindString, value) {}
OZAny::OZAny(std::string&& value) : OZAny(kindString, std::any(std::move(value))) {}
// The null test comes first because building a std::string from a null pointer is undefined.
OZAny::OZAny(const char* value) : OZAny(kindString, std::string(value != nullptr ? value : "")) {}
OZAny::OZAny(const OZAnyVector& value) : OZAny(kindVector, value) {}
OZAny::OZAny(std::initializer_list<OZAny> values) : OZAny(kindVector, OZAnyVector(values)) {}
OZAny::OZAny(const OZAnyMap& value) : OZAny(kindMap, value) {}
OZAny::OZAny(OZAnyMap&& value) : OZAny(kindMap, std::any(std::move(value))) {}
OZAny::OZAny(std::initializer_list<std::pair<std::string, OZAny>> pairs) : OZAny(kindMap, OZAnyMap(pairs)) {}
OZAny::OZAny(const FallibleGetter& function) : OZAny(kindCallable, function) {}
OZAny::OZAny(const Getter& function) : OZAny(kindCallable, function) {}
OZAny::OZAny(const FallibleSetter& function) : OZAny(kindCallable, function) {}
OZAny::OZAny(const Setter& function) : OZAny(kindCallable, function) {}
OZAny::OZAny(const ActionHandler& function) : OZAny(kindCallable, function) {}
// The pointer is kept beside the std::any, not in it, and is set once the delegated constructor
// has made the record.
OZAny::OZAny(float* samples) : OZAny(kindFloatPointer, std::monostate{}) { record->pointer = samples; }

// The pointer member is copied as an address, so copies of a kind 9 value refer to the same
// samples.
OZAny::OZAny(const OZAny& other) : record(std::make_unique<Record>(*other.record)) {}

OZAny& OZAny::operator=(const OZAny& other) {
  // The new record is complete before the old one is freed. A throwing copy therefore leaves this
  // value unchanged, and the source may even sit inside the map or list being replaced.
  if (this != &other) record = std::make_unique<Record>(*other.record);
  return *this;
}

// The source gets a fresh empty record first, so a failed allocation leaves
// both values as they were.
OZAny::OZAny(OZAny&& other) : record(std::exchange(other.record, std::make_unique<Record>())) {}

OZAny& OZAny::operator=(OZAny&& other) {
  if (this != &other) {
    // Allocated before anything changes hands, since this is the step that can throw.
    std::unique_ptr<Record> empty = std::make_unique<Record>();
    record = std::exchange(other.record, std::move(empty));
  }
  return *this;
}

// Defined here because the unique_ptr needs the complete Record to delete it, and the header only
// declares that type.
OZAny::~OZAny() = default;

// The reference points into the record, so assigning to the OZAny, which replaces the record, ends
// its validity.
const std::any& OZAnyAccess::held(const OZAny& value) { return value.record->value; }
std::any& OZAnyAccess::held(OZAny& value) { return value.record->value; }

int32_t OZAny::type() const { return record->kind; }
std::any OZAny::toAny() const { return record->value; }
float* OZAny::toPtr() const { return record->pointer; }

// The lenient conversions read the held value in place; only the result is copied.
template <> bool OZAny::convert<bool>(const OZAny& value) { return AnyValue::toBool(value.record->value); }
template <> int OZAny::convert<int>(const OZAny& value) { return AnyValue::toInt(value.record->value); }
template <> unsigned int OZAny::convert<unsigned int>(const OZAny& value) {
  return AnyValue::toUInt(value.record->value);
}
template <> float OZAny::convert<float>(const OZAny& value) { return AnyValue::toFloat(value.record->value); }
template <> double OZAny::convert<double>(const OZAny& value) { return AnyValue::toDouble(value.record->value); }
template <> std::string OZAny::convert<std::string>(const OZAny& value) {
  return AnyValue::toString(value.record->value);
}

// Returning by value turns the view into the deep copy.
template <> OZAnyMap OZAny::convert<OZAnyMap>(const OZAny& value) { return mapView(value); }

template <> OZAnyVector OZAny::convert<OZAnyVector>(const OZAny& value) { return vectorView(value); }

const OZAnyMap& OZAny::mapView(const OZAny& value) {
  // Tested before the cast; both failures throw std::bad_any_cast, so callers handle one exception
  // type.
  if (value.record->kind != kindMap) throw std::bad_any_cast();
  return std::any_cast<const OZAnyMap&>(value.record->value);
}

// The kind is not tested: the held type alone decides.
const OZAnyVector& OZAny::vectorView(const OZAny& value) {
  return std::any_cast<const OZAnyVector&>(value.record->value);
}

// Exact from here on: a value built from 5L gives 5, one built from the int 5 throws.
template <> long OZAny::convert<long>(const OZAny& value) { return std::any_cast<long>(value.record->value); }
template <> unsigned long OZAny::convert<unsigned long>(const OZAny& value) {
  return std::any_cast<unsigned long>(value.record->value);
}
template <> long long OZAny::convert<long long>(const OZAny& value) {
  return std::any_cast<long long>(value.record->value);
}
template <> unsigned long long OZAny::convert<unsigned long long>(const OZAny& value) {
  return std::any_cast<unsigned long long>(value.record->value);
}
template <> const char* OZAny::convert<const char*>(const OZAny& value) {
  return std::any_cast<const char*>(value.record->value);
}
template <> char* OZAny::convert<char*>(const OZAny& value) { return std::any_cast<char*>(value.record->value); }
template <> float* OZAny::convert<float*>(const OZAny& value) { return std::any_cast<float*>(value.record->value); }

}  // namespace orvane
