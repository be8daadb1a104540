// The document reader: one streaming cursor serves untyped documents and the
// typed-record kit, so both report the same faults at the same positions.

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"
#include "platform/text.hpp"

namespace platform::json {

namespace {

// Whether none of the eight bytes of `w` is '"', '\\', below 0x20 or from 0x80
// up (exact: the tests flag only such bytes).
bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t special = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                ((backslash - kOnes) & ~backslash) | w;
  return (special & kHighs) == 0;
}

bool is_whitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Number of decimal digits at the start of [p, end), eight bytes at a time.
std::size_t digit_run(const char* p, const char* end) {
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  constexpr std::uint64_t kThrees = 0x3030303030303030ull;
  constexpr std::uint64_t kSixes = 0x0606060606060606ull;
  const char* const start = p;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // A digit byte is 0x3X and stays 0x3X when 6 is added. Below the first
    // non-digit byte no carry crosses a byte, so its flag is the lowest one.
    const std::uint64_t flags = ((w & kHighNibbles) ^ kThrees) | (((w + kSixes) & kHighNibbles) ^ kThrees);
    if (flags) return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    p += 8;
  }
  while (p < end && is_digit(static_cast<unsigned char>(*p))) ++p;
  return static_cast<std::size_t>(p - start);
}

// Decimal magnitude test for a float token that std::from_chars reported out
// of range: whether its value is below 1 in magnitude (an underflow, read as
// a signed zero) rather than above (an overflow, refused). The token is
// already validated: -?digits[.digits][(e|E)[+-]digits].
bool magnitude_below_one(std::string_view token) {
  std::size_t i = 0;
  if (token[i] == '-') ++i;
  // Position (power of ten) of the first non-zero mantissa digit.
  long long lead = 0;
  bool found = false;
  long long integer_digits = 0;
  while (i < token.size() && is_digit(static_cast<unsigned char>(token[i]))) {
    if (!found && token[i] != '0') {
      found = true;
      lead = integer_digits;  // counted from the left; fixed below
    }
    ++integer_digits;
    ++i;
  }
  if (found) lead = integer_digits - 1 - lead;
  if (i < token.size() && token[i] == '.') {
    ++i;
    long long place = -1;
    while (i < token.size() && is_digit(static_cast<unsigned char>(token[i]))) {
      if (!found && token[i] != '0') {
        found = true;
        lead = place;
      }
      --place;
      ++i;
    }
  }
  if (!found) return true;  // zero: never out of range, but zero is below one
  long long exponent = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
    // Saturate: anything beyond a billion is far outside double range.
    while (i < token.size()) {
      if (exponent < 1000000000) exponent = exponent * 10 + (token[i] - '0');
      ++i;
    }
  }
  if (negative) exponent = -exponent;
  return lead + exponent < 0;
}

}  // namespace

// ---- Positions --------------------------------------------------------------

std::string position_suffix(std::string_view text, std::size_t point) {
  if (text.empty()) return " at line 1 column 0";
  if (point >= text.size()) point = text.size() - 1;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < point; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(point - line_start + 1);
}

// ---- Cursor internals -------------------------------------------------------

bool Cursor::fail_at(std::string message, std::size_t point) {
  // The first fault met is the one reported.
  if (error_.empty()) error_ = std::move(message) + position_suffix(text_, point);
  return false;
}

