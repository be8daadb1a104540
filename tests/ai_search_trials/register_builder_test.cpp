// The trial register builder: check order, outcomes, fingerprints and
// invariance of the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"
#include "platform/sha256.hpp"
#include "tests/support/engine/trial_builders.hpp"

namespace kestrova::ai_search_trials {
namespace {

namespace test_support = velmora::test_support;

using test_support::register_input;
using test_support::sample_register_input;
using test_support::sample_returns;
using test_support::trial_measured_branch;
using test_support::trial_pruned_branch;

// Drives build_ai_search_trial_register through a table of mutated sample inputs and through
// hand-built inputs. It asserts the exact parse message of the first failing check, the counts and
// statuses of successful reports, the byte order of branch receipts, and that each fingerprint is
// the SHA-256 hex of the JSON of the part it names. Each table case mutates a fresh sample input,
// so no change leaks into the next case. Where an input breaks two rules, the expected message
// fixes which check runs first. Equivalent inputs must serialize to identical JSON, and a golden
// file pins the whole layout.
const char* const kSchema = "AI search trial register input schema is unsupported.";
// Both attestation flags share this one message, so the "not all declared" and "not locked" cases
// expect the same text.
const char* const kCompleteness =
    "AI search trial register requires all considered branches to be declared and locked before the first proof.";
// The bound is inclusive at both ends: 2 and 10,001 fail, while the overlap of 6 used with
// six-return series passes.
const char* const kOverlap = "AI search trial register minimum pair overlap must be between 3 and 10,000.";
const char* const kBranchCount = "AI search trial register must contain between 1 and 32 branches.";
const char* const kNoMeasured = "AI search trial register requires at least one measured branch.";
// Reported both when the declared overlap exceeds the series length (overlap 7 against 6 returns)
// and when a series is shorter than the overlap floor.
const char* const kSeriesBound =
    "Measured AI search return series must satisfy the declared overlap and 10,000-observation bound.";
// Reported when measured series differ in length, even when each length alone would meet the
// bound.
const char* const kSeriesEqual = "Measured AI search return series must use equal aligned training observations.";
const char* const kMission = "AI search research mission ID must be bounded ASCII identity text.";
const char* const kDesign = "AI search design fingerprint must be SHA-256.";
const char* const kDuplicateId = "AI search branch IDs must be unique.";
const char* const kDuplicateKey = "AI search branch keys must be unique.";
const char* const kDuplicateExecution = "AI search execution fingerprints must be unique.";
const char* const kOwnParent = "AI search branches cannot be their own parent.";
const char* const kUnknownParent = "AI search branch references an unknown parent.";
const char* const kCycle = "AI search branch graph contains a cycle.";

// Fixes the processor count at 3 unless a test passes another; the equivalence test shows the
// report does not depend on it.
EngineResult<AiSearchTrialRegisterReport> build(const AiSearchTrialRegisterInput& input, std::size_t processors = 3) {
  return build_ai_search_trial_register(input, processors);
}

// On failure, returns a default report so the calling test can keep checking. gtest evaluates the
// streamed error() only when the expectation fails, so error() is never read from a successful
// result.
AiSearchTrialRegisterReport build_ok(const AiSearchTrialRegisterInput& input, std::size_t processors = 3) {
  auto report = build(input, processors);
  EXPECT_TRUE(report.has_value()) << report.error().message();
  return report ? *report : AiSearchTrialRegisterReport{};
}

using Mutation = std::function<void(AiSearchTrialRegisterInput&)>;

// One row of the ordered-checks table: name labels failures, mutate edits a fresh sample input,
// and message is the exact expected parse text.
struct RegisterCase {
  const char* name;
  Mutation mutate;
  const char* message;  // nullptr: the build succeeds
};

// Starts from three measured branches b00..b02 of 6 returns and two pruned
// branches b03, b04.
std::vector<RegisterCase> register_cases() {
  // Wraps sample_returns so the series cases can capture it by value in their lambdas.
  auto returns = [](std::size_t n, std::uint64_t seed) { return sample_returns(n, seed); };
  return {
      {"valid", [](auto&) {}, nullptr},
      {"schema trailing blank", [](auto& in) { in.schema += " "; }, kSchema},
      {"schema upper case", [](auto& in) { in.schema = "VELMORA.AI_SEARCH_TRIAL_REGISTER_INPUT.V1"; }, kSchema},
      {"not all declared", [](auto& in) { in.completenessAttestation.allConsideredBranchesDeclared = false; },
       kCompleteness},
      {"not locked", [](auto& in) { in.completenessAttestation.allBranchesLockedBeforeFirstProof = false; },
       kCompleteness},
      {"overlap 2", [](auto& in) { in.minimumPairOverlap = 2; }, kOverlap},
      {"overlap 10001", [](auto& in) { in.minimumPairOverlap = 10'001; }, kOverlap},
      {"overlap 6 equals the series", [](auto& in) { in.minimumPairOverlap = 6; }, nullptr},
      {"overlap 7 exceeds the series", [](auto& in) { in.minimumPairOverlap = 7; }, kSeriesBound},
      {"no branch", [](auto& in) { in.branches.clear(); }, kBranchCount},
      {"33 branches",
       [](auto& in) {
         // The sample already holds five branches, so adding p5..p32 (28 branches) gives 33, one
         // past the limit.
         for (int i = 5; i < 33; ++i) in.branches.push_back(trial_pruned_branch("p" + std::to_string(i)));
       },
       kBranchCount},
      {"32 branches",
       [](auto& in) {
         // Adding p5..p31 (27 branches) gives exactly 32, the inclusive upper limit.
         for (int i = 5; i < 32; ++i) in.branches.push_back(trial_pruned_branch("p" + std::to_string(i)));
       },
       nullptr},
      {"first failing branch in declared order",
       [](auto& in) {
         // Branches 1 and 3 both carry a bad family, and branch 4 has an empty ID and a key that
         // would sort first. The family message still wins, so per-branch validation follows
         // declared order, not key order.
         in.branches[3].family = "bad family";
         in.branches[1].family = "bad family";
         in.branches[4].branchId = "";
         in.branches[4].branchKey = "a-sorts-first";
       },
       "AI search strategy family must be bounded ASCII identity text."},
      {"every branch pruned",
       [](auto& in) {
         // Replacing the three measured branches with pruned ones leaves five pruned and no
         // measured branch.
         for (std::size_t i = 0; i < 3; ++i) in.branches[i] = trial_pruned_branch("m" + std::to_string(i));
       },
       kNoMeasured},
      {"50 and 51 returns",
       [returns](auto& in) {
         // All three lengths clear the overlap, since the sample passes with 6, but 51 differs
         // from 50, so only the equal-length rule fails.
         in.branches[0].measuredTrainingReturns = returns(50, 1);
         in.branches[1].measuredTrainingReturns = returns(51, 2);
         in.branches[2].measuredTrainingReturns = returns(50, 3);
       },
       kSeriesEqual},
      {"short series sorts first",
       [returns](auto& in) {
         // The 2-return series sits on b00, the first key, and is below the overlap floor of 3, so
         // the bound message comes first.
         in.branches[0].measuredTrainingReturns = returns(2, 1);
         in.branches[1].measuredTrainingReturns = returns(50, 2);
         in.branches[2].measuredTrainingReturns = returns(50, 3);
       },
       kSeriesBound},
      {"short series sorts second",
       [returns](auto& in) {
         // Here b00 has 50 returns and b01 has 2, so the length mismatch against b00 is reported
         // rather than b01's short bound.
         in.branches[0].measuredTrainingReturns = returns(50, 1);
         in.branches[1].measuredTrainingReturns = returns(2, 2);
         in.branches[2].measuredTrainingReturns = returns(50, 3);
       },
       kSeriesEqual},
      {"duplicate key and unequal lengths",
       [returns](auto& in) {
         // Branch 1 repeats key b00 and also has 7 returns instead of 6. The series message wins,
         // so series checks precede duplicate-key detection.
         in.branches[1].branchKey = "b00";
         in.branches[1].measuredTrainingReturns = returns(7, 2);
       },
       kSeriesEqual},
      {"mission blank", [](auto& in) { in.researchMissionId = " "; }, kMission},
      {"mission bad and duplicate id",
       [](auto& in) {
         // "ARM 1" contains a space; the mission message beats the duplicate ID, so mission
         // validation runs before uniqueness checks.
         in.researchMissionId = "ARM 1";
         in.branches[1].branchId = in.branches[0].branchId;
       },
       kMission},
      {"design fingerprint short", [](auto& in) { in.designFingerprintSha256.pop_back(); }, kDesign},
      {"design bad and duplicate id",
       [](auto& in) {
         // A one-character design fingerprint is rejected before the duplicate ID is examined.
         in.designFingerprintSha256 = "x";
         in.branches[1].branchId = in.branches[0].branchId;
       },
       kDesign},
      {"duplicate id", [](auto& in) { in.branches[3].branchId = " id-b00 "; }, kDuplicateId},
      {"duplicate id and key",
       [](auto& in) {
         // As with the padded " id-b00 " case just above, IDs collide after trimming. When both ID
         // and key collide, the ID message is the one reported.
         in.branches[3].branchId = "id-b00";
         in.branches[3].branchKey = "b00";
       },
       kDuplicateId},
      {"duplicate key", [](auto& in) { in.branches[4].branchKey = "b03"; }, kDuplicateKey},
      {"duplicate execution differing in case",
       [](auto& in) {
         // Upper-cases branch 0's fingerprint: hex digits 0-9 lie below 'a' and stay as they are,
         // while a-f become A-F. Giving that to branch 4 still collides, so execution fingerprints
         // are compared without regard to case.
         std::string upper = in.branches[0].executionFingerprintSha256;
         std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' ? c - 32 : c; });
         in.branches[4].executionFingerprintSha256 = upper;
       },
       kDuplicateExecution},
      {"duplicate key and unknown parent",
       [](auto& in) {
         // The duplicate key on b04 is reported even though b00 names an unknown parent, so key
         // uniqueness is checked before parents are resolved.
         in.branches[4].branchKey = "b03";
         in.branches[0].parentBranchId = "nobody";
       },
       kDuplicateKey},
      {"own parent", [](auto& in) { in.branches[2].parentBranchId = "id-b02"; }, kOwnParent},
      {"unknown parent", [](auto& in) { in.branches[2].parentBranchId = "nobody"; }, kUnknownParent},
      {"parent names a key", [](auto& in) { in.branches[2].parentBranchId = "b01"; }, kUnknownParent},
      {"unknown parent before own parent",
       [](auto& in) {
         // The unknown parent on b00 is reported ahead of b01 naming itself as parent.
         in.branches[0].parentBranchId = "nobody";
         in.branches[1].parentBranchId = "id-b01";
       },
       kUnknownParent},
      {"own parent and cycle",
       [](auto& in) {
         // b00 and b01 form a two-cycle and b04 parents itself. The own-parent message wins, so
         // self-reference is checked before cycle detection.
         in.branches[0].parentBranchId = "id-b01";
         in.branches[1].parentBranchId = "id-b00";
         in.branches[4].parentBranchId = "id-b04";
       },
       kOwnParent},
      {"cycle of two",
       [](auto& in) {
         // b00 and b01 name each other; no branch parents itself and both parents exist, so only
         // cycle detection rejects it.
         in.branches[0].parentBranchId = "id-b01";
         in.branches[1].parentBranchId = "id-b00";
       },
       kCycle},
      {"cycle of three behind a chain",
       [](auto& in) {
         // b01, b02 and b03 form a loop, and b00 leads into it without being part of it. The cycle
         // must still be found from a branch outside the loop.
         in.branches[0].parentBranchId = "id-b01";
         in.branches[1].parentBranchId = "id-b02";
         in.branches[2].parentBranchId = "id-b03";
         in.branches[3].parentBranchId = "id-b01";
       },
       kCycle},
      {"tree",
       [](auto& in) {
         // b00 is the root of b01 and b02, and pruned b04 hangs under measured b02; b03 stays a
         // root. Pruned branches may have measured parents.
         in.branches[1].parentBranchId = "id-b00";
         in.branches[2].parentBranchId = "id-b00";
         in.branches[4].parentBranchId = "id-b02";
       },
       nullptr},
  };
}

// Every row starts from 3 measured branches, 2 pruned and 6 returns. An ASSERT failure returns
// from the whole test, so an unexpected success stops the remaining rows.
TEST(TrialRegisterBuilderTest, ChecksInOrder) {
  for (const RegisterCase& c : register_cases()) {
    AiSearchTrialRegisterInput input = sample_register_input(3, 2, 6);
    c.mutate(input);
    auto report = build(input);
    if (c.message == nullptr) {
      EXPECT_TRUE(report.has_value()) << c.name << ": " << report.error().message();
    } else {
      ASSERT_FALSE(report.has_value()) << c.name;
      EXPECT_EQ(report.error().message(), c.message) << c.name;
      // display() must be the message prefixed with "Kestrova parse error: ", with nothing else
      // added.
      EXPECT_EQ(report.error().display(), std::string("Kestrova parse error: ") + c.message) << c.name;
    }
  }
}

// Builds a 32-branch chain c00..c31 with even indices measured (16) and odd ones pruned, each
// naming the previous branch as parent. 16 measured branches give 16*15/2 = 120 pairs.
TEST(TrialRegisterBuilderTest, ChainOfThirtyTwoBranchesIsAccepted) {
  std::vector<AiSearchTrialBranchInput> branches;
  for (int i = 0; i < 32; ++i) {
    // Zero-pads the index so that key byte order matches numeric order, for example "c05" before
    // "c10".
    const std::string key = "c" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    branches.push_back(i % 2 == 0 ? trial_measured_branch(key, sample_returns(5, i)) : trial_pruned_branch(key));
    if (i > 0) branches.back().parentBranchId = "id-c" + std::string(i - 1 < 10 ? "0" : "") + std::to_string(i - 1);
  }
  // Reversing puts every child before its parent in declared order, so the builder must not
  // require parents to be declared first.
  std::reverse(branches.begin(), branches.end());
  const AiSearchTrialRegisterReport report = build_ok(register_input(std::move(branches)));
  EXPECT_EQ(report.rawMacroTrialCount, 32u);
  EXPECT_EQ(report.measuredMacroTrialCount, 16u);
  EXPECT_EQ(report.measuredMacroEffectiveTrials.pairCount, 120u);
}

// One measured branch with 3 returns and nothing pruned: the effective count is exactly 1.0, and
// the global count equals the measured one.
TEST(TrialRegisterBuilderTest, OneMeasuredBranch) {
  const AiSearchTrialRegisterReport report = build_ok(sample_register_input(1, 0, 3));
  EXPECT_EQ(report.measuredMacroEffectiveTrials.status, "complete");
  EXPECT_EQ(report.measuredMacroEffectiveTrials.effectiveTrialCount, std::optional<double>(1.0));
  EXPECT_EQ(report.status, "complete_all_branches_measured");
  EXPECT_EQ(report.rawMacroTrialCount, 1u);
  EXPECT_EQ(report.measuredMacroTrialCount, 1u);
  EXPECT_EQ(report.prunedBeforeBacktestCount, 0u);
  EXPECT_EQ(report.measuredObservationCount, 3u);
  EXPECT_EQ(report.measuredMacroEffectiveTrialCount, std::optional<double>(1.0));
  EXPECT_EQ(report.globalMacroEffectiveTrialCount, std::optional<double>(1.0));
  EXPECT_EQ(report.globalMacroEffectiveTrialCountStatus, "complete_all_declared_branches_measured");
}

// One measured and two pruned branches: accounting is complete, but the global count is
// unavailable because the pruned branches have no series.
TEST(TrialRegisterBuilderTest, OneMeasuredAndTwoPruned) {
  const AiSearchTrialRegisterInput input = sample_register_input(1, 2, 4);
  const AiSearchTrialRegisterReport report = build_ok(input);
  EXPECT_EQ(report.status, "complete_accounting_partial_dependence");
  EXPECT_EQ(report.rawMacroTrialCount, 3u);
  EXPECT_EQ(report.measuredMacroTrialCount, 1u);
  EXPECT_EQ(report.prunedBeforeBacktestCount, 2u);
  EXPECT_EQ(report.measuredMacroEffectiveTrialCount, std::optional<double>(1.0));
  EXPECT_FALSE(report.globalMacroEffectiveTrialCount);
  EXPECT_EQ(report.globalMacroEffectiveTrialCountStatus, "unavailable_unmeasured_pruned_branches");
  ASSERT_EQ(report.branches.size(), 3u);
  EXPECT_EQ(report.branches[2].disposition, AiSearchBranchDisposition::PruneBeforeBacktest);
  EXPECT_EQ(report.branches[2].measuredTrainingObservationCount, 0u);
  EXPECT_FALSE(report.branches[2].trainingReturnSeriesFingerprintSha256);
  // A pruned branch's declaration is bound by the input contract and registry.
  AiSearchTrialRegisterInput changed = input;
  // Changing only the pruned branch's seed changes the contract and registry fingerprints but not
  // the matrix fingerprint, which covers measured series alone.
  changed.branches[2].seed += 1;
  const AiSearchTrialRegisterReport other = build_ok(changed);
  EXPECT_NE(other.inputContractFingerprintSha256, report.inputContractFingerprintSha256);
  EXPECT_NE(other.branchRegistryFingerprintSha256, report.branchRegistryFingerprintSha256);
  EXPECT_EQ(other.measuredBranchMatrixFingerprintSha256, report.measuredBranchMatrixFingerprintSha256);
}

// Two constant series have no variation to correlate, so neither the measured nor the global
// estimate is produced.
TEST(TrialRegisterBuilderTest, ConstantSeriesLeaveTheEstimateUnavailable) {
  AiSearchTrialRegisterInput input =
      register_input({trial_measured_branch("a", {0.5, 0.5, 0.5}), trial_measured_branch("b", {0.1, 0.1, 0.1})});
  const AiSearchTrialRegisterReport report = build_ok(input);
  EXPECT_EQ(report.status, "dependence_estimate_unavailable");
  EXPECT_FALSE(report.measuredMacroEffectiveTrialCount);
  EXPECT_FALSE(report.globalMacroEffectiveTrialCount);
  EXPECT_EQ(report.globalMacroEffectiveTrialCountStatus, "insufficient_variation");

  // Adding a pruned branch makes the global status name the pruned branches instead of
  // insufficient_variation, while the overall status stays the same.
  input.branches.push_back(trial_pruned_branch("c"));
  const AiSearchTrialRegisterReport with_pruned = build_ok(input);
  EXPECT_EQ(with_pruned.status, "dependence_estimate_unavailable");
  EXPECT_EQ(with_pruned.globalMacroEffectiveTrialCountStatus, "unavailable_unmeasured_pruned_branches");
}

// Keys are compared as bytes: 'B' (0x42) sorts before 'a' (0x61), and the prefix "a" sorts before
// "ab".
TEST(TrialRegisterBuilderTest, BranchesAreOrderedByKeyBytes) {
  const AiSearchTrialRegisterReport report = build_ok(register_input(
      {trial_measured_branch("b", sample_returns(3, 1)), trial_measured_branch("ab", sample_returns(3, 2)),
       trial_measured_branch("a", sample_returns(3, 3)), trial_measured_branch("B", sample_returns(3, 4))}));
  std::vector<std::string> keys;
  for (const auto& receipt : report.branches) keys.push_back(receipt.branchKey);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b"}));
}

// The reference text is built with one processor; every variant below must reproduce it byte for
// byte.
TEST(TrialRegisterBuilderTest, EquivalentDeclarationsGiveTheSameReport) {
  const AiSearchTrialRegisterInput input = sample_register_input(4, 3, 20);
  const std::string text = platform::json::to_json(build_ok(input, 1));

  AiSearchTrialRegisterInput permuted = input;
  std::reverse(permuted.branches.begin(), permuted.branches.end());
  // The swap after the reversal makes the order more than a simple reversal.
  std::swap(permuted.branches[1], permuted.branches[4]);
  EXPECT_EQ(platform::json::to_json(build_ok(permuted)), text);

  AiSearchTrialRegisterInput padded = input;
  // Adds a leading space and tab, plus a trailing ideographic space (U+3000) and newline. These
  // must be trimmed away, Unicode whitespace included.
  padded.researchMissionId = " \t" + input.researchMissionId + "\u3000\n";
  // The upper-cased design fingerprint must normalize to the same report as the lower-case one.
  std::transform(padded.designFingerprintSha256.begin(), padded.designFingerprintSha256.end(),
                 padded.designFingerprintSha256.begin(), [](char c) { return c >= 'a' ? c - 32 : c; });
  EXPECT_EQ(platform::json::to_json(build_ok(padded)), text);

  // Eight processors is more than the seven branches.
  for (std::size_t processors : {1u, 2u, 3u, 8u})
    EXPECT_EQ(platform::json::to_json(build_ok(input, processors)), text) << processors;
}

TEST(TrialRegisterBuilderTest, FingerprintsBindTheirParts) {
  const AiSearchTrialRegisterReport report = build_ok(sample_register_input(3, 2, 8));
  const EffectiveTrialReport& estimate = report.measuredMacroEffectiveTrials;
  // The nested estimate's input fingerprint must be the report's input contract fingerprint, and
  // its matrix fingerprint the report's measured matrix fingerprint.
  EXPECT_EQ(estimate.inputFingerprintSha256, std::optional<std::string>(report.inputContractFingerprintSha256));
  EXPECT_EQ(report.measuredBranchMatrixFingerprintSha256, estimate.candidateMatrixFingerprintSha256);
  EXPECT_EQ(report.branchRegistryFingerprintSha256, platform::sha256_hex(platform::json::to_json(report.branches)));

  // The receipt fingerprint is the SHA-256 of the report's JSON with that field emptied, and
  // finalize_report must reproduce it from such a body.
  AiSearchTrialRegisterReport body = report;
  body.receiptFingerprintSha256.clear();
  EXPECT_EQ(platform::sha256_hex(platform::json::to_json(body)), report.receiptFingerprintSha256);
  EXPECT_EQ(finalize_report(body).receiptFingerprintSha256, report.receiptFingerprintSha256);
  // Each branch receipt is fingerprinted the same way: its own fingerprint field is emptied before
  // hashing.
  for (const auto& receipt : report.branches) {
    AiSearchTrialBranchReceipt copy = receipt;
    copy.branchReceiptFingerprintSha256.clear();
    EXPECT_EQ(platform::sha256_hex(platform::json::to_json(copy)), receipt.branchReceiptFingerprintSha256);
  }
  // The test expects branch 0's series to equal sample_returns(8, 1000), hashed as a JSON array.
  const auto returns = sample_returns(8, 1000);
  EXPECT_EQ(report.branches[0].trainingReturnSeriesFingerprintSha256,
            std::optional<std::string>(platform::sha256_hex(platform::json::to_json(returns))));
  EXPECT_EQ(report.branches[0].measuredTrainingObservationCount, 8u);
}

// Reads in binary mode so the bytes compare exactly. A missing file yields an empty string, which
// the golden test rejects.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The expected text was produced by tests/data/ai_search_trials/make_golden.py,
// a one-off python3 script that lays the report out by hand from the
// documented rules with Python floats, independently of this code.
TEST(TrialRegisterBuilderTest, GoldenReport) {
  // beta is declared first but "alpha" sorts first by key; beta and gamma both name id-alpha as
  // parent.
  AiSearchTrialBranchInput beta = trial_measured_branch("beta", {0.01, -0.02, 0.03, 0.005});
  beta.branchId = "id-beta";
  beta.parentBranchId = "id-alpha";
  beta.hypothesisFingerprintSha256 = std::string(64, '1');
  beta.executionFingerprintSha256 = std::string(64, '2');
  beta.family = "momentum";
  beta.seed = 7;
  beta.actor = AiSearchActor::Agent;
  beta.proofReceiptSha256 = std::string(64, 'A');
  beta.innerTrialEvidence = AiSearchInnerTrialEvidence{4, 2.5, "complete", "inner_v1", std::string(64, '4')};
  AiSearchTrialBranchInput alpha = trial_measured_branch("alpha", {0.02, -0.01, 0.01, 0.0});
  alpha.branchId = "id-alpha";
  alpha.hypothesisFingerprintSha256 = std::string(64, '5');
  alpha.executionFingerprintSha256 = std::string(64, '6');
  alpha.family = "momentum";
  alpha.seed = 8;
  alpha.actor = AiSearchActor::Human;
  alpha.proofReceiptSha256 = std::string(64, '7');
  // The padded " complete " status is part of the golden input, so whatever normalization it
  // receives is fixed by the expected file.
  alpha.innerTrialEvidence = AiSearchInnerTrialEvidence{1, 1.0, " complete ", "inner_v1", std::string(64, '8')};
  AiSearchTrialBranchInput gamma = trial_pruned_branch("gamma");
  gamma.branchId = "id-gamma";
  gamma.parentBranchId = "id-alpha";
  gamma.hypothesisFingerprintSha256 = std::string(64, '9');
  gamma.executionFingerprintSha256 = std::string(64, 'a');
  gamma.family = "carry";
  // The largest uint64 value, which a double cannot hold exactly; the golden text fixes how it is
  // written.
  gamma.seed = 18446744073709551615ull;
  gamma.actor = AiSearchActor::DeterministicSystemRule;
  gamma.pruneReason = "Too costly to trade.";
  gamma.pruneEvidence = "Cost model before backtest.";
  AiSearchTrialRegisterInput input = register_input({beta, alpha, gamma});
  // The padded mission ID goes into the golden input, so its trimmed form is fixed by the expected
  // file.
  input.researchMissionId = "  ARM-GOLDEN-1 ";
  input.designFingerprintSha256 = std::string(64, 'B');
  input.completenessAttestation.attestedBy = AiSearchActor::Agent;
  // The overlap is set to its floor of 3, below the four returns each measured branch has.
  input.minimumPairOverlap = 3;

  const std::string expected = read_file(std::string(VELMORA_TEST_DATA_DIR) + "/ai_search_trials/golden_register_report.json");
  ASSERT_FALSE(expected.empty());
  // Compares byte for byte, so key order, number formatting and whitespace in the serialized
  // report are all fixed.
  EXPECT_EQ(platform::json::to_json(build_ok(input)), expected);
}

}  // namespace
}  // namespace kestrova::ai_search_trials
