// JSON throughput (bytes per second): reading a 10,000-float array, writing it
// back with the float text rule, and canonical writing of a nested store-like
// document.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"

namespace {

using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

// Seed 7 fixes the engine, so the 10,000 normal draws (mean 0, spread 0.02) and their compact text
// are identical on every run, and the parse and write benchmarks measure the same bytes.
std::string float_array_text() {
  std::mt19937_64 random(7);
  std::normal_distribution<double> returns(0.0, 0.02);
  Array values;
  for (int i = 0; i < 10000; ++i) values.emplace_back(Value::f64(returns(random)));
  return platform::json::to_compact(Value(std::move(values)));
}

// A store-like document: schema, version and records, each record with
// identifiers, digests, flags, counts and a nested list of branches.
Value store_document() {
  std::mt19937_64 random(11);
  // Each call writes 64 characters, each picked by random() % 16. The lambda shares the document's
  // engine, so every digest advances the same sequence and the document stays deterministic.
  // substr(0, 16) callers take only the first 16 characters.
  auto hex = [&] {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digest(64, '0');
    for (char& c : digest) c = kHex[random() % 16];
    return digest;
  };
  Array records;
  // 200 records of 12 branches each, so 2,400 branch objects in all.
  for (int r = 0; r < 200; ++r) {
    Array branches;
    for (int b = 0; b < 12; ++b) {
      Object branch;
      branch.emplace("branchKey", Value("branch-" + std::to_string(r) + "-" + std::to_string(b)));
      branch.emplace("seed", Value::u64(random()));
      // b % 3 is zero for b = 0, 3, 6 and 9, so 4 of the 12 branches are pruned and 8 are
      // measured.
      branch.emplace("disposition", Value(b % 3 ? "measure" : "prune_before_backtest"));
      // The pruned branches get a default Value() instead of a run identifier, so the writer also
      // meets non-string values inside the branch objects.
      branch.emplace("runId", b % 3 ? Value("run-" + hex().substr(0, 16)) : Value());
      // Dividing an integer below 1,000,000 by 7.0 mostly gives long fractions (10 / 7 =
      // 1.428571...), so the float text rule is exercised on every score.
      branch.emplace("score", Value::f64(static_cast<double>(random() % 1000000) / 7.0));
      branch.emplace("parameterFingerprintSha256", Value(hex()));
      branches.emplace_back(std::move(branch));
    }
    Object record;
    record.emplace("designId", Value("ANR-" + hex().substr(0, 16)));
    record.emplace("recordFingerprintSha256", Value(hex()));
    record.emplace("createdAt", Value("2026-01-02T03:04:05.123456789Z"));
    // The embedded quotes, the tab and the multi-byte sequence make the writer escape or carry
    // through more than plain ASCII in every record.
    record.emplace("description", Value("A locked design with \"quoted\" text,\ttabs and \xc3\xa9 accents."));
    record.emplace("minimumPairOverlap", Value::u64(30));
    record.emplace("opensHoldout", Value(false));
    record.emplace("branches", Value(std::move(branches)));
    records.emplace_back(std::move(record));
  }
  Object store;
  store.emplace("schema", Value("velmora.native_research_design_store.v1"));
  store.emplace("version", Value::u64(1));
  store.emplace("records", Value(std::move(records)));
  return Value(std::move(store));
}

void BM_ParseFloatArray(benchmark::State& state) {
  const std::string text = float_array_text();
  for (auto _ : state) {
    auto value = platform::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  // The rate is input bytes: iterations times the size of the parsed text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseFloatArray);

void BM_WriteFloatArray(benchmark::State& state) {
  // The dereference expects the parse to succeed. Writing values read back from text exercises the
  // writer on the parser's own output.
  const Value value = *platform::json::parse(float_array_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = platform::json::to_compact(value);
    // The value never changes, so every iteration produces the same size, and keeping the last one
    // is enough for the rate.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteFloatArray);

void BM_CanonicalWriteStoreDocument(benchmark::State& state) {
  const Value document = store_document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = platform::json::to_compact(document);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CanonicalWriteStoreDocument);

// canonical_value's deep copy, per byte of the document's canonical text.
void BM_CanonicalCopyStoreDocument(benchmark::State& state) {
  const Value document = store_document();
  // The copy writes no text, but the rate counts the canonical text's size, so it can be compared
  // with the write benchmark on the same document.
  const std::size_t bytes = platform::json::to_compact(document).size();
  for (auto _ : state) {
    Value copy = platform::json::canonical_value(document);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CanonicalCopyStoreDocument);

void BM_ParseStoreDocument(benchmark::State& state) {
  const std::string text = platform::json::to_compact(store_document());
  for (auto _ : state) {
    auto value = platform::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseStoreDocument);

}  // namespace
