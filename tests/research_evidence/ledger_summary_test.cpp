// The ledger summary: distinct identifiers per event type over a validated
// ledger.

#include <gtest/gtest.h>

#include "engine/research_evidence/research_evidence.hpp"
#include "platform/json_record.hpp"
#include "tests/support/evidence/mission_builder.hpp"

namespace {

namespace test_support = velmora::test_support;

namespace research_evidence = kestrova::research_evidence;
using test_support::LedgerBuilder;

// Copies the fields that every summary takes straight from the ledger, plus the fixed statement.
// The counts stay default-constructed, so each test sets only the ones it hand-counted.
research_evidence::ResearchLedgerSummary expected_summary(const research_evidence::ResearchEvidenceLedger& ledger) {
  research_evidence::ResearchLedgerSummary s;
  s.schema = "velmora.research_evidence_ledger_summary.v1";
  s.missionId = ledger.header.missionId;
  s.headEventSha256 = ledger.headEventSha256;
  s.ledgerFingerprintSha256 = ledger.ledgerFingerprintSha256;
  s.statement =
      "Raw trials include every proposed branch, including branches pruned before backtest. This summary does "
      "not treat correlated variants as independent trials.";
  s.eventCount = ledger.events.size();
  return s;
}

TEST(LedgerSummary, EmptyLedgerCountsNothing) {
  const auto ledger = LedgerBuilder("ARM-EMPTY").ledger();
  auto summary = ledger.summary();
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  // Pins the statement's length at 155 bytes independently of expected_summary, which repeats the
  // same wording.
  EXPECT_EQ(summary->statement.size(), 155u);
  EXPECT_TRUE(platform::json::equal(*summary, expected_summary(ledger)));
}

TEST(LedgerSummary, CountsDistinctBranchesUnderEveryTypeTheyWentThrough) {
  // Hand-counted: one hypothesis; B1 pruned; B2 measured and selected; B3
  // measured and rejected.
  LedgerBuilder builder("ARM-COUNT");
  builder.declare("H1")
      .propose("H1", "B1")
      .propose("H1", "B2")
      .propose("H1", "B3")
      .prune("H1", "B1")
      .measure("H1", "B2")
      .select("H1", "B2")
      .measure("H1", "B3")
      .reject("H1", "B3");
  const auto ledger = builder.ledger();
  auto summary = ledger.summary();
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  auto expected = expected_summary(ledger);
  expected.hypothesisCount = 1;
  // Raw trials include pruned branches: B1, B2 and B3 give 3, although only B2 and B3 were
  // measured.
  expected.rawTrialCount = 3;
  expected.proposedBranchCount = 3;
  expected.prunedBeforeBacktestCount = 1;
  expected.measuredBranchCount = 2;
  expected.selectedBranchCount = 1;
  expected.rejectedBranchCount = 1;
  // The actual summary is printed as JSON on failure so the differing count can be seen.
  EXPECT_TRUE(platform::json::equal(*summary, expected)) << platform::json::to_json(*summary);
}

TEST(LedgerSummary, EveryStateAndSeveralHypotheses) {
  // Hand-counted: hypotheses H1, H2; B1 measured, selected, holdout opened,
  // rejected; B2 (child of B1, under H2) canceled; B3 measured then canceled.
  LedgerBuilder builder("ARM-ALL");
  // B2 names B1 as its parent, and B3 is measured under H2 but canceled under H1. The expected
  // counts treat each branch ID once per event type, so canceled is 2 (B2, B3) and hypotheses are
  // 2 (H1, H2).
  builder.declare("H1")
      .declare("H2")
      .propose("H1", "B1")
      .propose("H2", "B2", "B1")
      .propose("H2", "B3")
      .measure("H1", "B1")
      .select("H1", "B1")
      .open_holdout("H1", "B1")
      .reject("H1", "B1")
      .cancel("H2", "B2")
      .measure("H2", "B3")
      .cancel("H1", "B3");
  const auto ledger = builder.ledger();
  auto summary = ledger.summary();
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  auto expected = expected_summary(ledger);
  expected.hypothesisCount = 2;
  expected.rawTrialCount = 3;
  expected.proposedBranchCount = 3;
  expected.measuredBranchCount = 2;
  expected.selectedBranchCount = 1;
  expected.holdoutOpenedCount = 1;
  expected.rejectedBranchCount = 1;
  expected.canceledBranchCount = 2;
  // Pruned before backtest stays at its default because no branch here was pruned.
  EXPECT_TRUE(platform::json::equal(*summary, expected)) << platform::json::to_json(*summary);
}

TEST(LedgerSummary, InvalidLedgerGivesTheValidationMessage) {
  auto ledger = LedgerBuilder("ARM-BAD").declare("H1").ledger();
  // The seal is overwritten without resealing, so summary must fail and pass on validation's
  // message unchanged.
  ledger.ledgerFingerprintSha256 = std::string(64, '0');
  auto summary = ledger.summary();
  ASSERT_FALSE(summary.has_value());
  EXPECT_EQ(summary.error().message(), "Research evidence ledger fingerprint mismatch.");
}

}  // namespace
