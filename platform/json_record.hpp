#pragma once
// Typed records. A record declares its fields once, in declaration order, in a
// RecordSpec; that one table drives the reader (object and array forms, strict
// or lenient), the record-order writer, the value tree and equality.
//
//   struct Sample {
//     std::string schema;
//     std::optional<std::uint64_t> count;
//     static const platform::json::RecordSpec<Sample>& json_spec();
//   };
//   const RecordSpec<Sample>& Sample::json_spec() {
//     static const RecordSpec<Sample> spec("Sample", Strictness::Strict, {
//         field<&Sample::schema>("schema"),
//         field<&Sample::count>("count"),
//     });
//     return spec;
//   }
//
// Enumerations declare their JSON strings once:
//   template <> struct platform::json::EnumNames<Color> {
//     static constexpr std::string_view type_name = "Color";
//     static constexpr std::array<std::pair<Color, std::string_view>, 2> values{{
//         {Color::Red, "red"}, {Color::Blue, "blue"}}};
//   };

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/float_series.hpp"
#include "platform/json_reader.hpp"
#include "platform/json_value.hpp"
#include "platform/json_writer.hpp"
#include "platform/result.hpp"

namespace platform::json {

// ---- Codecs: how one field type is read, written, turned into a value
//      and compared. Specialise Codec<T> for a custom field type.
template <class T, class = void>
struct Codec;

template <class R>
class RecordSpec;

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(T::json_spec())>> : std::true_type {};

template <class E>
struct EnumNames;  // specialise: type_name, values

template <class T, class = void>
struct IsEnum : std::false_type {};
template <class T>
struct IsEnum<T, std::void_t<decltype(EnumNames<T>::values)>> : std::true_type {};

template <class E>
std::string_view enum_name(E value) {
  for (const auto& [v, name] : EnumNames<E>::values)
    if (v == value) return name;
  return {};
}
template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& [v, n] : EnumNames<E>::values)
    if (n == name) return v;
  return std::nullopt;
}

// "one of `a`, `b`, `c`" / "`a` or `b`" / "`a`".
std::string expected_names(const std::vector<std::string_view>& names);
// "one of `a`, `b`" whatever the count (the expected part of "unknown field").
std::string expected_one_of(const std::vector<std::string_view>& names);
// Reads an enumeration from its string or from {"<name>": null}.
bool read_enum_name(Cursor& cursor, std::string& name, std::size_t& name_end, std::string_view type_name);
// Same, refusing a name outside `names` with "unknown variant `{}`, expected
// {expected_names}" at its closing quote as soon as it is read (so in the
// object form that fault comes before any fault of the member's value).
bool read_enum_name(Cursor& cursor, std::string& name, std::size_t& name_end, std::string_view type_name,
                    const std::vector<std::string_view>& names);

template <class T>
struct Codec<T, std::enable_if_t<std::is_unsigned_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::string_view expected() {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
  static bool read(Cursor& c, T& out) {
    std::uint64_t v = 0;
    if (!c.read_unsigned(v, std::numeric_limits<T>::max(), expected())) return false;
    out = static_cast<T>(v);
    return true;
  }
  static void write(std::string& out, const T& v) { write_u64(out, v); }
  static Value to_value(const T& v) { return Value::u64(v); }
  static bool equal(const T& a, const T& b) { return a == b; }
};

template <>
struct Codec<std::int64_t> {
  static bool read(Cursor& c, std::int64_t& out) { return c.read_signed(out, "i64"); }
  static void write(std::string& out, const std::int64_t& v) { write_i64(out, v); }
  static Value to_value(const std::int64_t& v) { return Value::i64(v); }
  static bool equal(const std::int64_t& a, const std::int64_t& b) { return a == b; }
};

template <>
struct Codec<double> {
  static constexpr std::string_view expected = "f64";
  static bool read(Cursor& c, double& out) { return c.read_float(out, expected); }
  static void write(std::string& out, const double& v) { write_f64(out, v); }
  static Value to_value(const double& v) { return std::isfinite(v) ? Value::f64(v) : Value(); }
  // Floats compare by value.
  static bool equal(const double& a, const double& b) { return a == b; }
};

