// Number rules that enter fingerprints, and the guard against fused
// multiply-adds (fusing would change correlation bits and so fingerprints).

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// The in-place writer's integer path against libstdc++'s fixed-precision
// to_chars (exact value, ties to even): random bit patterns over the whole
// exponent range, exact ties (odd multiples of 2^-13) and their neighbours,
// and the edge of the path at 2^24.
TEST(Numbers, Fixed12WrittenInPlaceAgreesWithFixedPrecisionToChars) {
  auto reference = [](double x) {
    char buffer[platform::numbers::kFixed12Capacity];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 12).ptr);
  };
  auto written = [](double x) {
    char buffer[platform::numbers::kFixed12Capacity];
    return std::string(buffer, platform::numbers::write_fixed12(buffer, x));
  };
  std::vector<double> values = {0x1p24, std::nextafter(0x1p24, 0.0), -0x1p24, 0x1p-75, 0x1p-76, DBL_TRUE_MIN,
                                DBL_MIN, 16777215.9999999999995, 0.5e-12, 1.5e-12, 2.5e-12};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Exponents spread so that most values fall in the integer path.
    const std::uint64_t biased = 1023 - 80 + rng() % 110;
    values.push_back(std::bit_cast<double>((rng() & 0x800FFFFFFFFFFFFFull) | (biased << 52)));
    if (i % 4 == 0) values.push_back(std::bit_cast<double>(rng() & 0xFFF7FFFFFFFFFFFFull));  // any exponent
    if (i % 8 == 0) {
      const double tie = static_cast<double>((rng() % (std::uint64_t{1} << 40)) | 1) * 0x1p-13;
      values.insert(values.end(), {tie, -tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)});
    }
  }
  for (double x : values) {
    if (!std::isfinite(x) || x == 0) continue;
    ASSERT_EQ(written(x), reference(x)) << std::hexfloat << x;
    ASSERT_EQ(fixed12(x), reference(x)) << std::hexfloat << x;
  }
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
