#pragma once
// The compact JSON writer. Objects of a value tree come out with keys in byte
// order, so the compact text of a value tree is its canonical JSON.

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/sha256.hpp"

namespace platform::json {

// Appends `s` as a quoted JSON string: `"` and `\` escaped, \b \t \n \f \r,
// other bytes below 0x20 as \u00XX (lowercase hex); everything else raw.
void write_string(std::string& out, std::string_view s);
// Float text: shortest round-trip digits; plain for decimal exponents -5..15
// with a point and a fraction digit (1.0, 100.0, 0.00001); otherwise
// d[.ddd]e±X (1e+16, 1.5e-7, 1e-6); 0.0 and -0.0; non-finite as null.
void write_f64(std::string& out, double value);
std::string format_f64(double value);
// The compact JSON array of `values` (write_f64 of each), written into a
// buffer sized once.
void write_f64_array(std::string& out, std::span<const double> values);
void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);
// Compact text of a value tree; objects come out with keys in byte order, so
// this is canonical JSON.
void write_value(std::string& out, const Value& value);
std::string to_compact(const Value& value);

// JSON text written by parts (canonical or record-order), either collected
// whole or fed in blocks of 8 KiB into a SHA-256 digest, so a large text is
// never held for its digest (small blocks keep the buffer from growing into
// fresh memory for every digest of a store record). Writers append to out()
// and call boundary() between elements.
class CanonicalSink {
 public:
  enum class Mode { Text, Digest };
  explicit CanonicalSink(Mode mode);
  // Text mode, appending to `text`.
  explicit CanonicalSink(std::string text) : buffer_(std::move(text)) {}
  CanonicalSink(const CanonicalSink&) = delete;
  CanonicalSink& operator=(const CanonicalSink&) = delete;
  std::string& out() { return buffer_; }
  void boundary() {
    if (digest_ && buffer_.size() >= kBlock) flush();
  }
  // Appends text that is already written (canonical, or kept elsewhere like
  // a series' text); a long piece goes straight into the digest rather than
  // through the buffer.
  void append(std::string_view piece);
  std::string take_text();   // Text mode: the whole text
  std::string finish_hex();  // Digest mode: lowercase hex SHA-256 of the whole text

 private:
  static constexpr std::size_t kBlock = 8 * 1024;
  static constexpr std::size_t kDirect = 4 * 1024;
  void flush();
  std::string buffer_;
  std::unique_ptr<Sha256> digest_;
};

// Appends the compact text of a value tree (its canonical text).
void write_value(CanonicalSink& sink, const Value& value);

// Appends one object in canonical form straight from the caller's fields, for
// objects whose keys are fixed: the caller gives the members in ascending byte
// order of keys, each once (asserted), so no value tree is needed to sort them.
class CanonicalObject {
 public:
  explicit CanonicalObject(std::string& out) : out_(out) { out_ += '{'; }
  CanonicalObject(const CanonicalObject&) = delete;
  CanonicalObject& operator=(const CanonicalObject&) = delete;
  // Writes `"key":` (after a comma from the second member on) and returns the
  // text for the caller to append the member's canonical value to.
  std::string& member(std::string_view key) {
    assert(first_ || last_ < key);
    if (!first_) out_ += ',';
    first_ = false;
    last_ = key;
    write_string(out_, key);
    out_ += ':';
    return out_;
  }
  void string(std::string_view key, std::string_view text) { write_string(member(key), text); }
  // An absent text as null.
  void optional_string(std::string_view key, const std::optional<std::string>& text) {
    std::string& out = member(key);
    if (text) write_string(out, *text);
    else out += "null";
  }
  void u64(std::string_view key, std::uint64_t value) { write_u64(member(key), value); }
  void close() { out_ += '}'; }

 private:
  std::string& out_;
  std::string_view last_;
  bool first_ = true;
};

// Deep copy with every object's keys in ascending byte order (our objects
// always are, so this is a copy; it exists so callers can say what they mean).
Value canonical_value(const Value& value);
// Lowercase hex SHA-256 of the compact text of the canonical value.
std::string sha256_value(const Value& value);
// Lowercase hex SHA-256 of the canonical text of the object made of the listed
// members of `object` (each key once; absent keys left out), without building it.
std::string sha256_members(const Value& object, std::span<const std::string_view> keys);

}  // namespace platform::json
