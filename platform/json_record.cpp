// The typed-record kit's non-template parts: expected-name lists and the
// enumeration name reader.

#include "platform/json_record.hpp"

namespace platform::json {

namespace {

// Wraps each name in backticks and joins them with ", "; for example {a, b} gives "`a`, `b`", and
// an empty list gives an empty text.
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// Accepts the string form or the one-member object form {"name": null}; a null `names` lets any
// name through.
bool read_enum(Cursor& cursor, std::string& name, std::size_t& name_end, std::string_view type_name,
               const std::vector<std::string_view>* names) {
  const std::string expected = "enum " + std::string(type_name);
  // A name outside the declared values is refused at its closing quote.
  auto check_name = [&] {
    if (!names) return true;
    for (std::string_view n : *names)
      if (n == name) return true;
    return cursor.fail_at("unknown variant `" + name + "`, expected " + expected_names(*names), name_end);
  };
  // End and Invalid return false without adding a message of their own here.
  switch (cursor.peek()) {
    case Cursor::Next::String:
      if (!cursor.read_string(name, expected)) return false;
      // After read_string the last consumed byte is the closing quote, so an unknown variant is
      // reported there.
      name_end = cursor.last_point();
      return check_name();
    case Cursor::Next::Object: break;
    case Cursor::Next::End:
    case Cursor::Next::Invalid: return false;
    default: return cursor.begin_object(expected);  // "invalid type: ..., expected enum T"
  }
  // Object form: exactly one member, the name as key and null as value.
  if (!cursor.begin_object(expected)) return false;
  bool done = false;
  if (!cursor.next_key(name, name_end, done)) {
    // A '}' right after the opener means an empty object `{}`, which is refused as a map at that
    // '}'.
    if (done) return cursor.fail_at("invalid type: map, expected " + expected, cursor.last_point());
    return false;
  }
  if (!check_name()) return false;
  // A false here means either a fault or a non-null value; failed() tells the two apart.
  if (!cursor.consume_null()) {
    if (cursor.failed()) return false;
    Cursor::Next next = cursor.peek();
    // Arrays and objects are reported at their opener without being read; any other value is read
    // in full so describe() can name it.
    if (next == Cursor::Next::Array) return cursor.fail_at("invalid type: sequence, expected null", cursor.next_point());
    if (next == Cursor::Next::Object) return cursor.fail_at("invalid type: map, expected null", cursor.next_point());
    Value found;
    if (!cursor.read_value(found)) return false;
    return cursor.fail_at("invalid type: " + describe(found) + ", expected null", cursor.last_point());
  }
  if (cursor.failed()) return false;
  std::size_t point = cursor.next_point();
  // A comma after the null is reported at the comma itself, before any second key is read.
  if (point < cursor.text().size() && cursor.text()[point] == ',') return cursor.fail_at("expected `}`", point);
  std::string extra;
  std::size_t extra_end = 0;
  if (cursor.next_key(extra, extra_end, done)) return cursor.fail_at("expected `}`", extra_end);
  return done;
}

}  // namespace

// One name gives "`a`", two give "`a` or `b`", and any other count, zero included, gets the "one
// of " prefix.
std::string expected_names(const std::vector<std::string_view>& names) {
  if (names.size() == 1) return quoted_list(names);
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  return "one of " + quoted_list(names);
}

std::string expected_one_of(const std::vector<std::string_view>& names) { return "one of " + quoted_list(names); }

bool read_enum_name(Cursor& cursor, std::string& name, std::size_t& name_end, std::string_view type_name) {
  return read_enum(cursor, name, name_end, type_name, nullptr);
}

bool read_enum_name(Cursor& cursor, std::string& name, std::size_t& name_end, std::string_view type_name,
                    const std::vector<std::string_view>& names) {
  return read_enum(cursor, name, name_end, type_name, &names);
}

}  // namespace platform::json
