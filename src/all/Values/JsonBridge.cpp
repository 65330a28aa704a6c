#include "Values/JsonBridge.h"

#include <any>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "Values/OZAnyAccess.h"

namespace orvane {

using nlohmann::json;

namespace {

// Refuses text nested deeper than maxJsonNestingDepth, with the parse error
// the JSON library gives for malformed text, before anything is parsed or
// allocated. Brackets inside strings do not count. For valid JSON the depth
// counted here is exact; invalid JSON that is miscounted fails in the parser.
void refuseDeepNesting(const std::string& text) {
  std::size_t depth = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxJsonNestingDepth) {
        const nlohmann::detail::position_t position{i + 1, column, line};
        throw json::parse_error::create(
            101, position,
            "syntax error while parsing value - nesting depth exceeds " + std::to_string(maxJsonNestingDepth),
            nullptr);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

void readInto(const json& source, OZAny& target);

void fillMap(const json& object, OZAnyMap& map) {
  // key() throws invalid_iterator 207 for the items of a non-object.
  for (auto item = object.begin(); item != object.end(); ++item) readInto(item.value(), map[item.key()]);
}

void fillVector(const json& array, OZAnyVector& vector) {
  // Reserved first: growing a vector of OZAny copies every element.
  vector.reserve(array.size());
  for (const json& element : array) {
    vector.push_back(OZAny());
    readInto(element, vector[vector.size() - 1]);
  }
}

// Containers are made empty in their slot and filled there, so each value is
// built once however deep it sits.
void readInto(const json& source, OZAny& target) {
  switch (source.type()) {
    case json::value_t::boolean:
      target = OZAny(source.get<bool>());
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      target = OZAny(source.get<int>());  // the low 32 bits
      break;
    case json::value_t::number_float:
      target = OZAny(source.get<float>());
      break;
    case json::value_t::string:
      target = OZAny(source.get_ref<const std::string&>());
      break;
    case json::value_t::array:
      target = OZAny(OZAnyVector());
      fillVector(source, *std::any_cast<OZAnyVector>(&OZAnyAccess::held(target)));
      break;
    case json::value_t::object:
      target = OZAny(OZAnyMap());
      fillMap(source, *std::any_cast<OZAnyMap>(&OZAnyAccess::held(target)));
      break;
    default:  // null; the parser makes no binary or discarded values
      target = OZAny();
      break;
  }
}

// The JSON form of a held value, or nothing when the writer refuses its type.
// Lists accept fewer types than maps: no null, no character pointers and no
// integer wider than 32 bits.
std::optional<json> writeValue(const std::any& held, bool listElement) {
  if (const auto* v = std::any_cast<std::string>(&held)) return json(*v);
  if (const auto* v = std::any_cast<int>(&held)) return json(*v);
  if (const auto* v = std::any_cast<unsigned int>(&held)) return json(*v);
  if (const auto* v = std::any_cast<float>(&held)) return json(static_cast<double>(*v));
  if (const auto* v = std::any_cast<double>(&held)) return json(*v);
  if (const auto* v = std::any_cast<bool>(&held)) return json(*v);
  if (const auto* v = std::any_cast<OZAnyVector>(&held)) return vectorToJsonInternal(*v);
  if (const auto* v = std::any_cast<OZAnyMap>(&held)) return mapToJsonInternal(*v);
  if (listElement) return std::nullopt;

  if (!held.has_value() || std::any_cast<std::monostate>(&held) != nullptr ||
      std::any_cast<std::nullptr_t>(&held) != nullptr) {
    return json(nullptr);
  }
  if (const auto* v = std::any_cast<char*>(&held)) return json(*v != nullptr ? *v : "");
  if (const auto* v = std::any_cast<const char*>(&held)) return json(*v != nullptr ? *v : "");
  if (const auto* v = std::any_cast<long>(&held)) return json(*v);
  if (const auto* v = std::any_cast<unsigned long>(&held)) return json(*v);
  if (const auto* v = std::any_cast<long long>(&held)) return json(*v);
  if (const auto* v = std::any_cast<unsigned long long>(&held)) return json(*v);
  return std::nullopt;
}

std::string unsupported(const std::any& held) {
  return std::string("Unsupported value type '") + held.type().name() + "'";
}

json consumeMap(OZAnyMap& map);
json consumeVector(OZAnyVector& vector);

// As writeValue, moving texts into the tree instead of copying them (the
// rest is small or is written by the same rules).
std::optional<json> consumeValue(std::any& held, bool listElement) {
  if (auto* v = std::any_cast<std::string>(&held)) return json(std::move(*v));
  if (auto* v = std::any_cast<OZAnyVector>(&held)) return consumeVector(*v);
  if (auto* v = std::any_cast<OZAnyMap>(&held)) return consumeMap(*v);
  return writeValue(std::as_const(held), listElement);
}

json consumeMap(OZAnyMap& map) {
  json object = json::object();
  for (auto& [key, value] : map) {
    std::any& held = OZAnyAccess::held(value);
    std::optional<json> written = consumeValue(held, false);
    if (!written) throw std::invalid_argument(unsupported(held) + " for key: " + key);
    object[key] = std::move(*written);
  }
  return object;
}

json consumeVector(OZAnyVector& vector) {
  json array = json::array();
  for (OZAny& value : vector) {
    std::any& held = OZAnyAccess::held(value);
    std::optional<json> written = consumeValue(held, true);
    if (!written) throw std::invalid_argument(unsupported(held) + " in vector");
    array.push_back(std::move(*written));
  }
  return array;
}

// At least as many characters as the compact text of a string: the quotes,
// and each byte as written (control characters at most as \u00XX).
std::size_t writtenSizeBound(const std::string& text) {
  std::size_t size = text.size() + 2;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      size += 5;
    } else if (c == '"' || c == '\\') {
      size += 1;
    }
  }
  return size;
}

// At least as many characters as the compact text of a tree.
std::size_t writtenSizeBound(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return writtenSizeBound(value.get_ref<const std::string&>());
    case json::value_t::object: {
      std::size_t size = 2;
      for (auto item = value.begin(); item != value.end(); ++item)
        size += writtenSizeBound(item.key()) + 2 + writtenSizeBound(item.value());
      return size;
    }
    case json::value_t::array: {
      std::size_t size = 2;
      for (const json& element : value) size += writtenSizeBound(element) + 1;
      return size;
    }
    default:  // null, booleans and numbers: at most 24 characters ("-1.7976931348623157e+308")
      return 32;
  }
}

