// The document reader: grammar, number kinds, strings, depth, positions, and
// fingerprints of what it reads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "tests/support/assertions.hpp"
#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"

namespace {

using velmora::test_support::value_or_fail;

using velmora::test_support::fails_with;

using platform::json::parse;
using platform::json::Value;

// Parses the text and returns the digest of the resulting value. A parse failure is recorded as a
// non-fatal failure naming the text and its message, and the empty string is returned so the
// calling comparison still runs.
std::string hash_of(std::string_view text) {
  auto result = parse(text);
  EXPECT_TRUE(result) << text << ": " << result.error();
  return result ? platform::json::sha256_value(*result) : std::string();
}

// The kind follows the literal's grammar, not its value: an integer with no point or exponent is
// U64 when it fits, I64 when negative and in range, and F64 otherwise; any point or exponent gives
// F64. For example 18446744073709551616 is 2^64, one past the U64 maximum, so it falls to F64 and
// prints as 1.8446744073709552e+19. A bare -0 is F64 too, which keeps its sign. The compact column
// shows the kind, since F64 is always written with a point or exponent (1e0 as 1.0).
TEST(JsonReader, NumberKinds) {
  struct Case {
    const char* text;
    Value::Kind kind;
    const char* compact;
  };
  const Case cases[] = {
      {"0", Value::Kind::U64, "0"},
      {"1", Value::Kind::U64, "1"},
      {"1.0", Value::Kind::F64, "1.0"},
      {"1e0", Value::Kind::F64, "1.0"},
      {"18446744073709551615", Value::Kind::U64, "18446744073709551615"},
      {"18446744073709551616", Value::Kind::F64, "1.8446744073709552e+19"},
      {"-1", Value::Kind::I64, "-1"},
      {"-9223372036854775808", Value::Kind::I64, "-9223372036854775808"},
      {"-9223372036854775809", Value::Kind::F64, "-9.223372036854776e+18"},
      {"-0", Value::Kind::F64, "-0.0"},
      {"-0.0", Value::Kind::F64, "-0.0"},
      {"0e5", Value::Kind::F64, "0.0"},
      {"1E+2", Value::Kind::F64, "100.0"},
      {"2.5e-3", Value::Kind::F64, "0.0025"},
      {"1e-400", Value::Kind::F64, "0.0"},
      {"-1e-400", Value::Kind::F64, "-0.0"},
      {"2e-324", Value::Kind::F64, "0.0"},                 // below half the least subnormal
      {"3e-324", Value::Kind::F64, "5e-324"},              // nearest is the least subnormal
      {"2.2250738585072011e-308", Value::Kind::F64, "2.225073858507201e-308"},  // subnormal, exact
      {"0.0000000000000000000000000000001e-300", Value::Kind::F64, "0.0"},
      {"1797693134862315708145274237317043567981e269", Value::Kind::F64, "1.7976931348623157e+308"},
      {"123456789012345678901234567890", Value::Kind::F64, "1.2345678901234568e+29"},
  };
  // ASSERT_TRUE ends the whole test at the first unparsable case, because the checks after it
  // dereference the result.
  for (const Case& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(value->kind(), c.kind) << c.text;
    EXPECT_EQ(platform::json::to_compact(*value), c.compact) << c.text;
  }
  // Equality alone cannot tell -0.0 from 0.0, so the next line checks that the sign bit was kept.
  EXPECT_EQ(parse("-0")->as_f64(), 0.0);
  EXPECT_TRUE(std::signbit(parse("-0")->as_f64()));
  // The magnitude 9223372036854775808 is one past INT64_MAX, so this is the lowest literal that
  // stays I64; one lower goes to F64 in the table.
  EXPECT_EQ(parse("-9223372036854775808")->as_i64(), INT64_MIN);
}

// Digests are taken over the compact text, so two documents share one exactly when those texts
// match: -0 and -0.0 both write as -0.0, 0 stays the integer 0, and 1 (U64) and 1.0 (F64) write
// differently.
TEST(JsonReader, NumberKindsReachFingerprints) {
  EXPECT_EQ(hash_of(R"({"a":-0})"), hash_of(R"({"a":-0.0})"));
  EXPECT_NE(hash_of(R"({"a":-0})"), hash_of(R"({"a":0})"));
  EXPECT_NE(hash_of("1"), hash_of("1.0"));
  // sha256 of the bytes {"a":-0.0} and {"a":0} (python3 hashlib).
  EXPECT_EQ(hash_of(R"({"a":-0})"), "952b7dc455870c265da6a6fb15ef60891abf562f0e3327f095914610b3d00811");
  EXPECT_EQ(hash_of(R"({"a":0})"), "45b619e97b5d9b029af4522e9ffb02fa99ff2bf226c82ee22a7cc10269a557e8");
}

// The compact text sorts object keys by bytes at every level, drops whitespace and writes 1.50 as
// 1.5, so the digest never depends on spacing or key order in the input.
TEST(JsonReader, CanonicalFingerprint) {
  auto value = parse(R"({"b":[2,{"d":1.50,"c":null}],"a":"x"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(platform::json::to_compact(*value), R"({"a":"x","b":[2,{"c":null,"d":1.5}]})");
  // python3: hashlib.sha256(b'{"a":"x","b":[2,{"c":null,"d":1.5}]}').hexdigest()
  EXPECT_EQ(platform::json::sha256_value(*value), "0167a488a6f72fa5e2196f325e8d60b034e10981f8e34416c649d7276dc975c3");
  EXPECT_EQ(hash_of("[]"), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
  EXPECT_EQ(hash_of(" [ ] \n"), hash_of("[]"));
}

// The second "a" replaces the first even though its value has another type; its place in the
// output follows the sorted key order.
TEST(JsonReader, RepeatedKeyKeepsLastValue) {
  EXPECT_EQ(platform::json::to_compact(value_or_fail(parse(R"({"a":1,"b":2,"a":[3]})"))), R"({"a":[3],"b":2})");
}

// Each message ends with the position where reading stopped: columns count from 1, and at end of
// input they point at the last byte read, so the empty text gives column 0. A literal that breaks
// its grammar points at the first byte that cannot continue it ("01" at the 1, "[1e]" at the
// bracket), an out-of-range number at its own last byte. A leading byte-order mark is not skipped.
TEST(JsonReader, RefusedDocuments) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n", "EOF while parsing a value at line 1 column 2"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  {}", "trailing characters at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1e]", "invalid number at line 1 column 4"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"1e999999999999999999999", "number out of range at line 1 column 23"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\n  \"a\": }", "expected value at line 2 column 8"},
      {"]", "expected value at line 1 column 1"},
      {"\v1", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[\n", "EOF while parsing a list at line 1 column 2"},  // the last byte is the point
  };
  for (const Case& c : cases) EXPECT_TRUE(fails_with(parse(c.text), c.error)) << c.text;
}

TEST(JsonReader, Strings) {
  struct Case {
    std::string text;
    std::string value;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u00E9")", "A\xc3\xa9\xc3\xa9"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\u20ac")", "\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f"},
      {"\"\xef\xbb\xbf\"", "\xef\xbb\xbf"},  // U+FEFF inside a string is text
  };
  for (const Case& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(value->as_string(), c.value) << c.text;
  }
  // Keys are compared after unescaping.
  EXPECT_EQ(platform::json::to_compact(value_or_fail(parse(R"({"\u0061":1,"a":2})"))), R"({"a":2})");
}

// Escaped surrogates must pair: a lone high surrogate is reported at the byte after its escape,
// one followed by a non-low escape at the end of that second escape (column 13). Raw bytes are
// checked as UTF-8, with the fault at the first byte that cannot belong to a valid sequence: a
// byte that never starts one (0x80, 0xc0, 0xf5, 0xff) at itself, an overlong, surrogate or
// too-large form at its second byte, a cut-short sequence at the closing quote.
TEST(JsonReader, RefusedStrings) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {R"("\ud800")", "invalid unicode code point at line 1 column 7"},
      {R"("\ud800\u0041")", "invalid unicode code point at line 1 column 13"},
      {R"("\udc00")", "invalid unicode code point at line 1 column 7"},
      {R"("\ud800x")", "invalid unicode code point at line 1 column 7"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\U0041")", "invalid escape at line 1 column 3"},
      {"\"a\x01\"", "control character found while parsing a string at line 1 column 3"},
      {"\"\t\"", "control character found while parsing a string at line 1 column 2"},
      {"\"\n\"", "control character found while parsing a string at line 1 column 2"},
      {"\"\x80\"", "invalid unicode code point at line 1 column 2"},          // stray continuation
      {"\"\xc0\x80\"", "invalid unicode code point at line 1 column 2"},      // overlong lead
      {"\"\xe0\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},  // UTF-16 surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
      {"\"\xf5\x80\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},          // cut short
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"{\"\xc3\":1}", "invalid unicode code point at line 1 column 4"},      // keys too
  };
  for (const Case& c : cases) EXPECT_TRUE(fails_with(parse(c.text), c.error)) << c.text;
}

