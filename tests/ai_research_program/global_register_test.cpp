// The global trial register: collecting program branches of a design,
// building the register over all designs, joining its receipts back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "engine/ai_research_program/ai_research_program_internal.hpp"
#include "tests/support/engine/program_builder.hpp"
#include "tests/support/test_util.hpp"

namespace ai_research_program = kestrova::ai_research_program;
namespace ai_search_trials = kestrova::ai_search_trials;
namespace test_support = velmora::test_support;

namespace {

using Input = ai_research_program::AiResearchProgramRegisterInput;

// Each design in this shape has two branches and, by the counts below, one is measured and one is
// pruned, so four raw trials split into two measured and two pruned.
TEST(GlobalRegister, TwoDesignsOfOneMeasuredAndOnePrunedBranch) {
  test_support::ProgramShape shape;
  // Two designs with two branches each give four program branches across the whole program.
  shape.branchesPerDesign = {2, 2};
  shape.observations = 500;
  // The whole pipeline runs here: the child registers are collected, the global trial register is
  // built, and its receipts are joined back to the branches.
  auto report = ai_research_program::build_ai_research_program_register(test_support::build_program_input(shape));
  ASSERT_TRUE(report) << report.error().message();
  const ai_search_trials::AiSearchTrialRegisterReport& global = report->globalTrialRegister;
  // The raw count is 2 designs × 2 branches, so pruned branches are counted even though they have
  // no return series.
  EXPECT_EQ(global.rawMacroTrialCount, 4u);
  EXPECT_EQ(global.measuredMacroTrialCount, 2u);
  EXPECT_EQ(global.prunedBeforeBacktestCount, 2u);
  // This is the length of one aligned series, not a sum over branches: both measured series have
  // 500 observations, and 500 is reported.
  EXPECT_EQ(global.measuredObservationCount, 500u);
  EXPECT_EQ(global.measuredMacroEffectiveTrials.pairCount, 1u);  // the cross-design pair
  // The attestation comes from the program input and is carried into the global register
  // unchanged.
  EXPECT_EQ(global.completenessAttestation.attestedBy, ai_search_trials::AiSearchActor::Human);
}

// Each design's child register is rebuilt after the edit and so is valid alone, but the global
// register needs every measured series to have the same length.
TEST(GlobalRegister, SeriesOf500And501AreEachValidButNotTogether) {
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {1, 1};
  shape.observations = 500;
  // Each design has one branch, and with shape.nominate turned off the input carries no review
  // nomination.
  shape.nominate = false;
  Input input = test_support::build_program_input(shape);
  auto& second = input.designs[1];
  auto& returns = second.trialRegisterInput.branches[0].measuredTrainingReturns;
  // This appends one observation to the second design's only measured series, taking it from 500
  // to 501.
  returns = test_support::edited(*returns, [](auto& v) { v.push_back(0.002); });
  // The second design's child register is rebuilt from the edited input so that it matches its own
  // input again, which leaves the unequal length as the only thing wrong.
  test_support::refresh_child_report(second);
  auto report = ai_research_program::build_ai_research_program_register(input);
  ASSERT_FALSE(report);
  // The failure is reported when the whole program is built, not when a single design is
  // collected.
  EXPECT_EQ(report.error().message(), "Measured AI search return series must use equal aligned training observations.");
}

// This checks two things: parent links resolve regardless of input order, and branch keys are
// trimmed before program identities are derived.
TEST(GlobalRegister, ParentListedAfterItsChildAndPaddedInputKeys) {
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {1};
  shape.nominate = false;
  Input input = test_support::build_program_input(shape);
  auto& design = input.designs[0];
  // Root keyed "z0", its child keyed " a1 ": the child sorts first.
  design.trialRegisterInput.branches[0].branchKey = "z0";
  // This adds a second measured branch to the same design; it is the child of the root keyed "z0".
  ai_search_trials::AiSearchTrialBranchInput child = test_support::program_measured_branch(0, 1, shape.observations, 9);
  child.branchKey = " a1 ";
  design.trialRegisterInput.branches.push_back(child);
  test_support::refresh_child_report(design);
  // The child register stores the trimmed key "a1", and it sorts ahead of "z0".
  ASSERT_EQ(design.trialRegister.branches[0].branchKey, "a1");

  auto report = ai_research_program::build_ai_research_program_register(input);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->branches.size(), 2u);
  EXPECT_EQ(report->branches[0].branchKey, "a1");
  // The child's parent resolves to the root's program id even though the root is listed after it.
  EXPECT_EQ(report->branches[0].parentProgramBranchId, report->branches[1].programBranchId);
  // The program key is derived from the trimmed key "a1" and the design id, with the "PBK" prefix.
  EXPECT_EQ(report->branches[0].programBranchKey,
            ai_research_program::program_branch_identity(test_support::program_design_id(0), "a1", "PBK"));
  // The root keeps an empty parent; no parent id is made up for it.
  EXPECT_FALSE(report->branches[1].parentProgramBranchId.has_value());
}

