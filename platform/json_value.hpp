#pragma once
// The JSON value tree used by the whole system: objects keep their keys in
// byte order, and numbers keep their kind (unsigned, signed or float).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::json {

class Value;
using Array = std::vector<Value>;
// std::map iterates keys in byte order, which is what canonical JSON needs.
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Kind { Null, Bool, U64, I64, F64, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(std::uint64_t n) : data_(n) {}
  Value(std::int64_t n) : data_(n) {}
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  // Integer literals are ambiguous between the kinds; say which one is meant.
  static Value u64(std::uint64_t n) { return Value(n); }
  static Value i64(std::int64_t n) { return Value(n); }
  static Value f64(double d) { return Value(d); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_u64() const { return kind() == Kind::U64; }
  bool is_i64() const { return kind() == Kind::I64; }
  bool is_f64() const { return kind() == Kind::F64; }
  bool is_number() const { return is_u64() || is_i64() || is_f64(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors require the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
  double as_f64() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Member lookup on an object; nullptr when absent or not an object.
  const Value* find(std::string_view key) const;

  // Structural equality with number kinds kept apart (1 != 1.0) and floats
  // compared by value (so -0.0 == 0.0, NaN != NaN).
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

// Describes a value for "invalid type: {}, expected {}" messages:
// `string "abc"`, `integer 5`, `integer -5`, `floating point 1.5`,
// `boolean true`, `null`, `map`, `sequence`.
std::string describe(const Value& value);

}  // namespace platform::json
