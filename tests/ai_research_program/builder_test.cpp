// Program register builder: a valid program, its order independence, and
// the faults of every check in check order.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/ai_research_program/ai_research_program_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/engine/program_builder.hpp"
#include "tests/support/test_util.hpp"

namespace ai_research_program = kestrova::ai_research_program;
namespace ai_search_trials = kestrova::ai_search_trials;
namespace test_support = velmora::test_support;

namespace {

using velmora::test_support::fails_with;
using velmora::test_support::fails_with_prefix;
using velmora::test_support::succeeded;

using Input = ai_research_program::AiResearchProgramRegisterInput;

// Upper-cases each byte with std::toupper; on the lowercase hex fingerprints it is used on, only
// a–f change.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Finds a design by its ID rather than by position, so a fault hits the same design whatever order
// the fixture lists designs in. When no design matches, the test is marked failed and the first
// design is returned, so the change still has something to act on.
ai_research_program::AiResearchProgramDesignInput& design_with_id(Input& input, const std::string& id) {
  for (auto& design : input.designs)
    if (design.designId == id) return design;
  ADD_FAILURE() << "no design " << id;
  return input.designs.front();
}

TEST(ProgramBuilder, ThreeDesignProgramBuilds) {
  const Input input = test_support::build_program_input();  // designs of 2, 1 and 2 branches
  auto report = ai_research_program::build_ai_research_program_register(input);
  ASSERT_TRUE(report) << report.error().message();
  // Two of the five branches are pruned before backtest. Not every trial is measured, so the
  // status differs from the all-measured one a single-branch program gets.
  EXPECT_EQ(report->status, "complete_accounting_partial_dependence");
  EXPECT_EQ(report->researchProgramId, "ARP-00000000000000AB");
  EXPECT_EQ(report->designCount, 3u);
  // Designs of 2, 1 and 2 branches give 5 raw attempts. All five executions are distinct, and 3
  // measured plus 2 pruned accounts for every one.
  EXPECT_EQ(report->rawBranchAttemptCount, 5u);
  EXPECT_EQ(report->uniqueExecutionTrialCount, 5u);
  EXPECT_EQ(report->measuredExecutionTrialCount, 3u);
  EXPECT_EQ(report->prunedBeforeBacktestCount, 2u);
  EXPECT_EQ(report->globalTrialRegister.rawMacroTrialCount, 5u);
  EXPECT_EQ(report->globalTrialRegister.researchMissionId, "ARP-00000000000000AB");
  // The global register carries the program's own fingerprints instead of computing separate ones,
  // so each of these pairs must be equal.
  EXPECT_EQ(report->globalTrialRegister.designFingerprintSha256, report->designRegistryFingerprintSha256);
  EXPECT_EQ(report->measuredBranchMatrixFingerprintSha256,
            report->globalTrialRegister.measuredBranchMatrixFingerprintSha256);

  ASSERT_EQ(report->designs.size(), 3u);
  EXPECT_EQ(report->designs[0].designId, test_support::program_design_id(0));
  EXPECT_EQ(report->designs[2].designId, test_support::program_design_id(2));
  // Each design entry carries its child register's receipt unchanged.
  EXPECT_EQ(report->designs[1].trialRegisterReceiptSha256, input.designs[1].trialRegister.receiptFingerprintSha256);
  // Branches by design, then child key; each carries its global identity.
  ASSERT_EQ(report->branches.size(), 5u);
  EXPECT_EQ(report->branches[0].designId, test_support::program_design_id(0));
  EXPECT_EQ(report->branches[0].branchKey, "k0");
  EXPECT_EQ(report->branches[1].branchKey, "k1");
  // Design 0's k1 branch hangs under its k0 branch, and k1 is the pruned one.
  EXPECT_EQ(report->branches[1].parentProgramBranchId, report->branches[0].programBranchId);
  EXPECT_EQ(report->branches[1].disposition, ai_search_trials::AiSearchBranchDisposition::PruneBeforeBacktest);
  EXPECT_EQ(report->branches[2].designId, test_support::program_design_id(1));
  // A program branch ID is derived from the design ID, the child branch ID and the "PBR" prefix;
  // design 0's first child branch is "b0".
  EXPECT_EQ(report->branches[0].programBranchId,
            ai_research_program::program_branch_identity(test_support::program_design_id(0), "b0", "PBR"));
  // The fixture nominates design 2's k0 branch. That is the fourth branch overall, because design
  // 0 holds indices 0–1 and design 1 holds index 2.
  EXPECT_EQ(report->review.status, "predeclared_measured_branch");
  EXPECT_EQ(report->review.designId, test_support::program_design_id(2));
  EXPECT_EQ(report->review.programBranchKey, report->branches[3].programBranchKey);

  // Self-fingerprint over the record-order text with the field empty.
  ai_research_program::AiResearchProgramRegisterReport body = *report;
  // The receipt hashes the record-order JSON of the report with its own receipt field empty. The
  // check therefore clears the field on a copy and hashes that.
  body.receiptFingerprintSha256.clear();
  EXPECT_EQ(report->receiptFingerprintSha256, platform::sha256_hex(platform::json::to_json(body)));
  // The registry fingerprint is the hash of the design list's record-order JSON.
  EXPECT_EQ(report->designRegistryFingerprintSha256, platform::sha256_hex(platform::json::to_json(report->designs)));
}

TEST(ProgramBuilder, PrintedReportReadsBackToTheSameRecordOrderText) {
  auto report = ai_research_program::build_ai_research_program_register(test_support::build_program_input());
  ASSERT_TRUE(report);
  // to_value followed by to_compact gives the printed text. Reading it back must restore both the
  // record-order text and field-by-field equality.
  const std::string printed = platform::json::to_compact(platform::json::to_value(*report));
  auto read = platform::json::read_json<ai_research_program::AiResearchProgramRegisterReport>(printed);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(platform::json::to_json(*read), platform::json::to_json(*report));
  EXPECT_TRUE(*read == *report);
  // Array form of the same report reads alike.
  std::string array_text = "[";
  // Builds the positional form by writing each declared field, in json_spec order, as one array
  // element. The reader must accept it as the same report.
  const auto& fields = ai_research_program::AiResearchProgramRegisterReport::json_spec().fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) array_text += ',';
    fields[i].write(array_text, *report);
  }
  array_text += ']';
  auto from_array = platform::json::read_json<ai_research_program::AiResearchProgramRegisterReport>(array_text);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_TRUE(*from_array == *report);
}

