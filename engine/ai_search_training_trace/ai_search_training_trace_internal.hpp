#pragma once
// The verification's own steps, exposed to its tests and to the tools that
// build traces: the contract form and its checks, and the two fingerprints.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"

namespace kestrova::ai_search_training_trace {

// Contract form of a trace, built by the verification; no JSON form. The
// returns are checked where they are: the field borrows the trace's series.
struct AiSearchTrainingTraceInput {
  std::string schema;
  std::string researchMissionId;
  std::string runId;
  std::string proofKey;
  std::string sourceKind;
  std::string strategyName;
  std::string proofDatasetFingerprintSha256;
  std::string trainingScopeFingerprintSha256;
  std::string candidateUniverseFingerprintSha256;
  std::string selectedCandidateFingerprintSha256;
  std::string researchEvidenceReceiptSha256;
  std::string returnSeriesMethod;
  std::uint64_t rawInnerTrialCount = 0;
  std::uint64_t measuredInnerTrialCount = 0;
  std::optional<double> innerEffectiveTrialCount;
  std::string innerEffectiveTrialCountStatus;
  std::string innerEffectiveTrialCountMethod;
  std::span<const double> alignedTrainingReturns;
  bool holdoutUsedForSelection = false;
};

// The receipt as a JSON object value holding all 29 keys.
platform::json::Value training_trace_to_value(const AiSearchTrainingTraceReceipt& trace);

// The trace's canonical body: its value tree with an empty
// `receiptFingerprintSha256` and every float replaced by its fixed-decimal
// text, written with keys in byte order.
std::string trace_body_text(const AiSearchTrainingTraceReceipt& trace);

// SHA-256 of the canonical body, streamed into the digest.
std::string trace_body_fingerprint(const AiSearchTrainingTraceReceipt& trace);

// SHA-256 of the compact JSON array of the returns' fixed-decimal texts.
std::string return_series_fingerprint(std::span<const double> returns);

// The contract form of a trace (schema set to the input schema); it borrows
// the trace's returns, so the trace must outlive it.
AiSearchTrainingTraceInput training_trace_input(const AiSearchTrainingTraceReceipt& trace);
AiSearchTrainingTraceInput training_trace_input(AiSearchTrainingTraceReceipt&& trace) = delete;

// The trace contract; the first broken rule is returned.
EngineStatus validate_input(const AiSearchTrainingTraceInput& input);

// Inner effective-trial evidence: a finite count in [1, raw + 1e-9] exactly
// when the status is "complete", no count otherwise.
EngineStatus validate_effective_count(std::optional<double> count, std::string_view status,
                                      std::uint64_t raw_count);

// Non-empty, unpadded, at most 2048 bytes.
EngineStatus require_text(std::string_view value, std::string_view label);

// Exactly 64 characters from 0-9 and a-f.
EngineStatus require_sha256(std::string_view value, std::string_view label);

// The module's constructor of EngineError::Parse.
EngineError parse_error(std::string_view message);

}  // namespace kestrova::ai_search_training_trace
