// The word-at-a-time and in-place paths give the same texts and digests as the
// plain definitions: escapes straddling eight-byte words, ASCII runs before a
// fault, ASCII-bounded trimming, member digests without a picked copy, float
// arrays written into a buffer sized once.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_writer.hpp"
#include "platform/text.hpp"

namespace {

using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

TEST(FastPathsTest, StringEscapesAcrossWordBoundaries) {
  const std::string s = "abcdefgh\"ijklmnop\\q\x01rstuvwxyz0123456\n" + std::string("\xc3\xa9") + "\xc3\xa9\xc3\xa9"
                        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9tail\x1f";
  std::string out;
  platform::json::write_string(out, s);
  // python3: json.dumps(s, ensure_ascii=False)
  EXPECT_EQ(out, "\"abcdefgh\\\"ijklmnop\\\\q\\u0001rstuvwxyz0123456\\n"
                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9tail\\u001f\"");
  std::string plain;
  platform::json::write_string(plain, "0123456789abcdef01234567");
  EXPECT_EQ(plain, "\"0123456789abcdef01234567\"");
}

TEST(FastPathsTest, Utf8FaultsAfterLongAsciiRuns) {
  EXPECT_EQ(platform::text::utf8_error(std::string(20, 'a') + "\xff"),
            "invalid utf-8 sequence of 1 bytes from index 20");
  EXPECT_EQ(platform::text::utf8_error(std::string(17, 'a') + "\xe2\x82"),
            "incomplete utf-8 byte sequence from index 17");
  EXPECT_FALSE(platform::text::utf8_error(std::string(33, 'a') + "\xe2\x82\xac" + std::string(9, 'b')));
  EXPECT_TRUE(platform::text::is_valid_utf8(std::string(16, 'a') + "\xe2\x82\xac"));
  EXPECT_FALSE(platform::text::is_valid_utf8(std::string(16, 'a') + "\xe2\x82"));
}

TEST(FastPathsTest, TrimWithAsciiAndUnicodeEdges) {
  EXPECT_EQ(platform::text::trim("\t abc def\r\n"), "abc def");
  EXPECT_EQ(platform::text::trim(" \xc2\xa0x y\xe2\x80\x83 "), "x y");  // U+00A0, U+2003
  EXPECT_EQ(platform::text::trim("x\xc2\xa0"), "x");
  EXPECT_EQ(platform::text::trim("\xc3\xa9 "), "\xc3\xa9");
  EXPECT_EQ(platform::text::trim(" \t\n"), "");
  EXPECT_EQ(platform::text::trim(""), "");
}

TEST(FastPathsTest, MemberDigestIsTheDigestOfThePickedObject) {
  Object object;
  object.emplace("b", Value(Array{Value(true), Value()}));
  object.emplace("a", Value::u64(1));
  object.emplace("c", Value("left out"));
  const std::vector<std::string_view> keys{"b", "a", "b"};
  // python3: hashlib.sha256(b'{"a":1,"b":[true,null]}').hexdigest()
  EXPECT_EQ(platform::json::sha256_members(Value(object), keys),
            "1cc69c7fa23616ca2ec3ee70d24390a6225c8832db8a4c814c7e0e7f942f8668");
  // python3: hashlib.sha256(b'{}').hexdigest()
  EXPECT_EQ(platform::json::sha256_members(Value(object), std::vector<std::string_view>{}),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

}  // namespace

namespace {

// The array writer sizes its buffer once for the longest float texts; each
// element must still be exactly what write_f64 gives on its own.
TEST(FastPathsTest, FloatArrayTextIsTheElementsText) {
  const std::vector<double> values = {0.0, -0.0, 1.0, -1.5, 1e16, 1e15, 1.5e-7, 0.00001, 1e-6, 5e-324,
                                      -1.7976931348623157e308, -0.000012345678901234567, 1234567890123456.7,
                                      std::numeric_limits<double>::infinity(), std::nan(""), 0.1 + 0.2};
  std::string expected = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) expected += ',';
    platform::json::write_f64(expected, values[i]);
  }
  expected += ']';
  std::string out = "prefix";
  platform::json::write_f64_array(out, values);
  EXPECT_EQ(out, "prefix" + expected);
  std::string empty;
  platform::json::write_f64_array(empty, {});
  EXPECT_EQ(empty, "[]");
}

}  // namespace
