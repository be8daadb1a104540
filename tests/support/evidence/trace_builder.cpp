/*
 * Builds AI search training-trace receipts for tests and writes them where a data directory keeps
 * them. golden_training_trace sets every field to fixed values and takes its two fingerprints from
 * pinned constants rather than computing them. The other builders start from that trace, change
 * fields, and call seal_training_trace, which recomputes both fingerprints with the production
 * functions. write_training_trace stores a trace's record-order JSON under the training-trace
 * directory, in a file named from the run ID.
 */
#include "tests/support/evidence/trace_builder.hpp"

#include <filesystem>
#include <utility>

#include "engine/ai_search_training_trace/ai_search_training_trace_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"
#include "src/store_documents/data_directory_layout.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::test_support {

namespace ai_search_training_trace = kestrova::ai_search_training_trace;

AiSearchTrainingTraceReceipt golden_training_trace() {
  AiSearchTrainingTraceReceipt t;
  t.schema = ai_search_training_trace::kTraceSchema;
  t.engine = ai_search_training_trace::kTraceEngine;
  t.status = ai_search_training_trace::kStatusComplete;
  t.researchMissionId = "ARM-0123456789ABCDEF";
  t.runId = "run-golden-\xc3\xa9";
  t.proofKey = "proof-key-golden";
  t.sourceKind = "native";
  t.strategyName = "Golden mean reversion";
  // Each digest field is 64 characters, the length of a SHA-256 hex digest.
  t.proofDatasetFingerprintSha256 = std::string(64, '1');
  t.trainingScopeFingerprintSha256 = std::string(64, '2');
  t.candidateUniverseFingerprintSha256 = std::string(64, '3');
  t.selectedCandidateFingerprintSha256 = std::string(64, '4');
  t.researchEvidenceReceiptSha256 = std::string(64, '5');
  t.returnSeriesMethod = "aligned_training_close_to_close";
  // The inner effective count of 2.5 sits below the 3 raw trials, so the count is fractional and
  // smaller than the trial count.
  t.rawInnerTrialCount = 3;
  t.measuredInnerTrialCount = 3;
  t.innerEffectiveTrialCount = 2.5;
  t.innerEffectiveTrialCountStatus = ai_search_training_trace::kInnerStatusComplete;
  t.innerEffectiveTrialCountMethod = "average_positive_pairwise_correlation";
  // -1e-13 is below the 1e-12 quantum the golden digests were computed with, and -0.0 is a
  // negative zero, so the series fingerprint depends on how rounding and signs are written.
  set_training_returns(t, {0.01, -0.02, 0.0001220703125, -1e-13, -0.0, 0.5});
  t.canonicalDecimalPlaces = ai_search_training_trace::kCanonicalDecimalPlaces;
  t.eligibleForAiSearchTrialRegister = true;
  t.trainingOnly = true;
  t.holdoutUsedForSelection = false;
  // The line feed, quotes and tab make the golden body digest depend on JSON string escaping.
  t.statement = "Training returns only.\nNo \"holdout\" data.";
  t.limitation = "In-sample evidence\tonly.";
  // The golden constants, not the code under test, seal this trace.
  t.trainingReturnSeriesFingerprintSha256 = kGoldenTraceSeriesFingerprint;
  t.receiptFingerprintSha256 = kGoldenTraceBodyFingerprint;
  return t;
}

AiSearchTrainingTraceReceipt incomplete_training_trace() {
  AiSearchTrainingTraceReceipt t = golden_training_trace();
  t.innerEffectiveTrialCountStatus = "pending";
  // Once the count and status change, the pinned golden fingerprints no longer match, so the trace
  // is sealed again below.
  t.innerEffectiveTrialCount.reset();
  t.eligibleForAiSearchTrialRegister = false;
  t.status = ai_search_training_trace::kStatusIncomplete;
  seal_training_trace(t);
  return t;
}

void set_training_returns(AiSearchTrainingTraceReceipt& trace, std::vector<double> returns) {
  // The size is read before the move because the moved-from vector's size is unspecified
  // afterwards.
  trace.observationCount = returns.size();
  trace.alignedTrainingReturns = std::move(returns);
}

void seal_training_trace(AiSearchTrainingTraceReceipt& t) {
  // The series fingerprint is refreshed first because the body fingerprint is taken over the whole
  // trace; in the other order the seal would cover the old series value.
  t.trainingReturnSeriesFingerprintSha256 =
      ai_search_training_trace::return_series_fingerprint(t.alignedTrainingReturns);
  t.receiptFingerprintSha256 = ai_search_training_trace::trace_body_fingerprint(t);
}

std::string training_trace_file_text(const AiSearchTrainingTraceReceipt& trace) {
  return platform::json::to_json(trace);
}

// Hashing gives every run ID a 64-hex-digit name, whatever characters it holds.
std::string training_trace_file_name(std::string_view run_id) { return platform::sha256_hex(run_id) + ".json"; }

platform::Result<std::string, std::string> write_training_trace(const std::string& data_directory,
                                                                const AiSearchTrainingTraceReceipt& trace) {
  const std::filesystem::path directory = std::filesystem::path(data_directory) / store_documents::kTrainingTraceDirectory;
  std::filesystem::create_directories(directory);
  const std::filesystem::path path = directory / training_trace_file_name(trace.runId);
  // TRY returns the write error at once; the path is returned only after a successful write.
  TRY(write_file(path.string(), training_trace_file_text(trace)));
  return path.string();
}

}  // namespace velmora::test_support
