#pragma once
// The estimator's own steps, exposed to its tests and benchmarks: one pair's
// correlation, the worker chunking, and the report's fixed texts and receipt.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/research_statistics/research_statistics.hpp"

namespace kestrova::research_statistics {

// Pearson correlation of series i and j (i < j) over their first n common
// observations, clamped to [-1, 1]; nothing when the pair is shorter than the
// overlap, has no spread, or its sums overflow.
std::optional<double> pair_correlation(const std::vector<platform::FloatSeries>& candidates,
                                       std::size_t minimum_pair_overlap, std::size_t i, std::size_t j);

// What a pair's correlation takes of one series alone over its first n
// values: the plain sum, the mean, and the sum of squared deviations, each
// summed in order. Made once per series and shared by all its pairs of that
// overlap, they give the pair exactly the bits it would compute itself.
struct SeriesSums {
  std::size_t n = 0;
  double sum = 0.0;
  double mean = 0.0;
  double squares = 0.0;
};
SeriesSums series_sums(std::span<const double> series, std::size_t n);
// The correlation of a and b over their first n values (n >= 1, within both),
// from the sums of each over those n values.
std::optional<double> pair_correlation(std::span<const double> a, std::span<const double> b, const SeriesSums& sums_a,
                                       const SeriesSums& sums_b);

// Pairs times observations one worker is worth waking for: below it, handing
// chunks to workers costs more than the correlations themselves (the small
// estimates of one design's few branches run on the calling thread alone).
inline constexpr std::size_t kWorkPerWorker = std::size_t{1} << 16;
// The workers an estimate of M pairs of series of up to N observations uses
// on C processors: min(C, M * N / kWorkPerWorker), at least one. The report
// is the same for any number.
std::size_t useful_workers(std::size_t processor_count, std::size_t pair_count, std::size_t observations);

// Pairs per worker chunk for M pairs and C processors: ceil(M / min(C, M)).
std::size_t correlation_chunk_size(std::size_t pair_count, std::size_t processor_count);

// Fills receiptFingerprintSha256 (expected empty) with the digest of the
// report's record-order text.
EffectiveTrialReport finalize_effective_report(EffectiveTrialReport report);

std::string effective_trial_assumption();
std::string effective_trial_limitation();

}  // namespace kestrova::research_statistics
