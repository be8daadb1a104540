// Number rules that enter fingerprints, and the guard against fused
// multiply-adds (fusing would change correlation bits and so fingerprints).

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "platform/numbers.hpp"

namespace {

using platform::numbers::fixed12;
using platform::numbers::round6;

// Expected texts: Python's Decimal(x) (the exact binary value) formatted with
// '.12f' under its default ROUND_HALF_EVEN.
TEST(Numbers, Fixed12IsTheExactValueRoundedTiesToEven) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {0x1p-13, "0.000122070312"},           // exact tie, rounds down to even
      {3 * 0x1p-13, "0.000366210938"},       // exact tie, rounds up to even
      {0x1p-41, "0.000000000000"},           // 4.547e-13
      {5 * 0x1p-41, "0.000000000002"},       // 2.2737e-12
      {-3 * 0x1p-40, "-0.000000000003"},
      {5e-13, "0.000000000000"},             // just below the tie
      {1.0000000000005, "1.000000000001"},   // just above the tie
      {123.4567890123455, "123.456789012345"},
      {0.1, "0.100000000000"},
      {1e-12, "0.000000000001"},
      {1e20, "100000000000000000000.000000000000"},
      {DBL_MAX,
       "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045895"
       "35143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045832"
       "36903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed12(c.x), c.text) << c.x;
}

TEST(Numbers, Fixed12SignRules) {
  EXPECT_EQ(fixed12(0.0), "0.000000000000");
  EXPECT_EQ(fixed12(-0.0), "0.000000000000");
  EXPECT_EQ(fixed12(-1e-13), "-0.000000000000");
  EXPECT_EQ(fixed12(-5e-13), "-0.000000000000");
  EXPECT_EQ(fixed12(-DBL_TRUE_MIN), "-0.000000000000");
  EXPECT_EQ(fixed12(-1.5), "-1.500000000000");
  EXPECT_EQ(fixed12(std::nan("")), "NaN");
  EXPECT_EQ(fixed12(HUGE_VAL), "inf");
  EXPECT_EQ(fixed12(-HUGE_VAL), "-inf");
}

TEST(Numbers, Round6HalvesAwayFromZero) {
  struct Case {
    double x;
    double rounded;
  };
  const Case cases[] = {
      {-0.0000004, -0.0}, {0.0000004, 0.0}, {2.5e-6, 3e-6}, {-2.5e-6, -3e-6},
      {0.1234565, 0.123457},  // 0.1234565 * 1e6 = 123456.5 after rounding the product
      {1.0, 1.0}, {-0.0, -0.0}, {0.123456, 0.123456},
  };
  for (const Case& c : cases) {
    double r = round6(c.x);
    EXPECT_EQ(r, c.rounded) << c.x;
    EXPECT_EQ(std::signbit(r), std::signbit(c.rounded)) << c.x;
  }
}

// a*b is 1 + 2^-29 + 2^-60 exactly; rounded on its own it loses the 2^-60, so
// a*b + c is 0 unfused but 2^-60 when fused into one rounding.
TEST(Numbers, MultiplyAddIsNotFused) {
  volatile double a = 1.0 + 0x1p-30;
  volatile double b = 1.0 + 0x1p-30;
  volatile double c = -(1.0 + 0x1p-29);
  double fused_would_be = 0x1p-60;
  double result = a * b + c;
  EXPECT_EQ(result, 0.0);
  EXPECT_NE(result, fused_would_be);
  EXPECT_EQ(std::fma(a, b, c), fused_would_be);
}

}  // namespace
