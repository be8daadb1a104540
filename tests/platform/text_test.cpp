#include <gtest/gtest.h>

#include <string>

#include "platform/text.hpp"

namespace platform::text {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(TextTest, TrimsExactlyUnicodeWhiteSpace) {
  const char32_t trimmed[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                              0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : trimmed) {
    EXPECT_EQ(trim(utf8(c) + "x" + utf8(c)), "x") << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(is_unpadded(utf8(c) + "x"));
  }
  const char32_t kept[] = {0x200B, 0xFEFF, 0x180E, 0x1C, 0x1D, 0x1E, 0x1F};
  for (const char32_t c : kept) {
    EXPECT_EQ(trim(utf8(c) + "x" + utf8(c)), utf8(c) + "x" + utf8(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(is_unpadded(utf8(c) + "x"));
  }
  EXPECT_EQ(trim(" \t\n "), "");
  EXPECT_EQ(trim("a b"), "a b");
}

TEST(TextTest, FullCaseMapping) {
  EXPECT_EQ(to_lower("to" + utf8(0x212A) + "en"), "token");  // Kelvin sign
  EXPECT_EQ(to_upper("stra" + utf8(0xDF) + "e"), "STRASSE");  // one scalar becomes two
  EXPECT_EQ(to_upper(utf8(0xFB01)), "FI");                    // ligature
  EXPECT_EQ(to_lower("ABC-" + utf8(0x1F600)), "abc-" + utf8(0x1F600));
  EXPECT_EQ(ascii_upper("ab" + utf8(0xE9)), "AB" + utf8(0xE9));
}

TEST(TextTest, Utf8ValidationAndCutting) {
  EXPECT_TRUE(is_valid_utf8("plain " + utf8(0xE9) + utf8(0x1F600)));
  const std::string bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\x80", "a\xE2\x82"};
  for (const auto& b : bad) {
    EXPECT_FALSE(is_valid_utf8(b));
    EXPECT_TRUE(utf8_error(b).has_value());
  }
  EXPECT_EQ(*utf8_error("ab\x80"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(*utf8_error("a\xE2\x82"), "incomplete utf-8 byte sequence from index 1");
  EXPECT_FALSE(utf8_error("ok").has_value());

  const std::string mixed = "a" + utf8(0xE9) + utf8(0x1F600) + "b";
  EXPECT_EQ(scalar_count(mixed), 4u);
  EXPECT_EQ(cut_scalars(mixed, 3), "a" + utf8(0xE9) + utf8(0x1F600));
  EXPECT_EQ(cut_scalars(mixed, 10), mixed);
  EXPECT_EQ(cut_scalars(mixed, 0), "");
}

TEST(TextTest, HexForms) {
  EXPECT_TRUE(is_lower_hex("0123456789abcdef"));
  EXPECT_FALSE(is_lower_hex("ABC"));
  EXPECT_TRUE(is_hex("ABCdef09"));
  EXPECT_FALSE(is_hex("g"));
}

}  // namespace
}  // namespace platform::text