template <>
struct Codec<bool> {
  static bool read(Cursor& c, bool& out) { return c.read_bool(out, "a boolean"); }
  static void write(std::string& out, const bool& v) { out += v ? "true" : "false"; }
  static Value to_value(const bool& v) { return Value(v); }
  static bool equal(const bool& a, const bool& b) { return a == b; }
};

template <>
struct Codec<std::string> {
  static bool read(Cursor& c, std::string& out) { return c.read_string(out, "a string"); }
  static void write(std::string& out, const std::string& v) { write_string(out, v); }
  static Value to_value(const std::string& v) { return Value(v); }
  static bool equal(const std::string& a, const std::string& b) { return a == b; }
};

// An untyped member (kept as read; written canonically).
template <>
struct Codec<Value> {
  static bool read(Cursor& c, Value& out) { return c.read_value(out); }
  static void write(std::string& out, const Value& v) { write_value(out, v); }
  static Value to_value(const Value& v) { return v; }
  static bool equal(const Value& a, const Value& b) { return a == b; }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Cursor& c, std::optional<T>& out) {
    if (c.consume_null()) {
      out.reset();
      return !c.failed();
    }
    T value{};
    if (!Codec<T>::read(c, value)) return false;
    out = std::move(value);
    return true;
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) Codec<T>::write(out, *v);
    else out += "null";
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(); }
  static bool equal(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || Codec<T>::equal(*a, *b);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Cursor& c, std::vector<T>& out) {
    // Float arrays (return series) take the reader's one-loop path.
    if constexpr (std::is_same_v<T, double>) return c.read_float_array(out, "a sequence", Codec<double>::expected);
    out.clear();
    if (!c.begin_array("a sequence")) return false;
    bool done = false;
    while (c.next_element(done)) {
      T value{};
      if (!Codec<T>::read(c, value)) return false;
      out.push_back(std::move(value));
    }
    return done;
  }
  static void write(std::string& out, const std::vector<T>& v) {
    if constexpr (std::is_same_v<T, double>) {
      write_f64_array(out, v);
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      Codec<T>::write(out, v[i]);
    }
    out += ']';
  }
  static Value to_value(const std::vector<T>& v) {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(Codec<T>::to_value(e));
    return Value(std::move(a));
  }
  static bool equal(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!Codec<T>::equal(a[i], b[i])) return false;
    return true;
  }
};

// A shared series: read as a float array, written from its kept text.
template <>
struct Codec<FloatSeries> {
  static bool read(Cursor& c, FloatSeries& out) {
    std::vector<double> values;
    if (!Codec<std::vector<double>>::read(c, values)) return false;
    out = FloatSeries(std::move(values));
    return true;
  }
  static void write(std::string& out, const FloatSeries& v) { out += v.json_text(); }
  static Value to_value(const FloatSeries& v) { return Codec<std::vector<double>>::to_value(v.vector()); }
  static bool equal(const FloatSeries& a, const FloatSeries& b) { return a == b; }
};

// A text-to-text map: written in ascending key order; a repeated key keeps
// its last value when read.
template <>
struct Codec<std::map<std::string, std::string>> {
  using Map = std::map<std::string, std::string>;
  static bool read(Cursor& c, Map& out) {
    out.clear();
    if (!c.begin_object("a map")) return false;
    std::string key;
    std::size_t key_end = 0;
    bool done = false;
    while (c.next_key(key, key_end, done)) {
      std::string value;
      if (!c.read_string(value, "a string")) return false;
      out.insert_or_assign(key, std::move(value));
    }
    return done;
  }
  static void write(std::string& out, const Map& v) {
    out += '{';
    bool first = true;
    for (const auto& [k, val] : v) {
      if (!first) out += ',';
      first = false;
      write_string(out, k);
      out += ':';
      write_string(out, val);
    }
    out += '}';
  }
  static Value to_value(const Map& v) {
    Object o;
    for (const auto& [k, val] : v) o.emplace(k, Value(val));
    return Value(std::move(o));
  }
  static bool equal(const Map& a, const Map& b) { return a == b; }
};

