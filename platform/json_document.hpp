#pragma once
// A read-only JSON document: the untyped form in which the store documents are
// read and verified. It reads exactly as parse() does (the same grammar, the
// same faults at the same positions, a repeated key keeping its last value,
// objects iterating their keys in byte order, numbers keeping their three
// kinds), but holds its values in one flat array over the source text instead
// of a tree of maps and strings, and knows for each value where it stands in
// that text and whether the text is already canonical. The canonical text of
// such a value is its source bytes, so a fingerprint hashes them as they are
// instead of writing the value again.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/json_writer.hpp"
#include "platform/result.hpp"

namespace platform::json {

// One value of a Document, valid while the document lives. A default Node is
// a null outside any document.
class Node {
 public:
  using Kind = Value::Kind;

  Kind kind() const { return static_cast<Kind>(kind_); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_u64() const { return kind() == Kind::U64; }
  bool is_i64() const { return kind() == Kind::I64; }
  bool is_f64() const { return kind() == Kind::F64; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors require the matching kind.
  bool as_bool() const {
    assert(is_bool());
    return payload_.boolean;
  }
  std::uint64_t as_u64() const {
    assert(is_u64());
    return payload_.u64;
  }
  std::int64_t as_i64() const {
    assert(is_i64());
    return payload_.i64;
  }
  double as_f64() const {
    assert(is_f64());
    return payload_.f64;
  }
  std::string_view as_string() const {
    assert(is_string());
    return {payload_.string, count_};
  }

  // Elements of an array, or members of an object in byte order of their
  // keys (each key once); empty for any other kind.
  std::span<const Node> children() const {
    return is_array() || is_object() ? std::span<const Node>(payload_.children, count_) : std::span<const Node>();
  }
  // A member's key in its object; empty for any other value.
  std::string_view key() const { return {key_, key_size_}; }
  // Member lookup on an object; nullptr when absent or not an object.
  const Node* find(std::string_view key) const;

  // The value's bytes in the source text, first to last.
  std::string_view text() const { return {text_, text_size_}; }
  // Whether text() is the value's canonical text: compact, every object's keys
  // in ascending byte order and each once, strings and numbers spelt as the
  // writer spells them.
  bool canonical() const { return canonical_; }

 private:
  friend class DocumentBuilder;

  // Forty bytes: a store holds one node per 35 to 40 bytes of text, and every
  // byte of them is memory the verification touches.
  const char* text_ = nullptr;
  const char* key_ = nullptr;
  union Payload {
    bool boolean;
    std::uint64_t u64;
    std::int64_t i64;
    double f64;
    const char* string;      // `count_` bytes
    const Node* children;    // `count_` nodes
    std::uint64_t first;     // while the document is built: the index of the first child
  } payload_{.u64 = 0};
  std::uint32_t text_size_ = 0;
  std::uint32_t count_ = 0;  // elements, members or string bytes
  std::uint32_t key_size_ = 0;
  std::uint8_t kind_ = static_cast<std::uint8_t>(Kind::Null);
  bool canonical_ = false;
};

class Document {
 public:
  // Reads one whole JSON document as parse() does: the same faults, with the
  // same messages and positions. The document keeps `text`.
  static Result<Document, std::string> parse(std::string text);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Node& root() const;

 private:
  friend class DocumentBuilder;
  struct Data;
  explicit Document(std::unique_ptr<Data> data);
  std::unique_ptr<Data> data_;
};

// A deep copy of the value as a value tree.
Value to_value(const Node& node);

// Appends the canonical text of `node`: its source bytes when they are
// canonical, else written by the rules of write_value (keys in byte order,
// compact, the float and string rules), canonical parts still copied.
void write_canonical(CanonicalSink& sink, const Node& node);
// Appends a member of `object` as canonical `"key":value` text.
void write_member(CanonicalSink& sink, const Node& object, const Node& member);

// What write_object does with one member: leave it out, copy it as it is, or
// write its value through the caller's rewrite.
enum class MemberUse { Drop, Keep, Rewrite };

// Appends the canonical text of the object made of the members of `object`
// (an object) that `use(key)` keeps, in byte order of keys; a Rewrite member's
// value is written by `rewrite(sink, value)`.
template <class Use, class Rewrite>
void write_object(CanonicalSink& sink, const Node& object, Use&& use, Rewrite&& rewrite) {
  assert(object.is_object());
  sink.out() += '{';
  bool first = true;
  for (const Node& member : object.children()) {
    const MemberUse member_use = use(member.key());
    if (member_use == MemberUse::Drop) continue;
    if (!first) sink.out() += ',';
    first = false;
    if (member_use == MemberUse::Keep) {
      write_member(sink, object, member);
      continue;
    }
    write_string(sink.out(), member.key());
    sink.out() += ':';
    rewrite(sink, member);
    sink.boundary();
  }
  sink.out() += '}';
}

// Lowercase hex SHA-256 of the canonical text of `node`.
std::string sha256_value(const Node& node);
// Lowercase hex SHA-256 of the canonical text of the object made of the listed
// members of `object` (each key once; absent keys left out), without building it.
std::string sha256_members(const Node& object, std::span<const std::string_view> keys);

}  // namespace platform::json
