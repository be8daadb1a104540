// Number rules that enter fingerprints.

#include "platform/numbers.hpp"

#include <charconv>
#include <cmath>

namespace platform::numbers {

double round6(double x) { return std::round(x * 1e6) / 1e6; }

std::string fixed12(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return "0.000000000000";  // both signs of zero
  // libstdc++'s fixed-precision to_chars rounds the exact binary value
  // correctly, ties to even; a negative value keeps its sign even when every
  // printed digit is zero.
  char buffer[400];  // DBL_MAX has 309 integer digits
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 12);
  return std::string(buffer, result.ptr);
}

}  // namespace platform::numbers
