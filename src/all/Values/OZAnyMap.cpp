/*
 * Keeps named OZAny values in a heap-allocated std::map and reads them back by key with errors
 * that name the key. Member reads find the entry in place and convert it, while static reads add
 * an optional default for an absent key. Both report a missing key as std::out_of_range and a
 * failed conversion as std::invalid_argument. Construction, copying and moving keep the entries
 * pointer non-null, which the other methods rely on when they dereference it unchecked.
 */
#include "Values/OZAnyMap.h"

#include <any>
#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

// Returns the exception instead of throwing it, so each caller's throw stays visible in its own
// control flow.
std::out_of_range keyNotFound(const std::string& key) {
  return std::out_of_range("Key '" + key + "' not found in configuration");
}

// `read` of the value, its std::bad_any_cast reported with the key.
template <typename Read>
decltype(auto) readForKey(const OZAny& value, const std::string& key, Read read) {
  try {
    // The decltype(auto) return type passes on a reference when the reader gives one, so
    // getMapView reaches the stored map; plain auto would return a copy that dies with the call.
    return read(value);
  } catch (const std::bad_any_cast& e) {
    // Only conversion failures are translated; others, such as std::bad_alloc, pass through
    // unchanged.
    throw std::invalid_argument("Type mismatch for key '" + key + "': " + e.what());
  }
}

template <typename T>
T convertForKey(const OZAny& value, const std::string& key) {
  return readForKey(value, key, OZAny::convert<T>);
}

}  // namespace

OZAnyMap::OZAnyMap() : entries(std::make_unique<std::map<std::string, OZAny>>()) {}

OZAnyMap::OZAnyMap(std::initializer_list<std::pair<std::string, OZAny>> pairs) : OZAnyMap() {
  // Assigning through operator[] lets a later pair win: {"a", 1} then {"a", 2} leaves 2, where
  // inserting would keep 1.
  for (const auto& [key, value] : pairs) (*entries)[key] = value;
}

OZAnyMap::OZAnyMap(const OZAnyMap& other) : entries(std::make_unique<std::map<std::string, OZAny>>(*other.entries)) {}

OZAnyMap& OZAnyMap::operator=(const OZAnyMap& other) {
  // The copy is finished before the old entries are released, so a failure leaves this map as it
  // was.
  if (this != &other) entries = std::make_unique<std::map<std::string, OZAny>>(*other.entries);
  return *this;
}

// The replacement map is allocated before the exchange, so the source stays usable and empty, or
// untouched if the allocation throws.
OZAnyMap::OZAnyMap(OZAnyMap&& other)
    : entries(std::exchange(other.entries, std::make_unique<std::map<std::string, OZAny>>())) {}

OZAnyMap& OZAnyMap::operator=(OZAnyMap&& other) {
  if (this != &other) {
    auto empty = std::make_unique<std::map<std::string, OZAny>>();
    entries = std::exchange(other.entries, std::move(empty));
  }
  return *this;
}

OZAnyMap::~OZAnyMap() = default;

bool OZAnyMap::empty() const { return entries->empty(); }
std::size_t OZAnyMap::size() const { return entries->size(); }

// Iteration runs in ascending key order. Adding keys leaves iterators valid; assigning to the
// OZAnyMap replaces the underlying map and invalidates them.
OZAnyMap::iterator OZAnyMap::begin() { return entries->begin(); }
OZAnyMap::iterator OZAnyMap::end() { return entries->end(); }
OZAnyMap::const_iterator OZAnyMap::begin() const { return entries->cbegin(); }
OZAnyMap::const_iterator OZAnyMap::end() const { return entries->cend(); }

bool OZAnyMap::hasKey(const std::string& key) const { return entries->find(key) != entries->end(); }

// Returns a deep copy, which later changes to the map do not affect.
OZAny OZAnyMap::getAny(const std::string& key) const {
  auto found = entries->find(key);
  if (found == entries->end()) throw keyNotFound(key);
  return found->second;
}