template <class E>
struct Codec<E, std::enable_if_t<IsEnum<E>::value>> {
  static bool read(Cursor& c, E& out) {
    std::vector<std::string_view> names;
    names.reserve(EnumNames<E>::values.size());
    for (const auto& [v, n] : EnumNames<E>::values) names.push_back(n);
    std::string name;
    std::size_t name_end = 0;
    if (!read_enum_name(c, name, name_end, EnumNames<E>::type_name, names)) return false;
    if (auto v = enum_from_name<E>(name)) {
      out = *v;
      return true;
    }
    return c.fail_at("unknown variant `" + name + "`, expected " + expected_names(names), name_end);
  }
  static void write(std::string& out, const E& v) { write_string(out, enum_name(v)); }
  static Value to_value(const E& v) { return Value(enum_name(v)); }
  static bool equal(const E& a, const E& b) { return a == b; }
};

// ---- Canonical text ----------------------------------------------------------
// write_canonical(sink, v) appends the compact text of to_value(v) (its
// canonical text) without building the value tree: record fields in byte
// order of their names, every other type as its record-order text, which is
// already that of its value. A type with a codec of its own goes through its
// value tree.

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStdOptional : std::false_type {};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};

template <class T>
void write_canonical(CanonicalSink& sink, const T& value);
// write_record_order(sink, v) appends to_json(v) (record-order text) to the
// sink, element by element, so a digest of it never holds the whole text.
template <class T>
void write_record_order(CanonicalSink& sink, const T& value);

// ---- Records --------------------------------------------------------------

enum class Strictness {
  Strict,   // undeclared keys refused
  Lenient,  // undeclared keys skipped, whatever their value
};

template <class R>
struct Field {
  std::string_view name;
  bool optional;  // may be absent in object form (reads as absent/null)
  bool (*read)(Cursor&, R&);
  void (*reset)(R&);  // sets an optional field to absent
  void (*write)(std::string&, const R&);
  Value (*to_value)(const R&);
  bool (*equal)(const R&, const R&);
  void (*write_canonical)(CanonicalSink&, const R&);
  void (*write_record_order)(CanonicalSink&, const R&);
  // May be absent in object form and left off the end of the array form;
  // either way it reads as its type's default (see defaulted_field).
  bool defaulted = false;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class M>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Type = T;
};

// One field of record R stored in member `Member`.
template <auto Member>
Field<typename MemberTraits<decltype(Member)>::Record> field(std::string_view name) {
  using R = typename MemberTraits<decltype(Member)>::Record;
  using T = typename MemberTraits<decltype(Member)>::Type;
  return Field<R>{
      name,
      IsOptional<T>::value,
      [](Cursor& c, R& r) { return Codec<T>::read(c, r.*Member); },
      [](R& r) {
        if constexpr (IsOptional<T>::value) (r.*Member).reset();
      },
      [](std::string& out, const R& r) { Codec<T>::write(out, r.*Member); },
      [](const R& r) { return Codec<T>::to_value(r.*Member); },
      [](const R& a, const R& b) { return Codec<T>::equal(a.*Member, b.*Member); },
      [](CanonicalSink& sink, const R& r) { platform::json::write_canonical(sink, r.*Member); },
      [](CanonicalSink& sink, const R& r) { platform::json::write_record_order(sink, r.*Member); },
  };
}

// A field that reads as T{} (an empty map, say) when its key is absent, or
// when it and every later field are left off the end of the array form.
template <auto Member>
Field<typename MemberTraits<decltype(Member)>::Record> defaulted_field(std::string_view name) {
  using R = typename MemberTraits<decltype(Member)>::Record;
  using T = typename MemberTraits<decltype(Member)>::Type;
  auto f = field<Member>(name);
  f.defaulted = true;
  f.reset = [](R& r) { r.*Member = T{}; };
  return f;
}

