// The flat read-only document: built over the reader's cursor, so it refuses
// exactly what parse() refuses, and each value's canonical form is decided
// once, as it is read.

#include "platform/json_document.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/json_reader.hpp"
#include "platform/sha256.hpp"

namespace platform::json {

struct Document::Data {
  std::string text;
  // The children of each array or object lie next to each other; the root is last.
  std::vector<Node> nodes;
  // Decoded strings and keys that held escapes (a deque never moves them).
  std::deque<std::string> decoded;
};

// Reads one document with the cursor's public operations, which take the same
// paths as the cursor's own untyped read: peek, then begin_array/next_element,
// begin_object/next_key, read_string or read_value for a scalar.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document::Data& data) : data_(data), cursor_(data.text) {}

  Status<std::string> build() {
    // Stores hold about one value per 35 to 40 bytes: room for a little more
    // saves regrowth, and not much more keeps the array from raising the
    // allocator's threshold for fresh mappings (and the process's peak memory).
    data_.nodes.reserve(data_.text.size() / 32 + 1);
    if (!read_value({}) || !cursor_.finish()) return fail(cursor_.error());
    data_.nodes.push_back(pending_.back());
    for (Node& node : data_.nodes)
      if (node.is_array() || node.is_object()) node.payload_.children = data_.nodes.data() + node.payload_.first;
    return ok();
  }

 private:
  std::string_view text() const { return data_.text; }

  std::string_view keep_decoded(const std::string& decoded) {
    data_.decoded.push_back(decoded);
    return data_.decoded.back();
  }

  // The key just read by next_key (decoded in key_, closing quote at
  // key_end): a view of the source when it held no escape, else a copy. The
  // source holds none when the key's last key_.size() bytes hold no backslash
  // and follow a quote: that quote is then the opening one, since an escaped
  // quote before them would decode to at least one byte more than the key has.
  std::string_view member_key(std::size_t key_end, bool& escaped) {
    const std::size_t length = key_.size();
    if (key_end >= length + 1 && text()[key_end - length - 1] == '"' &&
        std::memchr(text().data() + key_end - length, '\\', length) == nullptr)
      return text().substr(key_end - length, length);
    escaped = true;
    return keep_decoded(key_);
  }

  bool read_value(std::string_view key);
  void read_scalar(Node& node, const Value& scalar);
  void close_array(Node& node, std::size_t mark, std::size_t length);
  void close_object(Node& node, std::size_t mark, std::size_t length, bool escaped_key);
  void place_children(Node& node, std::size_t mark, bool reorder);

  Document::Data& data_;
  Cursor cursor_;
  std::vector<Node> pending_;  // values read whose container is still open
  std::string key_;
  std::string string_;
  std::string spelling_;
  std::vector<std::size_t> order_;
};

bool DocumentBuilder::read_value(std::string_view key) {
  const Cursor::Next next = cursor_.peek();
  if (cursor_.failed()) return false;
  const std::size_t begin = cursor_.next_point();
  Node node;
  switch (next) {
    case Cursor::Next::Array: {
      if (!cursor_.begin_array("a sequence")) return false;
      const std::size_t mark = pending_.size();
      bool done = false;
      while (cursor_.next_element(done))
        if (!read_value({})) return false;
      if (!done) return false;
      close_array(node, mark, cursor_.last_point() + 1 - begin);
      break;
    }
    case Cursor::Next::Object: {
      if (!cursor_.begin_object("a map")) return false;
      const std::size_t mark = pending_.size();
      bool escaped_key = false;
      bool done = false;
      std::size_t key_end = 0;
      while (cursor_.next_key(key_, key_end, done))
        if (!read_value(member_key(key_end, escaped_key))) return false;
      if (!done) return false;
      close_object(node, mark, cursor_.last_point() + 1 - begin, escaped_key);
      break;
    }
    case Cursor::Next::String: {
      if (!cursor_.read_string(string_, "a string")) return false;
      const std::size_t raw_length = cursor_.last_point() - begin - 1;
      node.kind_ = static_cast<std::uint8_t>(Node::Kind::String);
      if (string_.size() == raw_length) {
        // Escapes always shrink, so none was there; unescaped, the source
        // holds no byte that the writer escapes.
        node.payload_.string = text().data() + begin + 1;
        node.count_ = static_cast<std::uint32_t>(raw_length);
        node.canonical_ = true;
      } else {
        const std::string_view decoded = keep_decoded(string_);
        node.payload_.string = decoded.data();
        node.count_ = static_cast<std::uint32_t>(decoded.size());
        spelling_.clear();
        write_string(spelling_, decoded);
        node.canonical_ = spelling_ == text().substr(begin, raw_length + 2);
      }
      break;
    }
    default: {
      Value scalar;
      if (!cursor_.read_value(scalar)) return false;
      read_scalar(node, scalar);
      break;
    }
  }
  node.text_ = text().data() + begin;
  node.text_size_ = static_cast<std::uint32_t>(cursor_.last_point() + 1 - begin);
  node.key_ = key.data();
  node.key_size_ = static_cast<std::uint32_t>(key.size());
  if (node.is_f64()) {
    spelling_.clear();
    write_f64(spelling_, node.payload_.f64);
    node.canonical_ = spelling_ == node.text();
  }
  pending_.push_back(node);
  return true;
}

