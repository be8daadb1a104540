// Written forms, readers and equality of the program register's records.

#include <gtest/gtest.h>

#include <string>

#include "engine/ai_research_program/ai_research_program.hpp"
#include "platform/json_record.hpp"
#include "tests/support/assertions.hpp"

namespace ai_research_program = kestrova::ai_research_program;
namespace json = platform::json;

namespace {

using velmora::test_support::fails_with;
using velmora::test_support::fails_with_prefix;

using Attestation = ai_research_program::AiResearchProgramCompletenessAttestation;
using BranchReceipt = ai_research_program::AiResearchProgramBranchReceipt;
using DesignReceipt = ai_research_program::AiResearchProgramDesignReceipt;
using ReviewReceipt = ai_research_program::AiResearchProgramReviewReceipt;
using Verification = ai_research_program::AiResearchProgramRegisterVerificationReceipt;

// The canonical written text: fields in declaration order, compact, with no spaces. The tests
// below expect it whatever order the input used.
const std::string kAttestationText =
    R"({"allDesignsDeclaredBeforeFirstProof":true,"allBranchSetsLockedBeforeFirstProof":true,"attestedBy":"human"})";

// A record reads from either an object with keys in any order or a positional array [flag, flag,
// attestedBy]. Both give equal records and the same written text.
TEST(Attestation, ObjectInAnyOrderAndArrayFormReadAlike) {
  auto from_object = json::read_json<Attestation>(
      R"({"attestedBy":"human","allBranchSetsLockedBeforeFirstProof":true,"allDesignsDeclaredBeforeFirstProof":true})");
  auto from_array = json::read_json<Attestation>(R"([true,true,"human"])");
  ASSERT_TRUE(from_object) << from_object.error();
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_TRUE(*from_object == *from_array);
  EXPECT_EQ(json::to_json(*from_object), kAttestationText);
  EXPECT_EQ(json::to_json(*from_array), kAttestationText);
}

// Reader errors name the fault and the line and column where reading stopped, and they are
// compared in full.
TEST(Attestation, RefusesFaultsTheDeclarationDecides) {
  EXPECT_TRUE(fails_with(
      json::read_json<Attestation>(
          R"({"allDesignsDeclaredBeforeFirstProof":true,"allBranchSetsLockedBeforeFirstProof":true,"attestedBy":"human","extra":1})"),
      "unknown field `extra`, expected one of `allDesignsDeclaredBeforeFirstProof`, "
      "`allBranchSetsLockedBeforeFirstProof`, `attestedBy` at line 1 column 114"));
  // A repeated key is refused even when both values are the same.
  EXPECT_TRUE(fails_with(json::read_json<Attestation>(R"({"attestedBy":"human","attestedBy":"human"})"),
                         "duplicate field `attestedBy` at line 1 column 34"));
  EXPECT_TRUE(
      fails_with(json::read_json<Attestation>(
                     R"({"allDesignsDeclaredBeforeFirstProof":true,"allBranchSetsLockedBeforeFirstProof":true})"),
                 "missing field `attestedBy` at line 1 column 86"));
  // attestedBy accepts only the three spellings listed in the message.
  EXPECT_TRUE(fails_with(
      json::read_json<Attestation>(
          R"({"allDesignsDeclaredBeforeFirstProof":true,"allBranchSetsLockedBeforeFirstProof":true,"attestedBy":"system"})"),
      "unknown variant `system`, expected one of `agent`, `human`, `deterministic_system_rule` at line 1 column 107"));
  // The array form must have exactly three elements.
  EXPECT_TRUE(fails_with(json::read_json<Attestation>("[true,true]"),
                         "invalid length 2, expected struct AiResearchProgramCompletenessAttestation with 3 elements "
                         "at line 1 column 11"));
  // The type part of the message comes from json::describe, so the expected text follows the
  // library's own wording.
  EXPECT_TRUE(fails_with(json::read_json<Attestation>("7"),
                         "invalid type: " + json::describe(json::Value::u64(7)) +
                             ", expected struct AiResearchProgramCompletenessAttestation at line 1 "
                             "column 1"));
  // False flags read unchanged: only a recomputation judges them.
  auto false_flags = json::read_json<Attestation>(R"([false,false,"agent"])");
  // The reader does no semantic check of the flags.
  ASSERT_TRUE(false_flags);
  EXPECT_FALSE(false_flags->allDesignsDeclaredBeforeFirstProof);
}

// A default receipt writes its optional fields as null rather than leaving them out, counts as 0
// and flags as false. Reading that text back gives an equal record.
TEST(ReviewReceipt, NothingNominatedWritesNullsAndReadsBack) {
  ReviewReceipt receipt;
  receipt.status = "not_nominated";
  const std::string text = json::to_json(receipt);
  EXPECT_EQ(text,
            R"({"status":"not_nominated","designId":null,"branchKey":null,"programBranchKey":null,)"
            R"("lockedBeforeFirstProof":false,"comparedBranches":0,"rankedByPerformance":false,"holdoutUsedForSelection":false})");
  auto back = json::read_json<ReviewReceipt>(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->designId.has_value());
  EXPECT_TRUE(*back == receipt);
}

// The array form takes the eight values in declaration order. Seven are refused with a length
// message. A ninth is refused as trailing characters, because the reader expects the closing
// bracket after the eighth.
TEST(ReviewReceipt, ArrayFormOfEightValues) {
  auto read = json::read_json<ReviewReceipt>(R"(["not_nominated",null,null,null,false,0,false,false])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->status, "not_nominated");
  EXPECT_TRUE(fails_with(
      json::read_json<ReviewReceipt>(R"(["not_nominated",null,null,null,false,0,false])"),
      "invalid length 7, expected struct AiResearchProgramReviewReceipt with 8 elements at line 1 column 46"));
  EXPECT_TRUE(fails_with(json::read_json<ReviewReceipt>(R"(["not_nominated",null,null,null,false,0,false,false,1])"),
                         "trailing characters at line 1 column 53"));
}

// A fixed receipt with parentProgramBranchId left unset, so it writes that key as null. Reading
// succeeds even with short branch IDs such as "PBR-X".
BranchReceipt sample_branch() {
  BranchReceipt branch;
  branch.designId = "ANR-00000000000000AA";
  branch.designFingerprintSha256 = std::string(64, '1');
  branch.researchMissionId = "ARM-1";
  branch.branchId = "b1";
  branch.branchKey = "k1";
  branch.programBranchId = "PBR-X";
  branch.programBranchKey = "PBK-X";
  branch.executionFingerprintSha256 = std::string(64, '2');
  branch.disposition = kestrova::ai_search_trials::AiSearchBranchDisposition::Measure;
  branch.childBranchReceiptSha256 = std::string(64, '3');
  branch.programBranchReceiptSha256 = std::string(64, '4');
  return branch;
}

// The object text of `branch` with one member replaced or removed.
std::string branch_text_without(const std::string& key) {
  // to_value and to_compact write keys in byte order, unlike to_json, so these texts also check
  // that reading does not depend on key order.
  json::Value value = json::to_value(sample_branch());
  value.as_object().erase(key);
  return json::to_compact(value);
}

// A missing key and null both read as an unset parent. An empty string is a present value, so that
// record differs from the unset one.
TEST(BranchReceipt, AbsentNullAndEmptyParent) {
  auto absent = json::read_json<BranchReceipt>(branch_text_without("parentProgramBranchId"));
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_TRUE(*absent == sample_branch());
  json::Value with_null = json::to_value(sample_branch());
  EXPECT_TRUE(with_null.as_object().at("parentProgramBranchId").is_null());
  auto null_read = json::read_json<BranchReceipt>(json::to_compact(with_null));
  ASSERT_TRUE(null_read);
  EXPECT_TRUE(*null_read == *absent);
  BranchReceipt empty_parent = sample_branch();
  empty_parent.parentProgramBranchId = "";
  auto empty_read = json::read_json<BranchReceipt>(json::to_json(empty_parent));
  ASSERT_TRUE(empty_read);
  EXPECT_TRUE(empty_read->parentProgramBranchId.has_value());
  EXPECT_FALSE(*empty_read == *absent);
}

// Each required key must be present.
TEST(BranchReceipt, RequiredKeysAndCase) {
  EXPECT_TRUE(fails_with_prefix(json::read_json<BranchReceipt>(branch_text_without("disposition")),
                                "missing field `disposition` at"));
  // Value-tree text lists designFingerprintSha256 before designId: with both
  // designId and branchKey gone the first missing in declaration order is named.
  json::Value value = json::to_value(sample_branch());
  value.as_object().erase("designId");
  value.as_object().erase("branchKey");
  EXPECT_TRUE(
      fails_with_prefix(json::read_json<BranchReceipt>(json::to_compact(value)), "missing field `designId` at"));
  // A key differing only in letter case is undeclared.
  std::string text = json::to_json(sample_branch());
  // Inserting at index 1 places the extra key just after the opening brace.
  text.insert(1, R"("DesignId":"x",)");
  EXPECT_TRUE(fails_with_prefix(json::read_json<BranchReceipt>(text),
                                "unknown field `DesignId`, expected one of `designId`, "));
  // A repeated optional key is refused even when both values are null.
  std::string repeated = json::to_json(sample_branch());
  // The record still has its own null parent, so the key now appears twice.
  repeated.insert(1, R"("parentProgramBranchId":null,)");
  EXPECT_TRUE(
      fails_with_prefix(json::read_json<BranchReceipt>(repeated), "duplicate field `parentProgramBranchId` at"));
}

// to_json starts with designId because it follows declaration order. The value tree sorts keys by
// bytes, so branchId comes first there and designFingerprintSha256 precedes designId.
TEST(BranchReceipt, ValueTreeIsByteOrderedRecordOrderIsDeclared) {
  const std::string record_order = json::to_json(sample_branch());
  const std::string canonical = json::to_compact(json::to_value(sample_branch()));
  EXPECT_EQ(record_order.rfind(R"({"designId":)", 0), 0u);
  EXPECT_EQ(canonical.rfind(R"({"branchId":)", 0), 0u);
  EXPECT_LT(canonical.find("\"designFingerprintSha256\""), canonical.find("\"designId\""));
}

// rawMacroTrialCount takes the full unsigned 64-bit range. A value of 2^64, a negative or
// negative-zero number, or a decimal or exponent form is refused. Each bad value replaces the
// maximum in otherwise valid text.
TEST(DesignReceipt, CountBounds) {
  DesignReceipt receipt;
  receipt.rawMacroTrialCount = 18446744073709551615ULL;
  const std::string text = json::to_json(receipt);
  auto back = json::read_json<DesignReceipt>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::to_json(*back), text);
  for (const char* bad : {"18446744073709551616", "-1", "-0", "1.0", "1e3"}) {
    std::string changed = text;
    const std::string from = "18446744073709551615";
    changed.replace(changed.find(from), from.size(), bad);
    EXPECT_FALSE(json::read_json<DesignReceipt>(changed).has_value()) << bad;
  }
}

// Fields not set here keep their defaults. Both write paths must still produce text the reader
// accepts.
Verification sample_verification() {
  Verification receipt;
  receipt.schema = "velmora.ai_research_program_register_verification.v1";
  receipt.engine = "rust_recompute_ai_research_program_register_v1";
  receipt.status = "verified";
  receipt.verified = true;
  receipt.expectedReportReceiptSha256 = std::string(64, 'a');
  receipt.receiptFingerprintSha256 = std::string(64, 'f');
  return receipt;
}

// Text in declaration order and text in byte order read back to equal records. A flag the sample
// never sets is still written, as false.
TEST(VerificationReceipt, ReadsRecordOrderAndByteOrderAlike) {
  const Verification receipt = sample_verification();
  auto from_record_order = json::read_json<Verification>(json::to_json(receipt));
  auto from_value_text = json::read_json<Verification>(json::to_compact(json::to_value(receipt)));
  ASSERT_TRUE(from_record_order);
  ASSERT_TRUE(from_value_text);
  EXPECT_TRUE(*from_record_order == receipt);
  EXPECT_TRUE(*from_value_text == receipt);
  EXPECT_NE(json::to_json(receipt).find(R"("opensTradingview":false)"), std::string::npos);
}

// replaced changes only the first occurrence. For "{" that is the opening brace, so the inserted
// key comes first.
TEST(VerificationReceipt, RefusesMalformedObjects) {
  const std::string text = json::to_json(sample_verification());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // A one-letter change of case makes the key undeclared.
  EXPECT_TRUE(fails_with_prefix(json::read_json<Verification>(replaced("\"opensTradingview\"", "\"opensTradingView\"")),
                                "unknown field `opensTradingView`, expected one of `schema`, "));
  EXPECT_TRUE(
      fails_with_prefix(json::read_json<Verification>(replaced("{", R"({"extra":true,)")), "unknown field `extra`"));
  EXPECT_TRUE(fails_with_prefix(json::read_json<Verification>(replaced(R"(,"writesFiles":false)", "")),
                                "missing field `writesFiles`"));
  // The inserted copy comes before the original, and the second occurrence is reported as a
  // duplicate.
  EXPECT_TRUE(fails_with_prefix(json::read_json<Verification>(replaced("{", R"({"verified":true,)")),
                                "duplicate field `verified`"));
  // Null is refused where a boolean is required.
  EXPECT_TRUE(fails_with_prefix(json::read_json<Verification>(replaced(R"("verified":true)", R"("verified":null)")),
                                "invalid type: null, expected a boolean"));
  // The array form needs all 29 fields, and an empty array fails with a length message at column
  // 2.
  EXPECT_TRUE(fails_with(
      json::read_json<Verification>("[]"),
      "invalid length 0, expected struct AiResearchProgramRegisterVerificationReceipt with 29 elements at line 1 "
      "column 2"));
}

}  // namespace
