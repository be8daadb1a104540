#pragma once
// RFC 3339 timestamps: parsed keeping their offset, compared as instants.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct Timestamp {
  // Seconds since 1970-01-01T00:00:00Z of the instant, and nanoseconds.
  std::int64_t unix_seconds = 0;
  std::uint32_t nanos = 0;
  // Offset from UTC in minutes as written ("Z" and "+00:00" give 0).
  std::int32_t offset_minutes = 0;

  // Compares instants only (the offset does not matter).
  friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
    if (auto c = a.unix_seconds <=> b.unix_seconds; c != 0) return c;
    return a.nanos <=> b.nanos;
  }
  friend bool operator==(const Timestamp& a, const Timestamp& b) {
    return a.unix_seconds == b.unix_seconds && a.nanos == b.nanos;
  }
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", with 't' and 'z' accepted in
// either case as RFC 3339 allows. Calendar-invalid dates (2023-02-29) and
// out-of-range fields are refused (nullopt). A leap second (:60) is refused.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace platform
