/*
 * Tests the estimator that turns candidate return series into an effective trial count. Each pair
 * of series is correlated over its common prefix, provided that prefix reaches the minimum overlap
 * and both parts vary. Correlations of the defined pairs are averaged with negatives counted as
 * zero, and the report carries the status, counts, six-decimal correlations and SHA-256
 * fingerprints of the input matrix and of the report itself. Pair work is split into chunks and
 * run on a process-wide worker pool that outlives each call. The report must be byte-identical for
 * any processor count, across repeated and concurrent calls, and after a failed pool task; the
 * last tests cover the report's JSON reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/research_statistics/research_statistics_internal.hpp"
#include "platform/numbers.hpp"
#include "platform/sha256.hpp"
#include "platform/workers.hpp"
#include "tests/support/assertions.hpp"

namespace kestrova::research_statistics {
namespace {

using velmora::test_support::fails_with;

using Series = std::vector<platform::FloatSeries>;
// Non-finite values feed the finiteness checks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Defaults to overlap 3 and no input fingerprint, the common case of these tests.
EffectiveTrialInput input_of(Series candidates, std::size_t overlap = 3,
                             std::optional<std::string> fingerprint = std::nullopt) {
  EffectiveTrialInput input;
  input.candidates = std::move(candidates);
  input.minimumPairOverlap = overlap;
  input.inputFingerprintSha256 = std::move(fingerprint);
  return input;
}

// On failure the error is recorded and a default report returned. The test then fails on its own
// expectations instead of dereferencing an empty result.
EffectiveTrialReport estimate_ok(const EffectiveTrialInput& input, std::size_t processors = 4) {
  auto report = estimate_effective_trials(input, processors);
  EXPECT_TRUE(report.has_value()) << report.error().message();
  return report ? *report : EffectiveTrialReport{};
}

// Returns the raw result so that failure messages can be checked.
auto estimate(const EffectiveTrialInput& input) { return estimate_effective_trials(input, 2); }

TEST(EffectiveTrialsTest, NoSeriesIsInsufficientCandidates) {
  // With no series the status is insufficient_candidates and every optional value stays absent.
  const EffectiveTrialReport report = estimate_ok(input_of({}));
  EXPECT_EQ(report.status, "insufficient_candidates");
  EXPECT_EQ(report.rawTrialCount, 0u);
  EXPECT_FALSE(report.effectiveTrialCount);
  EXPECT_EQ(report.pairCount, 0u);
  EXPECT_EQ(report.averagePositivePairwiseCorrelation, 0.0);
  EXPECT_FALSE(report.minimumPairwiseCorrelation);
  EXPECT_FALSE(report.maximumPairwiseCorrelation);
  // SHA-256 of the two-character text "[]".
  EXPECT_EQ(report.candidateMatrixFingerprintSha256,
            "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
  // The input checks still run without series.
  EXPECT_TRUE(fails_with(estimate(input_of({}, 2)), "Effective-trial overlap must be between 3 and 1,000,000."));
}

TEST(EffectiveTrialsTest, OneSeriesCountsOnce) {
  // A single series has no pairs, so the average is 0 and the count equals the raw count of 1.
  const EffectiveTrialReport report = estimate_ok(input_of({{0.01, 0.02, 0.03}}));
  EXPECT_EQ(report.status, "complete");
  EXPECT_EQ(report.effectiveTrialCount, std::optional<double>(1.0));
  EXPECT_EQ(report.pairCount, 0u);
  EXPECT_EQ(report.averagePositivePairwiseCorrelation, 0.0);
  EXPECT_FALSE(report.minimumPairwiseCorrelation);
  EXPECT_FALSE(report.maximumPairwiseCorrelation);
}

TEST(EffectiveTrialsTest, OppositeSeriesCorrelateMinusOne) {
  // A correlation of -1 adds nothing to the positive average, so both trials count: 2 / (1 + 1 ×
  // 0) = 2.
  const EffectiveTrialReport report = estimate_ok(input_of({{0.01, 0.02, 0.03}, {0.03, 0.02, 0.01}}));
  EXPECT_EQ(report.status, "complete");
  EXPECT_EQ(report.pairCount, 1u);
  EXPECT_EQ(report.minimumPairwiseCorrelation, std::optional<double>(-1.0));
  EXPECT_EQ(report.maximumPairwiseCorrelation, std::optional<double>(-1.0));
  EXPECT_EQ(report.averagePositivePairwiseCorrelation, 0.0);
  EXPECT_EQ(report.effectiveTrialCount, std::optional<double>(2.0));
}

// Expected text from a one-off python3 script that implements the documented
// estimator with Python floats and lays out the record by hand (the same
// script gave every golden text of these tests).
constexpr std::string_view kThreeSeriesReport =
    R"({"schema":"velmora.effective_trial_count.v1","engine":"rust_average_positive_pairwise_correlation_v1",)"
    R"("status":"complete","method":"average_positive_pairwise_correlation_v1","rawTrialCount":3,)"
    R"("effectiveTrialCount":1.8,"pairCount":3,"minimumPairOverlap":3,"averagePositivePairwiseCorrelation":0.333333,)"
    R"("minimumPairwiseCorrelation":-0.5,"maximumPairwiseCorrelation":1.0,"inputFingerprintSha256":null,)"
    R"("candidateMatrixFingerprintSha256":"4af6fe244f96d720c1dfd23243f9dd1d6089c032923a1dffb131f8fdf6c9b3b9",)"
    R"("receiptFingerprintSha256":"dfdb57ce6462be8c7db8373d8f599af93b847e3c0361986bd62a106db8e9b435",)"
    R"("assumption":"Candidate return vectors are aligned observations from one declared research universe; )"
    R"(positive pairwise correlation is treated as shared search exposure.",)"
    R"("limitation":"This v1 estimator is a transparent dependence adjustment, not a clustering theorem or proof )"
    R"(of independent trials. Raw trial count remains authoritative and silent branches must be logged separately."})";

TEST(EffectiveTrialsTest, ThreeSeriesGoldenReport) {
  const Series series{{0.01, 0.02, 0.03}, {0.02, 0.04, 0.06}, {0.03, 0.01, 0.02}};
  // Correlations 1, -0.5 and -0.5 give a positive average of (1 + 0 + 0) / 3 = 0.333333. The count
  // fits L / (1 + (L - 1) × average) = 3 / (1 + 2/3) = 1.8, and the golden text also pins field
  // order and number formatting.
  const EffectiveTrialReport report = estimate_ok(input_of(series));
  EXPECT_EQ(report.pairCount, 3u);
  EXPECT_EQ(report.averagePositivePairwiseCorrelation, 0.333333);
  EXPECT_EQ(report.effectiveTrialCount, std::optional<double>(1.8));
  EXPECT_EQ(report.minimumPairwiseCorrelation, std::optional<double>(-0.5));
  EXPECT_EQ(report.maximumPairwiseCorrelation, std::optional<double>(1.0));
  EXPECT_EQ(platform::json::to_json(report), kThreeSeriesReport);
  // R in pair order: (0,1), (0,2), (1,2).
  EXPECT_DOUBLE_EQ(*pair_correlation(series, 3, 0, 1), 1.0);
  EXPECT_DOUBLE_EQ(*pair_correlation(series, 3, 0, 2), -0.5);
  EXPECT_DOUBLE_EQ(*pair_correlation(series, 3, 1, 2), -0.5);
}

TEST(EffectiveTrialsTest, ConstantSeriesHaveNoCorrelation) {
  // The constant series has no spread, so the only pair is undefined and no count is reported.
  const EffectiveTrialReport two = estimate_ok(input_of({{0.5, 0.5, 0.5}, {0.01, 0.02, 0.04}}));
  EXPECT_EQ(two.status, "insufficient_variation");
  EXPECT_FALSE(two.effectiveTrialCount);
  EXPECT_EQ(two.rawTrialCount, 2u);
  EXPECT_EQ(two.pairCount, 0u);
  EXPECT_FALSE(two.minimumPairwiseCorrelation);

  // Only the pair of the two varying series counts, but L stays 3.
  const EffectiveTrialReport three = estimate_ok(input_of({{0.5, 0.5, 0.5}, {0.01, 0.02, 0.04}, {0.02, 0.01, 0.03}}));
  EXPECT_EQ(three.status, "complete");
  EXPECT_EQ(three.pairCount, 1u);
  EXPECT_EQ(three.minimumPairwiseCorrelation, std::optional<double>(0.654654));
  EXPECT_EQ(three.maximumPairwiseCorrelation, std::optional<double>(0.654654));
  EXPECT_EQ(three.averagePositivePairwiseCorrelation, 0.654654);
  // 3 / (1 + 2 × 0.654654) = 1.299091, with L still the raw count of 3.
  EXPECT_EQ(three.effectiveTrialCount, std::optional<double>(1.299091));
}

TEST(EffectiveTrialsTest, PairsUseTheirCommonPrefixAndTheOverlap) {
  const Series series{{0.01, 0.02, 0.03, 0.5, -0.7}, {0.03, 0.02, 0.01}};
  // The common prefix is 3 values, so overlap 3 correlates them at -1 while overlap 4 leaves no
  // correlation. The extra values 0.5 and -0.7 are never read for this pair.
  EXPECT_EQ(pair_correlation(series, 3, 0, 1), std::optional<double>(-1.0));
  EXPECT_FALSE(pair_correlation(series, 4, 0, 1));
  const Series with_empty{{}, {0.01, 0.02, 0.03}};
  // An empty series shares no prefix with anything, leaving no defined pair.
  EXPECT_FALSE(pair_correlation(with_empty, 3, 0, 1));
  EXPECT_EQ(estimate_ok(input_of(with_empty)).status, "insufficient_variation");
  // An overlap of 1,000,000 is accepted, but no pair reaches it.
  EXPECT_EQ(estimate_ok(input_of({{0.01, 0.02, 0.03}, {0.03, 0.02, 0.04}}, 1'000'000)).status,
            "insufficient_variation");
}

TEST(EffectiveTrialsTest, OverlapBounds) {
  const Series series{{0.01, 0.02, 0.03}, {0.03, 0.02, 0.01}};
  // 0, 2 and 1,000,001 fall outside the inclusive bounds of 3 and 1,000,000.
  for (std::size_t overlap : {std::size_t{2}, std::size_t{1'000'001}, std::size_t{0}})
    EXPECT_TRUE(
        fails_with(estimate(input_of(series, overlap)), "Effective-trial overlap must be between 3 and 1,000,000."))
        << overlap;
  for (std::size_t overlap : {std::size_t{3}, std::size_t{1'000'000}}) {
    auto report = estimate_effective_trials(input_of(series, overlap), 1);
    ASSERT_TRUE(report.has_value()) << overlap;
    EXPECT_EQ(report->minimumPairOverlap, overlap);
  }
}

TEST(EffectiveTrialsTest, InputFingerprintForm) {
  const Series series{{0.01, 0.02, 0.03}};
  const std::string upper(64, 'A');
  // Upper-case hex is accepted and echoed unchanged; an absent fingerprint stays absent.
  EXPECT_EQ(estimate_ok(input_of(series, 3, upper)).inputFingerprintSha256, std::optional<std::string>(upper));
  EXPECT_FALSE(estimate_ok(input_of(series, 3)).inputFingerprintSha256);
  const std::string message = "Research input fingerprint must be SHA-256.";
  // Wrong lengths, a surrounding space, a non-hex letter and empty text are all refused.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), " " + std::string(63, 'a'),
                                 std::string(63, 'a') + " ", std::string(63, 'a') + "g", std::string()})
    EXPECT_TRUE(fails_with(estimate(input_of(series, 3, bad)), message)) << bad;
  // The fingerprint check runs before the overlap check.
  EXPECT_TRUE(fails_with(estimate(input_of(series, 2, "x")), message));
}

TEST(EffectiveTrialsTest, EveryValueMustBeFinite) {
  const std::string message = "Candidate return series must contain only finite values.";
  EXPECT_TRUE(fails_with(estimate(input_of({{0.01, kNaN, 0.03}})), message));
  // Every value of every series is checked, including values past the common prefix and series
  // whose partner is empty.
  EXPECT_TRUE(fails_with(estimate(input_of({{0.01, 0.02, 0.03}, {0.01, 0.02, 0.03, 0.04, -kInf}})), message));
  EXPECT_TRUE(fails_with(estimate(input_of({{kInf}, {}})), message));
}

TEST(EffectiveTrialsTest, TinyNegativeCorrelationPrintsAsNegativeZero) {
  // r is about -3.98e-7 (checked with the python3 script): round6 gives -0.0.
  const Series series{{1.0, -1.0, 0.0}, {-4.6e-7, 0.0, 1.0}};
  const double r = *pair_correlation(series, 3, 0, 1);
  EXPECT_LT(r, 0.0);
  EXPECT_GT(r, -5e-7);
  const EffectiveTrialReport report = estimate_ok(input_of(series));
  ASSERT_TRUE(report.minimumPairwiseCorrelation);
  // Rounding to six decimals keeps the sign, so the single pair's minimum and maximum both print
  // as -0.0. The positive average stays 0.0 because the negative pair is excluded from it.
  EXPECT_TRUE(std::signbit(*report.minimumPairwiseCorrelation));
  const std::string text = platform::json::to_json(report);
  EXPECT_NE(text.find(R"("minimumPairwiseCorrelation":-0.0,"maximumPairwiseCorrelation":-0.0,)"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("averagePositivePairwiseCorrelation":0.0,)"), std::string::npos);
}

// Overflowing sums or products leave the pair without a correlation instead of
// giving r = 0 (near 1e80: Saa*Sbb overflows) or NaN (near 1e154: Saa itself
// overflows).
TEST(EffectiveTrialsTest, OverflowingPairsHaveNoCorrelation) {
  for (double scale : {1e154, 1e80}) {
    SCOPED_TRACE(scale);
    // The second series is twice the first, so the correlation would be exactly 1 if the sums
    // fitted in a double.
    const Series huge{{1.0 * scale, 2.0 * scale, 4.0 * scale}, {2.0 * scale, 4.0 * scale, 8.0 * scale}};
    EXPECT_FALSE(pair_correlation(huge, 3, 0, 1));
    const EffectiveTrialReport report = estimate_ok(input_of(huge));
    EXPECT_EQ(report.status, "insufficient_variation");
    EXPECT_EQ(report.averagePositivePairwiseCorrelation, 0.0);
    // With an ordinary pair beside them, only the ordinary pair counts.
    Series mixed = huge;
    // This added pair is also doubled, so it alone sets the maximum of 1.0. The huge pair
    // contributes nothing, keeping the average finite.
    mixed.push_back({0.01, 0.02, 0.04});
    mixed.push_back({0.02, 0.04, 0.08});
    const EffectiveTrialReport partial = estimate_ok(input_of(mixed));
    EXPECT_EQ(partial.status, "complete");
    EXPECT_TRUE(std::isfinite(partial.averagePositivePairwiseCorrelation));
    EXPECT_EQ(partial.maximumPairwiseCorrelation, std::optional<double>(1.0));
  }
  // Near 1e76 the products still fit: the perfect correlation is kept.
  const Series large{{1e76, 2e76, 4e76}, {2e76, 4e76, 8e76}};
  EXPECT_DOUBLE_EQ(*pair_correlation(large, 3, 0, 1), 1.0);
}

TEST(EffectiveTrialsTest, WorkersFollowTheWork) {
  // Few pairs or short series keep the work on the calling thread. 276 pairs are those of 24
  // series and 36 those of 9, the shape of varied_input, which gets four workers on eight
  // processors; zero processors still yields one.
  EXPECT_EQ(useful_workers(8, 3, 200), 1u);       // one design's few pairs: the caller alone
  EXPECT_EQ(useful_workers(8, 276, 200), 1u);
  EXPECT_EQ(useful_workers(8, 276, 10'000), 8u);  // a program's 24 long series: every processor
  EXPECT_EQ(useful_workers(8, 36, 8000), 4u);
  EXPECT_EQ(useful_workers(0, 36, 8000), 1u);
}

TEST(EffectiveTrialsTest, ChunkSizeFollowsProcessorsAndPairs) {
  // The results fit ceil(pairs / max(processors, 1)). For example 496 / 3 gives 166, and 6 / 4
  // gives 2, making three chunks; zero processors is treated as one.
  EXPECT_EQ(correlation_chunk_size(6, 4), 2u);  // three workers, fewer than W = 4
  EXPECT_EQ(correlation_chunk_size(496, 8), 62u);
  EXPECT_EQ(correlation_chunk_size(496, 3), 166u);
  EXPECT_EQ(correlation_chunk_size(1, 8), 1u);
  EXPECT_EQ(correlation_chunk_size(5, 1), 5u);
  EXPECT_EQ(correlation_chunk_size(5, 0), 5u);
}

// Nine series with undefined pairs in the middle of the pair list, long
// enough that an estimate hands its pairs to several workers.
EffectiveTrialInput varied_input() {
  Series series;
  for (int s = 0; s < 9; ++s) {
    std::vector<double> values;
    // Each series gets its own frequency and offset, so no two series coincide.
    for (int k = 0; k < 8000; ++k) values.push_back(std::sin(0.37 * k * (s + 1)) * 0.01 + 0.0001 * s);
    series.push_back(values);
  }
  // Series 4 and 7 leave every pair that includes them undefined: 15 of the 36 pairs (8 + 8 - 1).
  series[4] = {0.2, 0.2, 0.2, 0.2};  // no spread
  series[7] = {series[7][0], series[7][1]};  // too short for the overlap
  return input_of(series, 3, std::string(64, 'b'));
}

// The correlation as the estimator defines it, every sum in one pass over the
// pair: the shared per-series sums must give exactly these bits.
std::optional<double> defined_correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
  // Means come from the first n values only, then deviations are summed in one loop.
  double sum_a = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum_a += a[k];
  double sum_b = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum_b += b[k];
  const double mean_a = sum_a / static_cast<double>(n);
  const double mean_b = sum_b / static_cast<double>(n);
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double da = a[k] - mean_a;
    const double db = b[k] - mean_b;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  // No correlation when any sum or the product saa × sbb is non-finite, or when its square root is
  // at most 1e-18.
  if (!std::isfinite(sum_a) || !std::isfinite(sum_b) || !std::isfinite(sab) || !std::isfinite(saa) ||
      !std::isfinite(sbb) || !std::isfinite(saa * sbb) || std::sqrt(saa * sbb) <= 1e-18)
    return std::nullopt;
  // Clamping keeps rounding just past ±1 inside the range.
  return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

TEST(EffectiveTrialsTest, SharedSeriesSumsGiveEachPairItsOwnBits) {
  // Lengths 1000 and 997 (pairs over a shorter overlap take their own sums),
  // values of very different scales so that any change of summation order shows.
  std::vector<std::vector<double>> values(6);
  // A fixed-seed xorshift (shifts 13, 7, 17) gives the same values on every run. Each value lies
  // in [-100000, 100000] and is scaled by 10^-3 to 10^-9 according to k mod 7.
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t s = 0; s < values.size(); ++s)
    for (std::size_t k = 0; k < (s == 4 ? 997u : 1000u); ++k) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      values[s].push_back((static_cast<double>(state % 200001) - 100000.0) * std::pow(10.0, -3.0 - (k % 7)));
    }
  Series series(values.begin(), values.end());
  const EffectiveTrialReport report = estimate_ok(input_of(series), 3);
  std::optional<double> lowest, highest;
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      // The reference uses the common length, so pairs with series 4 use 997 values.
      const auto defined = defined_correlation(values[i], values[j], std::min(values[i].size(), values[j].size()));
      const auto shared = pair_correlation(series, 3, i, j);
      ASSERT_EQ(defined.has_value(), shared.has_value());
      if (!defined) continue;
      // memcmp compares exact bits, so a last-bit difference, or 0.0 against -0.0, fails.
      EXPECT_EQ(std::memcmp(&*defined, &*shared, sizeof(double)), 0) << i << "," << j;
      lowest = lowest ? std::min(*lowest, *defined) : *defined;
      highest = highest ? std::max(*highest, *defined) : *defined;
    }
  // The report's extremes are the reference extremes rounded to six decimals.
  EXPECT_EQ(report.minimumPairwiseCorrelation, platform::numbers::round6(*lowest));
  EXPECT_EQ(report.maximumPairwiseCorrelation, platform::numbers::round6(*highest));
}

TEST(EffectiveTrialsTest, ReportIsIdenticalForAnyProcessorCount) {
  const EffectiveTrialInput input = varied_input();
  // One processor is the baseline. Counts beyond the available work, such as 64, must not change a
  // byte.
  const std::string one = platform::json::to_json(estimate_ok(input, 1));
  for (std::size_t processors : {2u, 3u, 8u, 64u})
    EXPECT_EQ(platform::json::to_json(estimate_ok(input, processors)), one) << processors;
}

std::size_t process_thread_count() {
  std::size_t count = 0;
  // Each thread of the process has one entry in /proc/self/task.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(EffectiveTrialsTest, ConsecutiveCallsReuseOneWorkerPool) {
  const EffectiveTrialInput input = varied_input();
  const std::string expected = platform::json::to_json(estimate_ok(input, 1));
  // The 8-processor call starts the pool before the thread count is sampled.
  ASSERT_EQ(platform::json::to_json(estimate_ok(input, 8)), expected);
  const std::size_t threads = process_thread_count();
  // The 200 calls cycle through processor counts 1 to 9.
  for (int call = 0; call < 200; ++call)
    ASSERT_EQ(platform::json::to_json(estimate_ok(input, 1 + call % 9)), expected) << call;
  // The pool's workers outlive each call, and no call adds threads.
  EXPECT_GE(threads, 1 + platform::workers::process_pool().threads());
  EXPECT_EQ(process_thread_count(), threads);
}

TEST(EffectiveTrialsTest, AFailedWorkerTaskFailsOnlyItsCall) {
  const EffectiveTrialInput input = varied_input();
  const std::string expected = platform::json::to_json(estimate_ok(input, 4));
  // A task that throws on the estimator's pool fails that batch alone...
  EXPECT_FALSE(platform::workers::process_pool().run(4, [](std::size_t i) {
    if (i == 1) throw std::runtime_error("worker task failed");
  }));
  // ...and the next estimate runs on the same pool as before.
  EXPECT_EQ(platform::json::to_json(estimate_ok(input, 4)), expected);
}

TEST(EffectiveTrialsTest, ExitWhileTheWorkersWaitEndsTheProcess) {
  // The child process is a fresh run of this test, so its pool is started by
  // the estimate below and its workers are idle when exit() runs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const EffectiveTrialInput input = varied_input();
  EXPECT_EXIT(
      {
        const bool ok = estimate_effective_trials(input, 8).has_value();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EffectiveTrialsTest, ConcurrentCallsGiveTheSameReport) {
  const EffectiveTrialInput input = varied_input();
  const std::string expected = platform::json::to_json(estimate_ok(input, 1));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      for (int call = 0; call < 25; ++call) {
        // The four callers use 2, 5, 8 and 11 processors, 100 calls in all.
        auto report = estimate_effective_trials(input, 2 + c * 3);
        if (!report || platform::json::to_json(*report) != expected) ++mismatches;
      }
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(EffectiveTrialsTest, MatrixFingerprintIsTheCompactArrayText) {
  // The fingerprint is the SHA-256 of the matrix as compact JSON rows, with no spaces.
  EXPECT_EQ(matrix_fingerprint({{0.01, 0.02}, {0.03, 0.04}}), platform::sha256_hex("[[0.01,0.02],[0.03,0.04]]"));
  EXPECT_EQ(matrix_fingerprint({}), platform::sha256_hex("[]"));
}

TEST(EffectiveTrialsTest, FinalizeFingerprintsTheReportWithAnEmptyReceipt) {
  const EffectiveTrialReport report = estimate_ok(input_of({{0.01, 0.02, 0.03}, {0.03, 0.01, 0.02}}));
  EffectiveTrialReport copy = report;
  copy.receiptFingerprintSha256.clear();
  // The receipt fingerprint is the SHA-256 of the report's own JSON with that field empty.
  // finalize recomputes it from such a copy.
  EXPECT_EQ(platform::sha256_hex(platform::json::to_json(copy)), report.receiptFingerprintSha256);
  EXPECT_EQ(finalize_effective_report(copy).receiptFingerprintSha256, report.receiptFingerprintSha256);
  // The two fixed texts are pinned by length.
  EXPECT_EQ(effective_trial_assumption().size(), 154u);
  EXPECT_EQ(effective_trial_limitation().size(), 199u);
}

// -ffp-contract=off must hold: here the separately rounded product and sum give
// 0, while a fused multiply-add would give -2^-104.
TEST(EffectiveTrialsTest, MultiplyAddIsNotFused) {
  volatile double a = 1.0 + std::ldexp(1.0, -52);
  volatile double b = 1.0 - std::ldexp(1.0, -52);
  volatile double c = -1.0;
  // The exact product is 1 - 2^-104, which rounds to 1.0 as a double.
  const double product = a * b;
  const double unfused = product + c;
  const double expression = a * b + c;
  EXPECT_EQ(unfused, 0.0);      // a*b rounds to 1.0 first
  EXPECT_EQ(expression, unfused);  // a fused multiply-add would give -2^-104
}

TEST(EffectiveTrialReportJsonTest, ReaderSkipsUndeclaredKeysAndReadsBothForms) {
  const EffectiveTrialReport report = estimate_ok(input_of({{0.01, 0.02, 0.03}, {0.03, 0.01, 0.02}}));
  const std::string text = platform::json::to_json(report);
  // Round trip through the value tree (keys in byte order) and the reader.
  auto tree_text = platform::json::to_compact(platform::json::to_value(report));
  auto from_tree = platform::json::read_json<EffectiveTrialReport>(tree_text);
  ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
  // Reading the byte-ordered text back and serializing it restores the declared field order.
  EXPECT_EQ(platform::json::to_json(*from_tree), text);

  std::string with_extra = text;
  // An unknown key with nested content is placed first and skipped.
  with_extra.insert(1, R"("futureKey":{"nested":[1,2,{"x":null}]},)");
  auto lenient = platform::json::read_json<EffectiveTrialReport>(with_extra);
  ASSERT_TRUE(lenient.has_value()) << lenient.error();
  EXPECT_TRUE(platform::json::equal(*lenient, report));

  // Array form: the 16 values in field order.
  const platform::json::Value tree = platform::json::to_value(report);
  platform::json::Array values;
  // The array form lists the values in the order json_spec declares its fields.
  for (const auto& field : EffectiveTrialReport::json_spec().fields())
    values.push_back(*tree.find(field.name));
  auto from_array = platform::json::read_json<EffectiveTrialReport>(platform::json::to_compact(values));
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_EQ(platform::json::to_json(*from_array), text);
}

TEST(EffectiveTrialReportJsonTest, ReaderRefusals) {
  const EffectiveTrialReport report = estimate_ok(input_of({{0.01, 0.02, 0.03}}));
  std::string text = platform::json::to_json(report);
  // The four optional keys may be left out.
  platform::json::Value tree = platform::json::to_value(report);
  for (const char* key : {"effectiveTrialCount", "minimumPairwiseCorrelation", "maximumPairwiseCorrelation",
                          "inputFingerprintSha256"})
    tree.as_object().erase(key);
  auto without_optionals = platform::json::read_json<EffectiveTrialReport>(platform::json::to_compact(tree));
  ASSERT_TRUE(without_optionals.has_value()) << without_optionals.error();
  EXPECT_FALSE(without_optionals->effectiveTrialCount);

  // pairCount is required, and its absence is reported with a line and column.
  tree.as_object().erase("pairCount");
  auto missing = platform::json::read_json<EffectiveTrialReport>(platform::json::to_compact(tree));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().rfind("missing field `pairCount` at line 1 column ", 0), 0u) << missing.error();

  std::string duplicate = text;
  // A repeated key is refused even when both occurrences carry the same value.
  duplicate.insert(1, R"("status":"complete",)");
  auto repeated = platform::json::read_json<EffectiveTrialReport>(duplicate);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().rfind("duplicate field `status` at line 1 column ", 0), 0u) << repeated.error();
}

}  // namespace
}  // namespace kestrova::research_statistics
