// Arrays of floats read in one loop (Cursor::read_float_array, which the
// record kit uses for std::vector<double>) give exactly what reading element
// by element gives: the same doubles, bit for bit, and the same fault at the
// same position for every malformed, nested or too deep document.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/json_reader.hpp"
#include "platform/json_record.hpp"

namespace {

using platform::json::Cursor;

// What one read gave: the error text, or the bits of every value.
struct Outcome {
  std::string error;
  std::vector<std::uint64_t> bits;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.error.empty() ? "values: " + std::to_string(o.bits.size()) : "error: " + o.error);
}

// Opens `depth` arrays first, then reads one float array, then expects the
// end of the document (a well-formed input closes the opened arrays).
Outcome read_nested(const std::string& text, int depth, bool one_loop) {
  Cursor cursor(text);
  bool done = false;
  for (int i = 0; i < depth; ++i)
    if (!cursor.begin_array("a sequence") || !cursor.next_element(done)) return {cursor.error(), {}};
  std::vector<double> values;
  bool ok = true;
  if (one_loop) {
    ok = cursor.read_float_array(values, "a sequence", "f64");
  } else {
    // The element-wise reading that the record kit used for every vector.
    ok = cursor.begin_array("a sequence");
    while (ok && cursor.next_element(done)) {
      double value = 0.0;
      ok = cursor.read_float(value, "f64");
      if (ok) values.push_back(value);
    }
    ok = ok && done;
  }
  for (int i = 0; ok && i < depth; ++i) ok = !cursor.next_element(done) && done;
  ok = ok && cursor.finish();
  if (!ok) return {cursor.failed() ? cursor.error() : "unclosed", {}};
  Outcome outcome;
  for (double v : values) outcome.bits.push_back(std::bit_cast<std::uint64_t>(v));
  return outcome;
}

Outcome read_one_loop(const std::string& text) { return read_nested(text, 0, true); }
Outcome read_element_wise(const std::string& text) { return read_nested(text, 0, false); }

TEST(JsonFloatArray, TableOfDocumentsAgreesWithElementWiseReading) {
  const char* const documents[] = {
      // Values: exact small forms, the exact-power limits and beyond them,
      // integers of every kind, signed zeros, subnormals, underflow.
      "[]", "[ ]", " [\t0 ,\n-0 ,\r-0.0]", "[1,2,3]", "[0.1,0.2,0.30000000000000004]",
      "[1e22,1e23,1.5e-22,1e-23,9007199254740992,9007199254740993,9007199254740993e-5]",
      "[123456789012345.6,1234567890123456.7,12345678901234567.8,0.00000000000000000001234]",
      "[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
      "[123456789012345678901234567890,1797693134862315708145274237317043567981e269]",
      "[1e-400,-1e-400,2e-324,3e-324,4.9e-324,2.2250738585072011e-308,0e999999999999]",
      "[1E+2,2.5e-3,1e0,-0e-0,0.000,100000000000000000000000000000000000000000e-40]",
      "[0.0001220703125,0.0003662109375,-1e-13,5e-13,1e20]",
      // Faults inside an element.
      "[01]", "[-01]", "[1.]", "[1.e5]", "[.5]", "[-]", "[--1]", "[-a]", "[1e]", "[1e+]", "[1e-x]", "[+1]",
      "[1e400]", "[-1e400]", "[1e999999999999]", "[0x10]", "[1.5e+3.2]", "[Infinity]", "[-Infinity]",
      "[NaN]", "[nul]", "[null]", "[true]", "[false]", "[\"1.5\"]", "[\"\\x\"]", "[[1]]", "[{}]",
      "[{\"a\":1}]", "[1,[2]]", "[x]",
      // Faults between elements and around the array.
      "[1,]", "[,1]", "[1 2]", "[1,,2]", "[1", "[1,", "[1 ", "[", "", " ", "]", "[1]]", "[1] 2", "[1]x",
      "{}", "{\"a\":[1]}", "5", "\"s\"", "null", "true", "-", "[1\x01]", "[1]\x01",
      // Multi-line positions.
      "[\n1,\n2,\n3x\n]", "[\n\n  1.5,\n  -\n]",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    EXPECT_EQ(read_one_loop(document), read_element_wise(document));
  }
}

