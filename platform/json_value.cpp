// Value trees: member lookup, structural equality and the short descriptions
// used in type-fault messages.

#include "platform/json_value.hpp"

#include "platform/json_writer.hpp"

namespace platform::json {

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
