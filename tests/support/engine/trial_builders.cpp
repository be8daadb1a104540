/*
 * Builds valid trial register inputs from fixed field values. sample_returns makes reproducible
 * return series, and the two branch builders each make one measured or one pruned branch keyed by
 * a string. register_input wraps branches in a register input with a fixed mission, design,
 * attestation and overlap. sample_register_input chains these, placing measured branches before
 * pruned ones.
 */
#include "tests/support/engine/trial_builders.hpp"

#include <string>

namespace velmora::test_support {

namespace ai_search_trials = kestrova::ai_search_trials;

std::vector<double> sample_returns(std::size_t count, std::uint64_t seed) {
  // SplitMix64 steps mapped onto [-0.01, 0.01): reproducible on every platform.
  std::vector<double> values;
  values.reserve(count);
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    // state advances by a fixed step and z is mixed from it, so each value depends only on the
    // seed and its position; the same seed always gives the same series.
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // z >> 11 keeps the top 53 bits, and the division scales them into [0, 1). (unit - 0.5) / 50
    // then maps that onto [-0.01, 0.01), so unit 0.75 gives 0.005.
    const double unit = static_cast<double>(z >> 11) / 9007199254740992.0;
    values.push_back((unit - 0.5) / 50.0);
  }
  return values;
}

// Every fingerprint is derived from key, so two branches with the same key share them.
ai_search_trials::AiSearchTrialBranchInput trial_measured_branch(const std::string& key, std::vector<double> returns) {
  ai_search_trials::AiSearchTrialBranchInput b;
  b.branchId = "id-" + key;
  b.branchKey = key;
  b.hypothesisFingerprintSha256 = digest_of("hypothesis:" + key);
  b.executionFingerprintSha256 = digest_of("execution:" + key);
  b.family = "momentum";
  b.seed = 7;
  b.actor = ai_search_trials::AiSearchActor::Agent;
  b.disposition = ai_search_trials::AiSearchBranchDisposition::Measure;
  b.measuredTrainingReturns = std::move(returns);
  b.proofReceiptSha256 = digest_of("proof:" + key);
  b.innerTrialEvidence = ai_search_trials::AiSearchInnerTrialEvidence{4, 2.5, "complete", "inner_average_positive_v1",
                                                                      digest_of("evidence:" + key)};
  b.holdoutUsedForSelection = false;
  return b;
}

ai_search_trials::AiSearchTrialBranchInput trial_pruned_branch(const std::string& key) {
  ai_search_trials::AiSearchTrialBranchInput b;
  b.branchId = "id-" + key;
  b.branchKey = key;
  b.hypothesisFingerprintSha256 = digest_of("hypothesis:" + key);
  b.executionFingerprintSha256 = digest_of("execution:" + key);
  b.family = "mean_reversion";
  b.seed = 11;
  b.actor = ai_search_trials::AiSearchActor::Human;
  // A pruned branch gets no returns, proof receipt or inner evidence, only the prune reason and
  // evidence texts.
  b.disposition = ai_search_trials::AiSearchBranchDisposition::PruneBeforeBacktest;
  b.pruneReason = "Turnover exceeds the declared cost budget.";
  b.pruneEvidence = "Cost model run before any backtest.";
  return b;
}

ai_search_trials::AiSearchTrialRegisterInput register_input(
    std::vector<ai_search_trials::AiSearchTrialBranchInput> branches) {
  ai_search_trials::AiSearchTrialRegisterInput input;
  input.schema = std::string(ai_search_trials::kRegisterInputSchema);
  input.researchMissionId = "ARM-0123456789ABCDEF";
  input.designFingerprintSha256 = digest_of("design");
  input.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::DeterministicSystemRule};
  input.minimumPairOverlap = 3;
  input.branches = std::move(branches);
  return input;
}

ai_search_trials::AiSearchTrialRegisterInput sample_register_input(std::size_t measured, std::size_t pruned,
                                                                   std::size_t observations) {
  std::vector<ai_search_trials::AiSearchTrialBranchInput> branches;
  for (std::size_t i = 0; i < measured + pruned; ++i) {
    // Indices below 10 get a leading zero, so text order matches index order up to 99: index 3
    // gives b03 and index 12 gives b12. Measured branch i draws its returns from seed 1000 + i.
    const std::string key = std::string(i < 10 ? "b0" : "b") + std::to_string(i);
    if (i < measured)
      branches.push_back(trial_measured_branch(key, sample_returns(observations, 1000 + i)));
    else
      branches.push_back(trial_pruned_branch(key));
  }
  return register_input(std::move(branches));
}

}  // namespace velmora::test_support
