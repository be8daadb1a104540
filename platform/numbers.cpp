// Number rules that enter fingerprints.

#include "platform/numbers.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::numbers {

namespace {

constexpr std::uint64_t kScale = 1000000000000ull;  // 10^12
constexpr int kFractionDigits = 12;

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Exactly six digits of `value` (below 10^6), leading zeros included.
void write_six_digits(char* out, std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t middle = value / 100 % 100;
  const std::uint32_t low = value % 100;
  std::memcpy(out, kDigitPairs + 2 * high, 2);
  std::memcpy(out + 2, kDigitPairs + 2 * middle, 2);
  std::memcpy(out + 4, kDigitPairs + 2 * low, 2);
}

// The usual value, |x| below 2^24 (so that x * 10^12 rounded fits in 64
// bits): x = m * 2^-s exactly, and m * 10^12 (below 2^93) shifted right by s
// with the remainder rounded half to even is x * 10^12 rounded as the text
// rule says. Returns nullptr for any other value.
char* write_fixed12_small(char* out, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased >= 1023 + 24) return nullptr;
  // x = mantissa * 2^-shift, shift at least 29 here.
  const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t mantissa = biased == 0 ? fraction_bits : fraction_bits | (std::uint64_t{1} << 52);
  const int shift = 1075 - (biased == 0 ? 1 : biased);
  std::uint64_t scaled = 0;
  // From a shift of 128 (x below 2^-75) the shifted product is under 2^-35:
  // it rounds to zero.
  if (shift < 128) {
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kScale;
    const unsigned __int128 quotient = product >> shift;
    const unsigned __int128 remainder = product - (quotient << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    scaled = static_cast<std::uint64_t>(quotient);
    if (remainder > half || (remainder == half && (scaled & 1))) ++scaled;
  }
  if (bits >> 63) *out++ = '-';
  out = std::to_chars(out, out + 8, scaled / kScale).ptr;
  *out++ = '.';
  // The twelve digits as two independent halves of three digit pairs each.
  const std::uint64_t fraction = scaled % kScale;
  write_six_digits(out, static_cast<std::uint32_t>(fraction / 1000000));
  write_six_digits(out + 6, static_cast<std::uint32_t>(fraction % 1000000));
  return out + kFractionDigits;
}

}  // namespace

double round6(double x) { return std::round(x * 1e6) / 1e6; }

char* write_fixed12(char* out, double x) {
  auto put = [&](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(x)) return put("NaN");
  if (std::isinf(x)) return put(x < 0 ? "-inf" : "inf");
  if (x == 0) return put("0.000000000000");  // both signs of zero
  if (char* end = write_fixed12_small(out, x)) return end;
  // libstdc++'s fixed-precision to_chars rounds the exact binary value
  // correctly, ties to even; a negative value keeps its sign even when every
  // printed digit is zero.
  return std::to_chars(out, out + kFixed12Capacity, x, std::chars_format::fixed, kFractionDigits).ptr;
}

std::string fixed12(double x) {
  char buffer[kFixed12Capacity];
  return std::string(buffer, write_fixed12(buffer, x));
}

}  // namespace platform::numbers
