#pragma once
// The what() text of the exception of type E that `function` throws, or
// "(nothing thrown)". Another exception type propagates and fails the test.

#include <any>
#include <string>

template <typename E, typename Function>
std::string exceptionText(Function&& function) {
  try {
    function();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

/// The text OZAnyMap throws for a value of the wrong type under `key`: our
/// words, then the standard library's own for std::bad_any_cast (its wording
/// is the library's, so it is taken from the library, not pinned here).
inline std::string typeMismatchText(const std::string& key) {
  return "Type mismatch for key '" + key + "': " + std::bad_any_cast().what();
}
