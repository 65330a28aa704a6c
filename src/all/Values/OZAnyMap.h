#pragma once
// The record of the system: text keys to OZAny values.
//
// Configurations, action parameters and results, states, schemas and JSON
// objects are all OZAnyMaps. Keys are ordered by plain byte comparison, so
// iteration (and every JSON text written from a map) lists keys in that order:
// "B" < "a" < "b".
//
// Typed reads go through get<T>, which converts leniently (OZAny::convert) and
// reports with fixed texts that reach JSON-RPC clients unchanged:
//   missing key          std::out_of_range     "Key '<key>' not found in configuration"
//   unconvertible value  std::invalid_argument "Type mismatch for key '<key>': bad any_cast"
// The static get<T> with a default returns the default only for a missing key;
// a present but unconvertible value still throws.
//
// JSON: jsonToMap / the text constructor parse one JSON object; mapToJson
// writes compact JSON in key order. Integers read as 32-bit int (the low 32
// bits), fractions as float; see the two functions below for what the writer
// refuses.
//
// Ownership: a value type. It owns its std::map through a pointer allocated by
// every constructor; copies are deep (nested maps and lists are copied too).
// Moving hands the entries over and leaves the source empty.
//
// Threads: not safe for concurrent use; copy rather than share. Control side
// only: building, copying and reading allocate.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Values/OZAny.h"
#include "Values/OZAnyVector.h"

namespace orvane {

class OZAnyMap {
 public:
  using iterator = std::map<std::string, OZAny>::iterator;
  using const_iterator = std::map<std::string, OZAny>::const_iterator;

  OZAnyMap();
  /// Inserts the pairs in order; a key given twice keeps its last value.
  OZAnyMap(std::initializer_list<std::pair<std::string, OZAny>> pairs);
  /// Parses a JSON object text (see jsonToMap); the JSON library's exception
  /// propagates on failure.
  explicit OZAnyMap(const std::string& jsonText);

  OZAnyMap(const OZAnyMap& other);
  OZAnyMap& operator=(const OZAnyMap& other);
  /// Takes the other's entries; the other is then empty (it gets a fresh
  /// container first, so a failed allocation changes nothing).
  OZAnyMap(OZAnyMap&& other);
  OZAnyMap& operator=(OZAnyMap&& other);
  ~OZAnyMap();

  bool empty() const;
  std::size_t size() const;

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  bool hasKey(const std::string& key) const;
  /// A copy of the value; std::out_of_range "Key '<key>' not found in configuration" when missing.
  OZAny getAny(const std::string& key) const;
  /// Same as getAny.
  OZAny at(const std::string& key) const;
  /// The stored value; std::out_of_range "map::at" when missing.
  const OZAny& operator[](const std::string& key) const;
  /// The stored value; a missing key is first inserted as an empty OZAny.
  OZAny& operator[](const std::string& key);
  /// Inserts or replaces.
  void set(const std::string& key, const OZAny& value);
  /// Inserts or replaces, moving the value in (see OZAny's move).
  void set(const std::string& key, OZAny&& value);
  /// Removes the key; a missing key is no error.
  void erase(const std::string& key);

  /// The value converted to T (OZAny::convert<T>), with the texts above on
  /// failure. For T = bool, int, unsigned int, float, double, std::string,
  /// OZAnyMap, OZAnyVector.
  template <typename T>
  T get(const std::string& key) const = delete;

  /// The map under `key`, read in place (OZAny::mapView), with the texts of
  /// get<OZAnyMap> on failure. Valid while this map lives and the entry is
  /// neither replaced nor erased.
  const OZAnyMap& getMapView(const std::string& key) const;

  /// As the member get<T>, except that a missing key gives `defaultValue`
  /// when one is given. For T = bool, unsigned int, float, std::string.
  template <typename T>
  static T get(const OZAnyMap& map, const std::string& key, std::optional<T> defaultValue = std::nullopt) = delete;

  /// Parses one JSON value and builds a map of its members.
  /// - Text that is not JSON, and text nested deeper than 512 arrays or
  ///   objects, throws the JSON library's parse_error ("[json.exception.parse_error...").
  /// - A top-level null or empty array gives an empty map; any other
  ///   non-object throws the JSON library's invalid_iterator 207.
  /// Reading: null -> empty, true/false -> bool, integers -> int (the low 32
  /// bits, so 3000000000 reads as -1294967296), other numbers -> float,
  /// strings -> std::string, arrays -> OZAnyVector, objects -> OZAnyMap.
  static OZAnyMap jsonToMap(const std::string& jsonText);

  /// Writes compact JSON, keys in byte order, non-ASCII UTF-8 kept as is,
  /// floats in the shortest form that reads back as the same double (a float
  /// 0.1 prints as 0.10000000149011612), non-finite numbers as null.
  /// Map members may hold nothing, std::monostate or nullptr (null), texts and
  /// character pointers, int, unsigned int, long, unsigned long, long long,
  /// unsigned long long, float, double, bool, OZAnyVector and OZAnyMap; list
  /// elements only std::string, int, unsigned int, float, double, bool,
  /// OZAnyVector and OZAnyMap. Anything else throws std::invalid_argument
  /// "Unsupported value type '<type_info name>' for key: <key>" or
  /// "... in vector". A text that is not valid UTF-8 throws the JSON
  /// library's type_error 316.
  static std::string mapToJson(const OZAnyMap& map);
  /// The same text from a map given up by its caller: its texts are moved
  /// into the text being written rather than copied, so a large answer (a
  /// download's Base64) is held once as a value and once as text, not three
  /// times. The map is left empty, whether or not writing succeeds.
  static std::string mapToJson(OZAnyMap&& map);

 private:
  std::unique_ptr<std::map<std::string, OZAny>> entries;
};

template <> bool OZAnyMap::get<bool>(const std::string& key) const;
template <> int OZAnyMap::get<int>(const std::string& key) const;
template <> unsigned int OZAnyMap::get<unsigned int>(const std::string& key) const;
template <> float OZAnyMap::get<float>(const std::string& key) const;
template <> double OZAnyMap::get<double>(const std::string& key) const;
template <> std::string OZAnyMap::get<std::string>(const std::string& key) const;
template <> OZAnyMap OZAnyMap::get<OZAnyMap>(const std::string& key) const;
template <> OZAnyVector OZAnyMap::get<OZAnyVector>(const std::string& key) const;

template <> bool OZAnyMap::get<bool>(const OZAnyMap& map, const std::string& key, std::optional<bool> defaultValue);
template <> unsigned int OZAnyMap::get<unsigned int>(const OZAnyMap& map, const std::string& key,
                                                     std::optional<unsigned int> defaultValue);
template <> float OZAnyMap::get<float>(const OZAnyMap& map, const std::string& key, std::optional<float> defaultValue);
template <> std::string OZAnyMap::get<std::string>(const OZAnyMap& map, const std::string& key,
                                                   std::optional<std::string> defaultValue);

}  // namespace orvane
