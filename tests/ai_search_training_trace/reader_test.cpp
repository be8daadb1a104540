// The strict training-trace reader and the receipt's value tree.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/ai_search_training_trace/ai_search_training_trace_internal.hpp"
#include "platform/json_record.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/evidence/trace_builder.hpp"

namespace {

using velmora::test_support::fails_with;
using velmora::test_support::fails_with_prefix;

namespace test_support = velmora::test_support;

namespace ai_search_training_trace = kestrova::ai_search_training_trace;
namespace json = platform::json;
using ai_search_training_trace::AiSearchTrainingTraceReceipt;

// The 29 keys in declaration order, written out by hand.
const char* const kKeysInOrder =
    "`schema`, `engine`, `status`, `researchMissionId`, `runId`, `proofKey`, `sourceKind`, `strategyName`, "
    "`proofDatasetFingerprintSha256`, `trainingScopeFingerprintSha256`, `candidateUniverseFingerprintSha256`, "
    "`selectedCandidateFingerprintSha256`, `researchEvidenceReceiptSha256`, `returnSeriesMethod`, "
    "`observationCount`, `rawInnerTrialCount`, `measuredInnerTrialCount`, `innerEffectiveTrialCount`, "
    "`innerEffectiveTrialCountStatus`, `innerEffectiveTrialCountMethod`, `alignedTrainingReturns`, "
    "`trainingReturnSeriesFingerprintSha256`, `canonicalDecimalPlaces`, `eligibleForAiSearchTrialRegister`, "
    "`trainingOnly`, `holdoutUsedForSelection`, `statement`, `limitation`, `receiptFingerprintSha256`";

// The golden record in its file form is the baseline that the tests below edit.
std::string golden_text() { return test_support::training_trace_file_text(test_support::golden_training_trace()); }

// The golden file as a value tree, to edit single members.
json::Object golden_members() { return json::parse(golden_text()).value().as_object(); }

// Replaces or adds one member and reserialises compactly; the key order may change, which the
// reader accepts.
std::string with_member(std::string key, json::Value value) {
  json::Object members = golden_members();
  members.insert_or_assign(std::move(key), std::move(value));
  return json::to_compact(json::Value(std::move(members)));
}

// The offset is the 0-based index where the reader stops, and the message counts columns from 1,
// so offset 0 gives "column 1".
std::string column(std::size_t offset) { return " at line 1 column " + std::to_string(offset + 1); }

AiSearchTrainingTraceReceipt read_ok(const std::string& text) {
  auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(text);
  EXPECT_TRUE(read.has_value()) << read.error();
  // A failed read yields a default receipt so the test goes on; the expectation above has already
  // recorded the failure.
  return read.has_value() ? *read : AiSearchTrainingTraceReceipt{};
}

TEST(TrainingTraceReader, FileTextReadsBackToTheSameRecord) {
  const auto golden = test_support::golden_training_trace();
  const auto read = read_ok(golden_text());
  // json::equal would pass 0.0 for -0.0, so the sign of the fifth return is checked on its own.
  EXPECT_TRUE(json::equal(read, golden));
  EXPECT_TRUE(std::signbit(read.alignedTrainingReturns[4])) << "-0.0 keeps its sign through the file";
  // Object keys may come in any order.
  EXPECT_TRUE(json::equal(read_ok(json::to_compact(json::Value(golden_members()))), golden));
}

TEST(TrainingTraceReader, ArrayFormOfTwentyNineValues) {
  const auto golden = test_support::golden_training_trace();
  json::Array values;
  // Each field's to_value in declaration order builds the 29-element array form of the record.
  for (const auto& f : AiSearchTrainingTraceReceipt::json_spec().fields()) values.push_back(f.to_value(golden));
  // to_value writes -0.0 as a float; the array keeps declaration order.
  EXPECT_TRUE(json::equal(read_ok(json::to_compact(json::Value(values))), golden));

  // With 28 elements the reader fails at the closing bracket, the last character, which is column
  // size.
  values.pop_back();
  const std::string short_text = json::to_compact(json::Value(values));
  EXPECT_TRUE(fails_with(ai_search_training_trace::read_ai_search_training_trace_receipt(short_text),
                         "invalid length 28, expected struct AiSearchTrainingTraceReceipt with 29 elements" +
                             column(short_text.size() - 1)));

  // After one pop and two pushes there are 30 elements; the reader stops after the 29th and
  // reports trailing characters one character past the comma before the 30th value.
  values.push_back(json::Value("x"));
  values.push_back(json::Value("surplus"));
  const std::string long_text = json::to_compact(json::Value(values));
  EXPECT_TRUE(fails_with(ai_search_training_trace::read_ai_search_training_trace_receipt(long_text),
                         "trailing characters" + column(long_text.rfind(",\"surplus\"") + 1)));

  // The optional eighteenth place must still be filled, null allowed.
  values.pop_back();
  // Index 17 is the eighteenth key, innerEffectiveTrialCount; the array form needs the slot
  // present, and null reads as absent.
  values[17] = json::Value();
  const auto incomplete = read_ok(json::to_compact(json::Value(values)));
  EXPECT_FALSE(incomplete.innerEffectiveTrialCount.has_value());
}

TEST(TrainingTraceReader, RefusesWhatTheDeclarationDoesNotAllow) {
  const std::string text = golden_text();
  const std::string body = text.substr(0, text.size() - 1);

  const std::string unknown = body + ",\"extra\":1}";
  EXPECT_TRUE(fails_with(
      ai_search_training_trace::read_ai_search_training_trace_receipt(unknown),
      std::string("unknown field `extra`, expected one of ") + kKeysInOrder + column(unknown.find("extra\"") + 5)));

  const std::string duplicate = body + ",\"schema\":\"again\"}";
  EXPECT_TRUE(fails_with(ai_search_training_trace::read_ai_search_training_trace_receipt(duplicate),
                         "duplicate field `schema`" + column(duplicate.rfind("schema\"") + 6)));
  // A repeated key is a duplicate even when both values are null.
  json::Object without_count = golden_members();
  without_count.insert_or_assign("innerEffectiveTrialCount", json::Value());
  const std::string null_twice = json::to_compact(json::Value(without_count));
  const std::string null_twice_dup = null_twice.substr(0, null_twice.size() - 1) + ",\"innerEffectiveTrialCount\":null}";
  EXPECT_TRUE(fails_with(ai_search_training_trace::read_ai_search_training_trace_receipt(null_twice_dup),
                         "duplicate field `innerEffectiveTrialCount`" + column(null_twice_dup.rfind("Count\"") + 5)));

  json::Object members = golden_members();
  members.erase("limitation");
  const std::string missing = json::to_compact(json::Value(members));
  // A missing field is reported at the closing brace, once the whole object has been read.
  EXPECT_TRUE(fails_with(ai_search_training_trace::read_ai_search_training_trace_receipt(missing),
                         "missing field `limitation`" + column(missing.size() - 1)));

  EXPECT_TRUE(fails_with_prefix(
      ai_search_training_trace::read_ai_search_training_trace_receipt("\"trace\""),
      "invalid type: string \"trace\", expected struct AiSearchTrainingTraceReceipt at line 1 column "));
  // The trailing " {}" is reported at its opening brace, one past the space.
  EXPECT_TRUE(fails_with(ai_search_training_trace::read_ai_search_training_trace_receipt(text + " {}"),
                         "trailing characters" + column(text.size() + 1)));
}

TEST(TrainingTraceReader, AbsentAndNullInnerCountReadAlike) {
  json::Object absent = golden_members();
  absent.erase("innerEffectiveTrialCount");
  const auto from_absent = read_ok(json::to_compact(json::Value(absent)));
  const auto from_null = read_ok(with_member("innerEffectiveTrialCount", json::Value()));
  EXPECT_FALSE(from_absent.innerEffectiveTrialCount.has_value());
  EXPECT_TRUE(json::equal(from_absent, from_null));
}

TEST(TrainingTraceReader, NumberRulesOfTheFields) {
  // An integer where a float belongs reads as that float.
  const auto integer_return = read_ok(with_member("alignedTrainingReturns", json::Array{json::Value::u64(1)}));
  ASSERT_EQ(integer_return.alignedTrainingReturns.size(), 1u);
  EXPECT_EQ(integer_return.alignedTrainingReturns[0], 1.0);
  EXPECT_EQ(read_ok(with_member("innerEffectiveTrialCount", json::Value::i64(-2))).innerEffectiveTrialCount, -2.0);

  // -0 in a float field is negative zero.
  std::string text = golden_text();
  // The replacements rely on the golden text spelling innerEffectiveTrialCount as 2.5 and
  // canonicalDecimalPlaces as 12.
  const std::string count_key = "\"innerEffectiveTrialCount\":2.5";
  const std::string negative_zero =
      std::string(text).replace(text.find(count_key), count_key.size(), "\"innerEffectiveTrialCount\":-0");
  const auto zero = read_ok(negative_zero);
  ASSERT_TRUE(zero.innerEffectiveTrialCount.has_value());
  EXPECT_EQ(*zero.innerEffectiveTrialCount, 0.0);
  EXPECT_TRUE(std::signbit(*zero.innerEffectiveTrialCount));

  // The 8-bit field: 11 and 255 read (the verification judges them), 256 and -1 do not.
  EXPECT_EQ(read_ok(with_member("canonicalDecimalPlaces", json::Value::u64(11))).canonicalDecimalPlaces, 11);
  EXPECT_EQ(read_ok(with_member("canonicalDecimalPlaces", json::Value::u64(255))).canonicalDecimalPlaces, 255);
  const std::string places_key = "\"canonicalDecimalPlaces\":12";
  // Each spelling (out of range, negative, negative zero, a fraction, an exponent) fails with a
  // message that names u8.
  for (const char* bad : {"256", "-1", "-0", "12.0", "1e1"}) {
    std::string changed = text;
    changed.replace(changed.find(places_key), places_key.size(), std::string("\"canonicalDecimalPlaces\":") + bad);
    const auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(changed);
    ASSERT_FALSE(read) << bad;
    EXPECT_NE(read.error().find("u8"), std::string::npos) << bad << ": " << read.error();
  }
  EXPECT_TRUE(fails_with_prefix(ai_search_training_trace::read_ai_search_training_trace_receipt(
                                    with_member("canonicalDecimalPlaces", json::Value::u64(256))),
                                "invalid value: integer `256`, expected u8 at line 1 column "));

  // Integer fields refuse signs and fractions; a float literal beyond the double range is refused.
  EXPECT_FALSE(ai_search_training_trace::read_ai_search_training_trace_receipt(
      with_member("observationCount", json::Value::i64(-1))));
  EXPECT_FALSE(ai_search_training_trace::read_ai_search_training_trace_receipt(
      with_member("rawInnerTrialCount", json::Value::f64(3.0))));
  // 1e400 is beyond the largest double, about 1.8e308, and is refused rather than read as
  // infinity.
  const std::string huge =
      std::string(text).replace(text.find(count_key), count_key.size(), "\"innerEffectiveTrialCount\":1e400");
  const auto huge_read = ai_search_training_trace::read_ai_search_training_trace_receipt(huge);
  ASSERT_FALSE(huge_read);
  EXPECT_NE(huge_read.error().find("number out of range"), std::string::npos);
  // Texts take only strings, flags only booleans.
  EXPECT_FALSE(
      ai_search_training_trace::read_ai_search_training_trace_receipt(with_member("runId", json::Value::u64(7))));
  EXPECT_FALSE(ai_search_training_trace::read_ai_search_training_trace_receipt(
      with_member("trainingOnly", json::Value("true"))));
}

TEST(TrainingTraceReader, ContentIsLeftToTheVerification) {
  // An empty schema and a count of 99 read without error: the reader checks only shape and type,
  // and content is judged later.
  const auto read = read_ok(with_member("schema", json::Value("")));
  EXPECT_EQ(read.schema, "");
  EXPECT_EQ(read_ok(with_member("observationCount", json::Value::u64(99))).observationCount, 99u);
}

TEST(TrainingTraceValue, HoldsAllTwentyNineKeys) {
  const auto golden = test_support::golden_training_trace();
  // Integers are written as u64 and floats as f64, so the receipt keeps all 29 keys with their
  // number kinds.
  const json::Value value = ai_search_training_trace::training_trace_to_value(golden);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.as_object().size(), 29u);
  EXPECT_TRUE(value.find("canonicalDecimalPlaces")->is_u64());
  EXPECT_TRUE(value.find("observationCount")->is_u64());
  EXPECT_TRUE(value.find("innerEffectiveTrialCount")->is_f64());
  EXPECT_TRUE(value.find("alignedTrainingReturns")->as_array()[1].is_f64());

  const auto incomplete = test_support::incomplete_training_trace();
  // An absent inner count is written as null, not left out, so the key count stays 29.
  EXPECT_TRUE(
      ai_search_training_trace::training_trace_to_value(incomplete).find("innerEffectiveTrialCount")->is_null());
}

}  // namespace