// The limit is 127 levels, and the 128th opening byte is refused where it stands: for arrays that
// is column 128, and since each object level adds the five bytes {"k": the 128th brace sits at
// 127*5+1 = 636.
TEST(JsonReader, DepthLimit) {
  auto arrays = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  auto objects = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += R"({"k":)";
    text += "null";
    text += std::string(n, '}');
    return text;
  };
  EXPECT_TRUE(parse(arrays(127)));
  EXPECT_TRUE(fails_with(parse(arrays(128)), "recursion limit exceeded at line 1 column 128"));
  EXPECT_TRUE(parse(objects(127)));
  EXPECT_TRUE(fails_with(parse(objects(128)), "recursion limit exceeded at line 1 column 636"));
  // Depth is counted across arrays and objects, and closing restores it.
  EXPECT_TRUE(parse("[" + arrays(126) + "," + objects(126) + "]"));
  // The outer bracket, 126 arrays and the comma take 254 bytes and 126 object prefixes 630 more,
  // so the 127th object, the 128th level, opens at column 885.
  EXPECT_TRUE(
      fails_with(parse("[" + arrays(126) + "," + objects(127) + "]"), "recursion limit exceeded at line 1 column 885"));
  // A very deep document fails fast, without exhausting the stack.
  EXPECT_TRUE(fails_with(parse(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128"));
}

// Takes a text and a byte offset and gives a 1-based line and column; an empty text gives column
// 0, as in the empty-document message. A line ends with its LF, so only the byte after it starts
// the next line.
TEST(JsonReader, PositionSuffix) {
  using platform::json::position_suffix;
  EXPECT_EQ(position_suffix("", 0), " at line 1 column 0");
  EXPECT_EQ(position_suffix("abc", 0), " at line 1 column 1");
  EXPECT_EQ(position_suffix("abc", 2), " at line 1 column 3");
  EXPECT_EQ(position_suffix("a\nbc", 1), " at line 1 column 2");  // the LF itself
  EXPECT_EQ(position_suffix("a\nbc", 2), " at line 2 column 1");
  EXPECT_EQ(position_suffix("a\n\nbc", 4), " at line 3 column 2");
  EXPECT_EQ(position_suffix("a\r\nb", 3), " at line 2 column 1");  // CR is an ordinary byte
  EXPECT_EQ(position_suffix("\xc3\xa9x", 2), " at line 1 column 3");  // columns count bytes
}

// Random bit patterns: the float text reads back bit for bit.
TEST(JsonReader, FloatTextRoundTripsBitExactly) {
  // Each draw is a raw bit pattern: when i%4 is 1 the exponent field is cleared, keeping sign and
  // mantissa, so the value is a zero or subnormal; when i%4 is 2 the biased exponent becomes
  // 1023+(bits%60)-30, that is 993 to 1052, magnitudes from about 2^-30 to 2^29; other draws stay
  // arbitrary. Infinities and NaNs are skipped, as JSON text has no form for them.
  std::mt19937_64 random(20240317);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    if (i % 4 == 1) bits &= 0x800FFFFFFFFFFFFFull;                      // subnormals
    if (i % 4 == 2) bits = (bits & 0x800FFFFFFFFFFFFFull) | (std::uint64_t(1023 + int(bits % 60) - 30) << 52);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    const std::string text = platform::json::format_f64(x);
    auto back = parse(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    // The text must read back as F64, so format_f64 has to mark even an integral value such as 2.0
    // with a point or exponent; a bare integer would come back as U64 or I64.
    ASSERT_TRUE(back->is_f64()) << text;
    double y = back->as_f64();
    std::uint64_t back_bits;
    std::memcpy(&back_bits, &y, sizeof y);
    // Bits are compared rather than doubles so that -0.0 against 0.0, or a last-bit rounding
    // difference, fails.
    ASSERT_EQ(back_bits, bits) << text;
  }
}

}  // namespace
