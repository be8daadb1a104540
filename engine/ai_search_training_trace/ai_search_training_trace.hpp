#pragma once
// The training-trace receipt of one measured AI search run and its
// verification.
//
// A trace file holds the run's training return series, its inner-trial
// accounting and a self-fingerprint over its canonical body. The reader is
// strict and checks only the shape of the document; everything about the
// content is judged by `verify_ai_search_training_trace`, which reports every
// fault of the trace as a mismatch code in its receipt. The only error is a
// malformed expected fingerprint passed by the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/model.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace kestrova::ai_search_training_trace {

using model::EngineError;
using model::EngineResult;
using EngineStatus = platform::Status<EngineError>;

// ---- Fixed texts ------------------------------------------------------------

inline constexpr std::string_view kTraceSchema = "velmora.ai_search_training_trace.v1";
inline constexpr std::string_view kTraceEngine = "rust_selected_training_return_trace_v1";
inline constexpr std::string_view kTraceInputSchema = "velmora.ai_search_training_trace_input.v1";
inline constexpr std::string_view kVerificationSchema = "velmora.ai_search_training_trace_verification.v1";

// Trace `status` values and the inner status that means complete.
inline constexpr std::string_view kStatusComplete = "complete";
inline constexpr std::string_view kStatusIncomplete = "incomplete_inner_effective_trials";
inline constexpr std::string_view kInnerStatusComplete = "complete";

// Fixed-decimal places of every fingerprinted float.
inline constexpr std::uint8_t kCanonicalDecimalPlaces = 12;
inline constexpr std::size_t kMaxTextBytes = 2048;
inline constexpr std::size_t kMaxReturns = 10000;

// Mismatch codes of the verification receipt.
inline constexpr std::string_view kMismatchSchema = "schema";
inline constexpr std::string_view kMismatchEngine = "engine";
inline constexpr std::string_view kMismatchReceiptBody = "receipt_body";
inline constexpr std::string_view kMismatchLedgerBinding = "durable_ledger_receipt_binding";
inline constexpr std::string_view kMismatchReturnSeries = "training_return_series";
inline constexpr std::string_view kMismatchContract = "receipt_contract";

// Verification receipt `status` values.
inline constexpr std::string_view kVerified = "verified";
inline constexpr std::string_view kVerifiedButIneligible = "verified_but_ineligible";
inline constexpr std::string_view kIdentityMismatch = "identity_mismatch";

// ---- AI search training-trace receipt ---------------------------------------

// One measured run's training trace as stored on disk; 29 fields in
// declaration order (the order of the array form).
struct AiSearchTrainingTraceReceipt {
  std::string schema;
  std::string engine;
  std::string status;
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
  std::uint64_t observationCount = 0;
  std::uint64_t rawInnerTrialCount = 0;
  std::uint64_t measuredInnerTrialCount = 0;
  std::optional<double> innerEffectiveTrialCount;
  std::string innerEffectiveTrialCountStatus;
  std::string innerEffectiveTrialCountMethod;
  platform::FloatSeries alignedTrainingReturns;
  std::string trainingReturnSeriesFingerprintSha256;
  std::uint8_t canonicalDecimalPlaces = 0;
  bool eligibleForAiSearchTrialRegister = false;
  bool trainingOnly = false;
  bool holdoutUsedForSelection = false;
  std::string statement;
  std::string limitation;
  std::string receiptFingerprintSha256;

  static const platform::json::RecordSpec<AiSearchTrainingTraceReceipt>& json_spec();
};

// Strict reader: one object with exactly the declared keys (any order, none
// repeated, `innerEffectiveTrialCount` may be absent or null) or an array of
// 29 values. Fails with the JSON reader's message and position.
platform::Result<AiSearchTrainingTraceReceipt, std::string> read_ai_search_training_trace_receipt(
    std::string_view json_text);


// ---- Training-trace verification --------------------------------------------

// The outcome of verifying one trace; 21 fields in record order. Written as
// JSON only to compute its own fingerprint.
struct AiSearchTrainingTraceVerificationReceipt {
  std::string schema;
  std::string engine;
  std::string status;
  bool consistent = false;
  bool verified = false;
  bool safeToUseForAiSearchTrialRegister = false;
  std::vector<std::string> mismatches;
  std::string expectedReceiptFingerprintSha256;
  std::string observedReceiptFingerprintSha256;
  std::string observedBodyFingerprintSha256;
  std::string canonicalReturnSeriesFingerprintSha256;
  bool createsRun = false;
  bool opensHoldout = false;
  bool writesLedger = false;
  bool writesClipboard = false;
  bool opensTradingview = false;
  bool publishesReport = false;
  bool placesOrders = false;
  bool usesNetwork = false;
  std::string statement;
  std::string verificationFingerprintSha256;

  static const platform::json::RecordSpec<AiSearchTrainingTraceVerificationReceipt>& json_spec();
};

// Verifies `trace` against the receipt fingerprint that the research evidence
// ledger binds to its run. Fails only when `expected_receipt_fingerprint` is
// not a lowercase SHA-256; every fault of the trace is a mismatch code.
EngineResult<AiSearchTrainingTraceVerificationReceipt> verify_ai_search_training_trace(
    const AiSearchTrainingTraceReceipt& trace, std::string_view expected_receipt_fingerprint);

}  // namespace kestrova::ai_search_training_trace
