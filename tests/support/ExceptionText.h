#pragma once
// Runs a call that is expected to be refused and returns the exception's text,
// so tests can hold refusals to their exact messages. An exception of another
// type than E propagates (and fails the test); no exception gives "accepted".

#include <exception>
#include <string>
#include <utility>

namespace orvane::test {

template <typename E = std::exception, typename F>
std::string exceptionText(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const E& e) {
    return e.what();
  }
  return "accepted";
}

}  // namespace orvane::test
