#pragma once
// Outcome of a control operation: a value of type T, or an Error with a text.
//
// Every control operation of the object model (setValue, getValue, callAction,
// object creation, listener registration) returns a Result. There are no
// numeric error codes: a failure is one human-readable message, which the
// JSON-RPC processor sends to its client unchanged.
//
//   Result<OZAny> r = object->getValue("gain");
//   if (r.isError()) Logger::warning(r.error()); else use(r.value());
//
// Result<T> is a std::variant: alternative 0 is the value (std::monostate for
// T = void), alternative 1 the Error. A default-constructed Result<void> is a
// success; for other T the default holds a value-initialised T.
//
// Ownership: the Result owns its value and its message. For
// Result<OrvaneObject*> the pointer is borrowed; nothing in a Result frees it.
//
// Threads: a Result is a plain value, built and read on one thread at a time.
// Building one allocates for the message and for most values, so the audio
// thread does not make them per block.
//
// Result<OZAny> and toAny() need OZAny complete: include "Values/OZAny.h"
// (which includes this header) rather than this one where you use them.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

class OZAny;

/// A failure: one message text.
struct Error {
  std::string message;
};

template <typename T>
class Result : public std::variant<std::conditional_t<std::is_void_v<T>, std::monostate, T>, Error> {
 public:
  using ValueType = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  using Variant = std::variant<ValueType, Error>;
  using Variant::Variant;

  Result() = default;

  bool isSuccess() const { return this->index() == 0; }
  bool isError() const { return this->index() == 1; }

  /// A copy of the value (nothing for void).
  /// Throws std::runtime_error "Result does not contain a value, operation failed."
  /// when the result holds an error.
  T value() const {
    if (isError()) throw std::runtime_error("Result does not contain a value, operation failed.");
    if constexpr (!std::is_void_v<T>) return std::get<0>(*this);
  }

  /// A copy of the failure message.
  /// Throws std::runtime_error "Result does not contain an error, operation was successful."
  /// when the result holds a value.
  std::string error() const {
    if (isSuccess()) throw std::runtime_error("Result does not contain an error, operation was successful.");
    return std::get<1>(*this).message;
  }

  /// The same outcome as a Result<OZAny>, for answering an action with the
  /// result of a void or text operation: a failure keeps its message, a void
  /// success holds an empty OZAny, a text success holds the text.
  /// Defined in "Values/OZAny.h".
  Result<OZAny> toAny() const
    requires(std::is_void_v<T> || std::is_same_v<T, std::string>);
};

/// A success holding `value`. (A Result<void> success is default-constructed.)
template <typename T>
Result<T> makeSuccess(T value) {
  return Result<T>(std::in_place_index<0>, std::move(value));
}

/// A failure holding an Error with `message`.
template <typename T>
Result<T> makeError(const std::string& message) {
  return Result<T>(std::in_place_index<1>, Error{message});
}

}  // namespace orvane