void Cursor::skip_whitespace() {
  while (pos_ < text_.size() && is_whitespace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

// Before a value: whitespace, and the colon that next_key left pending. The
// colon is checked here rather than in next_key so that a fault of the key
// itself (unknown, duplicate) is reported first, in reading order.
bool Cursor::value_start() {
  if (failed()) return false;
  skip_whitespace();
  if (colon_pending_) {
    colon_pending_ = false;
    if (pos_ >= text_.size()) return fail_eof("an object");
    if (text_[pos_] != ':') return fail_at("expected `:`", pos_);
    last_ = pos_++;
    skip_whitespace();
  }
  return true;
}

// End of input is reported at the last byte (column 0 of line 1 when empty).
std::size_t Cursor::eof_point() const { return text_.empty() ? 0 : text_.size() - 1; }

bool Cursor::fail_eof(const char* what) { return fail_at(std::string("EOF while parsing ") + what, eof_point()); }

bool Cursor::enter(std::size_t opener) {
  if (depth_ >= kMaxDepth) return fail_at("recursion limit exceeded", opener);
  ++depth_;
  first_.push_back(true);
  pos_ = opener + 1;
  last_ = opener;
  return true;
}

void Cursor::leave() {
  --depth_;
  first_.pop_back();
}

bool Cursor::parse_literal(std::string_view word) {
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (pos_ >= text_.size()) return fail_eof("a value");
    if (text_[pos_] != word[k]) return fail_at("expected ident", pos_);
    ++pos_;
  }
  last_ = pos_ - 1;
  return true;
}

// At the opening quote. Validates the raw bytes (UTF-8, no control byte),
// decodes escapes and appends to `out` when given; last_ = closing quote.
bool Cursor::parse_string(std::string* out) {
  const std::size_t size = text_.size();
  const char* data = text_.data();
  std::size_t i = pos_ + 1;
  while (true) {
    std::size_t run = i;
    // Plain bytes eight at a time, then one by one up to the next special one.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (!plain_word(word)) break;
      i += 8;
    }
    while (i < size) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    if (out && i > run) out->append(data + run, i - run);
    if (i >= size) return fail_eof("a string");
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"') {
      pos_ = i + 1;
      last_ = i;
      return true;
    }
    if (c < 0x20) return fail_at("control character found while parsing a string", i);
    if (c >= 0x80) {
      // One UTF-8 sequence: lead byte, then continuation bytes whose first
      // range depends on the lead (no overlongs, no surrogates, <= U+10FFFF).
      std::size_t length = 0;
      unsigned char low = 0x80, high = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) length = 2;
      else if (c == 0xE0) { length = 3; low = 0xA0; }
      else if (c >= 0xE1 && c <= 0xEC) length = 3;
      else if (c == 0xED) { length = 3; high = 0x9F; }
      else if (c >= 0xEE && c <= 0xEF) length = 3;
      else if (c == 0xF0) { length = 4; low = 0x90; }
      else if (c >= 0xF1 && c <= 0xF3) length = 4;
      else if (c == 0xF4) { length = 4; high = 0x8F; }
      else return fail_at("invalid unicode code point", i);
      for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= size) return fail_eof("a string");
        unsigned char cc = static_cast<unsigned char>(data[i + k]);
        if (cc < low || cc > high) return fail_at("invalid unicode code point", i + k);
        low = 0x80;
        high = 0xBF;
      }
      if (out) out->append(data + i, length);
      i += length;
      continue;
    }
    // Escape.
    if (i + 1 >= size) return fail_eof("a string");
    unsigned char e = static_cast<unsigned char>(data[i + 1]);
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return fail_at("invalid escape", i + 1);
    }
    if (simple) {
      if (out) *out += simple;
      i += 2;
      continue;
    }
    // \uXXXX at i; returns the code unit, or -1 after recording a fault.
    auto hex4 = [&](std::size_t at) -> long {
      long unit = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        if (at + 2 + k >= size) {
          fail_eof("a string");
          return -1;
        }
        int h = hex_value(static_cast<unsigned char>(data[at + 2 + k]));
        if (h < 0) {
          fail_at("invalid escape", at + 2 + k);
          return -1;
        }
        unit = unit * 16 + h;
      }
      return unit;
    };
    long unit = hex4(i);
    if (unit < 0) return false;
    char32_t scalar = static_cast<char32_t>(unit);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_at("invalid unicode code point", i + 5);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A leading surrogate must be followed at once by a trailing one.
      std::size_t next = i + 6;
      if (next >= size) return fail_eof("a string");
      if (data[next] != '\\') return fail_at("invalid unicode code point", i + 5);
      if (next + 1 >= size) return fail_eof("a string");
      if (data[next + 1] != 'u') return fail_at("invalid unicode code point", i + 5);
      long trail = hex4(next);
      if (trail < 0) return false;
      if (trail < 0xDC00 || trail > 0xDFFF) return fail_at("invalid unicode code point", next + 5);
      scalar = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(trail) - 0xDC00);
      i = next + 6;
    } else {
      i += 6;
    }
    if (out) text::append_utf8(*out, scalar);
  }
}

