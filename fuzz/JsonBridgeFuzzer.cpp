// libFuzzer target: arbitrary text through the JSON bridge of OZAnyMap.
//
// jsonToMap must either build a map or throw the JSON library's exception;
// mapToJson of that map must either write text or throw its documented
// std::invalid_argument (a null inside a list) or the JSON library's
// exception. What it writes must read back, and writing that again gives the
// same text (integers and floats have already been narrowed by the first
// read). Deep nesting, invalid UTF-8 and huge numbers come from
// the seeds and their mutations.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Values/OZAnyMap.h"

using orvane::OZAnyMap;

namespace {

[[noreturn]] void fail(const char* problem, const std::string& text) {
  std::fprintf(stderr, "JSON bridge rule broken: %s\n%s\n", problem, text.c_str());
  std::abort();
}

std::optional<OZAnyMap> read(const std::string& text) {
  try {
    return OZAnyMap::jsonToMap(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> write(const OZAnyMap& map) {
  try {
    return OZAnyMap::mapToJson(map);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<OZAnyMap> map = read(text);
  if (!map) return 0;
  if (!nlohmann::json::accept(text)) fail("read text the JSON library refuses", text);

  const std::optional<std::string> written = write(*map);
  if (!written) return 0;
  const std::optional<OZAnyMap> again = read(*written);
  if (!again) fail("cannot read back what was written", *written);
  // A float beyond float range inside a list is written as null, which a
  // list cannot hold when written again; every other value writes again.
  const std::optional<std::string> rewritten = write(*again);
  if (rewritten && *rewritten != *written) fail("writing is not stable", *written + "\n" + *rewritten);
  return 0;
}
