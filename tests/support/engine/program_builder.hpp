#pragma once
// Builder of valid program register inputs for tests and benchmarks: one to
// eight designs, each with its own child trial register (input and the report
// built from it), branches measured and pruned, parent links and a review
// nomination. Everything is deterministic in the shape given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ai_research_program/ai_research_program.hpp"
#include "tests/support/engine/trial_builders.hpp"

namespace velmora::test_support {

struct ProgramShape {
  // Branches of each design, in input order; 1 to 8 designs, at most 32 in all
  // for a program that builds.
  std::vector<std::size_t> branchesPerDesign{2, 1, 2};
  // Returns per measured branch (the same in every design, as the global
  // register requires).
  std::size_t observations = 12;
  std::uint64_t minimumPairOverlap = 3;
  // The last branch of every design with two or more branches is pruned.
  bool prunedBranches = true;
  // Nominates the root branch of the last design.
  bool nominate = true;
  // Varies the return series.
  std::uint64_t seed = 1;
};

// "ANR-00000000000000A<index>" style identifiers, upper-case, ascending with
// the index; "ARP-00000000000000AB" is the program's.
std::string program_design_id(std::size_t index);
inline constexpr const char* kProgramId = "ARP-00000000000000AB";

// Branches of design `design_index`: root "b0"/"k0", every other branch i a
// child of b0 with id "b<i>" and key "k<i>"; fingerprints unique per design
// and branch, so designs may share identifiers and keys.
kestrova::ai_search_trials::AiSearchTrialBranchInput program_measured_branch(std::size_t design_index,
                                                                             std::size_t branch_index,
                                                                             std::size_t observations,
                                                                             std::uint64_t seed);
kestrova::ai_search_trials::AiSearchTrialBranchInput program_pruned_branch(std::size_t design_index,
                                                                           std::size_t branch_index);

// A valid program input of the given shape.
kestrova::ai_research_program::AiResearchProgramRegisterInput build_program_input(const ProgramShape& shape = {});

// Rebuilds the design's child report from its (changed) child input, so the
// pair stays consistent; the child input must build.
void refresh_child_report(kestrova::ai_research_program::AiResearchProgramDesignInput& design);

}  // namespace velmora::test_support