TEST(ProgramBuilder, ReaderChecksFormOnlyAndDelegatesNestedRecords) {
  auto report = ai_research_program::build_ai_research_program_register(test_support::build_program_input());
  ASSERT_TRUE(report);
  using platform::json::Value;
  const Value printed = platform::json::to_value(*report);
  auto read = [](const Value& value) {
    return platform::json::read_json<ai_research_program::AiResearchProgramRegisterReport>(
        platform::json::to_compact(value));
  };
  // An empty design list reads; only a recomputation would judge it.
  Value empty_designs = printed;
  empty_designs.as_object().at("designs") = Value(platform::json::Array{});
  EXPECT_TRUE(read(empty_designs).has_value());
  // Undeclared keys: refused in the global register, skipped in its nested
  // effective-trial report.
  Value in_global = printed;
  in_global.as_object().at("globalTrialRegister").as_object().emplace("zExtra", Value(true));
  auto refused = read(in_global);
  ASSERT_FALSE(refused);
  // rfind with position 0 can match only at the start, so this checks that the error begins with
  // the unknown-field text.
  EXPECT_EQ(refused.error().rfind("unknown field `zExtra`", 0), 0u);
  Value in_estimate = printed;
  in_estimate.as_object().at("globalTrialRegister").as_object().at("measuredMacroEffectiveTrials").as_object().emplace(
      "zExtra", Value(true));
  auto skipped = read(in_estimate);
  ASSERT_TRUE(skipped) << skipped.error();
  // The extra key in the nested effective-trial report is dropped on read, so the result equals
  // the unaltered report.
  EXPECT_TRUE(*skipped == *report);
}

