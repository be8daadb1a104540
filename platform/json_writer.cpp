// Value trees and the compact writer (canonical JSON is the compact text of a
// value tree, whose objects keep their keys in byte order).

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/json.hpp"
#include "platform/sha256.hpp"

namespace platform::json {

// ---- Value --------------------------------------------------------------------

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& object = as_object();
  auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
  // The variant compares the kind first, then the values with their own ==
  // (floats by value; arrays and objects member by member).
  return a.data_ == b.data_;
}

// ---- Writing --------------------------------------------------------------------

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* data = s.data();
  const std::size_t size = s.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(data + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, 6);
      }
    }
  }
  out.append(data + run, size - run);
  out += '"';
}

void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form ("-1.2345e+07"), then laid
  // out again by the float text rule.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* p = buffer;
  const char* end = result.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[32];
  std::size_t count = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  ++p;  // 'e'
  bool negative_exponent = *p == '-';
  ++p;
  int exponent = 0;
  while (p < end) exponent = exponent * 10 + (*p++ - '0');
  if (negative_exponent) exponent = -exponent;

  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
      if (count <= integer_digits) {
        out.append(digits, count);
        out.append(integer_digits - count, '0');
        out += ".0";
      } else {
        out.append(digits, integer_digits);
        out += '.';
        out.append(digits + integer_digits, count - integer_digits);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, count);
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits + 1, count - 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  char exponent_text[8];
  auto exponent_end = std::to_chars(exponent_text, exponent_text + sizeof exponent_text, exponent < 0 ? -exponent : exponent);
  out.append(exponent_text, exponent_end.ptr);
}

std::string format_f64(double value) {
  std::string out;
  write_f64(out, value);
  return out;
}

void write_u64(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_i64(std::string& out, std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_value(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Value::Kind::U64: write_u64(out, value.as_u64()); return;
    case Value::Kind::I64: write_i64(out, value.as_i64()); return;
    case Value::Kind::F64: write_f64(out, value.as_f64()); return;
    case Value::Kind::String: write_string(out, value.as_string()); return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& element : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write_value(out, element);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.as_object()) {
        if (!first) out += ',';
        first = false;
        write_string(out, key);
        out += ':';
        write_value(out, member);
      }
      out += '}';
      return;
    }
  }
}

std::string to_compact(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

Value canonical_value(const Value& value) {
  // Objects are std::maps ordered by bytes, so a deep copy is already canonical.
  return value;
}

// Our objects are always in byte order, so the compact text of the value itself
// is its canonical text (no copy needed).
std::string sha256_value(const Value& value) { return sha256_hex(to_compact(value)); }

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return value.as_bool() ? "boolean true" : "boolean false";
    case Value::Kind::U64: return "integer " + std::to_string(value.as_u64());
    case Value::Kind::I64: return "integer " + std::to_string(value.as_i64());
    case Value::Kind::F64: return "floating point " + format_f64(value.as_f64());
    case Value::Kind::String: {
      std::string out = "string ";
      write_string(out, value.as_string());
      return out;
    }
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return {};
}

}  // namespace platform::json
