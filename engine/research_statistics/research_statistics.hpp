#pragma once
// Effective number of independent trials of a set of return series, from the
// average positive pairwise Pearson correlation. Pure computation; the pair
// correlations run in chunks on the process's worker pool and are joined in
// pair order, so the report is the same for any number of processors.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/model.hpp"
#include "platform/json_record.hpp"

namespace kestrova::research_statistics {

using model::EngineError;
using model::EngineResult;

inline constexpr std::string_view kEffectiveTrialSchema = "velmora.effective_trial_count.v1";
inline constexpr std::string_view kEffectiveTrialEngine = "rust_average_positive_pairwise_correlation_v1";
inline constexpr std::string_view kEffectiveTrialMethod = "average_positive_pairwise_correlation_v1";
inline constexpr std::string_view kStatusComplete = "complete";
inline constexpr std::string_view kStatusInsufficientCandidates = "insufficient_candidates";
inline constexpr std::string_view kStatusInsufficientVariation = "insufficient_variation";

// The estimator's input; built in memory by the trial register builder.
struct EffectiveTrialInput {
  std::vector<platform::FloatSeries> candidates;
  std::optional<std::string> inputFingerprintSha256;
  std::size_t minimumPairOverlap = 0;
};

// The estimate. Its reader skips keys it does not declare.
struct EffectiveTrialReport {
  std::string schema;
  std::string engine;
  std::string status;
  std::string method;
  std::uint64_t rawTrialCount = 0;
  std::optional<double> effectiveTrialCount;
  std::uint64_t pairCount = 0;
  std::uint64_t minimumPairOverlap = 0;
  double averagePositivePairwiseCorrelation = 0.0;
  std::optional<double> minimumPairwiseCorrelation;
  std::optional<double> maximumPairwiseCorrelation;
  std::optional<std::string> inputFingerprintSha256;
  std::string candidateMatrixFingerprintSha256;
  // Stands before the two fixed texts; the fingerprints depend on this order.
  std::string receiptFingerprintSha256;
  std::string assumption;
  std::string limitation;

  static const platform::json::RecordSpec<EffectiveTrialReport>& json_spec();
};

// The message of an estimate whose worker failed. It belongs to that call
// alone: a caller that keeps outcomes must not keep this one.
inline constexpr std::string_view kWorkerFailureMessage =
    "Effective-trial correlation worker terminated unexpectedly.";

// Estimates with as many workers as the process has processors.
EngineResult<EffectiveTrialReport> estimate_effective_trials(const EffectiveTrialInput& input);
// Same, with the processor count given (tests and benchmarks); 0 counts as 1.
EngineResult<EffectiveTrialReport> estimate_effective_trials(const EffectiveTrialInput& input,
                                                             std::size_t processor_count);
// The same, with matrix_fingerprint(input.candidates) already computed by the
// caller (who wrote the series' texts for its own fingerprints).
EngineResult<EffectiveTrialReport> estimate_effective_trials(const EffectiveTrialInput& input,
                                                             std::size_t processor_count,
                                                             const std::string& candidate_matrix_fingerprint);

// Lowercase hex SHA-256 of the compact JSON array of arrays of the series.
std::string matrix_fingerprint(const std::vector<platform::FloatSeries>& candidates);

}  // namespace kestrova::research_statistics