TEST(ProgramBuilder, PermutedPaddedAndCaseFoldedInputGivesTheSameBytes) {
  const Input input = test_support::build_program_input();
  Input varied = input;
  // Every change below is one the builder must normalise away: design order, surrounding
  // whitespace (tab, newline, U+3000 and U+00A0 included) and hex letter case.
  std::reverse(varied.designs.begin(), varied.designs.end());
  varied.researchProgramId = " ARP-00000000000000ab\t";
  varied.objectiveFingerprintSha256 = "\u3000" + upper(input.objectiveFingerprintSha256) + "\n";
  for (auto& design : varied.designs) {
    std::string id = design.designId;
    // Only the characters after the four-character "ANR-" prefix are lower-cased. The hex digits
    // may differ in case, but a lowercase prefix is refused, as the design_id fault shows.
    std::transform(id.begin() + 4, id.end(), id.begin() + 4, [](unsigned char c) { return std::tolower(c); });
    design.designId = "  " + id + "\u00A0";
    design.designFingerprintSha256 = upper(design.designFingerprintSha256);
    design.datasetFingerprintSha256 = " " + upper(design.datasetFingerprintSha256);
    design.trialRegisterInput.designFingerprintSha256 = upper(design.trialRegisterInput.designFingerprintSha256);
    design.trialRegisterInput.researchMissionId = " " + design.trialRegisterInput.researchMissionId + " ";
  }
  // The nomination is padded and lower-cased too, and must still resolve to design 2's k0 branch.
  varied.reviewNomination->designId = " ANR-00000000000000a2 ";
  varied.reviewNomination->branchKey = "  k0 ";

  auto expected = ai_research_program::build_ai_research_program_register(input);
  auto actual = ai_research_program::build_ai_research_program_register(varied);
  ASSERT_TRUE(expected);
  ASSERT_TRUE(actual) << actual.error().message();
  // The two reports are compared as whole record-order JSON texts, so any surviving difference in
  // normalisation shows up.
  EXPECT_EQ(platform::json::to_json(*actual), platform::json::to_json(*expected));
}

// One fault: a change to a valid three-design program and the message it
// must give. Listed in the builder's check order.
struct Fault {
  // The name becomes the parameterised test's name suffix, so it uses only letters, digits and
  // underscores.
  const char* name;
  std::function<void(Input&)> change;
  // The exact text the build's failure must carry, checked by fails_with.
  std::string message;
};

// A shared message for any child register whose schema, Design fingerprint or overlap disagrees
// with its design or the program.
const std::string kChildIdentity = "Child trial-register identity or overlap does not match its locked Design.";
const std::string kMission = "Child research mission IDs must match their reports and be unique across the program.";
const std::string kMismatched =
    "AI research programs reject duplicate or mismatched executable branches across Designs.";

