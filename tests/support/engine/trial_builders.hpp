#pragma once
// Builders of valid trial register inputs for tests and benchmarks. Every
// builder gives a declaration that the register accepts; tests change one
// field to show one fault.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::test_support {

// Deterministic pseudo-random returns of about +-1%, from `seed`.
std::vector<double> sample_returns(std::size_t count, std::uint64_t seed);

// A measured branch keyed `key` (identifier "id-" + key) with the returns given,
// a proof receipt and complete inner evidence.
kestrova::ai_search_trials::AiSearchTrialBranchInput trial_measured_branch(const std::string& key,
                                                                           std::vector<double> returns);
// A branch pruned before backtest, with reason and evidence texts.
kestrova::ai_search_trials::AiSearchTrialBranchInput trial_pruned_branch(const std::string& key);

// A register input over `branches`, overlap 3, fully attested.
kestrova::ai_search_trials::AiSearchTrialRegisterInput register_input(
    std::vector<kestrova::ai_search_trials::AiSearchTrialBranchInput> branches);
// `measured` measured branches of `observations` returns each and `pruned`
// pruned ones, keys "b00", "b01", ...
kestrova::ai_search_trials::AiSearchTrialRegisterInput sample_register_input(std::size_t measured, std::size_t pruned,
                                                                             std::size_t observations);

}  // namespace velmora::test_support
