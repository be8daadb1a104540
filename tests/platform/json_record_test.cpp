// The typed-record kit: one field table drives reading (object and array
// forms, strict and lenient), record-order writing, value trees and equality.

#include "platform/json_record.hpp"
#include "platform/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/assertions.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"

namespace {

using velmora::test_support::fails_with;

enum class Disposition { Measure, PruneBeforeBacktest };
enum class Color { Red, Green, Blue };

}  // namespace

// Pairs each enumerator with its text; type_name appears in type faults ("expected enum
// Disposition"), and with two names the accepted ones are listed joined by "or".
template <>
struct platform::json::EnumNames<Disposition> {
  static constexpr std::string_view type_name = "Disposition";
  static constexpr std::array<std::pair<Disposition, std::string_view>, 2> values{{
      {Disposition::Measure, "measure"},
      {Disposition::PruneBeforeBacktest, "prune_before_backtest"},
  }};
};

// With three names a fault lists them as "one of `red`, `green`, `blue`", in table order.
template <>
struct platform::json::EnumNames<Color> {
  static constexpr std::string_view type_name = "Color";
  static constexpr std::array<std::pair<Color, std::string_view>, 3> values{{
      {Color::Red, "red"},
      {Color::Green, "green"},
      {Color::Blue, "blue"},
  }};
};