std::vector<Fault> faults() {
  // The IDs are captured by value into the change lambdas, which run later, once per test
  // instance.
  const std::string d0 = test_support::program_design_id(0), d1 = test_support::program_design_id(1),
                    d2 = test_support::program_design_id(2);
  return {
      {"schema_padded", [](Input& in) { in.schema += " "; },
       "AI research program register input schema is unsupported."},
      {"schema_and_overlap",
       [](Input& in) {
         // Two faults at once, and the schema message wins, so the schema check comes before the
         // overlap check.
         in.schema = "x";
         in.minimumPairOverlap = 2;
       },
       "AI research program register input schema is unsupported."},
      {"attestation", [](Input& in) { in.completenessAttestation.allBranchSetsLockedBeforeFirstProof = false; },
       "AI research programs require every Design and branch set to be declared and locked before the first proof."},
      {"holdout", [](Input& in) { in.holdoutUsedForProgramSelection = true; },
       "AI research program register rejects any program that used holdout for selection."},
      {"overlap_2", [](Input& in) { in.minimumPairOverlap = 2; },
       "AI research program minimum pair overlap must be between 3 and 10,000."},
      {"overlap_10001", [](Input& in) { in.minimumPairOverlap = 10001; },
       "AI research program minimum pair overlap must be between 3 and 10,000."},
      // 10,000 passes the program check; the children still say 3.
      {"overlap_10000", [](Input& in) { in.minimumPairOverlap = 10000; }, kChildIdentity},
      {"no_design", [](Input& in) { in.designs.clear(); },
       "AI research program must contain between 1 and 8 locked Designs."},
      {"nine_designs",
       [](Input& in) {
         while (in.designs.size() < 9) in.designs.push_back(in.designs.front());
       },
       "AI research program must contain between 1 and 8 locked Designs."},
      {"program_id_form", [](Input& in) { in.researchProgramId = "ARP-0000000000000G00"; },
       "AI research program ID must match ARP- plus 16 hexadecimal digits."},
      {"program_id_bounds", [](Input& in) { in.researchProgramId = "ARP-0000"; },
       "AI research program research program ID must be bounded ASCII identity text."},
      {"objective", [](Input& in) { in.objectiveFingerprintSha256 = "sha256:" + in.objectiveFingerprintSha256; },
       "AI research program program objective fingerprint must be a full SHA-256 fingerprint."},
      {"nomination_design", [](Input& in) { in.reviewNomination->designId = "ANR-1"; },
       "AI research program Design ID must be bounded ASCII identity text."},
      {"nomination_key", [](Input& in) { in.reviewNomination->branchKey = " "; },
       "AI research program review branch key must be bounded ASCII identity text."},
      {"design_id", [d2](Input& in) { design_with_id(in, d2).designId = "anr-00000000000000A2"; },
       "AI research Design ID must match ANR- plus 16 hexadecimal digits."},
      {"design_fingerprint", [d1](Input& in) { design_with_id(in, d1).designFingerprintSha256 += "0"; },
       "AI research program Design fingerprint must be a full SHA-256 fingerprint."},
      {"dataset_text", [d1](Input& in) { design_with_id(in, d1).datasetFingerprintSha256.pop_back(); },
       "AI research program Design dataset fingerprint must be a full SHA-256 fingerprint."},
      {"proof_contract_text", [d1](Input& in) { design_with_id(in, d1).proofContractFingerprintSha256 = "x"; },
       "AI research program Design proof-contract fingerprint must be a full SHA-256 fingerprint."},
      // Identifiers differing only in hex letter case are one design.
      {"duplicate_design_id", [d1](Input& in) { design_with_id(in, d1).designId = "ANR-00000000000000a0"; },
       "AI research program Design IDs must be unique."},
      {"duplicate_design_and_bad_dataset",
       [d0, d1](Input& in) {
         // Two faults in one design, and the dataset-text error is reported rather than the
         // duplicate ID. Each design's text checks therefore run before IDs are compared for
         // uniqueness.
         auto& design = design_with_id(in, d1);
         design.designId = d0;
         design.datasetFingerprintSha256 = "x";
       },
       "AI research program Design dataset fingerprint must be a full SHA-256 fingerprint."},
      {"duplicate_design_fingerprint",
       [d0, d1](Input& in) {
         // An uppercase copy of design 0's fingerprint still collides, so fingerprint uniqueness
         // is judged without regard to letter case.
         design_with_id(in, d1).designFingerprintSha256 = upper(design_with_id(in, d0).designFingerprintSha256);
       },
       "AI research program Design fingerprints must be unique."},
      {"dataset_mismatch", [d2](Input& in) { design_with_id(in, d2).datasetFingerprintSha256 = std::string(64, 'd'); },
       "Every Design in an AI research program must use the same dataset fingerprint."},
      {"proof_contract_mismatch",
       [d1](Input& in) { design_with_id(in, d1).proofContractFingerprintSha256 = std::string(64, 'e'); },
       "Every Design in an AI research program must use the same proof-contract fingerprint."},
      {"child_schema", [d0](Input& in) { design_with_id(in, d0).trialRegisterInput.schema += " "; }, kChildIdentity},
      {"child_input_design_text",
       [d0](Input& in) { design_with_id(in, d0).trialRegisterInput.designFingerprintSha256 = "x"; },
       "AI research program child trial-register Design fingerprint must be a full SHA-256 fingerprint."},
      {"child_input_design_other",
       [d0](Input& in) { design_with_id(in, d0).trialRegisterInput.designFingerprintSha256 = std::string(64, 'f'); },
       kChildIdentity},
      {"child_report_design_text",
       [d0](Input& in) { design_with_id(in, d0).trialRegister.designFingerprintSha256 = "x"; },
       "AI research program child trial-register report Design fingerprint must be a full SHA-256 fingerprint."},
      {"child_report_design_other",
       [d0](Input& in) { design_with_id(in, d0).trialRegister.designFingerprintSha256 = std::string(64, 'f'); },
       kChildIdentity},
      {"child_input_overlap", [d1](Input& in) { design_with_id(in, d1).trialRegisterInput.minimumPairOverlap = 4; },
       kChildIdentity},
      {"child_report_overlap", [d1](Input& in) { design_with_id(in, d1).trialRegister.minimumPairOverlap = 4; },
       kChildIdentity},
      {"child_mission_text", [d1](Input& in) { design_with_id(in, d1).trialRegisterInput.researchMissionId = "ARM 1"; },
       "AI research program child research mission ID must be bounded ASCII identity text."},
      // A padded report mission fails before the child is recomputed, even
      // when its counts were tampered with too.
      {"child_report_mission_padded",
       [d1](Input& in) {
         design_with_id(in, d1).trialRegister.researchMissionId += " ";
         design_with_id(in, d1).trialRegister.rawMacroTrialCount += 1;
       },
       kMission},
      {"child_mission_shared",
       [d0, d2](Input& in) {
         // Design 2 reuses design 0's mission ID and then has its report rebuilt, which keeps that
         // child internally consistent. Only the program-wide uniqueness check can then fail.
         auto& later = design_with_id(in, d2);
         later.trialRegisterInput.researchMissionId = design_with_id(in, d0).trialRegisterInput.researchMissionId;
         test_support::refresh_child_report(later);
       },
       kMission},
      {"child_rebuild_error",
       [d1](Input& in) { design_with_id(in, d1).trialRegisterInput.branches[0].family = "two words"; },
       "AI search strategy family must be bounded ASCII identity text."},
      {"shared_execution",
       [d0, d2](Input& in) {
         // Design 2's first branch gets design 0's execution fingerprint, and design 2's report is
         // refreshed. The branch shared across designs is what the builder refuses.
         auto& later = design_with_id(in, d2);
         later.trialRegisterInput.branches[0].executionFingerprintSha256 =
             design_with_id(in, d0).trialRegisterInput.branches[0].executionFingerprintSha256;
         test_support::refresh_child_report(later);
       },
       kMismatched},
      {"unequal_series_across_designs",
       [d1](Input& in) {
         // Design 1 alone gets one extra observation, and after the refresh it is consistent by
         // itself. The length mismatch appears only when series are compared across designs.
         auto& design = design_with_id(in, d1);
         auto& returns = design.trialRegisterInput.branches[0].measuredTrainingReturns;
         returns = test_support::edited(*returns, [](auto& v) { v.push_back(0.001); });
         test_support::refresh_child_report(design);
       },
       "Measured AI search return series must use equal aligned training observations."},
      {"nomination_absent", [](Input& in) { in.reviewNomination->branchKey = "k9"; },
       "AI research program review nomination is absent from the locked program."},
      {"nomination_pruned",
       [d0](Input& in) {
         // Design 0's k1 exists but was pruned before backtest, so it cannot be nominated for
         // review.
         in.reviewNomination = {d0, "k1"};
       },
       "AI research program review nomination must identify a measured branch."},
  };
}

