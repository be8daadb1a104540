#pragma once
// Builders of valid AI search training-trace receipts, as records and as the
// file text the data directory holds.
//
//   auto trace = test_support::golden_training_trace();
//   trace.runId = "run-7";                      // change what the test needs,
//   test_support::seal_training_trace(trace);  // then re-seal it.
//   test_support::write_training_trace(data_directory, trace);

#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"
#include "platform/result.hpp"

namespace velmora::test_support {

using kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt;

// Fingerprints of the golden trace, computed independently of the code under
// test by a one-off python3 script: each return / the inner count written with
// Decimal(x).quantize(Decimal("1e-12"), ROUND_HALF_EVEN) (negative zero as
// zero, a minus kept on other negatives), the series as
// json.dumps(list, separators=(",", ":")), the body as
// json.dumps(body, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
// with an empty receiptFingerprintSha256, and hashlib.sha256 over the UTF-8.
inline constexpr std::string_view kGoldenTraceSeriesFingerprint =
    "2a2cc4cdcc68035954ea62b0238f939b74ad965ee41315a523b5679a626c44fa";
inline constexpr std::string_view kGoldenTraceBodyFingerprint =
    "0f78a20cf09483a22a533ae546296b15d7eda78d522a703460dac8d44c5f54ca";
// The same script, record-order text of the golden trace's "verified"
// verification receipt (expected fingerprint = body fingerprint) with an empty
// verificationFingerprintSha256.
inline constexpr std::string_view kGoldenTraceVerificationFingerprint =
    "e5971ac022b7c5a2cd76bf429deb6e5fb644ad5f7e77bd254e388f279021cb09";

// A complete, eligible trace of six returns (0.01, -0.02, 2^-13, -1e-13, -0.0,
// 0.5; inner count 2.5 of 3 trials; run "run-golden-é"; statement and
// limitation holding a line feed, quotes and a tab) carrying the golden
// fingerprints above.
AiSearchTrainingTraceReceipt golden_training_trace();

// The golden trace made incomplete: inner status "pending", no inner count,
// not eligible, status "incomplete_inner_effective_trials"; sealed.
AiSearchTrainingTraceReceipt incomplete_training_trace();

// Replaces the returns and sets observationCount to their number (not sealed).
void set_training_returns(AiSearchTrainingTraceReceipt& trace, std::vector<double> returns);

// Recomputes trainingReturnSeriesFingerprintSha256 and then
// receiptFingerprintSha256 from the trace's current content.
void seal_training_trace(AiSearchTrainingTraceReceipt& trace);

// The trace file's text: record-order compact JSON of all 29 fields.
std::string training_trace_file_text(const AiSearchTrainingTraceReceipt& trace);

// The file name a run's trace is stored under: SHA-256 hex of the run ID + ".json".
std::string training_trace_file_name(std::string_view run_id);

// Writes the trace under <data_directory>/ai-search-training-traces-v1/ (created
// when missing) by its run's file name; returns the file's path.
platform::Result<std::string, std::string> write_training_trace(const std::string& data_directory,
                                                                const AiSearchTrainingTraceReceipt& trace);

}  // namespace velmora::test_support
