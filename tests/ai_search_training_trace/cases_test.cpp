// Independent evidence cases holding a training trace: read, verify and
// compare record text, fingerprints and messages.

#include <gtest/gtest.h>

#include "tests/support/evidence_cases/evidence_cases.hpp"

TEST(TrainingTraceCases, AllCases) {
  EXPECT_GT(velmora::test_support::for_each_case("trace", velmora::test_support::run_trace_case), 0u);
}
