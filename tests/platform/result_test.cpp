// TRY and ASSIGN_OR_RETURN: a success continues with the value (moved, so
// move-only values work), a failure leaves the caller with the same error, and
// the expression runs exactly once either way.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/result.hpp"

namespace {

using platform::Result;
using platform::Status;
using Text = std::string;

int calls = 0;

Result<std::unique_ptr<int>, Text> make_box(bool succeed) {
  ++calls;
  if (!succeed) return platform::fail("no box");
  return std::make_unique<int>(7);
}

Status<Text> check(bool succeed) {
  ++calls;
  if (!succeed) return platform::fail(Text("check failed"));
  return platform::ok();
}

// Declares from a move-only value, then checks a Status.
Result<int, Text> open_and_check(bool box_ok, bool check_ok) {
  ASSIGN_OR_RETURN(std::unique_ptr<int> box, make_box(box_ok));
  TRY(check(check_ok));
  return *box + 1;
}

// Assigns to an existing variable, and passes a Result's failure up through TRY.
Status<Text> refill(std::unique_ptr<int>& slot, bool box_ok) {
  TRY(make_box(true));
  ASSIGN_OR_RETURN(slot, make_box(box_ok));
  return platform::ok();
}

TEST(ResultMacrosTest, ValuesContinueAndFailuresPassUpUnchanged) {
  struct Case {
    bool box_ok;
    bool check_ok;
    bool succeeds;
    const char* error;
    int calls;
  };
  const Case cases[] = {
      {true, true, true, "", 2},
      {false, true, false, "no box", 1},
      {true, false, false, "check failed", 2},
  };
  for (const Case& c : cases) {
    calls = 0;
    const auto result = open_and_check(c.box_ok, c.check_ok);
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(result.has_value(), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(*result, 8);
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(ResultMacrosTest, AssignsIntoAnExistingVariable) {
  std::unique_ptr<int> slot;
  calls = 0;
  ASSERT_TRUE(refill(slot, true));
  EXPECT_EQ(calls, 2);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 7);

  std::unique_ptr<int> untouched = std::make_unique<int>(3);
  const auto failed = refill(untouched, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no box");
  ASSERT_NE(untouched, nullptr);
  EXPECT_EQ(*untouched, 3);
}

}  // namespace