template <class R>
class RecordSpec {
 public:
  RecordSpec(std::string_view type_name, Strictness strictness, std::vector<Field<R>> fields)
      : type_name_(type_name), strictness_(strictness), fields_(std::move(fields)) {
    // The value tree's member order: names in byte order, a repeated name
    // holding its last field's value.
    for (std::size_t i = 0; i < fields_.size(); ++i) canonical_order_.push_back(i);
    std::stable_sort(canonical_order_.begin(), canonical_order_.end(),
                     [&](std::size_t a, std::size_t b) { return fields_[a].name < fields_[b].name; });
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < canonical_order_.size(); ++i) {
      const bool repeated = i + 1 < canonical_order_.size() &&
                            fields_[canonical_order_[i]].name == fields_[canonical_order_[i + 1]].name;
      if (!repeated) kept.push_back(canonical_order_[i]);
    }
    canonical_order_ = std::move(kept);
  }

  std::string_view type_name() const { return type_name_; }
  Strictness strictness() const { return strictness_; }
  const std::vector<Field<R>>& fields() const { return fields_; }
  std::string expected_struct() const { return "struct " + std::string(type_name_); }

  // Object form or array form (one value per field, in declaration order).
  bool read(Cursor& c, R& r) const {
    switch (c.peek()) {
      case Cursor::Next::Object: return read_object(c, r);
      case Cursor::Next::Array: return read_array(c, r);
      default: {
        // Neither object nor array: "invalid type: {found}, expected struct T".
        return c.begin_object(expected_struct());
      }
    }
  }

  // Record-order text (fields in declaration order), appended to `out`.
  void write(std::string& out, const R& r) const {
    CanonicalSink sink(std::move(out));
    write(sink, r);
    out = sink.take_text();
  }
  // The same, into a sink.
  void write(CanonicalSink& sink, const R& r) const {
    write_with(sink, r, [](std::string_view, CanonicalSink&) { return false; });
  }
  // The same, except that `put(name, sink)` may write a member's value itself
  // and return true.
  template <class Put>
  void write_with(CanonicalSink& sink, const R& r, Put&& put) const {
    sink.out() += '{';
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i) sink.out() += ',';
      write_string(sink.out(), fields_[i].name);
      sink.out() += ':';
      if (!put(fields_[i].name, sink)) fields_[i].write_record_order(sink, r);
      sink.boundary();
    }
    sink.out() += '}';
  }

  // The compact text of to_value(r), written straight from the fields.
  void write_canonical(CanonicalSink& sink, const R& r) const {
    write_canonical_with(sink, r, [](std::string_view, CanonicalSink&) { return false; });
  }
  // The same, except that `put(name, sink)` may write a member's value itself
  // (from text kept elsewhere, say) and return true.
  template <class Put>
  void write_canonical_with(CanonicalSink& sink, const R& r, Put&& put) const {
    sink.out() += '{';
    bool first = true;
    for (std::size_t index : canonical_order_) {
      if (!first) sink.out() += ',';
      first = false;
      write_string(sink.out(), fields_[index].name);
      sink.out() += ':';
      if (!put(fields_[index].name, sink)) fields_[index].write_canonical(sink, r);
      sink.boundary();
    }
    sink.out() += '}';
  }
  Value to_value(const R& r) const {
    Object o;
    for (const auto& f : fields_) o.insert_or_assign(std::string(f.name), f.to_value(r));
    return Value(std::move(o));
  }

  bool equal(const R& a, const R& b) const {
    for (const auto& f : fields_)
      if (!f.equal(a, b)) return false;
    return true;
  }

 private:
  bool read_object(Cursor& c, R& r) const {
    if (!c.begin_object(expected_struct())) return false;
    // Which fields were read; on the stack for the usual record size.
    std::array<bool, 64> seen_small{};
    std::vector<bool> seen_large(fields_.size() > seen_small.size() ? fields_.size() : 0, false);
    auto seen = [&](std::size_t i) -> bool {
      return fields_.size() > seen_small.size() ? static_cast<bool>(seen_large[i]) : seen_small[i];
    };
    auto mark_seen = [&](std::size_t i) {
      if (fields_.size() > seen_small.size()) seen_large[i] = true;
      else seen_small[i] = true;
    };
    std::string key;
    std::size_t key_end = 0;
    bool done = false;
    std::size_t next_field = 0;  // written records keep field order: try the next one first
    while (c.next_key(key, key_end, done)) {
      std::size_t index = fields_.size();
      if (next_field < fields_.size() && fields_[next_field].name == key) {
        index = next_field;
      } else {
        for (std::size_t i = 0; i < fields_.size(); ++i)
          if (fields_[i].name == key) { index = i; break; }
      }
      next_field = index + 1;
      if (index == fields_.size()) {
        if (strictness_ == Strictness::Lenient) {
          if (!c.skip_value()) return false;
          continue;
        }
        std::vector<std::string_view> names;
        for (const auto& f : fields_) names.push_back(f.name);
        return c.fail_at("unknown field `" + key + "`, expected " + expected_one_of(names), key_end);
      }
      if (seen(index)) return c.fail_at("duplicate field `" + key + "`", key_end);
      mark_seen(index);
      if (!fields_[index].read(c, r)) return false;
    }
    if (!done) return false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (seen(i)) continue;
      if (!fields_[i].optional && !fields_[i].defaulted)
        return c.fail_at("missing field `" + std::string(fields_[i].name) + "`", c.last_point());
      fields_[i].reset(r);
    }
    return true;
  }

  bool read_array(Cursor& c, R& r) const {
    if (!c.begin_array(expected_struct())) return false;
    bool done = false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (!c.next_element(done)) {
        if (!done) return false;
        if (trailing_defaulted_from(i)) {
          for (std::size_t j = i; j < fields_.size(); ++j) fields_[j].reset(r);
          return true;
        }
        return c.fail_at("invalid length " + std::to_string(i) + ", expected " + expected_struct() +
                             " with " + std::to_string(fields_.size()) + " elements",
                         c.last_point());
      }
      if (!fields_[i].read(c, r)) return false;
    }
    if (c.next_element(done)) return c.fail_at("trailing characters", c.next_point());
    return done;
  }

  bool trailing_defaulted_from(std::size_t first) const {
    for (std::size_t j = first; j < fields_.size(); ++j)
      if (!fields_[j].defaulted) return false;
    return true;
  }

  std::string_view type_name_;
  Strictness strictness_;
  std::vector<Field<R>> fields_;
  std::vector<std::size_t> canonical_order_;  // field indices in byte order of names
};

