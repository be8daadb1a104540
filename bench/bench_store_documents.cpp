// Verifying the three stores that every "compile", "verify" and "archive"
// verifies whole: the program authority store (read as a document, every
// record verified) and the native design and lineage stores (loaded from their
// files through the request's view). Each store is measured as written
// canonically and as written with spaces and keys in reverse order, which is
// verified by writing its canonical text rather than hashing its bytes.
// Throughput is reported in store bytes per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json_document.hpp"
#include "platform/json_writer.hpp"
#include "src/ai_research_program_runtime/program_store.hpp"
#include "src/ai_search_trace_runtime/data_directory_view.hpp"
#include "src/store_documents/data_directory_layout.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/datadir/program_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

namespace test_support = velmora::test_support;
using platform::json::Value;

// The same values with ", " and ": " between tokens and object keys in reverse
// byte order: a valid store that is nowhere canonical text.
void write_spaced(std::string& out, const Value& value) {
  if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.as_array().size(); ++i) {
      if (i > 0) out += ", ";
      write_spaced(out, value.as_array()[i]);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = value.as_object().rbegin(); it != value.as_object().rend(); ++it) {
      if (!first) out += ", ";
      first = false;
      platform::json::write_string(out, it->first);
      out += ": ";
      write_spaced(out, it->second);
    }
    out += '}';
  } else {
    platform::json::write_value(out, value);
  }
}

std::string store_text(const Value& store, bool spaced) {
  if (!spaced) return platform::json::to_compact(store);
  std::string out;
  write_spaced(out, store);
  return out;
}

// 16 programs of 8 designs with 4 branches each (3 measured, 1 pruned).
Value program_store_document() {
  std::vector<Value> records;
  for (int p = 0; p < 16; ++p) {
    std::vector<Value> natives;
    for (const auto& spec : test_support::program_design_specs(8, 3, 1, "bench" + std::to_string(p)))
      natives.push_back(test_support::native_design_record(spec));
    records.push_back(test_support::program_record(
        test_support::program_object({}, test_support::stored_designs_of(natives))));
  }
  return test_support::program_store(test_support::sorted_by(std::move(records), "researchProgramId"));
}

void BM_VerifyProgramStore(benchmark::State& state) {
  const Value store = program_store_document();
  const std::string text = store_text(store, state.range(0) != 0);
  for (auto _ : state) {
    auto document = platform::json::Document::parse(text);
    auto programs = velmora::ai_research_program_runtime::verify_program_store_document(document->root());
    if (!programs) state.SkipWithError(programs.error().c_str());
    benchmark::DoNotOptimize(programs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(platform::json::to_compact(store).size()));
}
BENCHMARK(BM_VerifyProgramStore)->ArgName("spaced")->Arg(0)->Arg(1);

// Both native stores of 64 designs with 4 branches each (3 measured, 1 pruned),
// loaded and verified record by record, as the first design of a request does.
void BM_VerifyNativeStores(benchmark::State& state) {
  std::vector<Value> designs;
  std::vector<Value> lineages;
  for (int d = 0; d < 64; ++d) {
    const test_support::NativeDesignSpec spec = test_support::sample_design("bench" + std::to_string(d), 3, 1);
    designs.push_back(test_support::native_design_record(spec));
    lineages.push_back(test_support::native_lineage_record(spec, designs.back()));
  }
  const bool spaced = state.range(0) != 0;
  const Value design_store = test_support::native_design_store(test_support::sorted_by(designs, "designId"));
  const Value lineage_store = test_support::native_lineage_store(test_support::sorted_by(lineages, "lineageReceiptId"));
  const std::string design_text = store_text(design_store, spaced);
  const std::string lineage_text = store_text(lineage_store, spaced);
  test_support::TemporaryDirectory directory;
  std::ofstream(directory.path() + "/" + std::string(velmora::store_documents::kNativeDesignStoreFile)) << design_text;
  std::ofstream(directory.path() + "/" + std::string(velmora::store_documents::kNativeLineageStoreFile))
      << lineage_text;
  for (auto _ : state) {
    velmora::ai_search_trace_runtime::DataDirectoryView view(directory.path());
    auto verified = view.lineage_store();
    if (!verified) state.SkipWithError(verified.error().c_str());
    benchmark::DoNotOptimize(verified);
  }
  const std::size_t canonical_bytes =
      platform::json::to_compact(design_store).size() + platform::json::to_compact(lineage_store).size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(canonical_bytes));
}
BENCHMARK(BM_VerifyNativeStores)->ArgName("spaced")->Arg(0)->Arg(1);

}  // namespace
