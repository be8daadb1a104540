// The compact writer (canonical JSON is the compact text of a value tree, whose
// objects keep their keys in byte order) and digests of that text.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/json_writer.hpp"
#include "platform/sha256.hpp"

namespace platform::json {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any of the eight bytes of `w` is below 0x20, '"' or '\\' (exact:
// bytes from 0x80 up never count).
bool word_needs_escape(std::uint64_t w) {
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t has_quote = (quote - kOnes) & ~quote & kHighs;
  const std::uint64_t has_backslash = (backslash - kOnes) & ~backslash & kHighs;
  return (below_space | has_quote | has_backslash) != 0;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* data = s.data();
  const std::size_t size = s.size();
  out.reserve(out.size() + size + 2);
  out += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < size) {
    // Eight bytes at a time while none of them needs an escape.
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (!word_needs_escape(word)) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(data + run, i - run);
    run = i + 1;
    ++i;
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

namespace {

// Longest float text: "-1.2345678901234567e-308" or "-0.000012345678901234567".
constexpr std::size_t kMaxFloatText = 32;

// Writes the float text of a finite `value` at `at` (room for kMaxFloatText
// bytes) and returns one past its end. Shortest round-trip digits in
// scientific form ("-1.2345e+07") laid out again by the float text rule.
char* put_finite_f64(char* at, double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* p = buffer;
  const char* end = result.ptr;
  char* text = at;
  if (*p == '-') {
    *text++ = '-';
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

  auto put = [&](const char* from, std::size_t n) {
    std::memcpy(text, from, n);
    text += n;
  };
  auto put_zeros = [&](std::size_t n) {
    std::memset(text, '0', n);
    text += n;
  };
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
      if (count <= integer_digits) {
        put(digits, count);
        put_zeros(integer_digits - count);
        put(".0", 2);
      } else {
        put(digits, integer_digits);
        *text++ = '.';
        put(digits + integer_digits, count - integer_digits);
      }
    } else {
      put("0.", 2);
      put_zeros(static_cast<std::size_t>(-exponent - 1));
      put(digits, count);
    }
    return text;
  }
  *text++ = digits[0];
  if (count > 1) {
    *text++ = '.';
    put(digits + 1, count - 1);
  }
  *text++ = 'e';
  *text++ = exponent < 0 ? '-' : '+';
  return std::to_chars(text, at + kMaxFloatText, exponent < 0 ? -exponent : exponent).ptr;
}

}  // namespace

void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[kMaxFloatText];
  out.append(text, static_cast<std::size_t>(put_finite_f64(text, value) - text));
}

void write_f64_array(std::string& out, std::span<const double> values) {
  // Written in blocks through a buffer on the stack into `out`, reserved once
  // for the longest usual texts (23 bytes and a comma), so that a series'
  // text is neither moved nor copied while it is written.
  out.reserve(out.size() + 2 + values.size() * 24);
  char block[4096];
  char* at = block;
  *at++ = '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (at > block + sizeof block - (kMaxFloatText + 1)) {
      out.append(block, static_cast<std::size_t>(at - block));
      at = block;
    }
    if (i) *at++ = ',';
    if (std::isfinite(values[i])) {
      at = put_finite_f64(at, values[i]);
    } else {
      std::memcpy(at, "null", 4);
      at += 4;
    }
  }
  *at++ = ']';
  out.append(block, static_cast<std::size_t>(at - block));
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

CanonicalSink::CanonicalSink(Mode mode) {
  // The buffer grows as the text does: most digests are of small texts, and a
  // block-sized allocation for each would cost more than their hashing.
  if (mode == Mode::Digest) digest_ = std::make_unique<Sha256>();
}

std::string CanonicalSink::take_text() { return std::move(buffer_); }

std::string CanonicalSink::finish_hex() {
  flush();
  return digest_->finish_hex();
}

void CanonicalSink::append(std::string_view piece) {
  if (digest_ && piece.size() >= kDirect) {
    flush();
    digest_->update(piece);
    return;
  }
  buffer_.append(piece);
  boundary();
}

void CanonicalSink::flush() {
  digest_->update(buffer_);
  buffer_.clear();
}

void write_value(CanonicalSink& sink, const Value& value) {
  std::string& out = sink.out();
  switch (value.kind()) {
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& element : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write_value(sink, element);
        sink.boundary();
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
        write_value(sink, member);
        sink.boundary();
      }
      out += '}';
      return;
    }
    default: write_value(out, value); return;
  }
}

// Our objects are always in byte order, so the compact text of the value itself
// is its canonical text (no copy needed).
std::string sha256_value(const Value& value) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  write_value(sink, value);
  return sink.finish_hex();
}

std::string sha256_members(const Value& object, std::span<const std::string_view> keys) {
  // The picked object's keys in byte order, each once: what its std::map holds.
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  std::string& out = sink.out();
  out += '{';
  bool first = true;
  for (std::string_view key : sorted) {
    const Value* member = object.find(key);
    if (member == nullptr) continue;
    if (!first) out += ',';
    first = false;
    write_string(out, key);
    out += ':';
    write_value(sink, *member);
    sink.boundary();
  }
  out += '}';
  return sink.finish_hex();
}

}  // namespace platform::json