// The report orders branches by design id and then by branch key, so the order of the input
// designs makes no difference.
TEST(GlobalRegister, BranchesOfTheLowerDesignComeFirstWhateverTheInputOrder) {
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {2, 2};
  Input input = test_support::build_program_input(shape);
  // The higher design is now given first.
  std::swap(input.designs[0], input.designs[1]);
  auto report = ai_research_program::build_ai_research_program_register(input);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->branches.size(), 4u);
  // The expected order is design 0 with keys k0 and k1, then design 1 with keys k0 and k1.
  const std::vector<std::pair<std::string, std::string>> order{{test_support::program_design_id(0), "k0"},
                                                               {test_support::program_design_id(0), "k1"},
                                                               {test_support::program_design_id(1), "k0"},
                                                               {test_support::program_design_id(1), "k1"}};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(report->branches[i].designId, order[i].first);
    EXPECT_EQ(report->branches[i].branchKey, order[i].second);
  }
}

// Collects the branches of the first design of a two-branch program.
struct Collected {
  // These are branch inputs rewritten with program-level ids, keys and parents, ready to feed
  // build_global_trial_register.
  std::vector<ai_search_trials::AiSearchTrialBranchInput> global;
  // These are per-branch program records that join_program_branches later completes with the
  // global register's receipts.
  std::vector<ai_research_program::ProgramBranchRecord> records;
  // This holds the failure message from collect_program_branches, and stays empty on success.
  std::string error;
};

// This calls collect_program_branches with the design's own id, fingerprint, mission and child
// register; executions are the execution fingerprints already taken by earlier designs and default
// to none.
Collected collect(const ai_research_program::AiResearchProgramDesignInput& design,
                  std::unordered_set<std::string> executions = {}) {
  Collected out;
  auto result = ai_research_program::collect_program_branches(
      design.designId, design.designFingerprintSha256, design.trialRegisterInput.researchMissionId,
      design.trialRegisterInput, design.trialRegister, executions, out.global, out.records);
  // Tests check for success by comparing error against the empty string, so every failure must
  // carry a message.
  if (!result) out.error = result.error().message();
  return out;
}

// The program-level inputs must keep each child's evidence while replacing its identities with
// program identities.
TEST(CollectProgramBranches, GlobalInputsCarryTheChildValues) {
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {2};
  const Input input = test_support::build_program_input(shape);
  const auto& design = input.designs[0];
  Collected out = collect(design);
  ASSERT_EQ(out.error, "");
  ASSERT_EQ(out.global.size(), 2u);
  const auto& measured = out.global[0];
  const auto& pruned = out.global[1];
  // The child id "b0" becomes a "PBR" identity scoped by the design id, so equal child ids in
  // different designs do not collide.
  EXPECT_EQ(measured.branchId, ai_research_program::program_branch_identity(design.designId, "b0", "PBR"));
  EXPECT_EQ(measured.branchKey, ai_research_program::program_branch_identity(design.designId, "k0", "PBK"));
  // The return series is copied unchanged.
  EXPECT_EQ(measured.measuredTrainingReturns, design.trialRegisterInput.branches[0].measuredTrainingReturns);
  ASSERT_TRUE(measured.innerTrialEvidence.has_value());
  // The inner evidence is taken from the verified child register, not from the raw input.
  EXPECT_EQ(measured.innerTrialEvidence->effectiveTrialCount,
            design.trialRegister.branches[0].innerTrialEvidence->effectiveTrialCount);
  // The pruned branch's parent is remapped from its child id to the measured branch's program id.
  EXPECT_EQ(pruned.parentBranchId, measured.branchId);
  // A pruned branch carries no returns, proof receipt or inner evidence into the global inputs.
  EXPECT_FALSE(pruned.measuredTrainingReturns.has_value());
  EXPECT_FALSE(pruned.proofReceiptSha256.has_value());
  EXPECT_FALSE(pruned.innerTrialEvidence.has_value());
  // The records hold the same remapped parent.
  EXPECT_EQ(out.records[1].parentProgramBranchId, measured.branchId);
}

