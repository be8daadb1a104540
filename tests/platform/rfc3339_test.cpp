#include <gtest/gtest.h>

#include "platform/rfc3339.hpp"

namespace platform {
namespace {

Timestamp at(const char* text) {
  const auto t = parse_rfc3339(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(Timestamp{});
}

TEST(Rfc3339Test, OffsetsDenoteOneInstant) {
  EXPECT_EQ(at("2024-03-01T10:00:00Z"), at("2024-03-01T10:00:00+00:00"));
  EXPECT_EQ(at("2024-03-01T10:00:00Z"), at("2024-03-01T10:00:00-00:00"));
  EXPECT_EQ(at("2024-03-01T12:00:00+02:00"), at("2024-03-01T10:00:00Z"));
  EXPECT_LT(at("2024-03-01T10:00:00+02:00"), at("2024-03-01T09:00:00Z"));
  EXPECT_EQ(at("2024-03-01T12:00:00+02:00").offset_minutes, 120);
  EXPECT_EQ(at("1970-01-01T00:00:00Z").unix_seconds, 0);
  EXPECT_EQ(at("2000-03-01T00:00:00Z").unix_seconds, 951868800);  // date -d 2000-03-01Z +%s
}

TEST(Rfc3339Test, FractionsOrderedToTheNanosecond) {
  EXPECT_LT(at("2024-01-01T00:00:00.000000001Z"), at("2024-01-01T00:00:00.000000002Z"));
  EXPECT_EQ(at("2024-01-01T00:00:00.5Z"), at("2024-01-01T00:00:00.500000000Z"));
  EXPECT_LT(at("2024-01-01T00:00:00Z"), at("2024-01-01T00:00:00.1Z"));
}

TEST(Rfc3339Test, RefusesMalformedAndCalendarInvalid) {
  const char* bad[] = {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-04-31T00:00:00Z",
                       "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:00",
                       "2024-01-01 00:00:00Z", "2024-01-01T00:00:00.Z", "2024-01-01T00:00:00+0200",
                       "2024-01-01T00:00:00Zx", "",                     "24-01-01T00:00:00Z"};
  for (const char* text : bad) EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
  EXPECT_TRUE(parse_rfc3339("2024-02-29T00:00:00Z").has_value());
}

}  // namespace
}  // namespace platform
