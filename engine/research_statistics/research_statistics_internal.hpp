#pragma once
// The estimator's own steps, exposed to its tests and benchmarks: one pair's
// correlation, the worker chunking, and the report's fixed texts and receipt.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/research_statistics/research_statistics.hpp"

namespace kestrova::research_statistics {

// Pearson correlation of series i and j (i < j) over their first n common
// observations, clamped to [-1, 1]; nothing when the pair is shorter than the
// overlap, has no spread, or its sums overflow.
std::optional<double> pair_correlation(const std::vector<platform::FloatSeries>& candidates,
                                       std::size_t minimum_pair_overlap, std::size_t i, std::size_t j);

// Pairs per worker chunk for M pairs and C processors: ceil(M / min(C, M)).
std::size_t correlation_chunk_size(std::size_t pair_count, std::size_t processor_count);

// Fills receiptFingerprintSha256 (expected empty) with the digest of the
// report's record-order text.
EffectiveTrialReport finalize_effective_report(EffectiveTrialReport report);

std::string effective_trial_assumption();
std::string effective_trial_limitation();

}  // namespace kestrova::research_statistics