// At '-' or a digit. Validates the token, then sets its kind and value.
bool Cursor::parse_number(Number& number) {
  const std::size_t size = text_.size();
  const char* data = text_.data();
  std::size_t i = pos_;
  number.begin = i;
  bool negative = false;
  if (data[i] == '-') {
    negative = true;
    ++i;
  }
  auto digit_at = [&](std::size_t at) { return at < size && is_digit(static_cast<unsigned char>(data[at])); };
  // A digit must follow '-', '.', 'e' and the exponent sign.
  auto need_digit = [&](std::size_t at) {
    if (at >= size) return fail_eof("a value");
    if (!is_digit(static_cast<unsigned char>(data[at]))) return fail_at("invalid number", at);
    return true;
  };
  if (!need_digit(i)) return false;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (data[i] == '0') {
    ++i;
    if (digit_at(i)) return fail_at("invalid number", i);
  } else {
    while (digit_at(i)) {
      unsigned d = static_cast<unsigned>(data[i] - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      else magnitude = magnitude * 10 + d;
      ++i;
    }
  }
  bool integer = true;
  if (i < size && data[i] == '.') {
    integer = false;
    ++i;
    if (!need_digit(i)) return false;
    while (digit_at(i)) ++i;
  }
  if (i < size && (data[i] == 'e' || data[i] == 'E')) {
    integer = false;
    ++i;
    if (i < size && (data[i] == '+' || data[i] == '-')) ++i;
    if (!need_digit(i)) return false;
    while (digit_at(i)) ++i;
  }
  number.end = i;
  pos_ = i;
  last_ = i - 1;
  if (integer && !overflow) {
    if (!negative) {
      number.kind = Number::Kind::U64;
      number.u = magnitude;
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude != 0 && magnitude <= kMinMagnitude) {
      number.kind = Number::Kind::I64;
      number.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
      return true;
    }
    // "-0" and integers beyond 64 bits are floats.
  }
  number.kind = Number::Kind::F64;
  double value = 0.0;
  auto [end, ec] = std::from_chars(data + number.begin, data + number.end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // g++ 12 reports underflow to zero like overflow and leaves the value.
    if (!magnitude_below_one(text_.substr(number.begin, number.end - number.begin)))
      return fail_at("number out of range", number.end - 1);
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != data + number.end) {
    return fail_at("invalid number", number.begin);
  }
  number.f = value;
  return true;
}

// A value that is neither array nor object, at pos_ (whitespace skipped).
bool Cursor::parse_scalar(Value& out) {
  if (pos_ >= text_.size()) return fail_eof("a value");
  switch (text_[pos_]) {
    case 'n':
      if (!parse_literal("null")) return false;
      out = Value();
      return true;
    case 't':
      if (!parse_literal("true")) return false;
      out = Value(true);
      return true;
    case 'f':
      if (!parse_literal("false")) return false;
      out = Value(false);
      return true;
    case '"': {
      std::string s;
      if (!parse_string(&s)) return false;
      out = Value(std::move(s));
      return true;
    }
    default: break;
  }
  unsigned char c = static_cast<unsigned char>(text_[pos_]);
  if (c == '-' || is_digit(c)) {
    Number number;
    if (!parse_number(number)) return false;
    switch (number.kind) {
      case Number::Kind::U64: out = Value::u64(number.u); break;
      case Number::Kind::I64: out = Value::i64(number.i); break;
      case Number::Kind::F64: out = Value::f64(number.f); break;
    }
    return true;
  }
  return fail_at("expected value", pos_);
}

// One value of any kind; stored into `out` unless null (then only checked).
bool Cursor::parse_value(Value* out) {
  if (!value_start()) return false;
  if (pos_ >= text_.size()) return fail_eof("a value");
  char c = text_[pos_];
  if (c == '[') {
    if (!enter(pos_)) return false;
    Array array;
    bool done = false;
    while (next_element(done)) {
      if (out) {
        array.emplace_back();
        if (!parse_value(&array.back())) return false;
      } else if (!parse_value(nullptr)) {
        return false;
      }
    }
    if (!done) return false;
    if (out) *out = Value(std::move(array));
    return true;
  }
  if (c == '{') {
    if (!enter(pos_)) return false;
    Object object;
    std::string key;
    std::size_t key_end = 0;
    bool done = false;
    while (next_key(key, key_end, done)) {
      if (out) {
        Value member;
        if (!parse_value(&member)) return false;
        // Last value wins. Stored documents keep their keys in byte order, so
        // the end is the usual place and the hint makes the insertion O(1).
        object.insert_or_assign(object.end(), key, std::move(member));
      } else if (!parse_value(nullptr)) {
        return false;
      }
    }
    if (!done) return false;
    if (out) *out = Value(std::move(object));
    return true;
  }
  if (out) return parse_scalar(*out);
  Value ignored;
  return parse_scalar(ignored);
}

// "invalid type: {found}, expected {expected}" for the value at pos_ (after
// checking that value's own grammar when it is a scalar).
bool Cursor::wrong_type(std::string_view expected) {
  if (!value_start()) return false;
  if (pos_ >= text_.size()) return fail_eof("a value");
  const std::string tail = ", expected " + std::string(expected);
  if (text_[pos_] == '[') return fail_at("invalid type: sequence" + tail, pos_);
  if (text_[pos_] == '{') return fail_at("invalid type: map" + tail, pos_);
  Value found;
  if (!parse_scalar(found)) return false;
  return fail_at("invalid type: " + describe(found) + tail, last_);
}

// A number token where a number field belongs; anything else is a type fault.
bool Cursor::read_number(Number& number, std::string_view expected) {
  if (!value_start()) return false;
  if (pos_ < text_.size() && (text_[pos_] == '-' || is_digit(static_cast<unsigned char>(text_[pos_]))))
    return parse_number(number);
  return wrong_type(expected);
}

// The usual element of a float array: a well-formed number token at pos_,
// its digit runs checked eight bytes at a time, converted by from_chars as
// parse_number and read_float convert it. Returns false, with nothing
// consumed or recorded, for anything else (a malformed token, a value out of
// range): the element-wise path then reads and reports the element.
bool Cursor::read_plain_float(double& out) {
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* const begin = data + pos_;
  const char* p = begin;
  if (*p == '-') ++p;
  const std::size_t integer_digits = digit_run(p, end);
  if (integer_digits == 0 || (*p == '0' && integer_digits > 1)) return false;
  p += integer_digits;
  if (p < end && *p == '.') {
    const std::size_t fraction_digits = digit_run(++p, end);
    if (fraction_digits == 0) return false;
    p += fraction_digits;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const std::size_t exponent_digits = digit_run(p, end);
    if (exponent_digits == 0) return false;
    p += exponent_digits;
  }
  double value = 0.0;
  const auto [stop, ec] = std::from_chars(begin, p, value, std::chars_format::general);
  if (ec != std::errc() || stop != p) return false;
  out = value;
  pos_ = static_cast<std::size_t>(p - data);
  last_ = pos_ - 1;
  return true;
}

// ---- Cursor: public operations ----------------------------------------------

Cursor::Next Cursor::peek() {
  if (!value_start()) return Next::Invalid;
  if (pos_ >= text_.size()) {
    fail_eof("a value");
    return Next::End;
  }
  unsigned char c = static_cast<unsigned char>(text_[pos_]);
  switch (c) {
    case 'n': return Next::Null;
    case 't':
    case 'f': return Next::Bool;
    case '"': return Next::String;
    case '[': return Next::Array;
    case '{': return Next::Object;
    default: break;
  }
  if (c == '-' || is_digit(c)) return Next::Number;
  fail_at("expected value", pos_);
  return Next::Invalid;
}

bool Cursor::read_value(Value& out) { return parse_value(&out); }

bool Cursor::skip_value() { return parse_value(nullptr); }

bool Cursor::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Number number;
  if (!read_number(number, expected)) return false;
  switch (number.kind) {
    case Number::Kind::U64:
      if (number.u > max)
        return fail_at("invalid value: integer `" + std::to_string(number.u) + "`, expected " + std::string(expected),
                       last_);
      out = number.u;
      return true;
    case Number::Kind::I64:
      return fail_at("invalid value: integer `" + std::to_string(number.i) + "`, expected " + std::string(expected),
                     last_);
    case Number::Kind::F64: break;
  }
  return fail_at("invalid type: floating point " + format_f64(number.f) + ", expected " + std::string(expected), last_);
}

