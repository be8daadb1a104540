#pragma once
// The durable AI search trial register of one locked native design: every
// measured branch's training trace is read, bound to its research evidence
// ledger and checked against what the locked lineage fixed for it; the trial
// accounting engine then builds and verifies the register, and the result is
// issued as a receipt fingerprinted over its own record-order JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/data_directory_view.hpp"

namespace velmora::ai_search_trace_runtime {

using kestrova::ai_search_trials::AiSearchActor;
using kestrova::ai_search_trials::AiSearchBranchDisposition;
using kestrova::ai_search_trials::AiSearchCompletenessAttestation;
using kestrova::ai_search_trials::AiSearchTrialRegisterInput;
using kestrova::ai_search_trials::AiSearchTrialRegisterReport;
using kestrova::ai_search_trials::AiSearchTrialRegisterVerificationReceipt;

// ---- Fixed texts ------------------------------------------------------------

inline constexpr std::string_view kDurableRegisterSchema = "velmora.durable_trace_ai_search_trial_register.v1";
inline constexpr std::string_view kDurableRegisterEngine = "rust_locked_native_design_ai_search_trial_compiler_v1";
inline constexpr std::string_view kDurableRegisterStatus = "complete_locked_search_universe";
inline constexpr std::string_view kDurableRegisterStatement =
    "The compiler verified the immutable native design and lineage stores, derived every branch and Run ID "
    "from those archives, then loaded each measured training return series from its Run-bound Rust trace. "
    "The complete declared macro search universe is safe to audit.";
inline constexpr std::string_view kDurableRegisterLimitation =
    "Complete search-universe accounting does not make unmeasured pruned branches statistically observable. "
    "If any branch was pruned before backtest, the global macro effective trial count remains unavailable. "
    "Inner effective counts are never added or multiplied, and this receipt cannot authorize promotion, "
    "publication or trading.";

// ---- Arguments ------------------------------------------------------------------

// One declared branch of the design, as the bundle derives it.
struct DurableAiSearchBranchRequest {
  std::string branchId;
  std::string branchKey;
  std::string hypothesisFingerprintSha256;
  std::string executionFingerprintSha256;
  std::string family;
  std::optional<std::string> parentBranchId;
  std::optional<std::string> runId;
  std::optional<std::string> pruneReason;
  std::optional<std::string> pruneEvidence;
  std::uint64_t seed = 0;
  AiSearchBranchDisposition disposition = AiSearchBranchDisposition::Measure;
  AiSearchActor actor = AiSearchActor::Agent;
};

struct DurableAiSearchTrialRegisterRequest {
  std::string researchMissionId;
  std::string designFingerprintSha256;
  std::vector<DurableAiSearchBranchRequest> branches;
  std::uint64_t minimumPairOverlap = 0;
  AiSearchCompletenessAttestation completenessAttestation;
};

// The trace evidence the locked lineage fixes for one measured branch.
struct ExpectedTraceAuthority {
  std::string researchMissionId;
  std::string researchEvidenceReceiptSha256;
  std::string proofDatasetFingerprintSha256;
  std::string proofKey;
};

// Keyed by branchKey; serves lookups, a count and a key-set comparison only.
using ExpectedTraceAuthorityMap = std::unordered_map<std::string, ExpectedTraceAuthority>;

// ---- Result records -----------------------------------------------------------------

// Names the stores, records and lineage the request was derived from.
struct DurableAiSearchDesignAuthorityReceipt {
  std::string designId;
  std::string designFingerprintSha256;
  std::string designRecordFingerprintSha256;
  std::string designStoreFingerprintSha256;
  std::string lineageReceiptId;
  std::string lineageFingerprintSha256;
  std::string lineageRecordFingerprintSha256;
  std::string lineageStoreFingerprintSha256;
  std::string plannerMissionId;
  std::string plannerMissionFingerprintSha256;
  std::string proofContractFingerprintSha256;

  static const platform::json::RecordSpec<DurableAiSearchDesignAuthorityReceipt>& json_spec();
};

// One measured branch's trace, as the receipt binds it.
struct DurableAiSearchMeasuredTraceReceipt {
  std::string branchKey;
  std::string runId;
  std::string traceResearchMissionId;
  std::string researchEvidenceReceiptSha256;
  std::string trainingScopeFingerprintSha256;
  std::string trainingTraceReceiptSha256;

  static const platform::json::RecordSpec<DurableAiSearchMeasuredTraceReceipt>& json_spec();
};

struct DurableAiSearchTrialRegisterReceipt {
  std::string schema;
  std::string engine;
  std::string status;
  std::string researchMissionId;
  std::string designFingerprintSha256;
  std::string proofDatasetFingerprintSha256;
  std::string trainingReturnSeriesMethod;
  std::uint64_t observationCount = 0;
  std::vector<DurableAiSearchMeasuredTraceReceipt> measuredTraces;
  bool traceIdentityVerified = false;
  bool designRegistryVerified = false;
  bool safeToUseForDeclaredScope = false;
  bool safeToUseAsCompleteSearchUniverse = false;
  std::optional<DurableAiSearchDesignAuthorityReceipt> designAuthority;
  AiSearchTrialRegisterReport trialRegister;
  AiSearchTrialRegisterVerificationReceipt trialRegisterVerification;
  bool createsRun = false;
  bool opensHoldout = false;
  bool writesLedger = false;
  bool writesClipboard = false;
  bool opensTradingview = false;
  bool publishesReport = false;
  bool placesOrders = false;
  bool usesNetwork = false;
  std::string statement;
  std::string limitation;
  std::string receiptFingerprintSha256;

  static const platform::json::RecordSpec<DurableAiSearchTrialRegisterReceipt>& json_spec();
};

// The receipt together with the exact register input built and verified.
struct CompiledDurableRegister {
  DurableAiSearchTrialRegisterReceipt receipt;
  AiSearchTrialRegisterInput registerInput;
};

// ---- Operations ---------------------------------------------------------------------

// Compiles the durable trial register of one design, its traces and evidence
// read through the request's view.
platform::Result<CompiledDurableRegister, std::string> compile_durable_ai_search_trial_register_with_authority(
    DataDirectoryView& view, const DurableAiSearchTrialRegisterRequest& request,
    const DurableAiSearchDesignAuthorityReceipt& design_authority,
    const ExpectedTraceAuthorityMap& expected_traces);
// The same over a fresh view of the directory.
platform::Result<CompiledDurableRegister, std::string> compile_durable_ai_search_trial_register_with_authority(
    const std::string& data_directory, const DurableAiSearchTrialRegisterRequest& request,
    const DurableAiSearchDesignAuthorityReceipt& design_authority,
    const ExpectedTraceAuthorityMap& expected_traces);

// SHA-256 of the receipt's record-order JSON with receiptFingerprintSha256 empty.
platform::Result<std::string, std::string> compiled_register_body_fingerprint(
    const DurableAiSearchTrialRegisterReceipt& receipt);

}  // namespace velmora::ai_search_trace_runtime
