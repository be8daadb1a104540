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
  // Second 60 of a minute: `unix_seconds` is that of second 59, and the
  // instant lies after all of second 59 and before the next minute.
  bool leap_second = false;
  // Offset from UTC in minutes as written ("Z" and "+00:00" give 0).
  std::int32_t offset_minutes = 0;

  // Compares instants only (the offset does not matter).
  friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
    if (auto c = a.unix_seconds <=> b.unix_seconds; c != 0) return c;
    if (auto c = a.leap_second <=> b.leap_second; c != 0) return c;
    return a.nanos <=> b.nanos;
  }
  friend bool operator==(const Timestamp& a, const Timestamp& b) {
    return a.unix_seconds == b.unix_seconds && a.leap_second == b.leap_second && a.nanos == b.nanos;
  }
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", with 't' and 'z' accepted in
// either case as RFC 3339 allows; fraction digits past the ninth are ignored.
// Calendar-invalid dates (2023-02-29) and out-of-range fields are refused
// (nullopt). Second 60 is accepted in any minute, as RFC 3339's grammar
// allows: no table of leap seconds is consulted.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace platform
