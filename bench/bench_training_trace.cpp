// Training-trace throughput (bytes of trace file per second) for traces of
// 10,000 returns (the most a trace may hold) and of 1,000,000 returns (a trace
// that is refused, after both of its fingerprints are computed over every
// value): the strict typed read, the verification (body, series and receipt
// fingerprints plus the contract), and both together. Floors to compare with:
// one SHA-256 pass over the same bytes (read once and hash), from_chars over
// the returns' number texts (the number parser alone), and the untyped parse.
// The untyped parse builds a value per return, so its time depends on the
// allocator's thresholds, which earlier allocations in the process move: run
// it alone, or with GLIBC_TUNABLES=glibc.malloc.trim_threshold=1000000000:
// glibc.malloc.mmap_threshold=100000000, for a steady figure.
//
// Peak memory of reading and refusing the large trace through the command is
// measured by bench/traces/peak.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"
#include "tests/support/engine/trial_builders.hpp"
#include "tests/support/evidence/trace_builder.hpp"

namespace {

namespace ai_search_training_trace = kestrova::ai_search_training_trace;
using ai_search_training_trace::AiSearchTrainingTraceReceipt;

constexpr std::int64_t kLargeTrace = 1000000;

// The shared sample trace holding `returns` returns, sealed.
AiSearchTrainingTraceReceipt sample_trace(std::size_t returns) {
  AiSearchTrainingTraceReceipt t = velmora::test_support::golden_training_trace();
  velmora::test_support::set_training_returns(t, velmora::test_support::sample_returns(returns, 7));
  velmora::test_support::seal_training_trace(t);
  return t;
}

struct Sample {
  std::string text;                                      // the trace file's text
  std::string receipt_fingerprint;                       // what the ledger binds
  std::vector<std::pair<std::size_t, std::size_t>> numbers;  // each return's text in `text`
};

const Sample& sample(std::int64_t returns) {
  static std::map<std::int64_t, Sample> samples;
  auto found = samples.find(returns);
  if (found != samples.end()) return found->second;
  const AiSearchTrainingTraceReceipt t = sample_trace(static_cast<std::size_t>(returns));
  Sample s{velmora::test_support::training_trace_file_text(t), t.receiptFingerprintSha256, {}};
  const std::string key = "\"alignedTrainingReturns\":[";
  std::size_t at = s.text.find(key) + key.size();
  while (s.text[at] != ']') {
    const std::size_t end = s.text.find_first_of(",]", at);
    s.numbers.emplace_back(at, end);
    at = s.text[end] == ',' ? end + 1 : end;
  }
  return samples.emplace(returns, std::move(s)).first->second;
}

void set_bytes(benchmark::State& state, const Sample& s) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.text.size()));
}

void BM_TrainingTraceRead(benchmark::State& state) {
  const Sample& s = sample(state.range(0));
  for (auto _ : state) {
    auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(s.text);
    benchmark::DoNotOptimize(read);
  }
  set_bytes(state, s);
}
BENCHMARK(BM_TrainingTraceRead)->Arg(10000)->Arg(kLargeTrace)->Unit(benchmark::kMicrosecond);

void BM_TrainingTraceVerify(benchmark::State& state) {
  const Sample& s = sample(state.range(0));
  const auto t = *ai_search_training_trace::read_ai_search_training_trace_receipt(s.text);
  for (auto _ : state) {
    auto receipt = ai_search_training_trace::verify_ai_search_training_trace(t, s.receipt_fingerprint);
    benchmark::DoNotOptimize(receipt);
  }
  set_bytes(state, s);
}
BENCHMARK(BM_TrainingTraceVerify)->Arg(10000)->Arg(kLargeTrace)->Unit(benchmark::kMicrosecond);

void BM_TrainingTraceReadAndVerify(benchmark::State& state) {
  const Sample& s = sample(state.range(0));
  for (auto _ : state) {
    auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(s.text);
    auto receipt = ai_search_training_trace::verify_ai_search_training_trace(*read, s.receipt_fingerprint);
    benchmark::DoNotOptimize(receipt);
  }
  set_bytes(state, s);
}
BENCHMARK(BM_TrainingTraceReadAndVerify)->Arg(10000)->Arg(kLargeTrace)->Unit(benchmark::kMicrosecond);

// Floors.
void BM_TrainingTraceFloorSha256(benchmark::State& state) {
  const Sample& s = sample(state.range(0));
  for (auto _ : state) {
    auto digest = platform::sha256_hex(s.text);
    benchmark::DoNotOptimize(digest);
  }
  set_bytes(state, s);
}
BENCHMARK(BM_TrainingTraceFloorSha256)->Arg(10000)->Arg(kLargeTrace)->Unit(benchmark::kMicrosecond);

void BM_TrainingTraceFloorFromChars(benchmark::State& state) {
  const Sample& s = sample(state.range(0));
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& [begin, end] : s.numbers) {
      double value = 0.0;
      std::from_chars(s.text.data() + begin, s.text.data() + end, value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  set_bytes(state, s);
}
BENCHMARK(BM_TrainingTraceFloorFromChars)->Arg(10000)->Arg(kLargeTrace)->Unit(benchmark::kMicrosecond);

void BM_TrainingTraceFloorJsonParse(benchmark::State& state) {
  const Sample& s = sample(state.range(0));
  for (auto _ : state) {
    auto value = platform::json::parse(s.text);
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, s);
}
BENCHMARK(BM_TrainingTraceFloorJsonParse)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