// Lets gtest print a failing parameter by its name rather than by its raw bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class ProgramBuilderFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ProgramBuilderFault, GivesItsMessage) {
  const Fault& fault = GetParam();
  // Each case starts from a fresh valid input, so only its own change is present.
  Input input = test_support::build_program_input();
  fault.change(input);
  EXPECT_TRUE(fails_with(ai_research_program::build_ai_research_program_register(input), fault.message));
}

// The generator lambda turns each fault's name into the test name suffix, for example
// CheckOrder/ProgramBuilderFault.GivesItsMessage/holdout.
INSTANTIATE_TEST_SUITE_P(CheckOrder, ProgramBuilderFault, ::testing::ValuesIn(faults()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramBuilder, NominationOfAKeyOnlyInAnotherDesignIsAbsent) {
  // Design 1 has only k0; k1 exists in designs 0 and 2.
  Input input = test_support::build_program_input();
  input.reviewNomination =
      ai_research_program::AiResearchProgramReviewNomination{test_support::program_design_id(1), "k1"};
  EXPECT_TRUE(fails_with(ai_research_program::build_ai_research_program_register(input),
                         "AI research program review nomination is absent from the locked program."));
}

TEST(ProgramBuilder, TamperedChildReportFailsWithTheFormattedMessage) {
  Input input = test_support::build_program_input();
  auto& design = input.designs[1];
  // The stored receipt and a receipt recomputed from the unchanged input are both taken before
  // tampering. The count change below alters neither, so both appear verbatim in the expected
  // message.
  const std::string stored = design.trialRegister.receiptFingerprintSha256;
  auto recomputed = ai_search_trials::build_ai_search_trial_register(design.trialRegisterInput);
  ASSERT_TRUE(recomputed);
  // Bumping one count in the stored report breaks its receipt match, while the training-only and
  // holdout flags keep their passing values in the message.
  design.trialRegister.measuredMacroTrialCount += 1;
  EXPECT_TRUE(fails_with(ai_research_program::build_ai_research_program_register(input),
                         "Child Design " + test_support::program_design_id(1) +
                             " requires a verified, complete, training-only trial register (verified=false, "
                             "accountingSafe=false, receiptMatchesBody=false, expectedReceipt=" +
                             stored + ", recomputedReceipt=" + recomputed->receiptFingerprintSha256 +
                             ", trainingOnly=true, holdoutUsedForSelection=false)."));
}

TEST(ProgramBuilder, ThirtyTwoBranchBoundIsCheckedAfterEveryDesign) {
  test_support::ProgramShape shape;
  // 11 × 3 = 33 branches, one over the bound, and it only fails once all three designs are
  // counted.
  shape.branchesPerDesign = {11, 11, 11};
  Input input = test_support::build_program_input(shape);
  EXPECT_TRUE(fails_with(ai_research_program::build_ai_research_program_register(input),
                         "AI research program exceeds the 32-branch global trial-register bound."));
  // A tampered third child is reported first: the bound waits for all designs.
  input.designs[2].trialRegister.rawMacroTrialCount += 1;
  EXPECT_TRUE(fails_with_prefix(ai_research_program::build_ai_research_program_register(input),
                                "Child Design " + test_support::program_design_id(2) + " requires a verified"));

  // 11 + 11 + 10 = 32 builds, so the bound admits exactly 32 branches.
  shape.branchesPerDesign = {11, 11, 10};
  EXPECT_TRUE(
      succeeded(ai_research_program::build_ai_research_program_register(test_support::build_program_input(shape))));
}

TEST(ProgramBuilder, StatusFollowsTheGlobalRegister) {
  test_support::ProgramShape single;
  single.branchesPerDesign = {1};
  single.nominate = false;
  auto one = ai_research_program::build_ai_research_program_register(test_support::build_program_input(single));
  ASSERT_TRUE(one);
  // With every declared trial measured, the status takes the all-measured form.
  EXPECT_EQ(one->status, "complete_all_declared_trials_measured");
  EXPECT_EQ(one->designCount, 1u);
  EXPECT_EQ(one->rawBranchAttemptCount, 1u);
  EXPECT_EQ(one->uniqueExecutionTrialCount, 1u);
  EXPECT_EQ(one->measuredExecutionTrialCount, 1u);
  EXPECT_EQ(one->prunedBeforeBacktestCount, 0u);
  EXPECT_EQ(one->review.status, "not_nominated");
  EXPECT_FALSE(one->review.designId.has_value());

  // Constant series in two designs: no pair has a correlation.
  test_support::ProgramShape flat;
  flat.branchesPerDesign = {1, 1};
  flat.nominate = false;
  Input input = test_support::build_program_input(flat);
  for (auto& design : input.designs) {
    design.trialRegisterInput.branches[0].measuredTrainingReturns = std::vector<double>(12, 0.5);
    // The refresh keeps each child report matching its edited input, so only the dependence
    // estimate is affected.
    test_support::refresh_child_report(design);
  }
  auto unavailable = ai_research_program::build_ai_research_program_register(input);
  ASSERT_TRUE(unavailable) << unavailable.error().message();
  EXPECT_EQ(unavailable->status, "dependence_estimate_unavailable");
}

TEST(ProgramBuilder, NominationEntersTheInputContract) {
  Input input = test_support::build_program_input();
  auto nominated = ai_research_program::build_ai_research_program_register(input);
  input.reviewNomination.reset();
  auto plain = ai_research_program::build_ai_research_program_register(input);
  ASSERT_TRUE(nominated);
  ASSERT_TRUE(plain);
  // Dropping the nomination changes the input contract and therefore the receipt, while the design
  // registry, which covers designs only, stays equal.
  EXPECT_NE(nominated->inputContractFingerprintSha256, plain->inputContractFingerprintSha256);
  EXPECT_NE(nominated->receiptFingerprintSha256, plain->receiptFingerprintSha256);
  EXPECT_EQ(nominated->designRegistryFingerprintSha256, plain->designRegistryFingerprintSha256);
}

TEST(ProgramBuilder, DatasetDifferingOnlyInCasePasses) {
  Input input = test_support::build_program_input();
  // Upper-casing one design's dataset fingerprint keeps the same hex value, so the same-dataset
  // check still passes.
  input.designs[2].datasetFingerprintSha256 = upper(input.designs[2].datasetFingerprintSha256);
  EXPECT_TRUE(succeeded(ai_research_program::build_ai_research_program_register(input)));
}

TEST(ProgramBuilder, SameChildIdentitiesInTwoDesignsGetDistinctProgramIdentities) {
  auto report = ai_research_program::build_ai_research_program_register(test_support::build_program_input());
  ASSERT_TRUE(report);
  // The first child branches of designs 0 and 1 share a child branchId. The program identity also
  // takes in the design ID, so their program IDs and keys differ.
  EXPECT_EQ(report->branches[0].branchId, report->branches[2].branchId);
  EXPECT_NE(report->branches[0].programBranchId, report->branches[2].programBranchId);
  EXPECT_NE(report->branches[0].programBranchKey, report->branches[2].programBranchKey);
}

// A caller's child verifier is asked once per design, in design order, with
// the design's own input and report; its receipts are what the build uses.
TEST(ProgramBuilder, ChildVerifierAnswersForEveryDesign) {
  const Input input = test_support::build_program_input();
  auto plain = ai_research_program::build_ai_research_program_register(input);
  ASSERT_TRUE(succeeded(plain));
  std::vector<const ai_search_trials::AiSearchTrialRegisterInput*> asked;
  const auto lending = [&](const ai_search_trials::AiSearchTrialRegisterInput& child_input,
                           const ai_search_trials::AiSearchTrialRegisterReport& child_report) {
    // Records the address of each child input the verifier receives.
    asked.push_back(&child_input);
    // Hands off to the standard verifier, so the build must equal the one made without a custom
    // verifier.
    return ai_search_trials::verify_ai_search_trial_register(child_input, child_report);
  };
  auto lent = ai_research_program::build_ai_research_program_register(input, lending);
  ASSERT_TRUE(succeeded(lent));
  EXPECT_EQ(*lent, *plain);
  ASSERT_EQ(asked.size(), input.designs.size());
  for (const auto& design : input.designs)
    EXPECT_NE(std::find(asked.begin(), asked.end(), &design.trialRegisterInput), asked.end());

  const auto refusing = [](const ai_search_trials::AiSearchTrialRegisterInput& child_input,
                           const ai_search_trials::AiSearchTrialRegisterReport& child_report) {
    auto receipt = ai_search_trials::verify_ai_search_trial_register(child_input, child_report);
    // The receipt passes every real check but is then marked unverified, and the build must refuse
    // with the child-design message.
    if (receipt) receipt->verified = false;
    return receipt;
  };
  EXPECT_TRUE(fails_with_prefix(ai_research_program::build_ai_research_program_register(input, refusing),
                                "Child Design "));
}

}  // namespace
