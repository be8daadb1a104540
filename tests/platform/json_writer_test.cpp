// Compact writing: float text, escaping, integers, canonical value trees.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/json_writer.hpp"

namespace {

using platform::json::Array;
using platform::json::format_f64;
using platform::json::Object;
using platform::json::to_compact;
using platform::json::Value;

// The cases pin the number form: values from 1e-5 up to just below 1e16 print in fixed notation,
// with ".0" added to whole numbers, and the rest print with an exponent (plus sign when positive,
// no zero padding). For example, 1e15 gives "1000000000000000.0" and 1e16 gives "1e+16", while
// 0.00001 stays fixed and 9.999e-6 switches form. Digits are the shortest that read back to the
// same double, so 0.1 + 0.2 shows its 17 digits.
TEST(JsonWriter, FloatText) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {100.0, "100.0"},
      {1.0, "1.0"},
      {0.5, "0.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {-1.5, "-1.5"},
      {123456.789, "123456.789"},
      {9.999e-6, "9.999e-6"},
      {1.2345e-5, "0.000012345"},
      {-2.5e-6, "-2.5e-6"},
      {1234567890123456.7, "1234567890123456.8"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1e+100"},
      {-1.25e-100, "-1.25e-100"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f64(c.x), c.text);
  // Infinities and NaN have no JSON number form, so each of them becomes the literal null.
  EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_f64(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_f64(std::nan("")), "null");
}

// The cases pin which bytes get escaped.
TEST(JsonWriter, Escaping) {
  struct Case {
    std::string raw;
    std::string text;
  };
  const Case cases[] = {
      {"\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
      {std::string("\x00", 1), R"("\u0000")"},
      {"\x01", R"("\u0001")"},
      {"\x1f", R"("\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"/", "\"/\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},                   // é raw
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},   // U+1F600 raw
      {"plain text", "\"plain text\""},
      {"", "\"\""},
  };
  // Streaming the expected text makes a failure name its case.
  for (const Case& c : cases) EXPECT_EQ(to_compact(Value(c.raw)), c.text) << c.text;
}

// Integers print with no ".0" while f64 5.0 keeps it, so the number kind shows in the text.
// UINT64_MAX and INT64_MIN are the extremes that neither the other integer type nor a double holds
// exactly.
TEST(JsonWriter, IntegersAndScalars) {
  EXPECT_EQ(to_compact(Value::u64(0)), "0");
  EXPECT_EQ(to_compact(Value::u64(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(to_compact(Value::i64(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(to_compact(Value::i64(-5)), "-5");
  EXPECT_EQ(to_compact(Value::f64(5.0)), "5.0");
  EXPECT_EQ(to_compact(Value(true)), "true");
  EXPECT_EQ(to_compact(Value()), "null");
}

// Keys are inserted out of order and must come out sorted by byte. "B" (0x42) comes before "a"
// (0x61), "a" before its extension "a\x01", and "b" before the two-byte key starting 0xc3. Nested
// objects are sorted too, so "c" comes before "d".
TEST(JsonWriter, ObjectsComeOutInByteOrder) {
  Object inner;
  inner.emplace("d", Value::f64(1.5));
  inner.emplace("c", Value());
  Object outer;
  outer.emplace("b", Value(Array{Value::u64(2), Value(inner)}));
  outer.emplace("a", Value("x"));
  outer.emplace("B", Value(Array{}));
  outer.emplace("\xc3\xa9", Value(Object{}));
  outer.emplace("a\x01", Value(false));
  EXPECT_EQ(to_compact(Value(outer)), "{\"B\":[],\"a\":\"x\",\"a\\u0001\":false,\"b\":[2,{\"c\":null,\"d\":1.5}],\"\xc3\xa9\":{}}");
  // Canonicalising this tree yields a tree equal to it under Value equality.
  EXPECT_EQ(platform::json::canonical_value(Value(outer)), Value(outer));
}

// Equality compares the kind first, so u64 1, i64 1 and f64 1.0 all differ.
TEST(JsonWriter, ValueEqualityKeepsNumberKindsApart) {
  EXPECT_NE(Value::u64(1), Value::f64(1.0));
  EXPECT_NE(Value::u64(1), Value::i64(1));
  // Floats compare by numeric ==, so zeros of either sign are equal and NaN equals nothing, not
  // even itself.
  EXPECT_EQ(Value::f64(0.0), Value::f64(-0.0));
  EXPECT_NE(Value::f64(std::nan("")), Value::f64(std::nan("")));
  EXPECT_EQ(Value(Array{Value("a"), Value()}), Value(Array{Value("a"), Value()}));
  EXPECT_NE(Value(Array{Value("a")}), Value(Array{Value("b")}));
  const Value object(Object{{"k", Value::u64(1)}});
  EXPECT_EQ(object.find("k")->as_u64(), 1u);
  // find returns a pointer and gives nullptr for a missing key, and also for a receiver that is
  // not an object.
  EXPECT_EQ(object.find("missing"), nullptr);
  EXPECT_EQ(Value::u64(1).find("k"), nullptr);
}

// describe gives a kind word followed by the value, except for null, map and sequence, which stand
// alone.
TEST(JsonWriter, Describe) {
  using platform::json::describe;
  EXPECT_EQ(describe(Value("abc")), "string \"abc\"");
  EXPECT_EQ(describe(Value::u64(5)), "integer 5");
  EXPECT_EQ(describe(Value::i64(-5)), "integer -5");
  EXPECT_EQ(describe(Value::f64(1.5)), "floating point 1.5");
  EXPECT_EQ(describe(Value(true)), "boolean true");
  EXPECT_EQ(describe(Value()), "null");
  EXPECT_EQ(describe(Value(Object{})), "map");
  EXPECT_EQ(describe(Value(Array{})), "sequence");
}

}  // namespace