bool Cursor::read_signed(std::int64_t& out, std::string_view expected) {
  Number number;
  if (!read_number(number, expected)) return false;
  switch (number.kind) {
    case Number::Kind::U64:
      if (number.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail_at("invalid value: integer `" + std::to_string(number.u) + "`, expected " + std::string(expected),
                       last_);
      out = static_cast<std::int64_t>(number.u);
      return true;
    case Number::Kind::I64:
      out = number.i;
      return true;
    case Number::Kind::F64: break;
  }
  return fail_at("invalid type: floating point " + format_f64(number.f) + ", expected " + std::string(expected), last_);
}

bool Cursor::read_float(double& out, std::string_view expected) {
  Number number;
  if (!read_number(number, expected)) return false;
  if (number.kind == Number::Kind::F64) {
    out = number.f;
    return true;
  }
  // An integer literal reads as its nearest double, converted from its digits.
  const char* data = text_.data();
  auto [end, ec] = std::from_chars(data + number.begin, data + number.end, out, std::chars_format::general);
  if (ec != std::errc() || end != data + number.end) return fail_at("invalid number", number.begin);
  return true;
}

bool Cursor::read_float_array(std::vector<double>& out, std::string_view expected,
                              std::string_view element_expected) {
  out.clear();
  if (!begin_array(expected)) return false;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  bool done = false;
  while (true) {
    // A comma right before a number is the usual separator: consumed here as
    // next_element would consume it; anything else goes through next_element.
    if (!out.empty() && pos_ + 1 < size && data[pos_] == ',' &&
        (data[pos_ + 1] == '-' || is_digit(static_cast<unsigned char>(data[pos_ + 1])))) {
      last_ = pos_++;
    } else if (!next_element(done)) {
      break;
    }
    // At the element's first byte.
    const unsigned char first = static_cast<unsigned char>(data[pos_]);
    double value = 0.0;
    const bool plain = (first == '-' || is_digit(first)) && read_plain_float(value);
    if (!plain && !read_float(value, element_expected)) return false;
    out.push_back(value);
  }
  return done;
}

bool Cursor::read_string(std::string& out, std::string_view expected) {
  if (!value_start()) return false;
  if (pos_ < text_.size() && text_[pos_] == '"') {
    out.clear();
    return parse_string(&out);
  }
  return wrong_type(expected);
}

bool Cursor::read_bool(bool& out, std::string_view expected) {
  if (!value_start()) return false;
  if (pos_ < text_.size() && text_[pos_] == 't') {
    if (!parse_literal("true")) return false;
    out = true;
    return true;
  }
  if (pos_ < text_.size() && text_[pos_] == 'f') {
    if (!parse_literal("false")) return false;
    out = false;
    return true;
  }
  return wrong_type(expected);
}

bool Cursor::consume_null() {
  if (!value_start()) return false;
  if (pos_ >= text_.size() || text_[pos_] != 'n') return false;
  // A broken literal ("nul") is still a fault of this value: report it here.
  parse_literal("null");
  return true;
}

bool Cursor::begin_object(std::string_view expected) {
  if (!value_start()) return false;
  if (pos_ < text_.size() && text_[pos_] == '{') return enter(pos_);
  return wrong_type(expected);
}

bool Cursor::begin_array(std::string_view expected) {
  if (!value_start()) return false;
  if (pos_ < text_.size() && text_[pos_] == '[') return enter(pos_);
  return wrong_type(expected);
}

bool Cursor::next_key(std::string& key, std::size_t& key_end, bool& done) {
  done = false;
  if (failed()) return false;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_eof("an object");
  if (first_.back()) {
    if (text_[pos_] == '}') {
      last_ = pos_++;
      leave();
      done = true;
      return false;
    }
  } else {
    if (text_[pos_] == '}') {
      last_ = pos_++;
      leave();
      done = true;
      return false;
    }
    if (text_[pos_] != ',') return fail_at("expected `,` or `}`", pos_);
    ++pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return fail_eof("an object");
    if (text_[pos_] == '}') return fail_at("trailing comma", pos_);
  }
  if (text_[pos_] != '"') return fail_at("key must be a string", pos_);
  key.clear();
  if (!parse_string(&key)) return false;
  key_end = last_;
  colon_pending_ = true;
  first_.back() = false;
  return true;
}

bool Cursor::next_element(bool& done) {
  done = false;
  if (failed()) return false;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_eof("a list");
  if (text_[pos_] == ']') {
    last_ = pos_++;
    leave();
    done = true;
    return false;
  }
  if (!first_.back()) {
    if (text_[pos_] != ',') return fail_at("expected `,` or `]`", pos_);
    last_ = pos_++;
    skip_whitespace();
    if (pos_ >= text_.size()) return fail_eof("a value");
    if (text_[pos_] == ']') return fail_at("trailing comma", pos_);
  }
  first_.back() = false;
  return true;
}

std::size_t Cursor::next_point() {
  skip_whitespace();
  return pos_;
}

bool Cursor::finish() {
  if (failed()) return false;
  skip_whitespace();
  if (pos_ < text_.size()) return fail_at("trailing characters", pos_);
  return true;
}

// ---- Untyped documents --------------------------------------------------------

Result<Value, std::string> parse(std::string_view text) {
  Cursor cursor(text);
  Value value;
  if (!cursor.read_value(value) || !cursor.finish()) return fail(cursor.error());
  return value;
}

}  // namespace platform::json
