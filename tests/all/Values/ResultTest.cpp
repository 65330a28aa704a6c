/*
 * Checks that a Result is either a value or an error message and that asking for the wrong one
 * throws std::runtime_error with a fixed text. Outcomes are built with makeSuccess and makeError,
 * queried with isSuccess and isError, and read with value and error. The same rules are tried on
 * void, text, number, pointer and OZAny results. toAny then turns a typed result into a
 * Result<OZAny> without losing which outcome it was.
 */
#include "Values/OZAny.h"
#include "Values/Result.h"

#include <gtest/gtest.h>

#include "ExceptionText.h"

#include <stdexcept>
#include <string>

using namespace orvane;

namespace {

const char* const noValue = "Result does not contain a value, operation failed.";
const char* const noError = "Result does not contain an error, operation was successful.";

}  // namespace

namespace orvane {
class OrvaneObject;  // the pointer alternative is only borrowed, so a declaration suffices
}

TEST(Result, FailureHoldsItsMessageAndRefusesValue) {
  Result<OZAny> failed = makeError<OZAny>("Property 'gain' not found");
  EXPECT_TRUE(failed.isError());
  EXPECT_FALSE(failed.isSuccess());
  EXPECT_EQ(failed.error(), "Property 'gain' not found");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { failed.value(); }), noValue);

  // A void result has nothing to return, yet value() still throws on failure, so it can serve as a
  // check.
  EXPECT_EQ(exceptionText<std::runtime_error>([] { makeError<void>("x").value(); }), noValue);
  EXPECT_EQ(makeError<unsigned int>("u").error(), "u");
  EXPECT_EQ(makeError<OrvaneObject*>("o").error(), "o");
}

TEST(Result, SuccessHoldsItsValueAndRefusesError) {
  // A default-constructed Result<void> is a success.
  Result<void> done;
  EXPECT_TRUE(done.isSuccess());
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { done.error(); }), noError);

  Result<OZAny> got = makeSuccess<OZAny>(OZAny(3));
  EXPECT_EQ(OZAny::convert<int>(got.value()), 3);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { got.error(); }), noError);

  EXPECT_EQ(makeSuccess<std::string>("text").value(), "text");
  EXPECT_EQ(makeSuccess<unsigned int>(7u).value(), 7u);
  // makeSuccess deduces the value type from its argument here, and access by index finds the value
  // without naming its type. Code that reads by index depends on this order of alternatives.
  EXPECT_EQ(std::get<0>(makeSuccess(std::string("v"))), "v");  // alternative 0 is the value
}

TEST(Result, ToAnyKeepsTheOutcome) {
  Result<OZAny> text = makeSuccess<std::string>("hello").toAny();
  ASSERT_TRUE(text.isSuccess());
  EXPECT_EQ(text.value().type(), OZAny::kindString);
  EXPECT_EQ(OZAny::convert<std::string>(text.value()), "hello");

  // A void success becomes an empty OZAny, which is still a success: an empty value does not mean
  // failure.
  Result<OZAny> empty = Result<void>().toAny();
  ASSERT_TRUE(empty.isSuccess());
  EXPECT_EQ(empty.value().type(), OZAny::kindEmpty);

  // The message crosses the change of type word for word.
  EXPECT_EQ(makeError<void>("failed to start").toAny().error(), "failed to start");
  EXPECT_EQ(makeError<std::string>("no text").toAny().error(), "no text");
}
