// Branch canonicalization: text rules, measured and pruned branch rules, inner
// evidence, and the order in which the checks run.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"
#include "tests/support/engine/trial_builders.hpp"
#include "tests/support/test_util.hpp"

namespace kestrova::ai_search_trials {
namespace {

namespace test_support = velmora::test_support;

using test_support::trial_measured_branch;
using test_support::trial_pruned_branch;

// Drives canonicalize_branch through a table of single and paired edits to a base branch. Each row
// must either succeed or fail with one exact message. Separate tests then check the full canonical
// form of one measured and one pruned branch, and the text helpers that form is built from. Each
// row mutates a fresh copy of its base, so rows do not affect one another. Rows with two edits pin
// the order of checks: the earlier field's message must win. The quiet NaN breaks the finiteness
// rules for returns and for the inner effective count.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected messages are compared byte for byte with error().message(), so any change to the
// wording of a rule must be mirrored here.
const char* const kBranchId = "AI search branch ID must be bounded ASCII identity text.";
const char* const kBranchKey = "AI search branch key must be bounded ASCII identity text.";
const char* const kParent = "AI search parent branch ID must be bounded ASCII identity text.";
const char* const kFamily = "AI search strategy family must be bounded ASCII identity text.";
const char* const kInnerMethod = "AI search inner effective trial method must be bounded ASCII identity text.";
const char* const kHypothesis = "AI search hypothesis fingerprint must be SHA-256.";
const char* const kExecution = "AI search execution fingerprint must be SHA-256.";
const char* const kProof = "AI search proof receipt must be SHA-256.";
const char* const kInnerReceipt = "AI search inner Research Evidence receipt must be SHA-256.";
const char* const kReasonText = "AI search prune reason must be bounded text.";
const char* const kEvidenceText = "AI search prune evidence must be bounded text.";
// Reported when a pruned branch's reason or evidence is absent, blank after trimming, or too
// short. The 11-byte reason row shows that a short reason gets this message rather than
// kReasonText, which is kept for overlong text or text with a control character.
const char* const kPrunedTexts = "Pruned AI search branches require a reason and contemporaneous evidence.";
const char* const kPrunedMeasured = "Pruned AI search branches cannot carry measured proof or holdout evidence.";
const char* const kMeasuredPrune = "Measured AI search branches cannot carry prune-only evidence.";
const char* const kNoReturns = "Measured AI search branches require training return evidence.";
const char* const kBadReturns = "Measured AI search branch returns must be finite, non-empty and bounded.";
const char* const kNoProof = "Measured AI search branches require a proof receipt.";
const char* const kNoInner = "Measured AI search branches require inner trial evidence.";
const char* const kInnerRaw = "Inner raw trial count must be between 1 and 1,000,000.";
const char* const kInnerEffective = "Inner effective trial count must be finite and between 1 and raw trial count.";
const char* const kInnerStatus = "Measured branches require complete inner effective trial evidence.";
const char* const kHoldout = "AI search trial register rejects branches that used holdout for selection.";

using Mutation = std::function<void(AiSearchTrialBranchInput&)>;

// One table row: which base to start from, one mutation applied to a copy of it, and the message
// canonicalization must fail with.
struct BranchCase {
  const char* name;
  bool pruned;           // start from a pruned branch instead of a measured one
  // Receives a mutable reference to the fresh copy; rows with two edits test which fault is
  // reported first.
  Mutation mutate;
  const char* message;   // nullptr: canonicalization succeeds
};

// Both bases use key "k" and the measured one has three returns. Rows expecting success change a
// single field, so each base must itself canonicalize.
AiSearchTrialBranchInput base_branch(bool pruned) {
  return pruned ? trial_pruned_branch("k") : trial_measured_branch("k", {0.01, 0.02, 0.03});
}

// The rows trace the rules. Identifiers are trimmed of ASCII and Unicode blanks, then may hold
// only letters, digits and -./:_ up to 128 bytes. Digests are trimmed and lower-cased and must be
// exactly 64 hex digits. A prune reason must be 12 to 300 bytes after trimming and evidence at
// most 500. Neither may contain a tab or U+0085 inside, though other Unicode is allowed. hex64 is
// captured by value for the pruned proof row.
std::vector<BranchCase> branch_cases() {
  const std::string hex64(64, 'a');
  return {
      // Identifier rule.
      {"id padded", false, [](auto& b) { b.branchId = " \t id-k\u3000"; }, nullptr},
      {"id inner blank", false, [](auto& b) { b.branchId = "id k"; }, kBranchId},
      {"id number sign", false, [](auto& b) { b.branchId = "id#k"; }, kBranchId},
      {"id non-ascii", false, [](auto& b) { b.branchId = "id-\u00e9"; }, kBranchId},
      {"id empty", false, [](auto& b) { b.branchId = ""; }, kBranchId},
      {"id blanks", false, [](auto& b) { b.branchId = "   "; }, kBranchId},
      {"id 128 bytes", false, [](auto& b) { b.branchId = std::string(128, 'x'); }, nullptr},
      {"id 129 bytes", false, [](auto& b) { b.branchId = std::string(129, 'x'); }, kBranchId},
      {"id all allowed", false, [](auto& b) { b.branchId = "aZ09-./:_"; }, nullptr},
      {"key bad", false, [](auto& b) { b.branchKey = "k,"; }, kBranchKey},
      {"parent bad", false, [](auto& b) { b.parentBranchId = ""; }, kParent},
      {"family bad", false, [](auto& b) { b.family = "mo mentum"; }, kFamily},
      // Digest rule.
      {"hypothesis upper with line feed", false,
       [](auto& b) { b.hypothesisFingerprintSha256 = std::string(64, 'F') + "\n"; }, nullptr},
      {"hypothesis 63", false, [](auto& b) { b.hypothesisFingerprintSha256 = std::string(63, 'a'); }, kHypothesis},
      {"hypothesis 65", false, [](auto& b) { b.hypothesisFingerprintSha256 = std::string(65, 'a'); }, kHypothesis},
      {"execution letter g", false, [](auto& b) { b.executionFingerprintSha256 = std::string(63, 'a') + "g"; },
       kExecution},
      // Prune texts.
      {"pruned reason 12 bytes", true, [](auto& b) { b.pruneReason = "  twelve bytes"; }, nullptr},
      {"pruned reason 11 bytes", true, [](auto& b) { b.pruneReason = "eleven byte"; }, kPrunedTexts},
      {"pruned reason 301 bytes", true, [](auto& b) { b.pruneReason = std::string(301, 'r'); }, kReasonText},
      {"pruned reason inner tab", true, [](auto& b) { b.pruneReason = "too\tcostly to trade"; }, kReasonText},
      {"pruned reason outer tabs", true, [](auto& b) { b.pruneReason = "\ttoo costly to trade\t"; }, nullptr},
      {"pruned reason C1 control", true, [](auto& b) { b.pruneReason = "too costly \u0085 to trade"; }, kReasonText},
      {"pruned reason other unicode", true, [](auto& b) { b.pruneReason = "too costly \u00e9\u2603 trade"; }, nullptr},
      {"pruned evidence 501 bytes", true, [](auto& b) { b.pruneEvidence = std::string(501, 'e'); }, kEvidenceText},
      {"pruned evidence 500 bytes", true, [](auto& b) { b.pruneEvidence = std::string(500, 'e'); }, nullptr},
      {"pruned reason absent", true, [](auto& b) { b.pruneReason.reset(); }, kPrunedTexts},
      {"pruned evidence blank", true, [](auto& b) { b.pruneEvidence = " \n "; }, kPrunedTexts},
      {"pruned empty returns", true, [](auto& b) { b.measuredTrainingReturns = std::vector<double>{}; },
       kPrunedMeasured},
      {"pruned proof", true, [hex64](auto& b) { b.proofReceiptSha256 = hex64; }, kPrunedMeasured},
      {"pruned inner", true, [](auto& b) { b.innerTrialEvidence = trial_measured_branch("x", {}).innerTrialEvidence; },
       kPrunedMeasured},
      {"pruned holdout", true, [](auto& b) { b.holdoutUsedForSelection = true; }, kPrunedMeasured},
      // Measured branches.
      {"measured blank reason", false, [](auto& b) { b.pruneReason = "   "; }, nullptr},
      {"measured reason", false, [](auto& b) { b.pruneReason = "a reason that is long"; }, kMeasuredPrune},
      {"measured evidence", false, [](auto& b) { b.pruneEvidence = "x"; }, kMeasuredPrune},
      {"measured 301-byte reason", false, [](auto& b) { b.pruneReason = std::string(301, 'r'); }, kReasonText},
      {"measured no returns", false, [](auto& b) { b.measuredTrainingReturns.reset(); }, kNoReturns},
      {"measured empty returns", false, [](auto& b) { b.measuredTrainingReturns = std::vector<double>{}; },
       kBadReturns},
      {"measured 10000 returns", false, [](auto& b) { b.measuredTrainingReturns = std::vector<double>(10'000, 0.001); },
       nullptr},
      {"measured 10001 returns", false, [](auto& b) { b.measuredTrainingReturns = std::vector<double>(10'001, 0.001); },
       kBadReturns},
      {"measured NaN", false, [](auto& b) {
         // Appends a NaN to the three base returns, so the series stays non-empty and short enough
         // and only the finiteness rule fails.
         b.measuredTrainingReturns = test_support::edited(*b.measuredTrainingReturns, [](auto& v) { v.push_back(kNaN); });
       }, kBadReturns},
      {"measured infinity", false,
       [](auto& b) {
         // Putting negative infinity at the front shows that infinities are refused as well as
         // NaN, not only at the end of the series.
         b.measuredTrainingReturns = test_support::edited(
             *b.measuredTrainingReturns, [](auto& v) { v[0] = -std::numeric_limits<double>::infinity(); });
       }, kBadReturns},
      {"measured no proof", false, [](auto& b) { b.proofReceiptSha256.reset(); }, kNoProof},
      {"measured no inner", false, [](auto& b) { b.innerTrialEvidence.reset(); }, kNoInner},
      {"measured bad proof", false, [](auto& b) { b.proofReceiptSha256 = "zz"; }, kProof},
      // Holdout is checked before the proof receipt is normalised.
      {"holdout and bad proof", false,
       [](auto& b) {
         // With holdout set, a malformed proof still reports kHoldout, so the holdout test runs
         // before the proof receipt is parsed as a digest.
         b.holdoutUsedForSelection = true;
         b.proofReceiptSha256 = "zz";
       },
       kHoldout},
      {"holdout and no proof", false,
       [](auto& b) {
         // An absent proof wins over holdout. The proof's presence is checked before holdout, and
         // holdout before the proof's format.
         b.holdoutUsedForSelection = true;
         b.proofReceiptSha256.reset();
       },
       kNoProof},
      // Inner evidence.
      {"inner raw 0", false, [](auto& b) { b.innerTrialEvidence->rawTrialCount = 0; }, kInnerRaw},
      {"inner raw 1000001", false, [](auto& b) { b.innerTrialEvidence->rawTrialCount = 1'000'001; }, kInnerRaw},
      {"inner effective within tolerance", false,
       [](auto& b) {
         // Raw 3 with effective 3.0000000005 passes, while the next row's 3.000001 fails. So the
         // effective count may exceed raw by a tolerance of at least 5e-10 but less than 1e-6.
         b.innerTrialEvidence->rawTrialCount = 3;
         b.innerTrialEvidence->effectiveTrialCount = 3.0000000005;
       },
       nullptr},
      {"inner effective above raw", false,
       [](auto& b) {
         b.innerTrialEvidence->rawTrialCount = 3;
         b.innerTrialEvidence->effectiveTrialCount = 3.000001;
       },
       kInnerEffective},
      {"inner effective below one", false, [](auto& b) { b.innerTrialEvidence->effectiveTrialCount = 0.999; },
       kInnerEffective},
      {"inner effective NaN", false, [](auto& b) { b.innerTrialEvidence->effectiveTrialCount = kNaN; },
       kInnerEffective},
      {"inner status padded", false, [](auto& b) { b.innerTrialEvidence->effectiveTrialCountStatus = " complete "; },
       nullptr},
      {"inner status capitalised", false, [](auto& b) { b.innerTrialEvidence->effectiveTrialCountStatus = "Complete"; },
       kInnerStatus},
      {"inner method 160 bytes", false,
       [](auto& b) { b.innerTrialEvidence->effectiveTrialCountMethod = std::string(160, 'm'); }, nullptr},
      {"inner method 161 bytes", false,
       [](auto& b) { b.innerTrialEvidence->effectiveTrialCountMethod = std::string(161, 'm'); }, kInnerMethod},
      {"inner receipt bad", false, [](auto& b) { b.innerTrialEvidence->researchEvidenceReceiptSha256 = "abc"; },
       kInnerReceipt},
      // The earlier field's fault wins.
      {"id and key bad", false,
       [](auto& b) {
         // Both fields are empty, yet only the branch ID message is reported: checking stops at
         // the first fault in field order.
         b.branchId = "";
         b.branchKey = "";
       },
       kBranchId},
      {"family bad and reason too long", true,
       [](auto& b) {
         // Runs on a pruned base, where a 301-byte reason would fail on its own; the family is
         // still reported first.
         b.family = "";
         b.pruneReason = std::string(301, 'r');
       },
       kFamily},
      {"execution bad and inner bad", false,
       [](auto& b) {
         // The execution fingerprint is checked before any inner evidence.
         b.executionFingerprintSha256 = "";
         b.innerTrialEvidence->rawTrialCount = 0;
       },
       kExecution},
      {"inner raw and status bad", false,
       [](auto& b) {
         // Within inner evidence, the raw count is checked before the status text.
         b.innerTrialEvidence->rawTrialCount = 0;
         b.innerTrialEvidence->effectiveTrialCountStatus = "partial";
       },
       kInnerRaw},
  };
}

// All rows run inside one test; each failure message carries the row's name.
TEST(CanonicalizeBranchTest, ChecksInOrder) {
  for (const BranchCase& c : branch_cases()) {
    AiSearchTrialBranchInput branch = base_branch(c.pruned);
    c.mutate(branch);
    auto canonical = canonicalize_branch(branch);
    if (c.message == nullptr) {
      // gtest evaluates the streamed message only when the expectation fails, so error() is read
      // only when there is no value.
      EXPECT_TRUE(canonical.has_value()) << c.name << ": " << canonical.error().message();
    } else {
      // ASSERT ends the whole test on an unexpected success, before error() could be read from a
      // result holding a value; later rows then do not run.
      ASSERT_FALSE(canonical.has_value()) << c.name;
      EXPECT_EQ(canonical.error().message(), c.message) << c.name;
    }
  }
}

// Blanks such as U+2003, newline, CR, U+3000 and U+2028 are trimmed and digests are lower-cased. A
// blank prune reason becomes absent, and the returns pass through unchanged.
TEST(CanonicalizeBranchTest, CanonicalFormOfAMeasuredBranch) {
  AiSearchTrialBranchInput branch = trial_measured_branch("k", {0.01, -0.002});
  branch.branchId = "\u2003 id-k \n";
  branch.parentBranchId = " id-p ";
  branch.hypothesisFingerprintSha256 = " " + std::string(64, 'C') + "\t";
  // Mixed-case digest: only the 32 upper-case D's change, giving 32 d's followed by 32 e's.
  branch.proofReceiptSha256 = std::string(32, 'D') + std::string(32, 'e');
  // A blank reason on a measured branch is dropped rather than reported as prune-only evidence.
  branch.pruneReason = "  ";
  branch.innerTrialEvidence->effectiveTrialCountStatus = "\r\u3000complete\u2028\u3000";
  branch.innerTrialEvidence->effectiveTrialCountMethod = " m_v1 ";
  branch.innerTrialEvidence->researchEvidenceReceiptSha256 = std::string(64, 'E');
  auto canonical = canonicalize_branch(branch);
  ASSERT_TRUE(canonical.has_value()) << canonical.error().message();
  EXPECT_EQ(canonical->branchId, "id-k");
  EXPECT_EQ(canonical->parentBranchId, std::optional<std::string>("id-p"));
  EXPECT_EQ(canonical->hypothesisFingerprintSha256, std::string(64, 'c'));
  EXPECT_EQ(canonical->proofReceiptSha256, std::optional<std::string>(std::string(32, 'd') + std::string(32, 'e')));
  EXPECT_FALSE(canonical->pruneReason);
  EXPECT_FALSE(canonical->pruneEvidence);
  ASSERT_TRUE(canonical->innerTrialEvidence);
  EXPECT_EQ(canonical->innerTrialEvidence->effectiveTrialCountStatus, "complete");
  EXPECT_EQ(canonical->innerTrialEvidence->effectiveTrialCountMethod, "m_v1");
  EXPECT_EQ(canonical->innerTrialEvidence->researchEvidenceReceiptSha256, std::string(64, 'e'));
  EXPECT_EQ(canonical->measuredTrainingReturns, branch.measuredTrainingReturns);
  EXPECT_FALSE(canonical->holdoutUsedForSelection);
  // Returns are written as the shortest text that reads back as the same doubles.
  EXPECT_EQ(platform::json::to_json(canonical->measuredTrainingReturns), "[0.01,-0.002]");
}

TEST(CanonicalizeBranchTest, CanonicalFormOfAPrunedBranch) {
  AiSearchTrialBranchInput branch = trial_pruned_branch("k");
  // Outer tabs and spaces are trimmed; the inner spaces and final period are kept.
  branch.pruneReason = "\t Turnover exceeds the budget. \t";
  auto canonical = canonicalize_branch(branch);
  ASSERT_TRUE(canonical.has_value()) << canonical.error().message();
  EXPECT_EQ(canonical->pruneReason, std::optional<std::string>("Turnover exceeds the budget."));
  EXPECT_FALSE(canonical->measuredTrainingReturns);
  EXPECT_FALSE(canonical->proofReceiptSha256);
  EXPECT_FALSE(canonical->innerTrialEvidence);
  const std::string text = platform::json::to_json(*canonical);
  // Absent members are written as explicit null in this member order, with holdoutUsedForSelection
  // last in the object.
  EXPECT_NE(text.find(R"("measuredTrainingReturns":null,"proofReceiptSha256":null,"innerTrialEvidence":null,)"
                      R"("holdoutUsedForSelection":false})"),
            std::string::npos)
      << text;
}

// The helpers take the value, a label spliced into the message after "AI search ", and for text a
// byte limit. Optional text yields an expected value whose payload is itself optional.
TEST(CanonicalizeBranchTest, TextRulesDirectly) {
  // Trimmed "a:b" is 3 bytes and fits a limit of 3; "abcd" is 4 bytes and fails.
  EXPECT_EQ(*normalize_identifier(" a:b ", "x", 3), "a:b");
  EXPECT_EQ(normalize_identifier("abcd", "label here", 3).error().message(),
            "AI search label here must be bounded ASCII identity text.");
  EXPECT_EQ(*normalize_sha256(std::string(64, 'A'), "x"), std::string(64, 'a'));
  EXPECT_FALSE(*normalize_optional_text(std::nullopt, "x", 5));
  // Text made only of U+00A0 and U+2029 trims to nothing and so reads as absent, not as an error.
  EXPECT_FALSE(*normalize_optional_text(std::string("\u00a0 \u2029"), "x", 5));
  // " a b " trims to "a b", which is 3 bytes, so a limit of 3 is enough and the inner space is
  // kept.
  EXPECT_EQ(*normalize_optional_text(std::string(" a b "), "x", 3), std::optional<std::string>("a b"));
  // A DEL byte makes the text invalid even though it fits the byte limit.
  EXPECT_EQ(normalize_optional_text(std::string("a\x7f"), "x", 5).error().message(),
            "AI search x must be bounded text.");
}

}  // namespace
}  // namespace kestrova::ai_search_trials