template <class R>
struct Codec<R, std::enable_if_t<IsRecord<R>::value>> {
  static bool read(Cursor& c, R& r) { return R::json_spec().read(c, r); }
  static void write(std::string& out, const R& r) { R::json_spec().write(out, r); }
  static Value to_value(const R& r) { return R::json_spec().to_value(r); }
  static bool equal(const R& a, const R& b) { return R::json_spec().equal(a, b); }
};

template <class T>
void write_canonical(CanonicalSink& sink, const T& value) {
  if constexpr (IsRecord<T>::value) {
    T::json_spec().write_canonical(sink, value);
  } else if constexpr (IsStdOptional<T>::value) {
    if (value) write_canonical(sink, *value);
    else sink.out() += "null";
  } else if constexpr (IsVector<T>::value) {
    sink.out() += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) sink.out() += ',';
      write_canonical(sink, value[i]);
      sink.boundary();
    }
    sink.out() += ']';
  } else if constexpr (std::is_same_v<T, Value>) {
    write_value(sink, value);
  } else if constexpr (std::is_same_v<T, FloatSeries>) {
    sink.append(value.json_text());
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || IsEnum<T>::value ||
                       std::is_same_v<T, std::map<std::string, std::string>>) {
    // Numbers (a non-finite float is null either way), texts, enumeration
    // names and text maps (keys in byte order) write their value's text.
    Codec<T>::write(sink.out(), value);
  } else {
    write_value(sink, Codec<T>::to_value(value));
  }
}

template <class T>
void write_record_order(CanonicalSink& sink, const T& value) {
  if constexpr (IsRecord<T>::value) {
    T::json_spec().write(sink, value);
  } else if constexpr (IsStdOptional<T>::value) {
    if (value) write_record_order(sink, *value);
    else sink.out() += "null";
  } else if constexpr (std::is_same_v<T, FloatSeries>) {
    sink.append(value.json_text());
  } else if constexpr (IsVector<T>::value && !std::is_same_v<T, std::vector<double>>) {
    sink.out() += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) sink.out() += ',';
      write_record_order(sink, value[i]);
      sink.boundary();
    }
    sink.out() += ']';
  } else {
    Codec<T>::write(sink.out(), value);
  }
}

