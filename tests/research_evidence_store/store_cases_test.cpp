// Independent store cases (tests/data/evidence, plus EVIDENCE_CASES_DIR).

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/json_reader.hpp"
#include "tests/support/evidence_cases/evidence_cases.hpp"

namespace {

TEST(StoreCases, EveryStoreCaseMatches) {
  // Zero would mean the shipped cases were not found.
  EXPECT_GT(velmora::test_support::for_each_case("store", velmora::test_support::run_store_case), 0u);
}

// Checks one error expectation (JSON text) against a fixed error.
void check_expectation(const char* expectation) {
  auto value = platform::json::parse(expectation);
  ASSERT_TRUE(value.has_value()) << expectation;
  velmora::test_support::expect_error(*value, "Research evidence mission does not exist.",
                                 "Kestrova parse error: Research evidence mission does not exist.");
}

// A case whose error expectation names nothing to compare would pass whatever
// the error said; the loader reports it as malformed instead.
TEST(StoreCases, ErrorExpectationsThatCompareNothingAreMalformed) {
  EXPECT_NONFATAL_FAILURE(check_expectation("{}"), "malformed error expectation");
  EXPECT_NONFATAL_FAILURE(check_expectation(R"({"match":"exact"})"), "malformed error expectation");
  EXPECT_NONFATAL_FAILURE(check_expectation(R"({"match":"prefix"})"), "malformed error expectation");
  EXPECT_NONFATAL_FAILURE(check_expectation(R"({"message":5})"), "malformed error expectation");

  check_expectation(R"({"message":"Research evidence mission does not exist."})");
  check_expectation(R"({"display":"Kestrova parse error: Research evidence mission does not exist."})");
  check_expectation(R"({"match":"prefix","prefix":"Research evidence mission"})");
  EXPECT_NONFATAL_FAILURE(check_expectation(R"({"message":"Other."})"), "Other.");
  EXPECT_NONFATAL_FAILURE(check_expectation(R"({"match":"prefix","prefix":"Other"})"), "Other");
}

}  // namespace
