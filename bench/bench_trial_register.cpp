// Trial accounting throughput: the effective-trial estimator on 32 series of
// 10,000 returns (496 pairs) and the whole register build for 32 measured
// branches, each with one worker and with every processor. The estimator does
// about M * n multiply-add steps (M pairs of n observations), so its
// all-processor rate should approach the single-pair rate (BM_PairCorrelation,
// one thread) times the processor count. Rates: pairs/s, and observations/s
// counting one per pair and aligned observation (estimator) or per declared
// return (register build).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "engine/research_statistics/research_statistics_internal.hpp"
#include "platform/sha256.hpp"
#include "platform/workers.hpp"
#include "tests/support/engine/trial_builders.hpp"

namespace {

namespace ai_search_trials = kestrova::ai_search_trials;
namespace research_statistics = kestrova::research_statistics;

constexpr std::size_t kSeries = 32;
constexpr std::size_t kObservations = 10'000;
constexpr std::size_t kPairs = kSeries * (kSeries - 1) / 2;

std::vector<double> returns(std::uint64_t seed) { return velmora::test_support::sample_returns(kObservations, seed); }

research_statistics::EffectiveTrialInput estimator_input() {
  research_statistics::EffectiveTrialInput input;
  for (std::size_t s = 0; s < kSeries; ++s) input.candidates.push_back(returns(s + 1));
  input.inputFingerprintSha256 = platform::sha256_hex("bench");
  input.minimumPairOverlap = 3;
  return input;
}

ai_search_trials::AiSearchTrialRegisterInput register_input() {
  ai_search_trials::AiSearchTrialRegisterInput input;
  input.schema = std::string(ai_search_trials::kRegisterInputSchema);
  input.researchMissionId = "ARM-BENCH";
  input.designFingerprintSha256 = platform::sha256_hex("design");
  input.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::DeterministicSystemRule};
  input.minimumPairOverlap = 3;
  for (std::size_t s = 0; s < kSeries; ++s) {
    const std::string key = "branch-" + std::to_string(s);
    ai_search_trials::AiSearchTrialBranchInput b;
    b.branchId = "id-" + key;
    b.branchKey = key;
    b.hypothesisFingerprintSha256 = platform::sha256_hex("hypothesis:" + key);
    b.executionFingerprintSha256 = platform::sha256_hex("execution:" + key);
    b.family = "momentum";
    b.seed = s;
    b.disposition = ai_search_trials::AiSearchBranchDisposition::Measure;
    b.measuredTrainingReturns = returns(s + 1);
    b.proofReceiptSha256 = platform::sha256_hex("proof:" + key);
    b.innerTrialEvidence = ai_search_trials::AiSearchInnerTrialEvidence{4, 2.0, "complete", "inner_v1",
                                                                        platform::sha256_hex("evidence:" + key)};
    input.branches.push_back(std::move(b));
  }
  return input;
}

std::size_t processors_of(const benchmark::State& state) {
  return state.range(0) == 0 ? platform::workers::available_processors() : static_cast<std::size_t>(state.range(0));
}

void set_rates(benchmark::State& state, double pairs, double observations) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["pairs/s"] = benchmark::Counter(pairs * iterations, benchmark::Counter::kIsRate);
  state.counters["observations/s"] = benchmark::Counter(observations * iterations, benchmark::Counter::kIsRate);
  state.counters["workers"] = static_cast<double>(processors_of(state));
}

void BM_PairCorrelation(benchmark::State& state) {
  const research_statistics::EffectiveTrialInput input = estimator_input();
  for (auto _ : state) benchmark::DoNotOptimize(research_statistics::pair_correlation(input.candidates, 3, 0, 1));
  const double iterations = static_cast<double>(state.iterations());
  state.counters["pairs/s"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
  state.counters["observations/s"] =
      benchmark::Counter(iterations * static_cast<double>(kObservations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PairCorrelation)->Unit(benchmark::kMicrosecond);

// The serial part of every estimate: the fingerprint of all series as text.
void BM_MatrixFingerprint(benchmark::State& state) {
  const research_statistics::EffectiveTrialInput input = estimator_input();
  for (auto _ : state) benchmark::DoNotOptimize(research_statistics::matrix_fingerprint(input.candidates));
  state.counters["observations/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(kSeries * kObservations),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatrixFingerprint)->Unit(benchmark::kMillisecond);

// Argument: worker processors, 0 meaning all available.
void BM_EstimateEffectiveTrials(benchmark::State& state) {
  const research_statistics::EffectiveTrialInput input = estimator_input();
  const std::size_t processors = processors_of(state);
  for (auto _ : state) {
    auto report = research_statistics::estimate_effective_trials(input, processors);
    if (!report) state.SkipWithError(report.error().message().c_str());
    benchmark::DoNotOptimize(report);
  }
  set_rates(state, kPairs, static_cast<double>(kPairs * kObservations));
}
BENCHMARK(BM_EstimateEffectiveTrials)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Many small estimates, the shape one design of a generated program gives (a
// few measured branches of 200 returns): here the cost of handing the chunks
// to workers, not the arithmetic, decides. Argument: worker processors, 0
// meaning all available. Rate: estimates/s.
void BM_SmallEstimates(benchmark::State& state) {
  kestrova::research_statistics::EffectiveTrialInput input = estimator_input();
  input.candidates.resize(4);
  for (auto& series : input.candidates) series = std::vector<double>(series.begin(), series.begin() + 200);
  const std::size_t processors = processors_of(state);
  for (auto _ : state) {
    auto report = kestrova::research_statistics::estimate_effective_trials(input, processors);
    if (!report) state.SkipWithError(report.error().message().c_str());
    benchmark::DoNotOptimize(report);
  }
  state.counters["estimates/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["workers"] = static_cast<double>(processors);
}
BENCHMARK(BM_SmallEstimates)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BuildTrialRegister(benchmark::State& state) {
  const ai_search_trials::AiSearchTrialRegisterInput input = register_input();
  const std::size_t processors = processors_of(state);
  for (auto _ : state) {
    auto report = ai_search_trials::build_ai_search_trial_register(input, processors);
    if (!report) state.SkipWithError(report.error().message().c_str());
    benchmark::DoNotOptimize(report);
  }
  set_rates(state, kPairs, static_cast<double>(kSeries * kObservations));
}
BENCHMARK(BM_BuildTrialRegister)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
