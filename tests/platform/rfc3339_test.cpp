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

// The forms the parser accepts or refuses, pinned: `same_as` names a plain
// form of the same instant, or is null for a refused text.
TEST(Rfc3339Test, AcceptedAndRefusedForms) {
  struct Case {
    const char* text;
    const char* same_as;
  };
  const Case cases[] = {
      // Letter case of the separators (RFC 3339 section 5.6 allows both).
      {"2024-03-01t10:00:00z", "2024-03-01T10:00:00Z"},
      {"2024-03-01T10:00:00z", "2024-03-01T10:00:00Z"},
      // "-00:00" (offset unknown) is the same instant as Z.
      {"2024-03-01T10:00:00-00:00", "2024-03-01T10:00:00Z"},
      // Fraction digits past the ninth are below a nanosecond and ignored.
      {"2024-03-01T10:00:00.1234567899Z", "2024-03-01T10:00:00.123456789Z"},
      {"2024-03-01T10:00:00.000000000999Z", "2024-03-01T10:00:00Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.0Z"},
      // Second 60 in any minute, whatever the offset.
      {"2016-12-31T23:59:60Z", "2017-01-01T00:59:60+01:00"},
      {"2024-03-01T10:17:60.25-02:30", "2024-03-01T12:47:60.250Z"},
      // Refused.
      {"2024-03-01 10:00:00Z", nullptr},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-13-01T00:00:00Z", nullptr},
      {"2024-04-31T00:00:00Z", nullptr},
      {"2024-01-01T24:00:00Z", nullptr},
      {"2024-01-01T00:60:00Z", nullptr},
      {"2024-01-01T00:00:61Z", nullptr},
      {"2024-01-01T00:00:00", nullptr},
      {"2024-01-01T00:00:00.Z", nullptr},
      {"2024-01-01T00:00:00+0200", nullptr},
      {"2024-01-01T00:00:00+24:00", nullptr},
      {"2024-01-01T00:00:00Zx", nullptr},
      {"", nullptr},
      {"24-01-01T00:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    if (c.same_as == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, at(c.same_as)) << c.text;
  }
}

TEST(Rfc3339Test, LeapSecondLiesBetweenSecond59AndTheNextMinute) {
  const Timestamp leap = at("2016-12-31T23:59:60Z");
  EXPECT_TRUE(leap.leap_second);
  EXPECT_EQ(leap.unix_seconds, 1483228799);  // date -d 2016-12-31T23:59:59Z +%s
  EXPECT_GT(leap, at("2016-12-31T23:59:59.999999999Z"));
  EXPECT_LT(leap, at("2016-12-31T23:59:60.5Z"));
  EXPECT_LT(at("2016-12-31T23:59:60.999999999Z"), at("2017-01-01T00:00:00Z"));
  // The offset moves the leap second like any other second.
  EXPECT_LT(at("2017-01-01T00:59:60+01:00"), at("2016-12-31T23:00:00-01:00"));
  EXPECT_GT(at("2017-01-01T00:59:60+01:00"), at("2016-12-31T23:59:59Z"));
  EXPECT_EQ(at("2017-01-01T00:59:60+01:00").offset_minutes, 60);
}

}  // namespace
}  // namespace platform
