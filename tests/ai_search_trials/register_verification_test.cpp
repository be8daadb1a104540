// Trial register verification: intact reports verify, any difference is an
// "identity_mismatch" receipt, and only a failing rebuild is an error.

#include <gtest/gtest.h>

#include <string>

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"
#include "platform/sha256.hpp"
#include "tests/support/engine/trial_builders.hpp"

namespace kestrova::ai_search_trials {
namespace {

namespace test_support = velmora::test_support;

using test_support::register_input;
using test_support::sample_register_input;
using test_support::trial_measured_branch;
using test_support::trial_pruned_branch;

// Tests verify_ai_search_trial_register and its two shortcuts. The verifier rebuilds the report
// from the input, compares it with the expected report, and returns a receipt that carries its own
// fingerprint. Every build and verify here uses 2 processors. A report built from the same input
// verifies. An altered field, a stale or upper-case receipt fingerprint, a signed zero, or a
// report of another input yields identity_mismatch with all safety flags false. Only an input the
// builder rejects makes verify return an error. Altered reports are sometimes re-fingerprinted,
// which separates the receipt-matches-body check from the comparison with the rebuild.
AiSearchTrialRegisterReport build_ok(const AiSearchTrialRegisterInput& input) {
  auto report = build_ai_search_trial_register(input, 2);
  EXPECT_TRUE(report.has_value()) << report.error().message();
  return report ? *report : AiSearchTrialRegisterReport{};
}

// On failure, returns a default receipt so the test can go on; error() is read only when the
// expectation fails.
AiSearchTrialRegisterVerificationReceipt verify_ok(const AiSearchTrialRegisterInput& input,
                                                   const AiSearchTrialRegisterReport& expected) {
  auto receipt = verify_ai_search_trial_register(input, expected, 2);
  EXPECT_TRUE(receipt.has_value()) << receipt.error().message();
  return receipt ? *receipt : AiSearchTrialRegisterVerificationReceipt{};
}

// Empties the receipt field and finalizes again, so the receipt matches the altered body. Other
// stored fingerprints, such as the registry one, are left as they were.
AiSearchTrialRegisterReport refingerprinted(AiSearchTrialRegisterReport report) {
  report.receiptFingerprintSha256.clear();
  return finalize_report(std::move(report));
}

// Fixed schema and engine, all ten side-effect flags false, and a receipt fingerprint equal to the
// SHA-256 of its JSON with that field emptied.
void expect_flags_and_self_fingerprint(const AiSearchTrialRegisterVerificationReceipt& receipt) {
  EXPECT_EQ(receipt.schema, "velmora.ai_search_trial_register_verification.v1");
  EXPECT_EQ(receipt.engine, "rust_recompute_ai_search_trial_register_v1");
  for (bool flag : {receipt.createsRun, receipt.opensHoldout, receipt.writesLedger, receipt.writesClipboard,
                    receipt.opensTradingview, receipt.publishesReport, receipt.placesOrders, receipt.usesNetwork,
                    receipt.readsInputFiles, receipt.writesFiles})
    EXPECT_FALSE(flag);
  AiSearchTrialRegisterVerificationReceipt copy = receipt;
  copy.receiptFingerprintSha256.clear();
  EXPECT_EQ(platform::sha256_hex(platform::json::to_json(copy)), receipt.receiptFingerprintSha256);
}

// A mismatch clears verified and both safe-to-use flags, but it is still a well-formed receipt
// rather than an error.
void expect_mismatch(const AiSearchTrialRegisterVerificationReceipt& receipt) {
  EXPECT_EQ(receipt.status, "identity_mismatch");
  EXPECT_FALSE(receipt.verified);
  EXPECT_FALSE(receipt.accountingSafeToRead);
  EXPECT_FALSE(receipt.measuredEffectiveTrialEstimateSafeToUse);
  expect_flags_and_self_fingerprint(receipt);
}

// With an intact report, the body fingerprint, stored receipt and recomputed receipt are the same
// hash, and each part's expected and recomputed fingerprints agree.
TEST(TrialRegisterVerificationTest, BuiltReportVerifies) {
  const AiSearchTrialRegisterInput input = sample_register_input(3, 0, 10);
  const AiSearchTrialRegisterReport report = build_ok(input);
  const AiSearchTrialRegisterVerificationReceipt receipt = verify_ok(input, report);
  EXPECT_EQ(receipt.status, "verified");
  EXPECT_TRUE(receipt.verified);
  EXPECT_TRUE(receipt.accountingSafeToRead);
  EXPECT_TRUE(receipt.expectedReportReceiptMatchesBody);
  EXPECT_TRUE(receipt.measuredEffectiveTrialEstimateSafeToUse);
  EXPECT_EQ(receipt.expectedReportReceiptSha256, report.receiptFingerprintSha256);
  EXPECT_EQ(receipt.expectedReportBodyFingerprintSha256, report.receiptFingerprintSha256);
  EXPECT_EQ(receipt.recomputedReportReceiptSha256, report.receiptFingerprintSha256);
  EXPECT_EQ(receipt.expectedInputContractFingerprintSha256, receipt.recomputedInputContractFingerprintSha256);
  EXPECT_EQ(receipt.expectedBranchRegistryFingerprintSha256, receipt.recomputedBranchRegistryFingerprintSha256);
  EXPECT_EQ(receipt.expectedMeasuredBranchMatrixFingerprintSha256,
            receipt.recomputedMeasuredBranchMatrixFingerprintSha256);
  expect_flags_and_self_fingerprint(receipt);
}

// A caller that has just built the report compares it with itself; that is
// the full verification's receipt, byte for byte, because the rebuild is the
// same pure function of the same input.
TEST(TrialRegisterVerificationTest, ComparingWithTheJustBuiltReportIsTheVerification) {
  // Covers inputs with and without pruned branches. Verifying against the report itself, and
  // verifying a just-built report, must both serialize exactly like the full verification.
  for (const AiSearchTrialRegisterInput& input : {sample_register_input(3, 0, 10), sample_register_input(2, 2, 10)}) {
    const AiSearchTrialRegisterReport report = build_ok(input);
    const std::string full = platform::json::to_json(verify_ok(input, report));
    EXPECT_EQ(platform::json::to_json(verify_ai_search_trial_register_against(report, report)), full);
    EXPECT_EQ(platform::json::to_json(verify_built_ai_search_trial_register(report)), full);
  }
}

// Pruned branches do not make the measured-only estimate unsafe to use.
TEST(TrialRegisterVerificationTest, PrunedBranchesStillAllowTheMeasuredEstimate) {
  const AiSearchTrialRegisterInput input = sample_register_input(2, 2, 10);
  const AiSearchTrialRegisterVerificationReceipt receipt = verify_ok(input, build_ok(input));
  EXPECT_TRUE(receipt.verified);
  EXPECT_TRUE(receipt.measuredEffectiveTrialEstimateSafeToUse);
}

// Constant series leave the estimate unavailable: the report verifies and its accounting can be
// read, but the estimate must not be used.
TEST(TrialRegisterVerificationTest, UnavailableEstimateIsSafeToReadButNotToUse) {
  const AiSearchTrialRegisterInput input =
      register_input({trial_measured_branch("a", {0.5, 0.5, 0.5}), trial_measured_branch("b", {0.1, 0.1, 0.1})});
  const AiSearchTrialRegisterVerificationReceipt receipt = verify_ok(input, build_ok(input));
  EXPECT_EQ(receipt.status, "verified");
  EXPECT_TRUE(receipt.verified);
  EXPECT_TRUE(receipt.accountingSafeToRead);
  EXPECT_FALSE(receipt.measuredEffectiveTrialEstimateSafeToUse);
}

TEST(TrialRegisterVerificationTest, AlteredBranchTextWithoutNewFingerprint) {
  const AiSearchTrialRegisterInput input = sample_register_input(2, 1, 10);
  AiSearchTrialRegisterReport altered = build_ok(input);
  // With two measured and one pruned branch, index 2 is the pruned receipt, so pruneEvidence holds
  // a value to edit.
  altered.branches[2].pruneEvidence->front() = 'c';
  const AiSearchTrialRegisterVerificationReceipt receipt = verify_ok(input, altered);
  // The stored receipt no longer matches the edited body's hash, so the mismatch is caught before
  // any comparison with the rebuild.
  EXPECT_FALSE(receipt.expectedReportReceiptMatchesBody);
  EXPECT_NE(receipt.expectedReportBodyFingerprintSha256, receipt.expectedReportReceiptSha256);
  expect_mismatch(receipt);
}

TEST(TrialRegisterVerificationTest, AlteredBranchTextWithNewFingerprint) {
  const AiSearchTrialRegisterInput input = sample_register_input(2, 1, 10);
  AiSearchTrialRegisterReport altered = build_ok(input);
  altered.branches[2].pruneEvidence->front() = 'c';
  // The receipt now matches the edited body, yet the rebuild still differs, so the result is still
  // a mismatch.
  altered = refingerprinted(altered);
  const AiSearchTrialRegisterVerificationReceipt receipt = verify_ok(input, altered);
  EXPECT_TRUE(receipt.expectedReportReceiptMatchesBody);
  // The registry fingerprint was not recomputed, so both sides still agree.
  EXPECT_EQ(receipt.expectedBranchRegistryFingerprintSha256, receipt.recomputedBranchRegistryFingerprintSha256);
  expect_mismatch(receipt);
}

TEST(TrialRegisterVerificationTest, ChangedFloatIsAMismatch) {
  const AiSearchTrialRegisterInput input = sample_register_input(3, 0, 10);
  AiSearchTrialRegisterReport altered = build_ok(input);
  *altered.measuredMacroEffectiveTrialCount += 1e-6;
  // A change of one millionth in a derived float is enough for a mismatch.
  expect_mismatch(verify_ok(input, altered));
  const AiSearchTrialRegisterVerificationReceipt refingerprinted_receipt = verify_ok(input, refingerprinted(altered));
  EXPECT_TRUE(refingerprinted_receipt.expectedReportReceiptMatchesBody);
  expect_mismatch(refingerprinted_receipt);
}

TEST(TrialRegisterVerificationTest, UpperCaseReceiptFingerprintIsAMismatch) {
  const AiSearchTrialRegisterInput input = sample_register_input(2, 0, 10);
  AiSearchTrialRegisterReport report = build_ok(input);
  const std::string lower = report.receiptFingerprintSha256;
  // Only the hex letters a-f change; digits stay, so the value differs from the lower-case
  // fingerprint only in case.
  for (char& c : report.receiptFingerprintSha256)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  const AiSearchTrialRegisterVerificationReceipt receipt = verify_ok(input, report);
  EXPECT_EQ(receipt.expectedReportReceiptSha256, report.receiptFingerprintSha256);  // copied as it stands
  // The body is still hashed to lower-case hex, so the receipt comparison is exact and
  // case-sensitive.
  EXPECT_EQ(receipt.expectedReportBodyFingerprintSha256, lower);
  EXPECT_FALSE(receipt.expectedReportReceiptMatchesBody);
  expect_mismatch(receipt);
}

TEST(TrialRegisterVerificationTest, NegativeZeroNeverVerifies) {
  // Two measured branches with opposite series: the average positive
  // correlation is exactly 0.0.
  const AiSearchTrialRegisterInput input =
      register_input({trial_measured_branch("a", {0.01, 0.02, 0.03}), trial_measured_branch("b", {0.03, 0.02, 0.01})});
  const AiSearchTrialRegisterReport report = build_ok(input);
  // The opposite series give a correlation whose positive average is exactly 0.0.
  ASSERT_EQ(report.measuredMacroEffectiveTrials.averagePositivePairwiseCorrelation, 0.0);
  AiSearchTrialRegisterReport signed_zero = report;
  // -0.0 compares equal to 0.0 as a double, so this field must be told apart through the
  // serialized text.
  signed_zero.measuredMacroEffectiveTrials.averagePositivePairwiseCorrelation = -0.0;
  // Unchanged fingerprint: the written body differs (-0.0 against 0.0).
  const AiSearchTrialRegisterVerificationReceipt stale = verify_ok(input, signed_zero);
  EXPECT_FALSE(stale.expectedReportReceiptMatchesBody);
  expect_mismatch(stale);
  // Re-fingerprinted: the body matches, but the report's own fingerprint now
  // differs from the rebuilt one.
  const AiSearchTrialRegisterVerificationReceipt fresh = verify_ok(input, refingerprinted(signed_zero));
  EXPECT_TRUE(fresh.expectedReportReceiptMatchesBody);
  expect_mismatch(fresh);
}

TEST(TrialRegisterVerificationTest, ReportOfAnotherInput) {
  const AiSearchTrialRegisterInput input = sample_register_input(2, 1, 10);
  AiSearchTrialRegisterInput other_input = input;
  // Changing a pruned seed leaves the measured matrix alone but changes the input contract, so the
  // report belongs to another input.
  other_input.branches[2].seed += 1;
  const AiSearchTrialRegisterVerificationReceipt receipt = verify_ok(input, build_ok(other_input));
  EXPECT_TRUE(receipt.expectedReportReceiptMatchesBody);
  EXPECT_NE(receipt.expectedInputContractFingerprintSha256, receipt.recomputedInputContractFingerprintSha256);
  EXPECT_EQ(receipt.expectedMeasuredBranchMatrixFingerprintSha256,
            receipt.recomputedMeasuredBranchMatrixFingerprintSha256);
  expect_mismatch(receipt);
}

TEST(TrialRegisterVerificationTest, InvalidInputIsTheBuildersError) {
  const AiSearchTrialRegisterInput valid = sample_register_input(2, 0, 10);
  const AiSearchTrialRegisterReport report = build_ok(valid);
  AiSearchTrialRegisterInput too_many = valid;
  // 2 + 31 = 33 branches exceeds the 32 limit, so verify returns the builder's parse error instead
  // of a receipt.
  for (int i = 0; i < 31; ++i) too_many.branches.push_back(trial_pruned_branch("p" + std::to_string(i)));
  auto receipt = verify_ai_search_trial_register(too_many, report, 2);
  ASSERT_FALSE(receipt.has_value());
  EXPECT_EQ(receipt.error(), EngineError::parse("AI search trial register must contain between 1 and 32 branches."));
}

}  // namespace
}  // namespace kestrova::ai_search_trials
