// Program register throughput, reported per branch: a program of 8 designs of
// 4 measured branches each (32 branches, the most a program may hold) with
// 10,000 training returns per branch. The build re-verifies every child
// register and builds the global register (496 correlated pairs); the
// verification does all of it again.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ai_research_program/ai_research_program.hpp"
#include "platform/sha256.hpp"
#include "tests/support/engine/trial_builders.hpp"

namespace {

namespace ai_research_program = kestrova::ai_research_program;
namespace ai_search_trials = kestrova::ai_search_trials;

// 8 designs of 4 branches give kBranches = 32 measured branches across the program.
constexpr std::size_t kDesigns = 8;
constexpr std::size_t kBranchesPerDesign = 4;
constexpr std::size_t kObservations = 10000;
constexpr std::size_t kBranches = kDesigns * kBranchesPerDesign;

// Each seed yields the same kObservations returns on every run, so every benchmark measures
// identical work.
std::vector<double> returns(std::uint64_t seed) { return velmora::test_support::sample_returns(kObservations, seed); }

ai_research_program::AiResearchProgramRegisterInput program() {
  ai_research_program::AiResearchProgramRegisterInput input;
  input.schema = "velmora.ai_research_program_register_input.v1";
  input.researchProgramId = "ARP-00000000000000AB";
  input.objectiveFingerprintSha256 = platform::sha256_hex("objective");
  input.minimumPairOverlap = 3;
  input.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::Human};
  for (std::size_t d = 0; d < kDesigns; ++d) {
    ai_research_program::AiResearchProgramDesignInput design;
    char id[32];
    // The design index is added to 0xA0 and printed as 16 upper-case hex digits, so design 0 gets
    // "ANR-00000000000000A0". That needs 21 bytes including the terminator, within the 32-byte
    // buffer.
    std::snprintf(id, sizeof id, "ANR-%016zX", 0xA0 + d);
    design.designId = id;
    design.designFingerprintSha256 = platform::sha256_hex("design " + std::to_string(d));
    design.datasetFingerprintSha256 = platform::sha256_hex("dataset");
    design.proofContractFingerprintSha256 = platform::sha256_hex("proof contract");
    // The child register input is filled in place through a reference into the design, so it ends
    // up inside the design that is pushed at the end of the loop.
    ai_search_trials::AiSearchTrialRegisterInput& child = design.trialRegisterInput;
    child.schema = "velmora.ai_search_trial_register_input.v1";
    std::snprintf(id, sizeof id, "ARM-%016zX", 0xC0 + d);
    child.researchMissionId = id;
    child.designFingerprintSha256 = design.designFingerprintSha256;
    child.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::Agent};
    child.minimumPairOverlap = 3;
    for (std::size_t b = 0; b < kBranchesPerDesign; ++b) {
      const std::string tag = std::to_string(d) + "/" + std::to_string(b);
      ai_search_trials::AiSearchTrialBranchInput branch;
      branch.branchId = "b" + std::to_string(b);
      branch.branchKey = "k" + std::to_string(b);
      // Branches 1 to 3 name b0 as their parent, giving each design a one-level tree under b0.
      if (b > 0) branch.parentBranchId = "b0";
      branch.hypothesisFingerprintSha256 = platform::sha256_hex("hypothesis " + tag);
      branch.executionFingerprintSha256 = platform::sha256_hex("execution " + tag);
      branch.family = "momentum";
      branch.seed = b;
      // Seed d * 100 + b is distinct for every branch while b stays below 100. Design 2, branch 3
      // gets seed 203, so no two series repeat.
      branch.measuredTrainingReturns = returns(d * 100 + b);
      branch.proofReceiptSha256 = platform::sha256_hex("proof " + tag);
      branch.innerTrialEvidence = ai_search_trials::AiSearchInnerTrialEvidence{4, 2.5, "complete", "inner_bootstrap_v1",
                                                                               platform::sha256_hex("evidence")};
      child.branches.push_back(std::move(branch));
    }
    // Each child register is built here, outside any timed loop, so the benchmarks time only the
    // program-level build and verification. A failure aborts, because every result would be
    // meaningless without a valid fixture.
    auto report = ai_search_trials::build_ai_search_trial_register(child);
    if (!report) {
      std::fprintf(stderr, "bench program: %s\n", report.error().display().c_str());
      std::abort();
    }
    design.trialRegister = std::move(report).value();
    input.designs.push_back(std::move(design));
  }
  return input;
}

// The function-local static is built on the first call and shared by all three benchmarks, so the
// costly fixture is made only once per process.
const ai_research_program::AiResearchProgramRegisterInput& shared_program() {
  static const ai_research_program::AiResearchProgramRegisterInput input = program();
  return input;
}

void BM_ProgramRegisterBuild(benchmark::State& state) {
  const auto& input = shared_program();
  for (auto _ : state) {
    auto report = ai_research_program::build_ai_research_program_register(input);
    if (!report) state.SkipWithError(report.error().message().c_str());
    benchmark::DoNotOptimize(report);
  }
  // Items count every branch, iterations times 32, so the reported rate is per branch.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBranches));
}

void BM_ProgramRegisterVerify(benchmark::State& state) {
  const auto& input = shared_program();
  // The report is built once, before the loop, so only verification is timed. On failure the early
  // return keeps the loop from dereferencing an empty report.
  auto report = ai_research_program::build_ai_research_program_register(input);
  if (!report) {
    state.SkipWithError(report.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto receipt = ai_research_program::verify_ai_research_program_register(input, *report);
    if (!receipt || !receipt->verified) state.SkipWithError("program register did not verify");
    benchmark::DoNotOptimize(receipt);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBranches));
}

// What a compiler run pays: build, then verify the report just built.
void BM_ProgramRegisterBuildAndVerify(benchmark::State& state) {
  const auto& input = shared_program();
  for (auto _ : state) {
    auto report = ai_research_program::build_ai_research_program_register(input);
    if (!report) {
      state.SkipWithError(report.error().message().c_str());
      // Leaving the loop keeps verification from running on a report that failed to build.
      break;
    }
    auto receipt = ai_research_program::verify_ai_research_program_register(input, *report);
    benchmark::DoNotOptimize(receipt);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBranches));
}

BENCHMARK(BM_ProgramRegisterBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramRegisterVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramRegisterBuildAndVerify)->Unit(benchmark::kMillisecond);

}  // namespace
