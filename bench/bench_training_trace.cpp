// Training-trace throughput (bytes of trace file per second) for a trace of
// 10,000 returns: the strict typed read, the verification (body, series and
// receipt fingerprints plus the contract), and both together. The untyped JSON
// parse and a plain SHA-256 of the same bytes are the floors to compare with.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"
#include "tests/support/engine/trial_builders.hpp"
#include "tests/support/evidence/trace_builder.hpp"

namespace {

namespace ai_search_training_trace = kestrova::ai_search_training_trace;

// The shared sample trace, grown to the largest series a trace may hold.
ai_search_training_trace::AiSearchTrainingTraceReceipt big_trace() {
  ai_search_training_trace::AiSearchTrainingTraceReceipt t = velmora::test_support::golden_training_trace();
  velmora::test_support::set_training_returns(
      t, velmora::test_support::sample_returns(ai_search_training_trace::kMaxReturns, 7));
  velmora::test_support::seal_training_trace(t);
  return t;
}

const std::string& trace_text() {
  static const std::string text = platform::json::to_json(big_trace());
  return text;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(trace_text().size()));
}

void BM_TrainingTraceRead(benchmark::State& state) {
  const std::string& text = trace_text();
  for (auto _ : state) {
    auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(text);
    benchmark::DoNotOptimize(read);
  }
  set_bytes(state);
}
BENCHMARK(BM_TrainingTraceRead);

void BM_TrainingTraceVerify(benchmark::State& state) {
  const auto t = *ai_search_training_trace::read_ai_search_training_trace_receipt(trace_text());
  const std::string expected = t.receiptFingerprintSha256;
  for (auto _ : state) {
    auto receipt = ai_search_training_trace::verify_ai_search_training_trace(t, expected);
    benchmark::DoNotOptimize(receipt);
  }
  set_bytes(state);
}
BENCHMARK(BM_TrainingTraceVerify);

void BM_TrainingTraceReadAndVerify(benchmark::State& state) {
  const std::string& text = trace_text();
  const std::string expected = big_trace().receiptFingerprintSha256;
  for (auto _ : state) {
    auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(text);
    auto receipt = ai_search_training_trace::verify_ai_search_training_trace(*read, expected);
    benchmark::DoNotOptimize(receipt);
  }
  set_bytes(state);
}
BENCHMARK(BM_TrainingTraceReadAndVerify);

// Floors: the untyped parse and one SHA-256 pass over the same bytes.
void BM_TrainingTraceFloorJsonParse(benchmark::State& state) {
  const std::string& text = trace_text();
  for (auto _ : state) {
    auto value = platform::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state);
}
BENCHMARK(BM_TrainingTraceFloorJsonParse);

void BM_TrainingTraceFloorSha256(benchmark::State& state) {
  const std::string& text = trace_text();
  for (auto _ : state) {
    auto digest = platform::sha256_hex(text);
    benchmark::DoNotOptimize(digest);
  }
  set_bytes(state);
}
BENCHMARK(BM_TrainingTraceFloorSha256);

}  // namespace
