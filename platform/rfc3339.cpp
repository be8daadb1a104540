/*
 * Parses RFC 3339 timestamps by fixed positions. Fields are checked against the calendar, an
 * optional fraction becomes nanoseconds, and the written offset is subtracted so that unix_seconds
 * names the UTC instant; days_from_civil turns the date into a day count from 1970-01-01.
 */
#include "platform/rfc3339.hpp"

namespace platform {
namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
  // Counting years from March puts February, with any leap day, last. Using y - 399 makes the
  // division floor for January and February of year 0, where y is -1. Tracing 1970-01-01 gives y =
  // 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // digits() checks its own bounds, and the size check guards the fixed indexes up to 19, where a
  // fraction or zone must begin; "YYYY-MM-DDTHH:MM:SSZ" is the shortest text at 20 bytes.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return std::nullopt;
  // Month is range-checked before days_in_month runs, because that function indexes its table by
  // month - 1.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60)
    return std::nullopt;
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are below a nanosecond and do not change the instant.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    // Scales the fraction to nanoseconds: ".5" reads as 5, which becomes 500000000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh = 0, om = 0;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // "+05:30" gives 330, and the local time is moved back 330 minutes to reach UTC; "-05:30"
    // gives -330.
    offset = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  Timestamp t;
  // A leap second counts from second 59 of its minute; the flag orders it after.
  t.leap_second = second == 60;
  t.unix_seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                   (t.leap_second ? 59 : second) - static_cast<std::int64_t>(offset) * 60;
  t.nanos = nanos;
  t.offset_minutes = offset;
  return t;
}

}  // namespace platform
