#pragma once
// The what() text of the exception of type E that `function` throws, or
// "(nothing thrown)". Another exception type propagates and fails the test.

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
