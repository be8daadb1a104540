/*
 * Tests the UTF-8 and text helpers. append_utf8 is checked at each length boundary, and the small
 * utf8 helper built on it makes the inputs for the other tests. trim and is_unpadded are checked
 * against the Unicode White_Space set, with full case mapping and ASCII-only upper-casing
 * alongside. Further tests cover validation with its error messages, counting and cutting by
 * scalar rather than by byte, and the two hex checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.hpp"

namespace platform::text {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// Known answers: the encodings of the first and last scalar of every length,
// written out byte by byte (RFC 3629, section 3).
TEST(TextTest, AppendUtf8WritesTheKnownBytes) {
  const struct {
    char32_t scalar;
    std::string bytes;
  } cases[] = {
      {0x0000, std::string(1, '\0')},
      {0x0041, "\x41"},
      {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},
      {0x00E9, "\xC3\xA9"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // The leading "x" checks that append_utf8 adds to existing contents rather than overwriting
    // them.
    std::string out = "x";
    append_utf8(out, c.scalar);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.scalar);
  }
}

TEST(TextTest, TrimsExactlyUnicodeWhiteSpace) {
  // Exactly the White_Space scalars; the kept list holds near neighbours outside that set: 0x1C to
  // 0x1F, 0x200B, 0xFEFF and 0x180E.
  const char32_t trimmed[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                              0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : trimmed) {
    EXPECT_EQ(trim(utf8(c) + "x" + utf8(c)), "x") << std::hex << static_cast<unsigned>(c);
    // is_unpadded is false as soon as a white space scalar leads the text.
    EXPECT_FALSE(is_unpadded(utf8(c) + "x"));
  }
  const char32_t kept[] = {0x200B, 0xFEFF, 0x180E, 0x1C, 0x1D, 0x1E, 0x1F};
  for (const char32_t c : kept) {
    EXPECT_EQ(trim(utf8(c) + "x" + utf8(c)), utf8(c) + "x" + utf8(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(is_unpadded(utf8(c) + "x"));
  }
  // Text that is all white space trims to empty, and inner spaces survive.
  EXPECT_EQ(trim(" \t\n "), "");
  EXPECT_EQ(trim("a b"), "a b");
}

TEST(TextTest, FullCaseMapping) {
  // Full mapping can change length and leave ASCII. The Kelvin sign lowers to a plain k, sharp s
  // uppers to "SS", the ligature becomes two letters, and the emoji has no case, so it passes
  // through.
  EXPECT_EQ(to_lower("to" + utf8(0x212A) + "en"), "token");  // Kelvin sign
  EXPECT_EQ(to_upper("stra" + utf8(0xDF) + "e"), "STRASSE");  // one scalar becomes two
  EXPECT_EQ(to_upper(utf8(0xFB01)), "FI");                    // ligature
  EXPECT_EQ(to_lower("ABC-" + utf8(0x1F600)), "abc-" + utf8(0x1F600));
  // ascii_upper touches only ASCII letters and leaves the é bytes as they are.
  EXPECT_EQ(ascii_upper("ab" + utf8(0xE9)), "AB" + utf8(0xE9));
}

TEST(TextTest, Utf8ValidationAndCutting) {
  EXPECT_TRUE(is_valid_utf8("plain " + utf8(0xE9) + utf8(0x1F600)));
  // An overlong form, a surrogate, a lead byte above U+10FFFF, a lone continuation byte and a
  // truncated sequence.
  const std::string bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\x80", "a\xE2\x82"};
  for (const auto& b : bad) {
    EXPECT_FALSE(is_valid_utf8(b));
    EXPECT_TRUE(utf8_error(b).has_value());
  }
  // The message gives the byte index, not the scalar index, where the bad sequence starts.
  EXPECT_EQ(*utf8_error("ab\x80"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(*utf8_error("a\xE2\x82"), "incomplete utf-8 byte sequence from index 1");
  EXPECT_FALSE(utf8_error("ok").has_value());

  const std::string mixed = "a" + utf8(0xE9) + utf8(0x1F600) + "b";
  // mixed is 1 + 2 + 4 + 1 = 8 bytes but only 4 scalars.
  EXPECT_EQ(scalar_count(mixed), 4u);
  // Three scalars are 7 bytes. A count past the end returns the whole text, and 0 returns an empty
  // string.
  EXPECT_EQ(cut_scalars(mixed, 3), "a" + utf8(0xE9) + utf8(0x1F600));
  EXPECT_EQ(cut_scalars(mixed, 10), mixed);
  EXPECT_EQ(cut_scalars(mixed, 0), "");
}

TEST(TextTest, HexForms) {
  EXPECT_TRUE(is_lower_hex("0123456789abcdef"));
  // is_lower_hex refuses uppercase digits, while is_hex accepts either case.
  EXPECT_FALSE(is_lower_hex("ABC"));
  EXPECT_TRUE(is_hex("ABCdef09"));
  EXPECT_FALSE(is_hex("g"));
}

}  // namespace
}  // namespace platform::text
