// A shared series: copies share the values, its text is the record writer's
// float array, written once and written again after being dropped; record-order
// digests hash that text where it lies and equal the digest of to_json.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/float_series.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"

namespace {

using platform::FloatSeries;
namespace json = platform::json;

TEST(FloatSeries, CopiesShareTheValuesAndTheText) {
  const FloatSeries series(std::vector<double>{0.5, -0.0, 1e16, std::numeric_limits<double>::infinity()});
  const FloatSeries copy = series;
  EXPECT_TRUE(copy.shares_values_with(series));
  EXPECT_EQ(copy.begin(), series.begin());
  EXPECT_EQ(series.json_text(), "[0.5,-0.0,1e+16,null]");
  EXPECT_EQ(copy.json_text().data(), series.json_text().data());  // written once
  EXPECT_EQ(series.json_sha256(), platform::sha256_hex("[0.5,-0.0,1e+16,null]"));

  // Equal values are equal series, but not shared ones; NaN never equals.
  const FloatSeries same{0.5, 0.0, 1e16, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(same, series);
  EXPECT_FALSE(same.shares_values_with(series));
  const FloatSeries nan{std::nan("")};
  EXPECT_FALSE(nan == nan);
  EXPECT_EQ(FloatSeries().json_text(), "[]");
}

TEST(FloatSeries, ADroppedTextIsWrittenAgainAlike) {
  const FloatSeries series{0.001, -0.002, 0.1 + 0.2};
  const std::string text(series.json_text());
  const std::size_t with_text = series.held_bytes();
  EXPECT_GE(series.drop_text(), text.size());
  EXPECT_LT(series.held_bytes(), with_text);
  EXPECT_EQ(series.json_text(), text);
  EXPECT_EQ(series.json_sha256(), platform::sha256_hex(text));
}

struct Inner {
  std::string name;
  std::optional<FloatSeries> returns;
  static const json::RecordSpec<Inner>& json_spec() {
    static const json::RecordSpec<Inner> spec("Inner", json::Strictness::Strict,
                                              {json::field<&Inner::name>("name"),
                                               json::field<&Inner::returns>("returns")});
    return spec;
  }
};

struct Outer {
  std::string zeta;
  std::vector<Inner> items;
  FloatSeries alpha;
  static const json::RecordSpec<Outer>& json_spec() {
    static const json::RecordSpec<Outer> spec("Outer", json::Strictness::Strict,
                                              {json::field<&Outer::zeta>("zeta"), json::field<&Outer::items>("items"),
                                               json::field<&Outer::alpha>("alpha")});
    return spec;
  }
};

// Every writer of a record holding series agrees with the value tree and with
// the plain record-order text, whether the series' text is kept or not.
TEST(FloatSeries, RecordWritersAgree) {
  std::vector<double> long_values(20000);
  for (std::size_t i = 0; i < long_values.size(); ++i) long_values[i] = std::sin(0.1 * i) * 1e-3;
  Outer outer{"z\"\n\xc3\xa9", {{"a", FloatSeries(long_values)}, {"b", std::nullopt}}, FloatSeries{-0.0, 2.5}};

  const std::string record_order = json::to_json(outer);
  EXPECT_EQ(record_order.substr(0, 40), "{\"zeta\":\"z\\\"\\n\xc3\xa9\",\"items\":[{\"name\":\"a\",\"");
  EXPECT_EQ(json::record_order_sha256(outer), platform::sha256_hex(record_order));
  outer.items[0].returns->drop_text();
  EXPECT_EQ(json::record_order_sha256(outer), platform::sha256_hex(record_order));

  const std::string canonical = json::to_compact(json::to_value(outer));
  EXPECT_EQ(json::to_canonical_json(outer), canonical);
  EXPECT_EQ(json::canonical_sha256(outer), platform::sha256_hex(canonical));

  auto read = json::read_json<Outer>(record_order);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_TRUE(json::equal(*read, outer));
  EXPECT_EQ(json::to_json(*read), record_order);
}

}  // namespace