// The compact text of a tree, as dump(-1, ' ', false, strict) writes it, into
// a string sized for it first: a text grown by doubling holds up to three
// times its final size while it grows, which for a large answer (a download's
// Base64) is the whole cost.
std::string writeCompact(const json& tree) {
  std::string text;
  text.reserve(writtenSizeBound(tree));
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char, std::string>(text), ' ',
                                            json::error_handler_t::strict);
  writer.dump(tree, false, false, 0);
  return text;
}

}  // namespace

OZAnyMap jsonToMapInternal(const json& object) {
  OZAnyMap map;
  fillMap(object, map);
  return map;
}

OZAnyVector jsonToVectorInternal(const json& array) {
  OZAnyVector vector;
  fillVector(array, vector);
  return vector;
}

json mapToJsonInternal(const OZAnyMap& map) {
  json object = json::object();
  for (const auto& [key, value] : map) {
    const std::any& held = OZAnyAccess::held(value);
    std::optional<json> written = writeValue(held, false);
    if (!written) throw std::invalid_argument(unsupported(held) + " for key: " + key);
    object[key] = std::move(*written);
  }
  return object;
}

json vectorToJsonInternal(const OZAnyVector& vector) {
  json array = json::array();
  for (const OZAny& value : vector) {
    const std::any& held = OZAnyAccess::held(value);
    std::optional<json> written = writeValue(held, true);
    if (!written) throw std::invalid_argument(unsupported(held) + " in vector");
    array.push_back(std::move(*written));
  }
  return array;
}

OZAnyMap OZAnyMap::jsonToMap(const std::string& jsonText) {
  refuseDeepNesting(jsonText);
  return jsonToMapInternal(json::parse(jsonText, nullptr, true, false));
}

OZAnyMap::OZAnyMap(const std::string& jsonText) : OZAnyMap(jsonToMap(jsonText)) {}

std::string OZAnyMap::mapToJson(const OZAnyMap& map) { return writeCompact(mapToJsonInternal(map)); }

std::string OZAnyMap::mapToJson(OZAnyMap&& map) {
  json tree = consumeMap(map);
  map = OZAnyMap();  // what was not moved into the tree goes now
  return writeCompact(tree);
}

}  // namespace orvane
