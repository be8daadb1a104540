// Independent store cases (tests/data/evidence, plus EVIDENCE_CASES_DIR).

#include <gtest/gtest.h>

#include "tests/support/evidence_cases/evidence_cases.hpp"

namespace {

TEST(StoreCases, EveryStoreCaseMatches) {
  // Zero would mean the shipped cases were not found.
  EXPECT_GT(velmora::test_support::for_each_case("store", velmora::test_support::run_store_case), 0u);
}

}  // namespace