void DocumentBuilder::read_scalar(Node& node, const Value& scalar) {
  node.kind_ = static_cast<std::uint8_t>(scalar.kind());
  // Literals and integers have one spelling in JSON (no leading zeros, and
  // "-0" reads as a float); a float is compared with the writer's text.
  node.canonical_ = true;
  switch (scalar.kind()) {
    case Node::Kind::Bool: node.payload_.boolean = scalar.as_bool(); break;
    case Node::Kind::U64: node.payload_.u64 = scalar.as_u64(); break;
    case Node::Kind::I64: node.payload_.i64 = scalar.as_i64(); break;
    case Node::Kind::F64: node.payload_.f64 = scalar.as_f64(); break;
    default: break;
  }
}

// An array is canonical when its elements are and, with one comma between
// each two, they fill its brackets exactly (no whitespace anywhere).
void DocumentBuilder::close_array(Node& node, std::size_t mark, std::size_t length) {
  node.kind_ = static_cast<std::uint8_t>(Node::Kind::Array);
  std::size_t compact = 2;
  bool canonical = true;
  for (std::size_t i = mark; i < pending_.size(); ++i) {
    canonical = canonical && pending_[i].canonical_;
    compact += pending_[i].text_size_ + (i > mark ? 1 : 0);
  }
  node.canonical_ = canonical && compact == length;
  place_children(node, mark, false);
}

// An object is canonical when its keys, none escaped, strictly ascend (so
// each is there once), its values are canonical and the members with their
// colons and commas fill its braces exactly. Otherwise its members are put in
// byte order of keys, a repeated key keeping its last value, as parse() does.
void DocumentBuilder::close_object(Node& node, std::size_t mark, std::size_t length, bool escaped_key) {
  node.kind_ = static_cast<std::uint8_t>(Node::Kind::Object);
  std::size_t compact = 2;
  bool canonical = !escaped_key;
  bool ascending = true;
  for (std::size_t i = mark; i < pending_.size(); ++i) {
    const Node& member = pending_[i];
    canonical = canonical && member.canonical_;
    compact += member.key_size_ + 3 + member.text_size_ + (i > mark ? 1 : 0);
    if (i > mark && !(pending_[i - 1].key() < member.key())) ascending = false;
  }
  node.canonical_ = canonical && ascending && compact == length;
  place_children(node, mark, !ascending);
}

void DocumentBuilder::place_children(Node& node, std::size_t mark, bool reorder) {
  const std::size_t first = data_.nodes.size();
  node.payload_.first = first;
  if (!reorder) {
    data_.nodes.insert(data_.nodes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(mark), pending_.end());
  } else {
    order_.clear();
    for (std::size_t i = mark; i < pending_.size(); ++i) order_.push_back(i);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return pending_[a].key() < pending_[b].key(); });
    for (std::size_t k = 0; k < order_.size(); ++k) {
      // Of equal keys, in reading order after the stable sort, the last wins.
      if (k + 1 < order_.size() && pending_[order_[k]].key() == pending_[order_[k + 1]].key()) continue;
      data_.nodes.push_back(pending_[order_[k]]);
    }
  }
  node.count_ = static_cast<std::uint32_t>(data_.nodes.size() - first);
  pending_.resize(mark);
}