// ---- Whole-record operations -------------------------------------------------

// Record-order compact JSON (fields in declaration order).
template <class T>
std::string to_json(const T& value) {
  std::string out;
  Codec<T>::write(out, value);
  return out;
}
template <class T>
void write_json(std::string& out, const T& value) {
  Codec<T>::write(out, value);
}
// JSON value tree (every field present; absent optional and non-finite float
// as null). Its compact text is the record's canonical JSON.
template <class T>
Value to_value(const T& value) {
  return Codec<T>::to_value(value);
}
// The compact text of to_value(value), its canonical JSON, without the tree.
template <class T>
std::string to_canonical_json(const T& value) {
  CanonicalSink sink(CanonicalSink::Mode::Text);
  write_canonical(sink, value);
  return sink.take_text();
}
// Lowercase hex SHA-256 of to_canonical_json(value), streamed into the digest.
template <class T>
std::string canonical_sha256(const T& value) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  write_canonical(sink, value);
  return sink.finish_hex();
}
// Lowercase hex SHA-256 of to_json(value), streamed into the digest.
template <class T>
std::string record_order_sha256(const T& value) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  write_record_order(sink, value);
  return sink.finish_hex();
}
// A member writer for write_with / write_canonical_with that writes the
// member named `self` as the empty string: the text a record's own
// fingerprint covers, without copying the record to empty that member.
inline auto empty_member(std::string_view self) {
  return [self](std::string_view name, CanonicalSink& out) {
    if (name != self) return false;
    out.out() += "\"\"";
    return true;
  };
}
// The digests of a record whose string member named `self` holds its own
// fingerprint, taken as if that member were empty.
template <class R>
std::string record_order_sha256_without_self(const R& record, std::string_view self) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  R::json_spec().write_with(sink, record, empty_member(self));
  return sink.finish_hex();
}
template <class R>
std::string canonical_sha256_without_self(const R& record, std::string_view self) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  R::json_spec().write_canonical_with(sink, record, empty_member(self));
  return sink.finish_hex();
}

// The canonical text of a record that carries its own fingerprint in the
// string member named `self` and that fingerprint: the text is written once
// with that member empty and hashed, then the digest is written into the text
// where the member's value stands (whatever the record holds there). `put`
// may write other members' values, as for write_canonical_with. `reserve`
// sizes the text before it is written (a caller that knows its size spares
// the copies of a growing text).
struct SelfFingerprintedText {
  std::string text;
  std::string fingerprint;
};
template <class R, class Put>
SelfFingerprintedText canonical_text_with_self_fingerprint(const R& record, std::string_view self, Put&& put,
                                                           std::size_t reserve = 0) {
  std::string buffer;
  buffer.reserve(reserve);
  CanonicalSink sink(std::move(buffer));
  std::size_t value_at = 0;
  R::json_spec().write_canonical_with(sink, record, [&](std::string_view name, CanonicalSink& out) {
    if (name != self) return put(name, out);
    value_at = out.out().size() + 1;  // just after the opening quote
    out.out() += "\"\"";
    return true;
  });
  SelfFingerprintedText result{sink.take_text(), {}};
  result.fingerprint = platform::sha256_hex(result.text);
  result.text.insert(value_at, result.fingerprint);
  return result;
}
template <class R>
SelfFingerprintedText canonical_text_with_self_fingerprint(const R& record, std::string_view self) {
  return canonical_text_with_self_fingerprint(record, self, [](std::string_view, CanonicalSink&) { return false; });
}
// Field-by-field equality: texts as bytes, floats by value, lists element by
// element, absent differs from present.
template <class T>
bool equal(const T& a, const T& b) {
  return Codec<T>::equal(a, b);
}
// Reads one whole document as T; only whitespace may follow.
template <class T>
Result<T, std::string> read_json(std::string_view text) {
  Cursor cursor(text);
  T value{};
  if (!Codec<T>::read(cursor, value) || !cursor.finish()) return fail(cursor.error());
  return value;
}

}  // namespace platform::json