struct CollectFault {
  // The name labels the generated test and is what PrintTo shows.
  const char* name;
  // This mutates the design before it is collected.
  std::function<void(ai_research_program::AiResearchProgramDesignInput&)> change;
  // This is the exact error that collect must report.
  std::string message;
};

// GoogleTest prints the parameter through this; printing the name avoids dumping the raw bytes of
// the std::function.
void PrintTo(const CollectFault& fault, std::ostream* out) { *out << fault.name; }

class CollectFaultTest : public ::testing::TestWithParam<CollectFault> {};

// Every fault is applied to the first design of a fresh two-branch program, and only collect runs,
// not the full build.
TEST_P(CollectFaultTest, GivesItsMessage) {
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {2};
  Input input = test_support::build_program_input(shape);
  GetParam().change(input.designs[0]);
  EXPECT_EQ(collect(input.designs[0]).error, GetParam().message);
}

// This message is shared by a changed branch id, a changed execution fingerprint, and an execution
// that an earlier design already used.
const std::string kMismatched =
    "AI research programs reject duplicate or mismatched executable branches across Designs.";

// The cases are: a missing input branch makes the identities incomplete, a changed key leaves k1
// unmatched, a changed id or a full-length but different execution mismatches, "x" is too short to
// be a fingerprint, and a parent of "nope" resolves to nothing.
INSTANTIATE_TEST_SUITE_P(
    Faults, CollectFaultTest,
    ::testing::Values(
        CollectFault{"input_branch_missing", [](auto& d) { d.trialRegisterInput.branches.pop_back(); },
                     "Child trial-register branch identities are incomplete or duplicated."},
        CollectFault{"input_key_differs", [](auto& d) { d.trialRegisterInput.branches[1].branchKey = "k9"; },
                     "Child branch k1 is absent from its verified input."},
        CollectFault{"input_id_differs", [](auto& d) { d.trialRegisterInput.branches[0].branchId = "b9"; },
                     kMismatched},
        CollectFault{"input_execution_text",
                     [](auto& d) { d.trialRegisterInput.branches[0].executionFingerprintSha256 = "x"; },
                     "AI research program child execution fingerprint must be a full SHA-256 fingerprint."},
        CollectFault{"input_execution_differs",
                     [](auto& d) { d.trialRegisterInput.branches[0].executionFingerprintSha256 = std::string(64, 'f'); },
                     kMismatched},
        CollectFault{"unknown_parent", [](auto& d) { d.trialRegister.branches[1].parentBranchId = "nope"; },
                     "Child branch k1 references an unknown parent."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CollectProgramBranches, ExecutionSeenInAnEarlierDesignIsRefused) {
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {2};
  const Input input = test_support::build_program_input(shape);
  // This is the second branch's own execution fingerprint, fed to collect as though a previous
  // design had already claimed it.
  const std::string seen = input.designs[0].trialRegister.branches[1].executionFingerprintSha256;
  // A duplicate across designs gives the same message as a mismatch within one design.
  EXPECT_EQ(collect(input.designs[0], {seen}).error, kMismatched);
}

TEST(JoinProgramBranches, GlobalReceiptMissingForABranch) {
  test_support::ProgramShape shape;
  shape.branchesPerDesign = {2};
  const Input input = test_support::build_program_input(shape);
  Collected out = collect(input.designs[0]);
  ASSERT_EQ(out.error, "");
  // This builds the global register directly from the collected inputs, using a 64-character
  // fingerprint, the Agent actor and a minimum overlap of 3.
  auto global = ai_research_program::build_global_trial_register(test_support::kProgramId, std::string(64, 'a'),
                                                                 ai_search_trials::AiSearchActor::Agent, 3, out.global);
  ASSERT_TRUE(global) << global.error().message();
  auto joined = ai_research_program::join_program_branches(out.records, *global);
  ASSERT_TRUE(joined);
  // The global register's branch order need not match the records' order, so the test picks the
  // entry whose key equals the record's programBranchKey.
  EXPECT_EQ((*joined)[0].programBranchReceiptSha256, global->branches[0].branchKey == (*joined)[0].programBranchKey
                                                         ? global->branches[0].branchReceiptFingerprintSha256
                                                         : global->branches[1].branchReceiptFingerprintSha256);
  // Dropping one global branch leaves a record with no receipt to join.
  global->branches.pop_back();
  auto missing = ai_research_program::join_program_branches(out.records, *global);
  ASSERT_FALSE(missing);
  // rfind with position 0 is a prefix test: the message starts with the omitted branch's program
  // key.
  EXPECT_EQ(missing.error().message().rfind("Global trial register omitted branch PBK-", 0), 0u);
}

}  // namespace