OZAny OZAnyMap::at(const std::string& key) const { return getAny(key); }

// A missing key throws the std::out_of_range of std::map::at, without the key in this file's
// wording.
const OZAny& OZAnyMap::operator[](const std::string& key) const { return entries->at(key); }
// A missing key is inserted holding nothing, so even a read through a non-const map adds an entry;
// use hasKey to test for one.
OZAny& OZAnyMap::operator[](const std::string& key) { return (*entries)[key]; }

void OZAnyMap::set(const std::string& key, const OZAny& value) { (*entries)[key] = value; }
void OZAnyMap::set(const std::string& key, OZAny&& value) { (*entries)[key] = std::move(value); }
// Erasing an absent key does nothing.
void OZAnyMap::erase(const std::string& key) { entries->erase(key); }

// Member get: a missing key always throws.
static const OZAny& member(const std::map<std::string, OZAny>& entries, const std::string& key) {
  const auto found = entries.find(key);
  if (found == entries.end()) throw keyNotFound(key);
  return found->second;
}

template <typename T>
static T getMember(const std::map<std::string, OZAny>& entries, const std::string& key) {
  // The entry is converted where it lies, so only the result is copied.
  return convertForKey<T>(member(entries, key), key);
}

template <> bool OZAnyMap::get<bool>(const std::string& key) const { return getMember<bool>(*entries, key); }
template <> int OZAnyMap::get<int>(const std::string& key) const { return getMember<int>(*entries, key); }
template <> unsigned int OZAnyMap::get<unsigned int>(const std::string& key) const {
  return getMember<unsigned int>(*entries, key);
}
template <> float OZAnyMap::get<float>(const std::string& key) const { return getMember<float>(*entries, key); }
template <> double OZAnyMap::get<double>(const std::string& key) const { return getMember<double>(*entries, key); }
template <> std::string OZAnyMap::get<std::string>(const std::string& key) const {
  return getMember<std::string>(*entries, key);
}
template <> OZAnyMap OZAnyMap::get<OZAnyMap>(const std::string& key) const {
  return getMember<OZAnyMap>(*entries, key);
}
template <> OZAnyVector OZAnyMap::get<OZAnyVector>(const std::string& key) const {
  return getMember<OZAnyVector>(*entries, key);
}

// The reference lasts until the entry is assigned or erased, or the map holding it is replaced or
// destroyed.
const OZAnyMap& OZAnyMap::getMapView(const std::string& key) const {
  return readForKey(member(*entries, key), key, OZAny::mapView);
}

// Static get: the default stands in only for a missing key; a present value
// that does not convert is still an error, so a typo in a value is reported
// rather than silently replaced.
template <typename T>
static T getWithDefault(const OZAnyMap& map, const std::string& key, const std::optional<T>& defaultValue) {
  // Presence is settled before the default is looked at: the text "abc" read as float with default
  // 1 throws, while an absent key gives 1.
  if (map.hasKey(key)) return convertForKey<T>(map.at(key), key);
  if (defaultValue) return *defaultValue;
  // Without a default, a missing key fails just as in the member get.
  throw keyNotFound(key);
}

template <> bool OZAnyMap::get<bool>(const OZAnyMap& map, const std::string& key, std::optional<bool> defaultValue) {
  return getWithDefault(map, key, defaultValue);
}
// The lenient rules apply to present values: an int -1 reads as 4294967295, not as the default.
template <> unsigned int OZAnyMap::get<unsigned int>(const OZAnyMap& map, const std::string& key,
                                                     std::optional<unsigned int> defaultValue) {
  return getWithDefault(map, key, defaultValue);
}
template <> float OZAnyMap::get<float>(const OZAnyMap& map, const std::string& key,
                                       std::optional<float> defaultValue) {
  return getWithDefault(map, key, defaultValue);
}
template <> std::string OZAnyMap::get<std::string>(const OZAnyMap& map, const std::string& key,
                                                   std::optional<std::string> defaultValue) {
  return getWithDefault(map, key, defaultValue);
}

}  // namespace orvane