TEST(JsonFloatArray, MessagesAndPositions) {
  // The element-wise reader's texts, pinned so that both paths keep them.
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[1,x]", "expected value at line 1 column 4"},
      {"[1,\"a\"]", "invalid type: string \"a\", expected f64 at line 1 column 6"},
      {"[1,[2]]", "invalid type: sequence, expected f64 at line 1 column 4"},
      {"[1,01]", "invalid number at line 1 column 5"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_one_loop(c.text).error, c.error);
    EXPECT_EQ(read_element_wise(c.text).error, c.error);
  }
  // Through the record kit: std::vector<double> takes the one loop.
  auto read = platform::json::read_json<std::vector<double>>("[1, -0, 2.5e-3]");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (std::vector<double>{1.0, -0.0, 0.0025}));
  EXPECT_TRUE(std::signbit((*read)[1]));
  auto refused = platform::json::read_json<std::vector<double>>("[1, true]");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid type: boolean true, expected f64 at line 1 column 8");
}

TEST(JsonFloatArray, DepthLimitOfTheArrayItself) {
  // 126 arrays around it make the float array the 127th level (accepted);
  // one more is refused at its opening bracket.
  for (int depth : {126, 127}) {
    SCOPED_TRACE(depth);
    const std::string text = std::string(static_cast<std::size_t>(depth), '[') + "[1.5,2]" +
                             std::string(static_cast<std::size_t>(depth), ']');
    const Outcome one_loop = read_nested(text, depth, true);
    EXPECT_EQ(one_loop, read_nested(text, depth, false));
    if (depth == 126) EXPECT_EQ(one_loop.bits.size(), 2u);
    else EXPECT_EQ(one_loop.error, "recursion limit exceeded at line 1 column 128");
  }
}

// A random number token: sign, integer part with or without leading zero,
// fraction, exponent; lengths that straddle the 16-digit and 8-byte limits.
std::string random_token(std::mt19937_64& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  auto digits = [&](int count, bool nonzero_first) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + (i == 0 && nonzero_first ? 1 + pick(9) : pick(10)));
    return s;
  };
  std::string token = pick(2) ? "-" : "";
  token += pick(3) == 0 ? "0" : digits(1 + pick(20), true);
  if (pick(4) != 0) {
    token += '.';
    token += std::string(static_cast<std::size_t>(pick(4) == 0 ? pick(12) : 0), '0') + digits(1 + pick(20), false);
  }
  if (pick(3) == 0) {
    token += pick(2) ? 'e' : 'E';
    const int sign = pick(3);
    if (sign == 1) token += '+';
    if (sign == 2) token += '-';
    token += std::to_string(pick(4) == 0 ? pick(340) : pick(25));
  }
  return token;
}

TEST(JsonFloatArray, RandomDocumentsAndCorruptionsAgree) {
  std::mt19937_64 rng(20240611);
  const char corruptions[] = {'-', '.', 'e', '+', '0', '9', ',', ']', '[', ' ', '\n', '"', 'x', 'n', '{'};
  for (int round = 0; round < 400; ++round) {
    std::string text = "[";
    const int count = static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) {
      if (i) text += rng() % 8 == 0 ? " , " : ",";
      text += random_token(rng);
    }
    text += ']';
    SCOPED_TRACE(text);
    const Outcome whole = read_one_loop(text);
    ASSERT_EQ(whole, read_element_wise(text));
    ASSERT_TRUE(whole.error.empty() || whole.error.rfind("number out of range", 0) == 0) << whole.error;
    for (int k = 0; k < 8; ++k) {
      std::string broken = text;
      broken[rng() % broken.size()] = corruptions[rng() % sizeof corruptions];
      if (rng() % 4 == 0) broken.resize(rng() % broken.size());
      SCOPED_TRACE(broken);
      ASSERT_EQ(read_one_loop(broken), read_element_wise(broken));
    }
  }
}

}  // namespace
