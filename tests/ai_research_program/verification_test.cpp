// Program register verification: an intact report verifies; any difference
// is an "identity_mismatch" receipt; only a failed rebuild is an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/ai_research_program/ai_research_program_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"
#include "tests/support/engine/program_builder.hpp"

namespace ai_research_program = kestrova::ai_research_program;
namespace ai_search_trials = kestrova::ai_search_trials;
namespace test_support = velmora::test_support;

namespace {

using Input = ai_research_program::AiResearchProgramRegisterInput;
using Report = ai_research_program::AiResearchProgramRegisterReport;
using Receipt = ai_research_program::AiResearchProgramRegisterVerificationReceipt;

// Builds the register through the engine. A failed build is recorded as a non-fatal test failure
// with the engine's message, and a default Report is returned so the calling test can continue and
// report further differences.
Report built(const Input& input) {
  auto report = ai_research_program::build_ai_research_program_register(input);
  EXPECT_TRUE(report) << report.error().message();
  return report ? *report : Report{};
}

// Runs the full verification, which rebuilds from the input and compares with the expected report.
// A verification error is recorded as a non-fatal failure and yields a default Receipt. A mismatch
// is not an error here: it comes back as a successful receipt with a mismatch status.
Receipt verified(const Input& input, const Report& expected) {
  auto receipt = ai_research_program::verify_ai_research_program_register(input, expected);
  EXPECT_TRUE(receipt) << receipt.error().message();
  return receipt ? *receipt : Receipt{};
}

// Gives an edited report a receipt fingerprint that agrees with its edited body, as
// ChangedTextWithRecomputedReceiptIsAMismatch checks through expectedReportReceiptMatchesBody. A
// mismatch then cannot come from a stale fingerprint alone.
Report refingerprinted(Report report) {
  report.receiptFingerprintSha256.clear();
  return ai_research_program::finalize_report(std::move(report));
}

// Checks that the four component fingerprints supplied in the expected report agree with those
// recomputed from the input. Used where only the receipt text or a field outside these components
// was changed.
void expect_fingerprint_pairs_equal(const Receipt& receipt) {
  EXPECT_EQ(receipt.expectedInputContractFingerprintSha256, receipt.recomputedInputContractFingerprintSha256);
  EXPECT_EQ(receipt.expectedDesignRegistryFingerprintSha256, receipt.recomputedDesignRegistryFingerprintSha256);
  EXPECT_EQ(receipt.expectedBranchRegistryFingerprintSha256, receipt.recomputedBranchRegistryFingerprintSha256);
  EXPECT_EQ(receipt.expectedMeasuredBranchMatrixFingerprintSha256,
            receipt.recomputedMeasuredBranchMatrixFingerprintSha256);
}

// The outcome every tampered report must produce: the receipt is still returned, with status
// "identity_mismatch" and all three trust flags false.
void expect_mismatch(const Receipt& receipt) {
  EXPECT_EQ(receipt.status, "identity_mismatch");
  EXPECT_FALSE(receipt.verified);
  EXPECT_FALSE(receipt.accountingSafeToRead);
  EXPECT_FALSE(receipt.globalEffectiveTrialEstimateSafeToUse);
}

TEST(ProgramVerification, IntactReportVerifies) {
  test_support::ProgramShape shape;
  shape.prunedBranches = false;  // all measured: a global count exists
  const Input input = test_support::build_program_input(shape);
  const Report report = built(input);
  // The global effective-trial estimate is only safe to use when every declared trial was
  // measured, which this status asserts before it is relied on below.
  ASSERT_EQ(report.status, "complete_all_declared_trials_measured");
  const Receipt receipt = verified(input, report);
  EXPECT_EQ(receipt.schema, "velmora.ai_research_program_register_verification.v1");
  EXPECT_EQ(receipt.engine, "rust_recompute_ai_research_program_register_v1");
  EXPECT_EQ(receipt.status, "verified");
  EXPECT_TRUE(receipt.verified);
  EXPECT_TRUE(receipt.accountingSafeToRead);
  EXPECT_TRUE(receipt.globalEffectiveTrialEstimateSafeToUse);
  // For an untouched report, the receipt fingerprint stored in the report, the fingerprint of its
  // body and the recomputed one are all the same text.
  EXPECT_TRUE(receipt.expectedReportReceiptMatchesBody);
  EXPECT_EQ(receipt.expectedReportReceiptSha256, report.receiptFingerprintSha256);
  EXPECT_EQ(receipt.expectedReportBodyFingerprintSha256, report.receiptFingerprintSha256);
  EXPECT_EQ(receipt.recomputedReportReceiptSha256, report.receiptFingerprintSha256);
  expect_fingerprint_pairs_equal(receipt);
  // Verification is a pure recomputation, so every side-effect flag, reading input files included,
  // must be false.
  EXPECT_FALSE(receipt.createsRun || receipt.opensHoldout || receipt.writesLedger || receipt.writesClipboard ||
               receipt.opensTradingview || receipt.publishesReport || receipt.placesOrders || receipt.usesNetwork ||
               receipt.readsInputFiles || receipt.writesFiles);
  // The receipt's own fingerprint is the SHA-256 of its JSON with that one field emptied. Clearing
  // a copy and hashing it reproduces it.
  Receipt body = receipt;
  body.receiptFingerprintSha256.clear();
  EXPECT_EQ(receipt.receiptFingerprintSha256, platform::sha256_hex(platform::json::to_json(body)));
  // A caller that has just built the report verifies it without rebuilding it
  // or hashing it again: the same receipt, byte for byte.
  EXPECT_EQ(platform::json::to_json(ai_research_program::verify_built_ai_research_program_register(report)),
            platform::json::to_json(receipt));
}

TEST(ProgramVerification, PrunedBranchLeavesTheGlobalEstimateUnsafe) {
  // Unlike IntactReportVerifies, the default shape is left as it is. A verified receipt here stays
  // readable but withholds the global estimate.
  const Input input = test_support::build_program_input();
  const Receipt receipt = verified(input, built(input));
  EXPECT_EQ(receipt.status, "verified");
  EXPECT_TRUE(receipt.accountingSafeToRead);
  EXPECT_FALSE(receipt.globalEffectiveTrialEstimateSafeToUse);
}

TEST(ProgramVerification, ChangedDesignReceiptCountIsAMismatch) {
  const Input input = test_support::build_program_input();
  Report expected = built(input);
  // The count changes but the stored fingerprint does not. The stale fingerprint no longer matches
  // the body, so the body fingerprint and the supplied receipt text differ.
  expected.designs[1].rawMacroTrialCount += 1;
  const Receipt receipt = verified(input, expected);
  expect_mismatch(receipt);
  EXPECT_FALSE(receipt.expectedReportReceiptMatchesBody);
  EXPECT_NE(receipt.expectedReportBodyFingerprintSha256, receipt.expectedReportReceiptSha256);
}

TEST(ProgramVerification, UpperCaseReceiptFingerprintIsAMismatch) {
  const Input input = test_support::build_program_input();
  Report expected = built(input);
  // Only the letter case of the hex digest changes, which is the same digest in another writing.
  // Fingerprints are compared as text, so this is already a mismatch, while all four component
  // pairs still agree.
  std::transform(expected.receiptFingerprintSha256.begin(), expected.receiptFingerprintSha256.end(),
                 expected.receiptFingerprintSha256.begin(), [](unsigned char c) { return std::toupper(c); });
  const Receipt receipt = verified(input, expected);
  expect_mismatch(receipt);
  EXPECT_FALSE(receipt.expectedReportReceiptMatchesBody);
  // The expected side keeps the supplied upper-case text rather than a normalised form.
  EXPECT_EQ(receipt.expectedReportReceiptSha256, expected.receiptFingerprintSha256);  // copied as it stands
  expect_fingerprint_pairs_equal(receipt);
}

TEST(ProgramVerification, ChangedTextWithRecomputedReceiptIsAMismatch) {
  const Input input = test_support::build_program_input();
  Report expected = built(input);
  // A single trailing space in free text, with the fingerprint recomputed so it matches the edited
  // body. The mismatch comes from comparing the body with the rebuilt one, not from the
  // fingerprint.
  expected.limitation += " ";
  const Receipt receipt = verified(input, refingerprinted(expected));
  expect_mismatch(receipt);
  EXPECT_TRUE(receipt.expectedReportReceiptMatchesBody);
}

TEST(ProgramVerification, DesignRegistryDifferenceShowsInItsPairOnly) {
  const Input input = test_support::build_program_input();
  Report expected = built(input);
  // The supplied design registry fingerprint is replaced with a different 64-character text, and
  // the report is refingerprinted. Only the design registry pair should disagree.
  expected.designRegistryFingerprintSha256 = std::string(64, '0');
  const Receipt receipt = verified(input, refingerprinted(expected));
  expect_mismatch(receipt);
  EXPECT_TRUE(receipt.expectedReportReceiptMatchesBody);
  EXPECT_EQ(receipt.expectedDesignRegistryFingerprintSha256, std::string(64, '0'));
  EXPECT_NE(receipt.recomputedDesignRegistryFingerprintSha256, std::string(64, '0'));
  EXPECT_EQ(receipt.expectedInputContractFingerprintSha256, receipt.recomputedInputContractFingerprintSha256);
  EXPECT_EQ(receipt.expectedBranchRegistryFingerprintSha256, receipt.recomputedBranchRegistryFingerprintSha256);
  EXPECT_EQ(receipt.expectedMeasuredBranchMatrixFingerprintSha256,
            receipt.recomputedMeasuredBranchMatrixFingerprintSha256);
}

TEST(ProgramVerification, NegativeZeroInTheGlobalRegisterNeverVerifies) {
  // Two designs with opposite series: the one pair correlates at -1, so the
  // average positive correlation is exactly 0.0.
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {1, 1};
  shape.nominate = false;
  Input input = test_support::build_program_input(shape);
  // Copies the first design's measured returns, negates each value and gives them to the second
  // design. The two series are then exactly opposite.
  std::vector<double> opposite = input.designs[0].trialRegisterInput.branches[0].measuredTrainingReturns->vector();
  for (double& value : opposite) value = -value;
  input.designs[1].trialRegisterInput.branches[0].measuredTrainingReturns = opposite;
  // The edited returns are followed by this helper before building, and the build on the next line
  // is expected to succeed with them.
  test_support::refresh_child_report(input.designs[1]);
  Report expected = built(input);
  ASSERT_EQ(expected.globalTrialRegister.measuredMacroEffectiveTrials.averagePositivePairwiseCorrelation, 0.0);
  // -0.0 equals 0.0 as a double, so the operator== check below still holds. The JSON writing of
  // the value differs, and the verification compares written forms.
  expected.globalTrialRegister.measuredMacroEffectiveTrials.averagePositivePairwiseCorrelation = -0.0;
  EXPECT_TRUE(expected == built(input));  // equal by value, different in writing

  // The stored fingerprint was computed over the 0.0 writing. With -0.0 in the body it no longer
  // matches, so the result is a mismatch with MatchesBody false.
  const Receipt unchanged = verified(input, expected);
  expect_mismatch(unchanged);
  EXPECT_FALSE(unchanged.expectedReportReceiptMatchesBody);
  // Even with a fingerprint that matches the -0.0 body, the body differs in writing from the
  // rebuilt one, so the result is still a mismatch.
  const Receipt recomputed = verified(input, refingerprinted(expected));
  expect_mismatch(recomputed);
  EXPECT_TRUE(recomputed.expectedReportReceiptMatchesBody);
}

TEST(ProgramVerification, ChangedChildRegisterFailsTheRebuild) {
  Input input = test_support::build_program_input();
  const Report expected = built(input);
  // A changed child trial register cannot pass the child checks. The rebuild therefore fails, and
  // verification returns an error instead of a mismatch receipt.
  input.designs[0].trialRegister.prunedBeforeBacktestCount += 1;
  auto receipt = ai_research_program::verify_ai_research_program_register(input, expected);
  ASSERT_FALSE(receipt);
  // rfind(text, 0) == 0 is a prefix test. The message goes on past the listed flags, so only its
  // start is pinned.
  EXPECT_EQ(receipt.error().message().rfind("Child Design " + test_support::program_design_id(0) +
                                                " requires a verified, complete, training-only trial register "
                                                "(verified=false, accountingSafe=false, receiptMatchesBody=false, ",
                                            0),
            0u);
}

TEST(ProgramVerification, InputTheBuilderRefusesIsAnError) {
  Input input = test_support::build_program_input();
  const Report expected = built(input);
  while (input.designs.size() < 9) input.designs.push_back(input.designs.front());
  auto receipt = ai_research_program::verify_ai_research_program_register(input, expected);
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().message(), "AI research program must contain between 1 and 8 locked Designs.");
  // display() adds the engine's "Kestrova parse error: " prefix to the plain message.
  EXPECT_EQ(receipt.error().display(),
            "Kestrova parse error: AI research program must contain between 1 and 8 locked Designs.");
}

// Comparing with a report already rebuilt from the input is the verification
// itself, for an intact and a tampered report alike.
TEST(ProgramVerification, AgainstARebuiltReportIsTheSameReceipt) {
  const Input input = test_support::build_program_input();
  const Report report = built(input);
  Report tampered = report;
  // Three expected reports are checked: an intact one, one whose body changed under a stale
  // fingerprint, and the same change with a refreshed fingerprint.
  tampered.rawBranchAttemptCount += 1;
  for (const Report& expected : {report, tampered, refingerprinted(tampered)}) {
    const Receipt receipt = verified(input, expected);
    // Comparing against the already rebuilt report must give a receipt equal to the one from the
    // full verify for each of the three cases.
    EXPECT_EQ(ai_research_program::verify_ai_research_program_register_against(expected, report), receipt);
  }
}

}  // namespace
