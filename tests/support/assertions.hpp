#pragma once
// GoogleTest assertions over results (platform::Result / platform::Status):
//
//   ASSERT_TRUE(succeeded(write_data_directory(directory.path(), contents)));
//   const StoreCommit commit = value_or_fail(writer.commit(ledger));
//   EXPECT_TRUE(fails_with(verify(record), "Native research design record is invalid.")) << c.name;
//   EXPECT_TRUE(fails_with_prefix(read(text), "Research commit parse failed: "));
//
// A failed check prints what the result held instead.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

namespace velmora::test_support {

// The text of an error: the string itself, or its message().
template <class E>
std::string error_text(const E& error) {
  if constexpr (requires { error.message(); })
    return std::string(error.message());
  else
    return std::string(error);
}

template <class T, class E>
::testing::AssertionResult succeeded(const platform::Result<T, E>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with \"" << error_text(result.error()) << "\"";
}

// The value of a result that the test goes on with. A failure is reported
// with its message and a default value stands in, so the test runs to its end.
template <class T, class E>
T value_or_fail(platform::Result<T, E> result) {
  if (result) return std::move(result).value();
  ADD_FAILURE() << "failed with \"" << error_text(result.error()) << "\"";
  return T{};
}

// Passes when the result failed with exactly `message`.
template <class T, class E>
::testing::AssertionResult fails_with(const platform::Result<T, E>& result, std::string_view message) {
  if (result) return ::testing::AssertionFailure() << "succeeded; expected failure \"" << message << "\"";
  const std::string actual = error_text(result.error());
  if (actual == message) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with \"" << actual << "\"\n  expected \"" << message << "\"";
}

// Passes when the result failed with a message that starts with `prefix`.
template <class T, class E>
::testing::AssertionResult fails_with_prefix(const platform::Result<T, E>& result, std::string_view prefix) {
  if (result) return ::testing::AssertionFailure() << "succeeded; expected failure \"" << prefix << "...\"";
  const std::string actual = error_text(result.error());
  if (actual.starts_with(prefix)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with \"" << actual << "\"\n  expected \"" << prefix << "...\"";
}

}  // namespace velmora::test_support
