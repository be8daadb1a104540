#pragma once
// Number rules that enter fingerprints.

#include <cstddef>
#include <string>

namespace platform::numbers {

// x * 1e6 rounded to the nearest integer with halves away from zero, then
// divided by 1e6; stays a double (-0.0000004 gives -0.0).
double round6(double x);

// Exactly 12 fraction digits of the exact value of `x`, ties to even, no
// exponent; zero of either sign is "0.000000000000", any other negative value
// keeps its minus sign ("-0.000000000000" for -1e-13). Non-finite values have
// no such text: "NaN", "inf", "-inf" are returned and callers refuse them first.
std::string fixed12(double x);

// Room for the longest fixed12 text: a sign, the 309 integer digits of
// DBL_MAX, the point and 12 digits.
inline constexpr std::size_t kFixed12Capacity = 1 + 309 + 1 + 12;

// Writes fixed12(x) at `out`, which has room for kFixed12Capacity bytes, and
// returns one past its last byte: the text without a string of its own, for
// series of many values.
char* write_fixed12(char* out, double x);

}  // namespace platform::numbers
