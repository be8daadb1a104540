/*
 * Estimates the effective number of independent trials among candidate return series.
 * estimate_effective_trials validates the input first. For two or more series it computes the
 * Pearson correlation of every pair i < j over their common leading observations, in contiguous
 * chunks that the process worker pool runs and that are rejoined in pair order. Each series'
 * whole-length sums are made once and shared by every pair that covers the whole series. The
 * average of the positive parts of the defined correlations sets the estimate L / ((L - 1) *
 * average + 1), and finalize_effective_report fingerprints the filled report last.
 */
#include "engine/research_statistics/research_statistics_internal.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/numbers.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"
#include "platform/workers.hpp"

namespace kestrova::research_statistics {

namespace {

// Fixed texts copied into every report; they are report fields, so changing either changes every
// receipt fingerprint.
constexpr std::string_view kAssumption =
    "Candidate return vectors are aligned observations from one declared research universe; positive pairwise "
    "correlation is treated as shared search exposure.";
constexpr std::string_view kLimitation =
    "This v1 estimator is a transparent dependence adjustment, not a clustering theorem or proof of independent "
    "trials. Raw trial count remains authoritative and silent branches must be logged separately.";

// Inclusive bounds on minimumPairOverlap, checked before any work; the refusal message at that
// check spells out the same numbers, so the two must change together.
constexpr std::size_t kMinimumOverlap = 3;
constexpr std::size_t kMaximumOverlap = 1'000'000;
// A pair whose spread is at most this has no defined correlation.
constexpr double kSpreadFloor = 1e-18;

using Series = std::vector<platform::FloatSeries>;
using Pair = std::pair<std::size_t, std::size_t>;

// A single NaN or infinity anywhere refuses the whole input; an empty candidate list or an empty
// series passes.
bool all_finite(const Series& candidates) {
  for (const auto& series : candidates)
    for (double value : series)
      if (!std::isfinite(value)) return false;
  return true;
}

// All (i, j) with i < j, ordered by i then j.
std::vector<Pair> ordered_pairs(std::size_t series_count) {
  // Reserves n(n-1)/2 entries: four series give six pairs, (0,1), (0,2), (0,3), (1,2), (1,3),
  // (2,3); fewer than two series leave the list empty.
  std::vector<Pair> pairs;
  if (series_count >= 2) pairs.reserve(series_count * (series_count - 1) / 2);
  for (std::size_t i = 0; i < series_count; ++i)
    for (std::size_t j = i + 1; j < series_count; ++j) pairs.emplace_back(i, j);
  return pairs;
}

// pair_correlation(candidates, minimum_pair_overlap, i, j), taking a series'
// sums over its whole length from `whole` (when given) for a pair that
// overlaps over all of it.
std::optional<double> overlap_correlation(const Series& candidates, std::size_t minimum_pair_overlap, std::size_t i,
                                          std::size_t j, const std::vector<SeriesSums>* whole) {
  const std::span<const double> a = candidates[i].values();
  const std::span<const double> b = candidates[j].values();
  // Only the shorter length counts: lengths 100 and 80 give n = 80, and with an overlap of 120
  // that pair has no correlation. The n == 0 test also keeps the default SeriesSums of an empty
  // series from ever being used.
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0 || n < minimum_pair_overlap) return std::nullopt;
  // Cached whole-length sums are used only when n is that series' full length. In the example
  // above, the 100-long series gets fresh sums over its first 80 values, while the 80-long one
  // reuses its cache.
  return pair_correlation(a, b, whole && n == a.size() ? (*whole)[i] : series_sums(a, n),
                          whole && n == b.size() ? (*whole)[j] : series_sums(b, n));
}

// The defined correlations of all pairs, in pair order, one chunk of pairs per
// task on the process's worker pool (the calling thread works too). Each task
// fills only its own list; the lists are joined in chunk order, which restores
// the pair order.
std::optional<std::vector<double>> correlations(const Series& candidates, std::size_t minimum_pair_overlap,
                                                std::size_t processor_count) {
  const std::vector<Pair> pairs = ordered_pairs(candidates.size());
  // Each series' own sums over its whole length, made once: every pair of
  // two series of one length (the usual case) takes them from here.
  std::vector<SeriesSums> whole(candidates.size());
  // Empty series keep a default SeriesSums with n = 0, because series_sums needs at least one
  // value to take a mean.
  for (std::size_t s = 0; s < candidates.size(); ++s)
    if (!candidates[s].empty()) whole[s] = series_sums(candidates[s].values(), candidates[s].size());
  std::size_t observations = 0;
  // The longest length only sizes the work, so it decides how many workers run and never the
  // values.
  for (const auto& series : candidates) observations = std::max(observations, series.size());
  // Example: 32 series give 496 pairs. With 10,000 observations the work is 4,960,000, worth 75
  // workers, so on 8 processors the chunks hold ceil(496 / 8) = 62 pairs and there are 8 of them.
  const std::size_t chunk =
      correlation_chunk_size(pairs.size(), useful_workers(processor_count, pairs.size(), observations));
  const std::size_t chunk_count = (pairs.size() + chunk - 1) / chunk;
  // One list per chunk, written only by its own task, so no locking is needed. Undefined pairs are
  // simply not appended, so a list can be shorter than its chunk.
  std::vector<std::vector<double>> chunk_results(chunk_count);
  const auto run_chunk = [&](std::size_t c) {
    const std::size_t begin = c * chunk;
    const std::size_t end = std::min(begin + chunk, pairs.size());
    std::vector<double>& out = chunk_results[c];
    out.reserve(end - begin);
    for (std::size_t p = begin; p < end; ++p)
      if (auto r = overlap_correlation(candidates, minimum_pair_overlap, pairs[p].first, pairs[p].second, &whole))
        out.push_back(*r);
  };
  // A pool failure fails the whole estimate and the partial lists are dropped; the lists are read
  // only after run returns.
  if (!platform::workers::process_pool().run(chunk_count, run_chunk)) return std::nullopt;
  std::vector<double> joined;
  joined.reserve(pairs.size());
  // Joining in chunk index order gives pair order whichever task finished first, so the running
  // sums below see the same sequence for any worker count.
  for (const auto& part : chunk_results) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Every report starts with the fixed texts and zero pair statistics; effectiveTrialCount and the
// min/max correlations stay unset, and the caller chooses the status.
EffectiveTrialReport base_report(const EffectiveTrialInput& input, std::string matrix) {
  EffectiveTrialReport report;
  report.schema = std::string(kEffectiveTrialSchema);
  report.engine = std::string(kEffectiveTrialEngine);
  report.method = std::string(kEffectiveTrialMethod);
  report.rawTrialCount = input.candidates.size();
  report.pairCount = 0;
  report.minimumPairOverlap = input.minimumPairOverlap;
  report.averagePositivePairwiseCorrelation = 0.0;
  report.inputFingerprintSha256 = input.inputFingerprintSha256;
  report.candidateMatrixFingerprintSha256 = std::move(matrix);
  // finalize_effective_report expects this empty when it hashes the report.
  report.receiptFingerprintSha256.clear();
  report.assumption = std::string(kAssumption);
  report.limitation = std::string(kLimitation);
  return report;
}

}  // namespace

// Field order here is the record order that both the JSON output and record_order_sha256 follow,
// so moving a field changes every receipt fingerprint.
const platform::json::RecordSpec<EffectiveTrialReport>& EffectiveTrialReport::json_spec() {
  using platform::json::field;
  using R = EffectiveTrialReport;
  static const platform::json::RecordSpec<R> spec("EffectiveTrialReport", platform::json::Strictness::Lenient,
                                                   {
                                                       field<&R::schema>("schema"),
                                                       field<&R::engine>("engine"),
                                                       field<&R::status>("status"),
                                                       field<&R::method>("method"),
                                                       field<&R::rawTrialCount>("rawTrialCount"),
                                                       field<&R::effectiveTrialCount>("effectiveTrialCount"),
                                                       field<&R::pairCount>("pairCount"),
                                                       field<&R::minimumPairOverlap>("minimumPairOverlap"),
                                                       field<&R::averagePositivePairwiseCorrelation>(
                                                           "averagePositivePairwiseCorrelation"),
                                                       field<&R::minimumPairwiseCorrelation>(
                                                           "minimumPairwiseCorrelation"),
                                                       field<&R::maximumPairwiseCorrelation>(
                                                           "maximumPairwiseCorrelation"),
                                                       field<&R::inputFingerprintSha256>("inputFingerprintSha256"),
                                                       field<&R::candidateMatrixFingerprintSha256>(
                                                           "candidateMatrixFingerprintSha256"),
                                                       field<&R::receiptFingerprintSha256>(
                                                           "receiptFingerprintSha256"),
                                                       field<&R::assumption>("assumption"),
                                                       field<&R::limitation>("limitation"),
                                                   });
  return spec;
}

EngineResult<EffectiveTrialReport> estimate_effective_trials(const EffectiveTrialInput& input) {
  return estimate_effective_trials(input, platform::workers::available_processors());
}

EngineResult<EffectiveTrialReport> estimate_effective_trials(const EffectiveTrialInput& input,
                                                             std::size_t processor_count) {
  // Computes the matrix fingerprint from the candidates itself before delegating.
  return estimate_effective_trials(input, processor_count, matrix_fingerprint(input.candidates));
}

EngineResult<EffectiveTrialReport> estimate_effective_trials(const EffectiveTrialInput& input,
                                                             std::size_t processor_count,
                                                             const std::string& candidate_matrix_fingerprint) {
  // Checks run in this order and each refusal is a parse error: a present input fingerprint must
  // be 64 characters that is_hex accepts, the overlap must lie in range, and every value must be
  // finite. An absent fingerprint is allowed and stays absent in the report.
  if (input.inputFingerprintSha256 &&
      !(input.inputFingerprintSha256->size() == 64 && platform::text::is_hex(*input.inputFingerprintSha256)))
    return platform::fail(EngineError::parse("Research input fingerprint must be SHA-256."));
  if (input.minimumPairOverlap < kMinimumOverlap || input.minimumPairOverlap > kMaximumOverlap)
    return platform::fail(EngineError::parse("Effective-trial overlap must be between 3 and 1,000,000."));
  if (!all_finite(input.candidates))
    return platform::fail(EngineError::parse("Candidate return series must contain only finite values."));

  // The supplied matrix fingerprint goes into the report as given, without being recomputed.
  EffectiveTrialReport report = base_report(input, candidate_matrix_fingerprint);
  const std::size_t series_count = input.candidates.size();
  // No series leaves effectiveTrialCount unset; a single series counts as one trial with no pairs.
  if (series_count == 0) {
    report.status = std::string(kStatusInsufficientCandidates);
  } else if (series_count == 1) {
    report.status = std::string(kStatusComplete);
    report.effectiveTrialCount = 1.0;
  } else {
    auto defined = correlations(input.candidates, input.minimumPairOverlap, processor_count);
    // Only a worker pool failure lands here; undefined pairs merely shorten the list.
    if (!defined)
      return platform::fail(EngineError::parse(kWorkerFailureMessage));
    const std::vector<double>& r = *defined;
    // No pair had a defined correlation because each was too short, flat or overflowing, so the
    // count and min/max stay unset.
    if (r.empty()) {
      report.status = std::string(kStatusInsufficientVariation);
    } else {
      // Plain running sums in pair order; no reassociation.
      double positive_sum = 0.0;
      double lowest = r.front();
      double highest = r.front();
      for (double value : r) {
        // Negative correlations add zero to the sum but still count in k and in the min/max.
        // Example: r = {0.6, -0.2} gives positive_sum 0.6, average 0.3, lowest -0.2 and highest
        // 0.6.
        positive_sum += value > 0.0 ? value : 0.0;
        if (value < lowest) lowest = value;
        if (value > highest) highest = value;
      }
      // k counts defined pairs, not n(n-1)/2, so undefined pairs do not pull the average down.
      const double k = static_cast<double>(r.size());
      const double average = positive_sum / k;
      const double l = static_cast<double>(series_count);
      // Example: four series with average 0.5 give a denominator of 3 * 0.5 + 1 = 2.5 and an
      // estimate of 4 / 2.5 = 1.6. Average 0 gives all four trials, average 1 gives one, and the
      // clamp holds the result in [1, L].
      const double denominator = ((l - 1.0) * average) + 1.0;
      const double effective = std::clamp(l / denominator, 1.0, l);
      report.status = std::string(kStatusComplete);
      // The arithmetic uses the unrounded values; only the stored figures pass through round6.
      report.effectiveTrialCount = platform::numbers::round6(effective);
      report.pairCount = r.size();
      report.averagePositivePairwiseCorrelation = platform::numbers::round6(average);
      report.minimumPairwiseCorrelation = platform::numbers::round6(lowest);
      report.maximumPairwiseCorrelation = platform::numbers::round6(highest);
    }
  }
  // The fingerprint is taken last, once every field is set.
  return finalize_effective_report(std::move(report));
}

std::string matrix_fingerprint(const std::vector<platform::FloatSeries>& candidates) {
  // The text of [[...],[...]] is hashed series by series from each series'
  // own kept text, so 32 x 10,000 returns never need one multi-megabyte string.
  platform::Sha256 digest;
  // The bytes hashed are "[" + text0 + "," + text1 + ... + "]", so the digest equals that of the
  // joined string; no candidates hash the text [].
  digest.update("[");
  for (std::size_t s = 0; s < candidates.size(); ++s) {
    if (s) digest.update(",");
    digest.update(candidates[s].json_text());
  }
  digest.update("]");
  return digest.finish_hex();
}

std::optional<double> pair_correlation(const std::vector<platform::FloatSeries>& candidates,
                                       std::size_t minimum_pair_overlap, std::size_t i, std::size_t j) {
  return overlap_correlation(candidates, minimum_pair_overlap, i, j, nullptr);
}

// Sums in index order over the first n values, then takes squared deviations from that mean; n
// must be at least 1 for the mean to exist.
SeriesSums series_sums(std::span<const double> series, std::size_t n) {
  SeriesSums sums;
  sums.n = n;
  for (std::size_t k = 0; k < n; ++k) sums.sum += series[k];
  sums.mean = sums.sum / static_cast<double>(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double d = series[k] - sums.mean;
    sums.squares += d * d;
  }
  return sums;
}

std::optional<double> pair_correlation(std::span<const double> a, std::span<const double> b, const SeriesSums& sums_a,
                                       const SeriesSums& sums_b) {
  const std::size_t n = sums_a.n;
  const double mean_a = sums_a.mean;
  const double mean_b = sums_b.mean;
  double sab = 0.0;
  // Only the cross sum is computed per pair. n comes from sums_a, so both sums must cover the same
  // n values.
  for (std::size_t k = 0; k < n; ++k) sab += (a[k] - mean_a) * (b[k] - mean_b);
  const double saa = sums_a.squares;
  const double sbb = sums_b.squares;
  // Overflowed sums carry no correlation (without this, huge returns give
  // r = 0 for perfectly correlated series, or NaN).
  if (!std::isfinite(sums_a.sum) || !std::isfinite(sums_b.sum) || !std::isfinite(sab) || !std::isfinite(saa) ||
      !std::isfinite(sbb))
    return std::nullopt;
  // Finite factors can still overflow when multiplied: saa = sbb = 1e200 gives infinity, and the
  // pair is dropped.
  const double product = saa * sbb;
  if (!std::isfinite(product)) return std::nullopt;
  const double d = std::sqrt(product);
  // A constant series has squares 0, so d = 0 and the pair is undefined rather than divided by
  // zero.
  if (d <= kSpreadFloor) return std::nullopt;
  // The clamp absorbs rounding that can push a perfect correlation just past 1 or -1.
  return std::clamp(sab / d, -1.0, 1.0);
}

// Example: 10 pairs of 1,000 observations is 10,000 units, below 65,536, so one worker runs
// whatever the processor count. A processor count of 0 also ends at one.
std::size_t useful_workers(std::size_t processor_count, std::size_t pair_count, std::size_t observations) {
  const std::size_t work = pair_count * std::max<std::size_t>(observations, 1);
  return std::max<std::size_t>(1, std::min(processor_count, work / kWorkPerWorker));
}

// Example: 10 pairs on 3 workers give chunks of ceil(10 / 3) = 4, so chunks of 4, 4 and 2. Zero
// pairs return 1 so the caller's division by the chunk size stays defined.
std::size_t correlation_chunk_size(std::size_t pair_count, std::size_t processor_count) {
  if (pair_count == 0) return 1;
  const std::size_t workers = std::min(std::max<std::size_t>(processor_count, 1), pair_count);
  return (pair_count + workers - 1) / workers;
}

EffectiveTrialReport finalize_effective_report(EffectiveTrialReport report) {
  report.receiptFingerprintSha256 = platform::json::record_order_sha256(report);
  return report;
}

// Return copies of the same texts base_report writes into every report.
std::string effective_trial_assumption() { return std::string(kAssumption); }
std::string effective_trial_limitation() { return std::string(kLimitation); }

}  // namespace kestrova::research_statistics
