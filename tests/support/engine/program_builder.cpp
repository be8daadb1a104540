/*
 * Assembles deterministic program register inputs for tests. build_program_input walks
 * ProgramShape design by design and fills each design's child trial register input with branches
 * from the trial builders. Each branch is passed through placed, so its id, key, parent link,
 * fingerprints and seed depend on the design and branch index. refresh_child_report then builds
 * the child report before the design is stored. Identifiers come from fixed hex offsets plus the
 * index, so the same shape always yields the same input.
 */
#include "tests/support/engine/program_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::test_support {

namespace ai_search_trials = kestrova::ai_search_trials;
namespace ai_research_program = kestrova::ai_research_program;

std::string program_design_id(std::size_t index) {
  char text[32];
  // The id is 0xA0 + index in 16 upper-case hex digits: index 3 gives ANR-00000000000000A3, and
  // index 16 gives ANR-00000000000000B0.
  std::snprintf(text, sizeof text, "ANR-%016llX", static_cast<unsigned long long>(0xA0 + index));
  return text;
}

namespace {

std::string branch_tag(std::size_t design_index, std::size_t branch_index) {
  return std::to_string(design_index) + "/" + std::to_string(branch_index);
}

// Gives a branch of the trial builders its place in the program.
ai_search_trials::AiSearchTrialBranchInput placed(ai_search_trials::AiSearchTrialBranchInput branch,
                                                  std::size_t design_index, std::size_t branch_index) {
  const std::string tag = branch_tag(design_index, branch_index);
  branch.branchId = "b" + std::to_string(branch_index);
  branch.branchKey = "k" + std::to_string(branch_index);
  // Only the root b0 has no parent, and every other branch hangs directly off b0, so each design's
  // tree is one level deep.
  if (branch_index > 0) branch.parentBranchId = "b0";
  branch.hypothesisFingerprintSha256 = digest_of("hypothesis " + tag);
  branch.executionFingerprintSha256 = digest_of("execution " + tag);
  // A new receipt tied to the branch's place goes only to a branch that already carries one, as
  // measured branches from trial_measured_branch do; pruned branches stay without one.
  if (branch.proofReceiptSha256) branch.proofReceiptSha256 = digest_of("proof " + tag);
  // Design 2, branch 1 gets seed 201, so seeds stay distinct across designs while a design has
  // fewer than 100 branches.
  branch.seed = design_index * 100 + branch_index;
  return branch;
}

}  // namespace

ai_search_trials::AiSearchTrialBranchInput program_measured_branch(std::size_t design_index, std::size_t branch_index,
                                                                   std::size_t observations, std::uint64_t seed) {
  // The key "k" is overwritten by placed. For shape seed 1, design 2, branch 1, the returns seed
  // is 1000 + 80 + 1 = 1081.
  return placed(
      trial_measured_branch("k", sample_returns(observations, seed * 1000 + design_index * 40 + branch_index)),
      design_index, branch_index);
}

ai_search_trials::AiSearchTrialBranchInput program_pruned_branch(std::size_t design_index, std::size_t branch_index) {
  return placed(trial_pruned_branch("k"), design_index, branch_index);
}

void refresh_child_report(ai_research_program::AiResearchProgramDesignInput& design) {
  auto report = ai_search_trials::build_ai_search_trial_register(design.trialRegisterInput);
  if (!report) {
    // A child input that does not build stops the process with the error, so no design is left
    // holding a report that does not match its input.
    std::fprintf(stderr, "refresh_child_report: %s\n", report.error().display().c_str());
    std::abort();
  }
  design.trialRegister = std::move(report).value();
}

ai_research_program::AiResearchProgramRegisterInput build_program_input(const ProgramShape& shape) {
  ai_research_program::AiResearchProgramRegisterInput input;
  input.schema = "velmora.ai_research_program_register_input.v1";
  input.researchProgramId = kProgramId;
  input.objectiveFingerprintSha256 = digest_of("objective");
  input.minimumPairOverlap = shape.minimumPairOverlap;
  // The program's attestation names a human actor, while each child's attestation below names the
  // deterministic system rule.
  input.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::Human};
  input.holdoutUsedForProgramSelection = false;

  for (std::size_t d = 0; d < shape.branchesPerDesign.size(); ++d) {
    ai_research_program::AiResearchProgramDesignInput design;
    design.designId = program_design_id(d);
    design.designFingerprintSha256 = digest_of("design " + std::to_string(d));
    design.datasetFingerprintSha256 = digest_of("dataset");
    design.proofContractFingerprintSha256 = digest_of("proof contract");

    ai_search_trials::AiSearchTrialRegisterInput& child = design.trialRegisterInput;
    child.schema = "velmora.ai_search_trial_register_input.v1";
    char mission[32];
    std::snprintf(mission, sizeof mission, "ARM-%016llX", static_cast<unsigned long long>(0xC0 + d));
    child.researchMissionId = mission;
    // The child repeats the fingerprint of the design that holds it.
    child.designFingerprintSha256 = design.designFingerprintSha256;
    child.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::DeterministicSystemRule};
    child.minimumPairOverlap = shape.minimumPairOverlap;
    const std::size_t count = shape.branchesPerDesign[d];
    for (std::size_t b = 0; b < count; ++b) {
      // With count 2, branch b1 is pruned; a design with a single branch keeps it measured, and
      // branch 0 is never pruned.
      const bool pruned = shape.prunedBranches && count >= 2 && b == count - 1;
      child.branches.push_back(pruned ? program_pruned_branch(d, b)
                                      : program_measured_branch(d, b, shape.observations, shape.seed));
    }
    // This runs after every branch is added and before design is moved into input, so the stored
    // report matches the stored child input.
    refresh_child_report(design);
    input.designs.push_back(std::move(design));
  }
  // The nomination names the last design and its root key k0, which is always measured.
  if (shape.nominate && !shape.branchesPerDesign.empty())
    input.reviewNomination = ai_research_program::AiResearchProgramReviewNomination{
        program_design_id(shape.branchesPerDesign.size() - 1), "k0"};
  return input;
}

}  // namespace velmora::test_support