namespace {

using platform::json::field;
using platform::json::read_json;
using platform::json::RecordSpec;
using platform::json::Strictness;

// A RecordSpec holds the name used in messages, the strictness and the fields in order, which
// fixes both array-form positions and written order. The function-local static is built on the
// first call and returned by every later one. level is a u8, so reading refuses integers outside
// 0..255.
struct Inner {
  std::uint8_t level = 0;
  double weight = 0.0;
  static const RecordSpec<Inner>& json_spec() {
    static const RecordSpec<Inner> spec("Inner", Strictness::Strict, {
        field<&Inner::level>("level"),
        field<&Inner::weight>("weight"),
    });
    return spec;
  }
};

// Strict refuses undeclared and repeated keys. The optionals may be absent or null; when several
// required fields are missing, the first in table order is named, as the case missing both schema
// and disposition shows.
struct Sample {
  std::string schema;
  std::optional<std::uint64_t> count;
  Disposition disposition = Disposition::Measure;
  std::vector<Inner> items;
  std::optional<std::string> note;
  static const RecordSpec<Sample>& json_spec() {
    static const RecordSpec<Sample> spec("Sample", Strictness::Strict, {
        field<&Sample::schema>("schema"),
        field<&Sample::count>("count"),
        field<&Sample::disposition>("disposition"),
        field<&Sample::items>("items"),
        field<&Sample::note>("note"),
    });
    return spec;
  }
};

// Lenient skips undeclared keys, but repeated declared keys and unknown enumerator names are still
// refused.
struct Loose {
  std::string name;
  std::optional<Color> color;
  static const RecordSpec<Loose>& json_spec() {
    static const RecordSpec<Loose> spec("Loose", Strictness::Lenient, {
        field<&Loose::name>("name"),
        field<&Loose::color>("color"),
    });
    return spec;
  }
};

// The array form gives values by position in table order, the enumerator may be a one-key object
// with a null value instead of a bare string, and the nested Inner takes the array form too;
// weight 1 is an integer literal read into a double.
TEST(JsonRecord, ReadsObjectAndArrayFormsAlike) {
  auto object = read_json<Sample>(
      R"({"schema":"s","count":7,"disposition":"prune_before_backtest","items":[{"level":3,"weight":1}],"note":"n"})");
  ASSERT_TRUE(object) << object.error();
  auto array = read_json<Sample>(R"(["s",7,{"prune_before_backtest":null},[[3,1.0]],"n"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_TRUE(platform::json::equal(*object, *array));
  EXPECT_EQ(object->schema, "s");
  EXPECT_EQ(object->count, std::optional<std::uint64_t>(7));
  EXPECT_EQ(object->disposition, Disposition::PruneBeforeBacktest);
  ASSERT_EQ(object->items.size(), 1u);
  EXPECT_EQ(object->items[0].level, 3);
  EXPECT_EQ(object->items[0].weight, 1.0);
}

// An absent optional and an explicit null both leave it empty. The array form has no absent case:
// four values for five fields fail at the closing bracket, column 23.
TEST(JsonRecord, AbsentOptionalEqualsNull) {
  auto absent = read_json<Sample>(R"({"schema":"s","disposition":"measure","items":[]})");
  auto null = read_json<Sample>(R"({"schema":"s","count":null,"disposition":"measure","items":[],"note":null})");
  ASSERT_TRUE(absent) << absent.error();
  ASSERT_TRUE(null) << null.error();
  EXPECT_FALSE(absent->count.has_value());
  EXPECT_FALSE(absent->note.has_value());
  EXPECT_TRUE(platform::json::equal(*absent, *null));
  // The array form must still fill an optional field's place.
  EXPECT_TRUE(fails_with(read_json<Sample>(R"(["s",null,"measure",[]])"),
                         "invalid length 4, expected struct Sample with 5 elements at line 1 column 23"));
}

// to_json writes keys in table order with null for empty optionals, while the tree's compact text
// sorts them; both escape the newline and keep the sign of -0.0.
TEST(JsonRecord, WritesInDeclarationOrderAndBuildsTheValueTree) {
  Sample sample;
  sample.schema = "s\n";
  sample.disposition = Disposition::PruneBeforeBacktest;
  sample.items = {Inner{1, 0.5}, Inner{2, -0.0}};
  EXPECT_EQ(platform::json::to_json(sample),
            R"({"schema":"s\n","count":null,"disposition":"prune_before_backtest",)"
            R"("items":[{"level":1,"weight":0.5},{"level":2,"weight":-0.0}],"note":null})");
  EXPECT_EQ(platform::json::to_compact(platform::json::to_value(sample)),
            R"({"count":null,"disposition":"prune_before_backtest",)"
            R"("items":[{"level":1,"weight":0.5},{"level":2,"weight":-0.0}],"note":null,"schema":"s\n"})");
  // Writing then reading gives the same record back.
  auto back = read_json<Sample>(platform::json::to_json(sample));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(platform::json::equal(sample, *back));
}

// An infinite weight has no JSON number form; the writer and the tree both give null.
TEST(JsonRecord, NonFiniteFloatIsNullInTextAndTree) {
  Inner inner{1, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(platform::json::to_json(inner), R"({"level":1,"weight":null})");
  EXPECT_TRUE(platform::json::to_value(inner).find("weight")->is_null());
}

// equal compares member by member: an optional's presence counts, so nullopt differs from 0, while
// doubles use ==, under which 0.0 equals -0.0 though their texts differ.
TEST(JsonRecord, EqualityIsFieldByField) {
  Sample a;
  a.schema = "s";
  Sample b = a;
  EXPECT_TRUE(platform::json::equal(a, b));
  b.count = 0;  // absent differs from present
  EXPECT_FALSE(platform::json::equal(a, b));
  b = a;
  b.items = {Inner{0, 0.0}};
  a.items = {Inner{0, -0.0}};  // floats by value
  EXPECT_TRUE(platform::json::equal(a, b));
  a.items[0].level = 1;
  EXPECT_FALSE(platform::json::equal(a, b));
}

// The faults a record's declaration decides, on multi-line texts so that line
// and column counting is exercised. Positions counted by hand.
TEST(JsonRecord, DeclarationFaultMessages) {
  struct Case {
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {"{\n  \"schema\": \"s\",\n  \"bogus\": 1\n}",
       "unknown field `bogus`, expected one of `schema`, `count`, `disposition`, `items`, `note` at line 3 column 9"},
      {"{\n  \"count\": null,\n  \"count\": null\n}", "duplicate field `count` at line 3 column 9"},
      {"{\n  \"count\": 1,\n  \"items\": []\n}", "missing field `schema` at line 4 column 1"},
      {"{\n  \"schema\": \"s\",\n  \"items\": []\n}", "missing field `disposition` at line 4 column 1"},
      {"[\n  \"s\",\n  null\n]", "invalid length 2, expected struct Sample with 5 elements at line 4 column 1"},
      {"[]", "invalid length 0, expected struct Sample with 5 elements at line 1 column 2"},
      {"\n\n  \"text\"", "invalid type: string \"text\", expected struct Sample at line 3 column 8"},
      {"\n 12", "invalid type: integer 12, expected struct Sample at line 2 column 3"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"{\n  \"schema\": \"s\",\n  \"disposition\": \"Measure\"\n}",
       "unknown variant `Measure`, expected `measure` or `prune_before_backtest` at line 3 column 26"},
      {"{\n  \"schema\": \"s\",\n  \"disposition\": {\"Measure\": null}\n}",
       "unknown variant `Measure`, expected `measure` or `prune_before_backtest` at line 3 column 27"},
      {"{\"schema\":\"s\",\"disposition\":{\"bogus\":1}}",
       "unknown variant `bogus`, expected `measure` or `prune_before_backtest` at line 1 column 36"},
      {"{\"schema\":\"s\",\"disposition\":{\"measure\":1}}", "invalid type: integer 1, expected null at line 1 column 40"},
      {"{\"schema\":\"s\",\"disposition\":{\"measure\":null,\"x\":null}}", "expected `}` at line 1 column 44"},
      {"{\"schema\":\"s\",\"disposition\":{}}", "invalid type: map, expected enum Disposition at line 1 column 30"},
      {"{\"schema\":\"s\",\"disposition\":3}", "invalid type: integer 3, expected enum Disposition at line 1 column 29"},
      {"{\"schema\":\"s\",\"count\":\"1\"}", "invalid type: string \"1\", expected u64 at line 1 column 25"},
      // A fault of the key comes before a fault after it (reading order).
      {"{\"schema\":\"s\",\"schema\" 1}", "duplicate field `schema` at line 1 column 22"},
      {"{\"bogus\"", "unknown field `bogus`, expected one of `schema`, `count`, `disposition`, `items`, `note` at line 1 column 8"},
      {"{\"schema\":\"s\",\"disposition\":{\"bogus\" null}}",
       "unknown variant `bogus`, expected `measure` or `prune_before_backtest` at line 1 column 36"},
      {"{\"schema\" \"s\"}", "expected `:` at line 1 column 11"},
      {"{\"schema\":1}", "invalid type: integer 1, expected a string at line 1 column 11"},
      {"{\"schema\":\"s\",\"items\":{}}", "invalid type: map, expected a sequence at line 1 column 23"},
      {"{\"schema\":\"s\",\"disposition\":\"measure\",\"items\":[]}\n x",
       "trailing characters at line 2 column 2"},
  };
  for (const Case& c : cases) EXPECT_TRUE(fails_with(read_json<Sample>(c.text), c.error)) << c.text;

  EXPECT_TRUE(fails_with(read_json<Inner>("[\n  1,\n  2.5,\n  3\n]"), "trailing characters at line 4 column 3"));
  // Two declared keys are still listed as "one of".
  EXPECT_TRUE(fails_with(read_json<Inner>(R"({"bogus":1})"),
                         "unknown field `bogus`, expected one of `level`, `weight` at line 1 column 8"));
  EXPECT_TRUE(fails_with(read_json<Inner>(""), "EOF while parsing a value at line 1 column 0"));
  // End of input inside an object is reported at the last byte read, the comma at column 11.
  EXPECT_TRUE(fails_with(read_json<Inner>("{\"level\":1,"), "EOF while parsing an object at line 1 column 11"));
  // Leniency covers keys only: an enumerator name must still match exactly, case included.
  EXPECT_TRUE(fails_with(read_json<Loose>("{\"name\":\"n\",\"color\":\"Red\"}"),
                         "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 25"));
}

// A bare string, a one-key object with a null value, and the same object with inner whitespace all
// give the same enumerator.
TEST(JsonRecord, EnumerationForms) {
  for (const char* text : {R"({"schema":"s","disposition":"measure","items":[]})",
                           R"({"schema":"s","disposition":{"measure":null},"items":[]})",
                           R"({"schema":"s","disposition":{ "measure" : null },"items":[]})"}) {
    auto read = read_json<Sample>(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(read->disposition, Disposition::Measure);
  }
}

// The literal's kind is checked before the range: -0, 1.0, 1e0 and 2^64 are floating point and
// refused by type even where whole, while integer literals outside 0..255 are refused by value.
// The level starts at column 10, so "256" fails at 12, its last digit, and "[1]" at 10, its
// opening bracket.
TEST(JsonRecord, IntegerAndFloatFields) {
  struct Case {
    const char* level;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"0", ""},
      {"255", ""},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 12"},
      {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 11"},
      {"-0", "invalid type: floating point -0.0, expected u8 at line 1 column 11"},
      {"1.5", "invalid type: floating point 1.5, expected u8 at line 1 column 12"},
      {"1e0", "invalid type: floating point 1.0, expected u8 at line 1 column 12"},
      {"1.0", "invalid type: floating point 1.0, expected u8 at line 1 column 12"},
      {"true", "invalid type: boolean true, expected u8 at line 1 column 13"},
      {"[1]", "invalid type: sequence, expected u8 at line 1 column 10"},
      {"01", "invalid number at line 1 column 11"},
      {"18446744073709551616", "invalid type: floating point 1.8446744073709552e+19, expected u8 at line 1 column 29"},
  };
  for (const Case& c : cases) {
    std::string text = std::string(R"({"level":)") + c.level + R"(,"weight":1})";
    auto read = read_json<Inner>(text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << text << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << text;
      EXPECT_EQ(read.error(), c.error) << text;
    }
  }
  // Float fields take any JSON number; integer literals convert exactly.
  struct FloatCase {
    const char* weight;
    double value;
  };
  // Any number kind is read into the double; -0 keeps its sign, checked by signbit since ==
  // cannot, and 1e-400 underflows to 0.0 without a fault while 1e400 is refused below.
  const FloatCase floats[] = {{"1", 1.0}, {"-3", -3.0}, {"-0", -0.0}, {"2.5e-3", 2.5e-3},
                              {"18446744073709551615", 18446744073709551615.0}, {"1e-400", 0.0}};
  for (const FloatCase& f : floats) {
    std::string text = std::string(R"({"level":1,"weight":)") + f.weight + "}";
    auto read = read_json<Inner>(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(read->weight, f.value) << text;
    EXPECT_EQ(std::signbit(read->weight), std::signbit(f.value)) << text;
  }
  EXPECT_TRUE(fails_with(read_json<Inner>(R"({"level":1,"weight":"1"})"),
                         "invalid type: string \"1\", expected f64 at line 1 column 23"));
  EXPECT_TRUE(fails_with(read_json<Inner>(R"({"level":1,"weight":1e400})"), "number out of range at line 1 column 25"));
}

TEST(JsonRecord, LenientRecordSkipsUndeclaredKeysWhateverTheirValue) {
  auto read = read_json<Loose>(R"({"extra":{"a":[1,{"b":null}]},"name":"n","more":-1.5e3,"color":"blue"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->name, "n");
  EXPECT_EQ(read->color, Color::Blue);
  // Skipped values are still checked: grammar, strings and depth.
  EXPECT_TRUE(fails_with(read_json<Loose>(R"({"name":"n","extra":[1,]})"), "trailing comma at line 1 column 24"));
  EXPECT_TRUE(fails_with(read_json<Loose>("{\"name\":\"n\",\"extra\":\"\x01\"}"),
                         "control character found while parsing a string at line 1 column 22"));
  // The record itself is one level: 126 more are accepted, 127 more refused.
  auto nested = [](int levels) {
    // The prefix {"name":"n","extra": is 20 bytes, so with 127 brackets the last one, the 128th
    // level, falls at column 147.
    return R"({"name":"n","extra":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(read_json<Loose>(nested(126)));
  EXPECT_TRUE(fails_with(read_json<Loose>(nested(127)), "recursion limit exceeded at line 1 column 147"));
  // A repeated declared key is still refused.
  EXPECT_TRUE(fails_with(read_json<Loose>(R"({"name":"n","name":"m"})"), "duplicate field `name` at line 1 column 18"));
}

// A hand-written codec in the way modules write one: a field that is either a
// number or a string, decided by peeking.
struct NumberOrText {
  std::string text;
};

}  // namespace

// A custom type joins the kit through four functions: read from the cursor, append its text, build
// its tree value, compare. read returns false with the fault held by the cursor, and read_json
// reports that fault.
template <>
struct platform::json::Codec<NumberOrText> {
  static bool read(Cursor& c, NumberOrText& out) {
    // peek only looks at the next token, so the chosen reader still consumes it; every non-number
    // goes to read_string, whose expectation text ends the fault for true, and which also reports
    // end of input and a byte that starts no value.
    if (c.peek() == Cursor::Next::Number) {
      std::uint64_t n = 0;
      if (!c.read_unsigned(n, UINT64_MAX, "u64")) return false;
      out.text = std::to_string(n);
      return true;
    }
    return c.read_string(out.text, "a string or a number");
  }
  // The written form is always a string, so a number read in, such as 42, is written back quoted
  // as "42".
  static void write(std::string& out, const NumberOrText& v) { write_string(out, v.text); }
  static Value to_value(const NumberOrText& v) { return Value(v.text); }
  static bool equal(const NumberOrText& a, const NumberOrText& b) { return a.text == b.text; }
};

namespace {

TEST(JsonRecord, CustomCodecOverTheCursor) {
  auto number = read_json<NumberOrText>(" 42 ");
  ASSERT_TRUE(number) << number.error();
  EXPECT_EQ(number->text, "42");
  auto text = read_json<NumberOrText>(R"("x")");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->text, "x");
  EXPECT_TRUE(fails_with(read_json<NumberOrText>("true"),
                         "invalid type: boolean true, expected a string or a number at line 1 column 4"));
  EXPECT_TRUE(fails_with(read_json<NumberOrText>("  "), "EOF while parsing a value at line 1 column 2"));
  EXPECT_TRUE(fails_with(read_json<NumberOrText>("@"), "expected value at line 1 column 1"));
}

// The map sorts keys and keeps the last of a repeated key ("b" ends as "3"); the Value member
// takes any JSON and is written compact; the record's own keys stay in table order, labels before
// extra.
TEST(JsonRecord, MapFieldsAndUntypedMembers) {
  struct Holder {
    std::map<std::string, std::string> labels;
    platform::json::Value extra;
    static const RecordSpec<Holder>& json_spec() {
      static const RecordSpec<Holder> spec("Holder", Strictness::Strict, {
          field<&Holder::labels>("labels"),
          field<&Holder::extra>("extra"),
      });
      return spec;
    }
  };
  auto read = read_json<Holder>(R"({"labels":{"b":"2","a":"1","b":"3"},"extra":{"z":1,"y":[1.50]}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(platform::json::to_json(*read), R"({"labels":{"a":"1","b":"3"},"extra":{"y":[1.5],"z":1}})");
}

// The canonical writer gives exactly the compact text of the value tree, and
// its digest that of the tree, for every kind of field (record fields in byte
// order of names at each level, a repeated name keeping its last field).
TEST(JsonRecord, CanonicalTextIsTheValueTreeText) {
  // One member of each field kind; the table also declares "twice" for two members and names one
  // "Alpha", whose capital A sorts before every lowercase name in byte order.
  struct Everything {
    std::string zeta;
    Sample sample;
    std::vector<std::optional<Inner>> inners;
    std::map<std::string, std::string> labels;
    platform::json::Value extra;
    NumberOrText custom;
    std::optional<Color> color;
    std::int64_t alpha = 0;
    std::string repeated;
    std::string repeated_again;
    static const RecordSpec<Everything>& json_spec() {
      static const RecordSpec<Everything> spec("Everything", Strictness::Strict, {
          field<&Everything::zeta>("zeta"),
          field<&Everything::sample>("sample"),
          field<&Everything::inners>("inners"),
          field<&Everything::labels>("labels"),
          field<&Everything::extra>("extra"),
          field<&Everything::custom>("custom"),
          field<&Everything::color>("color"),
          field<&Everything::alpha>("Alpha"),
          field<&Everything::repeated>("twice"),
          field<&Everything::repeated_again>("twice"),
      });
      return spec;
    }
  };
  Everything small;
  // The explicit length keeps three bytes, a quote and a 0x01 control byte, both of which need
  // escapes in JSON text.
  small.zeta = std::string("z\"\x01", 3);
  small.sample.schema = "s";
  small.sample.count = 3;
  small.sample.items = {Inner{1, -0.0}, Inner{2, std::numeric_limits<double>::quiet_NaN()}, Inner{3, 1e21}};
  small.inners = {std::nullopt, Inner{4, 0.25}};
  // The key's first byte 0xc3 is above every ASCII byte, so it sorts after "a" and "b".
  small.labels = {{"b", "2"}, {"a", "1"}, {"\xc3\xa9", "3"}};
  small.extra = platform::json::Value(platform::json::Object{{"y", platform::json::Value::f64(1.5)},
                                                             {"x", platform::json::Value::i64(-1)}});
  small.custom.text = "custom";
  small.alpha = -7;
  small.repeated = "first";
  small.repeated_again = "second";

  // large adds a present optional enumerator, 200 items and a 70 KiB string; the uint8_t counter
  // stops at 200, below its 255 maximum.
  Everything large = small;
  large.color = Color::Blue;
  for (std::uint8_t i = 0; i < 200; ++i)
    large.sample.items.push_back(Inner{i, 1.0 / (1.0 + i)});
  large.zeta.assign(70 * 1024, 'q');  // one string longer than a digest block

  for (const Everything* record : {&small, &large}) {
    const platform::json::Value tree = platform::json::to_value(*record);
    EXPECT_EQ(platform::json::to_canonical_json(*record), platform::json::to_compact(tree));
    EXPECT_EQ(platform::json::canonical_sha256(*record), platform::json::sha256_value(tree));
  }
  EXPECT_NE(platform::json::to_canonical_json(small).find(R"("twice":"second")"), std::string::npos);
}

// A record carrying its own fingerprint: its digests with that member empty
// need no emptied copy; the text written once, hashed with that member empty,
// and the digest written into it, equals the canonical text of the record
// with the digest set; a member written from kept text changes nothing.
TEST(JsonRecord, CanonicalTextWithItsOwnFingerprint) {
  // The fingerprint is the digest of the canonical text with that member set to the empty string,
  // emptied rather than dropped; the record-order variant hashes the table-order text of to_json
  // instead. The "left over" value shows the member's prior content never enters the digest.
  struct Sealed {
    std::string zeta;
    Sample sample;
    std::string fingerprint;
    std::string alpha;
    static const RecordSpec<Sealed>& json_spec() {
      static const RecordSpec<Sealed> spec("Sealed", Strictness::Strict, {
          field<&Sealed::zeta>("zeta"),
          field<&Sealed::sample>("sample"),
          field<&Sealed::fingerprint>("fingerprint"),
          field<&Sealed::alpha>("alpha"),
      });
      return spec;
    }
  };
  Sealed sealed{"z", {}, "left over", "a\n"};
  sealed.sample.schema = "s";
  sealed.sample.items = {Inner{1, 0.5}};

  Sealed empty = sealed;
  empty.fingerprint.clear();
  const std::string digest = platform::json::canonical_sha256(empty);
  Sealed expected = sealed;
  expected.fingerprint = digest;

  // The digests of the text the fingerprint covers, without emptying a copy.
  EXPECT_EQ(platform::json::canonical_sha256_without_self(sealed, "fingerprint"), digest);
  EXPECT_EQ(platform::json::record_order_sha256_without_self(sealed, "fingerprint"),
            platform::sha256_hex(platform::json::to_json(empty)));

  // One call gives both the digest and the canonical text of the record with that digest written
  // into the member.
  const auto text = platform::json::canonical_text_with_self_fingerprint(sealed, "fingerprint");
  EXPECT_EQ(text.fingerprint, digest);
  EXPECT_EQ(text.text, platform::json::to_canonical_json(expected));

  const std::string sample_text = platform::json::to_canonical_json(sealed.sample);
  // The callback is offered members by name with the sink; returning true means it appended the
  // member's value text itself, here the kept canonical text of sample, and false leaves the
  // member to the normal writer. As the kept text equals what would be written, text and digest
  // match the plain call.
  const auto kept = platform::json::canonical_text_with_self_fingerprint(
      sealed, "fingerprint", [&](std::string_view name, platform::json::CanonicalSink& sink) {
        if (name != "sample") return false;
        sink.out() += sample_text;
        return true;
      });
  EXPECT_EQ(kept.text, text.text);
  EXPECT_EQ(kept.fingerprint, digest);
}

}  // namespace
