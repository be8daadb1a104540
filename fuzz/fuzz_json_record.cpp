// The typed-record kit over a sample record with every kind of field: an
// accepted record writes back to a text that reads to an equal record, and its
// value tree matches the untyped reading of that text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/require.hpp"
#include "platform/json_record.hpp"

namespace {

// Three named values give both the plain and the optional enum fields something to read and write.
enum class Shade { Light, Dark, Unknown };

}  // namespace

// Maps each Shade to the JSON string the record kit reads and writes for it, under the type name
// Shade.
template <>
struct platform::json::EnumNames<Shade> {
  static constexpr std::string_view type_name = "Shade";
  static constexpr std::array<std::pair<Shade, std::string_view>, 3> values{{
      {Shade::Light, "light"}, {Shade::Dark, "dark"}, {Shade::Unknown, "unknown"}}};
};

namespace {

using platform::json::field;
using platform::json::RecordSpec;
using platform::json::Strictness;

// Read leniently, unlike Sample, so the fuzzer covers a lenient record nested inside a strict one.
struct Point {
  std::uint16_t index = 0;
  double value = 0.0;
  std::optional<Shade> shade;
  static const RecordSpec<Point>& json_spec() {
    static const RecordSpec<Point> spec("Point", Strictness::Lenient, {
        field<&Point::index>("index"),
        field<&Point::value>("value"),
        field<&Point::shade>("shade"),
    });
    return spec;
  }
};

// Fields of many kinds in one record: text, optional and signed integers, bool, enum, a list of
// nested records, a string map, an optional double and a raw Value.
struct Sample {
  std::string schema;
  std::optional<std::uint64_t> count;
  std::int64_t offset = 0;
  bool enabled = false;
  Shade shade = Shade::Light;
  std::vector<Point> points;
  std::map<std::string, std::string> labels;
  std::optional<double> score;
  platform::json::Value extra;
  static const RecordSpec<Sample>& json_spec() {
    static const RecordSpec<Sample> spec("Sample", Strictness::Strict, {
        field<&Sample::schema>("schema"),
        field<&Sample::count>("count"),
        field<&Sample::offset>("offset"),
        field<&Sample::enabled>("enabled"),
        field<&Sample::shade>("shade"),
        field<&Sample::points>("points"),
        field<&Sample::labels>("labels"),
        field<&Sample::score>("score"),
        field<&Sample::extra>("extra"),
    });
    return spec;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = platform::json::read_json<Sample>(text);
  if (!record) {
    // Every refusal must name a position in its message.
    require(record.error().find(" at line ") != std::string::npos);
    return 0;
  }
  const std::string written = platform::json::to_json(*record);
  const auto again = platform::json::read_json<Sample>(written);
  require(again.has_value());
  // Round trip: the written text must read back to an equal record and then write out the very
  // same bytes.
  require(platform::json::equal(*record, *again));
  require(platform::json::to_json(*again) == written);
  const auto tree = platform::json::parse(written);
  require(tree.has_value());
  // The typed writer and the untyped reader must agree: the parsed written text and the record's
  // own value tree give the same compact text.
  require(platform::json::to_compact(*tree) == platform::json::to_compact(platform::json::to_value(*record)));
  return 0;
}
