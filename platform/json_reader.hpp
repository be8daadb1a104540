#pragma once
// The JSON document reader: a strict grammar, three number kinds, and one
// streaming cursor that serves both untyped documents and typed records, so
// both report the same faults at the same positions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.hpp"
#include "platform/result.hpp"

namespace platform::json {

// Most nested arrays/objects accepted; one more is "recursion limit exceeded".
inline constexpr int kMaxDepth = 127;

// Reads one whole JSON document (untyped: a repeated key keeps its last value).
// Error texts end with " at line L column C".
Result<Value, std::string> parse(std::string_view text);

// " at line L column C" for the fault found at byte offset `point` of `text`
// (L = 1 + LFs before the point, C = bytes from the last LF up to and including
// the point; an empty text is line 1 column 0).
std::string position_suffix(std::string_view text, std::size_t point);

// ---- Cursor: streaming reader over one document -------------------------
//
// Typed reading walks the text in order, so the first fault met in reading
// order is the one reported. Every method returns false once a fault is
// recorded; the message already ends with " at line L column C".
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  std::string_view text() const { return text_; }

  // Records `message` + position of byte `point`; always returns false.
  bool fail_at(std::string message, std::size_t point);

  // What the next value starts with, after whitespace. End of input gives
  // "EOF while parsing a value".
  enum class Next { Null, Bool, Number, String, Array, Object, End, Invalid };
  Next peek();

  // Untyped value (a repeated key keeps its last value); depth counted.
  bool read_value(Value& out);
  // Skips one value of any kind, still checking grammar and depth.
  bool skip_value();

  // Typed scalars. `expected` completes "invalid type: {found}, expected {}"
  // (e.g. "u64", "f64", "a string", "a boolean"). Integers must be JSON
  // integers in 0..max ("invalid value: integer `-1`, expected u8");
  // floats take any number (a u64/i64 literal converts to the nearest double).
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool read_signed(std::int64_t& out, std::string_view expected);
  bool read_float(double& out, std::string_view expected);
  bool read_string(std::string& out, std::string_view expected);
  bool read_bool(bool& out, std::string_view expected);
  // A whole array of floats, as begin_array(`expected`) and then read_float
  // (`element_expected`) per element would read it, with the same values,
  // faults and positions, in one loop over the bytes (return series hold up
  // to millions of elements).
  bool read_float_array(std::vector<double>& out, std::string_view expected, std::string_view element_expected);
  // Consumes a null if one comes next; returns whether it did.
  bool consume_null();

  // Composite walking. begin_* consume the opener (checking depth); on the
  // wrong kind they report "invalid type: {found}, expected {expected}".
  bool begin_object(std::string_view expected);
  bool begin_array(std::string_view expected);
  // Object members: returns true and sets `key` (unescaped) and `key_end`
  // (offset of the key's closing quote) for the next member; returns false at
  // '}' (consumed, `done` set) or on a fault. The colon is checked when the
  // member's value is read, so a fault of the key itself (unknown, duplicate)
  // is reported first, as reading order has it.
  bool next_key(std::string& key, std::size_t& key_end, bool& done);
  // Array elements: true when another element follows (its value not yet
  // read); false at ']' (consumed, `done` set) or on a fault.
  bool next_element(bool& done);
  // Offset of the byte most recently consumed (the '}' after next_key ends,
  // the ']' after next_element ends).
  std::size_t last_point() const { return last_; }
  // Offset of the next non-whitespace byte (or the end).
  std::size_t next_point();
  // After the top-level value: only whitespace may follow, else
  // "trailing characters".
  bool finish();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t last_ = 0;
  int depth_ = 0;
  std::string error_;
  // Element-state of the composites currently open (first member or not).
  std::vector<bool> first_;

  // A validated number token and its kind (the kinds of Value).
  struct Number {
    enum class Kind { U64, I64, F64 } kind = Kind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    std::size_t begin = 0;  // first byte of the token
    std::size_t end = 0;    // one past its last byte
  };
  bool colon_pending_ = false;  // next_key read a key; its ':' comes next
  void skip_whitespace();
  bool value_start();
  std::size_t eof_point() const;
  bool fail_eof(const char* what);
  bool enter(std::size_t opener);
  void leave();
  bool parse_literal(std::string_view word);
  bool parse_string(std::string* out);
  bool parse_number(Number& number);
  bool parse_scalar(Value& out);
  bool parse_value(Value* out);
  bool wrong_type(std::string_view expected);
  bool read_number(Number& number, std::string_view expected);
  bool read_plain_float(double& out);
};

}  // namespace platform::json