// ---- Document ---------------------------------------------------------------

Document::Document(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document, std::string> Document::parse(std::string text) {
  auto data = std::make_unique<Data>();
  data->text = std::move(text);
  DocumentBuilder builder(*data);
  TRY(builder.build());
  return Document(std::move(data));
}

const Node& Document::root() const { return data_->nodes.back(); }

const Node* Node::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const std::span<const Node> members = children();
  // Store objects are small: a scan that compares lengths first beats a
  // binary search there.
  if (members.size() <= 24) {
    for (const Node& member : members)
      if (member.key_size_ == key.size() && std::memcmp(member.key_, key.data(), key.size()) == 0) return &member;
    return nullptr;
  }
  const auto found = std::lower_bound(members.begin(), members.end(), key,
                                      [](const Node& member, std::string_view k) { return member.key() < k; });
  if (found == members.end() || found->key() != key) return nullptr;
  return &*found;
}

// ---- Values and canonical text ------------------------------------------------

Value to_value(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Null: return Value();
    case Node::Kind::Bool: return Value(node.as_bool());
    case Node::Kind::U64: return Value::u64(node.as_u64());
    case Node::Kind::I64: return Value::i64(node.as_i64());
    case Node::Kind::F64: return Value::f64(node.as_f64());
    case Node::Kind::String: return Value(node.as_string());
    case Node::Kind::Array: {
      Array array;
      array.reserve(node.children().size());
      for (const Node& element : node.children()) array.push_back(to_value(element));
      return Value(std::move(array));
    }
    case Node::Kind::Object: {
      Object object;
      for (const Node& member : node.children())
        object.emplace_hint(object.end(), std::string(member.key()), to_value(member));
      return Value(std::move(object));
    }
  }
  return Value();
}

void write_canonical(CanonicalSink& sink, const Node& node) {
  if (node.canonical()) {
    sink.append(node.text());
    return;
  }
  std::string& out = sink.out();
  switch (node.kind()) {
    case Node::Kind::Null: out += "null"; return;
    case Node::Kind::Bool: out += node.as_bool() ? "true" : "false"; return;
    case Node::Kind::U64: write_u64(out, node.as_u64()); return;
    case Node::Kind::I64: write_i64(out, node.as_i64()); return;
    case Node::Kind::F64: write_f64(out, node.as_f64()); return;
    case Node::Kind::String: write_string(out, node.as_string()); return;
    case Node::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Node& element : node.children()) {
        if (!first) out += ',';
        first = false;
        write_canonical(sink, element);
        sink.boundary();
      }
      out += ']';
      return;
    }
    case Node::Kind::Object: {
      out += '{';
      bool first = true;
      for (const Node& member : node.children()) {
        if (!first) out += ',';
        first = false;
        write_member(sink, node, member);
      }
      out += '}';
      return;
    }
  }
}

void write_member(CanonicalSink& sink, const Node& object, const Node& value) {
  const std::string_view key = value.key();
  if (object.canonical()) {
    // In a canonical object the member is `"key":` right before the value.
    const std::size_t prefix = key.size() + 3;
    sink.append(std::string_view(value.text().data() - prefix, prefix + value.text().size()));
    return;
  }
  write_string(sink.out(), key);
  sink.out() += ':';
  write_canonical(sink, value);
  sink.boundary();
}

std::string sha256_value(const Node& node) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  write_canonical(sink, node);
  return sink.finish_hex();
}

std::string sha256_members(const Node& object, std::span<const std::string_view> keys) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  if (!object.is_object()) {
    sink.out() += "{}";
    return sink.finish_hex();
  }
  write_object(
      sink, object,
      [&](std::string_view key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end() ? MemberUse::Keep : MemberUse::Drop;
      },
      [](CanonicalSink&, const Node&) {});
  return sink.finish_hex();
}

}  // namespace platform::json
