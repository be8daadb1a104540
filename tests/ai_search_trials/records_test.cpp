// Written and read forms of the trial register records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"
#include "tests/support/engine/trial_builders.hpp"

namespace kestrova::ai_search_trials {
namespace {

namespace test_support = velmora::test_support;

using platform::json::read_json;
using platform::json::to_json;
using test_support::digest_of;

// Checks how trial register records are written to and read from JSON: member order, the null form
// of absent optionals, reader error texts, the positional array form, enumeration and number
// forms, report round trips and value equality. pruned_receipt gives a minimal pruned branch whose
// written text is pinned by kPrunedReceiptText. Most tests build faulty inputs by editing that
// text once with replace_once, then take the error through read_error with its position suffix
// removed. The report fixture builds a register before each test and keeps both the record and its
// written text.
AiSearchTrialBranchReceipt pruned_receipt() {
  AiSearchTrialBranchReceipt r;
  r.branchId = "id-a";
  r.branchKey = "a";
  r.hypothesisFingerprintSha256 = std::string(64, '1');
  r.executionFingerprintSha256 = std::string(64, '2');
  r.family = "carry";
  r.seed = 5;
  r.actor = AiSearchActor::Human;
  r.disposition = AiSearchBranchDisposition::PruneBeforeBacktest;
  r.branchReceiptFingerprintSha256 = std::string(64, '3');
  return r;
}

// Exact written form of pruned_receipt(): members in declaration order, absent optionals as null,
// enums in snake case, and a measured observation count of 0.
constexpr std::string_view kPrunedReceiptText =
    R"({"branchId":"id-a","branchKey":"a","parentBranchId":null,)"
    R"("hypothesisFingerprintSha256":"1111111111111111111111111111111111111111111111111111111111111111",)"
    R"("executionFingerprintSha256":"2222222222222222222222222222222222222222222222222222222222222222",)"
    R"("family":"carry","seed":5,"actor":"human","disposition":"prune_before_backtest","pruneReason":null,)"
    R"("pruneEvidence":null,"measuredTrainingObservationCount":0,"trainingReturnSeriesFingerprintSha256":null,)"
    R"("proofReceiptSha256":null,"innerTrialEvidence":null,"holdoutUsedForSelection":false,)"
    R"("branchReceiptFingerprintSha256":"3333333333333333333333333333333333333333333333333333333333333333"})";

// Replaces only the first match. A pattern that is not found records a failure and returns the
// text unchanged, so a mistyped pattern cannot pass as a reader fault.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Returns the reader's message without its position, or an empty string plus a recorded failure if
// the read succeeds. If " at line " is absent, rfind gives npos and substr keeps the whole
// message.
template <class T>
std::string read_error(const std::string& text) {
  auto read = read_json<T>(text);
  EXPECT_FALSE(read.has_value()) << text;
  if (read) return {};
  // Drop " at line L column C".
  const auto at = read.error().rfind(" at line ");
  return read.error().substr(0, at);
}

// Round-trips the pinned text, then reads it again with all six optional members removed. The
// shorter text still reads, and writing it back restores every null.
TEST(TrialRecordsTest, AbsentOptionalsAreWrittenAsNullAndReadBack) {
  const AiSearchTrialBranchReceipt receipt = pruned_receipt();
  EXPECT_EQ(to_json(receipt), kPrunedReceiptText);
  auto read = read_json<AiSearchTrialBranchReceipt>(std::string(kPrunedReceiptText));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_TRUE(platform::json::equal(*read, receipt));

  // The six optional members left out read as absent.
  std::string text(kPrunedReceiptText);
  for (const char* member : {R"("parentBranchId":null,)", R"("pruneReason":null,)", R"("pruneEvidence":null,)",
                             R"("trainingReturnSeriesFingerprintSha256":null,)", R"("proofReceiptSha256":null,)",
                             R"("innerTrialEvidence":null,)"})
    text = replace_once(text, member, "");
  auto shorter = read_json<AiSearchTrialBranchReceipt>(text);
  ASSERT_TRUE(shorter.has_value()) << shorter.error();
  EXPECT_EQ(to_json(*shorter), kPrunedReceiptText);
}

TEST(TrialRecordsTest, BranchReceiptReaderFaults) {
  const std::string text(kPrunedReceiptText);
  using R = AiSearchTrialBranchReceipt;
  // Required members cannot be left out, unlike the optionals. Repeated and unknown keys are
  // refused, and the unknown-key message lists all 17 members in order.
  EXPECT_EQ(read_error<R>(replace_once(text, R"("seed":5,)", "")), "missing field `seed`");
  EXPECT_EQ(read_error<R>(replace_once(text, R"("parentBranchId":null,)",
                                       R"("parentBranchId":null,"parentBranchId":null,)")),
            "duplicate field `parentBranchId`");
  EXPECT_EQ(read_error<R>(replace_once(text, R"("family")", R"("Family")")),
            "unknown field `Family`, expected one of `branchId`, `branchKey`, `parentBranchId`, "
            "`hypothesisFingerprintSha256`, `executionFingerprintSha256`, `family`, `seed`, `actor`, `disposition`, "
            "`pruneReason`, `pruneEvidence`, `measuredTrainingObservationCount`, "
            "`trainingReturnSeriesFingerprintSha256`, `proofReceiptSha256`, `innerTrialEvidence`, "
            "`holdoutUsedForSelection`, `branchReceiptFingerprintSha256`");
  // A bare number is the wrong type; only the start and end of that message are pinned.
  const std::string not_a_record = read_error<R>("5");
  EXPECT_EQ(not_a_record.rfind("invalid type: ", 0), 0u) << not_a_record;
  EXPECT_TRUE(not_a_record.ends_with(", expected struct AiSearchTrialBranchReceipt")) << not_a_record;
}

// A record may also be read from an array of its values in json_spec field order; it yields the
// same record as the object form.
TEST(TrialRecordsTest, BranchReceiptArrayForm) {
  const platform::json::Value tree = platform::json::to_value(pruned_receipt());
  platform::json::Array values;
  for (const auto& field : AiSearchTrialBranchReceipt::json_spec().fields()) values.push_back(*tree.find(field.name));
  ASSERT_EQ(values.size(), 17u);
  auto read = read_json<AiSearchTrialBranchReceipt>(platform::json::to_compact(values));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(to_json(*read), kPrunedReceiptText);

  // One value short is refused with both lengths named; one extra value is refused as trailing
  // characters instead.
  platform::json::Array short_values(values.begin(), values.end() - 1);
  EXPECT_EQ(read_error<AiSearchTrialBranchReceipt>(platform::json::to_compact(short_values)),
            "invalid length 16, expected struct AiSearchTrialBranchReceipt with 17 elements");
  platform::json::Array long_values = values;
  long_values.emplace_back(nullptr);
  EXPECT_EQ(read_error<AiSearchTrialBranchReceipt>(platform::json::to_compact(long_values)), "trailing characters");
  // The same length rule holds for other records: an attestation has 3 elements and an inner trial
  // receipt 5.
  EXPECT_EQ(read_error<AiSearchCompletenessAttestation>("[true]"),
            "invalid length 1, expected struct AiSearchCompletenessAttestation with 3 elements");
  EXPECT_EQ(read_error<AiSearchInnerTrialReceipt>("[]"),
            "invalid length 0, expected struct AiSearchInnerTrialReceipt with 5 elements");
}

TEST(TrialRecordsTest, EnumerationForms) {
  const std::string text(kPrunedReceiptText);
  const std::string disposition = R"("disposition":"prune_before_backtest")";
  // An enumeration also reads as a one-key object whose value is null, with blanks allowed around
  // the key and value.
  auto object_form =
      read_json<AiSearchTrialBranchReceipt>(replace_once(text, disposition, R"("disposition": { "measure" : null })"));
  ASSERT_TRUE(object_form.has_value()) << object_form.error();
  EXPECT_EQ(object_form->disposition, AiSearchBranchDisposition::Measure);

  using R = AiSearchTrialBranchReceipt;
  // Variant names are case-sensitive, and the message lists the accepted names.
  EXPECT_EQ(read_error<R>(replace_once(text, disposition, R"("disposition":"Measure")")),
            "unknown variant `Measure`, expected `measure` or `prune_before_backtest`");
  EXPECT_EQ(read_error<R>(replace_once(text, R"("actor":"human")", R"("actor":"robot")")),
            "unknown variant `robot`, expected one of `agent`, `human`, `deterministic_system_rule`");
  // Refused: an object form with content, with an extra key or with no key, and a number.
  for (const char* bad : {R"("disposition":{"measure":{}})", R"("disposition":{"measure":null,"x":null})",
                          R"("disposition":{})", R"("disposition":1)"})
    EXPECT_FALSE((read_json<R>(replace_once(text, disposition, bad)).has_value())) << bad;
}

TEST(TrialRecordsTest, IntegerAndFloatFields) {
  const std::string text(kPrunedReceiptText);
  using R = AiSearchTrialBranchReceipt;
  // The seed takes the full unsigned 64-bit range up to 2^64-1 and is written back unchanged.
  auto max_seed = read_json<R>(replace_once(text, R"("seed":5)", R"("seed":18446744073709551615)"));
  ASSERT_TRUE(max_seed.has_value()) << max_seed.error();
  EXPECT_EQ(max_seed->seed, 18446744073709551615ull);
  EXPECT_NE(to_json(*max_seed).find(R"("seed":18446744073709551615,)"), std::string::npos);
  // One past that maximum, any negative including -0, and a number with a fraction part are all
  // refused.
  for (const char* bad : {R"("seed":18446744073709551616)", R"("seed":-1)", R"("seed":-0)", R"("seed":1.0)"})
    EXPECT_FALSE((read_json<R>(replace_once(text, R"("seed":5)", bad)).has_value())) << bad;

  // An integral inner count reads as a float and is written back as one.
  const std::string inner =
      R"({"rawTrialCount":3,"effectiveTrialCount":3,"effectiveTrialCountStatus":"complete",)"
      R"("effectiveTrialCountMethod":"m","researchEvidenceReceiptSha256":"x"})";
  auto receipt = read_json<AiSearchInnerTrialReceipt>(inner);
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  // The count 3 is written back as 3.0. The receipt field "x" also reads, so the reader does not
  // check digest shape.
  EXPECT_EQ(to_json(*receipt), replace_once(inner, R"("effectiveTrialCount":3,)", R"("effectiveTrialCount":3.0,)"));

  // A non-finite float is written as null: a required float then fails to
  // read back, an optional one reads as absent.
  receipt->effectiveTrialCount = std::numeric_limits<double>::quiet_NaN();
  // NaN is written as null, and null cannot be read back into the required effectiveTrialCount.
  EXPECT_NE(to_json(*receipt).find(R"("effectiveTrialCount":null)"), std::string::npos);
  EXPECT_FALSE(read_json<AiSearchInnerTrialReceipt>(to_json(*receipt)).has_value());
}

class TrialReportRecordTest : public ::testing::Test {
 protected:
  // Builds a register from the sample input before each test; the ASSERT stops the test if
  // building fails.
  void SetUp() override {
    auto built = build_ai_search_trial_register(test_support::sample_register_input(3, 2, 12), 2);
    ASSERT_TRUE(built.has_value()) << built.error().message();
    report_ = *built;
    text_ = to_json(report_);
  }
  AiSearchTrialRegisterReport report_;
  std::string text_;
};

TEST_F(TrialReportRecordTest, PrintedReportReadsBackToTheSameRecordOrderText) {
  // Report -> value tree -> compact (canonical) text -> reader -> record order.
  const std::string printed = platform::json::to_compact(platform::json::to_value(report_));
  // The value-tree printer sorts keys by bytes, so its text differs from the record-order text of
  // to_json for the same record.
  EXPECT_NE(printed, text_);  // the printed keys are in byte order
  auto read = read_json<AiSearchTrialRegisterReport>(printed);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(to_json(*read), text_);
  EXPECT_TRUE(platform::json::equal(*read, report_));
  // So the self-fingerprint recomputes from the read record.
  AiSearchTrialRegisterReport body = *read;
  body.receiptFingerprintSha256.clear();
  // The stored fingerprint equals serialized_fingerprint of the report with that field cleared, so
  // it can be recomputed from a record read back from canonical text.
  EXPECT_EQ(serialized_fingerprint(body), report_.receiptFingerprintSha256);
}

TEST_F(TrialReportRecordTest, ReportReaderFaults) {
  using R = AiSearchTrialRegisterReport;
  const std::string status = R"("status":")" + report_.status + "\",";
  EXPECT_EQ(read_error<R>(replace_once(text_, status, status + status)), "duplicate field `status`");
  // An undeclared key is refused in the report but skipped in the nested estimate.
  EXPECT_EQ(read_error<R>(replace_once(text_, R"("trainingOnly")", R"("extra":1,"trainingOnly")")).rfind(
                "unknown field `extra`, expected one of `schema`, `engine`, ", 0),
            0u);
  // Unknown keys inside measuredMacroEffectiveTrials, even with nested arrays and objects as
  // values, are skipped and disappear on writing.
  auto nested = read_json<R>(replace_once(text_, R"("measuredMacroEffectiveTrials":{)",
                                          R"("measuredMacroEffectiveTrials":{"extra":[1,{"a":2}],)"));
  ASSERT_TRUE(nested.has_value()) << nested.error();
  EXPECT_EQ(to_json(*nested), text_);
  // A count given as a float is refused; an empty branch list reads.
  EXPECT_FALSE(read_json<R>(replace_once(text_, R"("rawMacroTrialCount":5,)", R"("rawMacroTrialCount":5.0,)"))
                   .has_value());
  // A report with an empty branch list still writes and reads back.
  R empty = report_;
  empty.branches.clear();
  EXPECT_TRUE(read_json<R>(to_json(empty)).has_value());
  // The report's array form needs 31 elements, and null is refused as the wrong type.
  EXPECT_EQ(read_error<R>("[]"), "invalid length 0, expected struct AiSearchTrialRegisterReport with 31 elements");
  EXPECT_TRUE(read_error<R>("null").ends_with(", expected struct AiSearchTrialRegisterReport"));
}

TEST_F(TrialReportRecordTest, EqualityComparesFloatsByValueAndTextsByBytes) {
  AiSearchTrialRegisterReport zero = report_;
  zero.measuredMacroEffectiveTrials.averagePositivePairwiseCorrelation = 0.0;
  AiSearchTrialRegisterReport negative_zero = zero;
  negative_zero.measuredMacroEffectiveTrials.averagePositivePairwiseCorrelation = -0.0;
  // equal compares floats as numbers, so 0.0 and -0.0 are equal even though they are written
  // differently.
  EXPECT_TRUE(platform::json::equal(zero, negative_zero));
  EXPECT_NE(to_json(zero), to_json(negative_zero));

  AiSearchTrialRegisterReport altered = report_;
  // The ASSERT guards the dereference and requires the sample's last branch to carry prune
  // evidence; changing one byte of it makes the reports unequal.
  ASSERT_TRUE(altered.branches.back().pruneEvidence);
  altered.branches.back().pruneEvidence->back() = '!';
  EXPECT_FALSE(platform::json::equal(altered, report_));
  AiSearchTrialRegisterReport nan = report_;
  nan.measuredMacroEffectiveTrialCount = std::numeric_limits<double>::quiet_NaN();
  // NaN is never equal, so a report holding one is not equal even to itself.
  EXPECT_FALSE(platform::json::equal(nan, nan));
}

TEST(TrialRecordsTest, VerificationReceiptIsWrittenInDeclarationOrder) {
  AiSearchTrialRegisterVerificationReceipt receipt;
  const std::string text = to_json(receipt);
  // A default receipt writes empty strings and false in declaration order; the field counts below
  // pin the array lengths the readers expect.
  EXPECT_EQ(text.rfind(R"({"schema":"","engine":"","status":"","verified":false,"accountingSafeToRead":false,)", 0),
            0u);
  EXPECT_NE(text.find(R"("writesClipboard":false,"opensTradingview":false,"publishesReport":false,)"),
            std::string::npos);
  EXPECT_EQ(AiSearchTrialRegisterVerificationReceipt::json_spec().fields().size(), 27u);
  EXPECT_EQ(AiSearchTrialRegisterReport::json_spec().fields().size(), 31u);
}

}  // namespace
}  // namespace kestrova::ai_search_trials
