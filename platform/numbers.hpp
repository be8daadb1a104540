#pragma once
// Number rules that enter fingerprints.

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

}  // namespace platform::numbers
