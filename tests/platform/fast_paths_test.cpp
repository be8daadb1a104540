// The word-at-a-time and in-place paths give the same texts and digests as the
// plain definitions: escapes straddling eight-byte words, ASCII runs before a
// fault, ASCII-bounded trimming, member digests without a picked copy.

#include <gtest/gtest.h>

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
