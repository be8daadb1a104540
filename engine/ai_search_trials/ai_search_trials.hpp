#pragma once
// The AI search trial register: the records of one search's declaration and
// of its fingerprinted accounting, branch canonicalization, the register
// builder and the register verification. Pure computation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/model.hpp"
#include "engine/research_statistics/research_statistics.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace kestrova::ai_search_trials {

using model::EngineError;
using model::EngineResult;
using research_statistics::EffectiveTrialReport;

// ---- Enumerations -------------------------------------------------------------

// Who declared a branch or gave an attestation.
enum class AiSearchActor { Agent, Human, DeterministicSystemRule };
// What was decided for a branch before its first proof.
enum class AiSearchBranchDisposition { Measure, PruneBeforeBacktest };

}  // namespace kestrova::ai_search_trials

template <>
struct platform::json::EnumNames<kestrova::ai_search_trials::AiSearchActor> {
  static constexpr std::string_view type_name = "AiSearchActor";
  static constexpr std::array<std::pair<kestrova::ai_search_trials::AiSearchActor, std::string_view>, 3> values{{
      {kestrova::ai_search_trials::AiSearchActor::Agent, "agent"},
      {kestrova::ai_search_trials::AiSearchActor::Human, "human"},
      {kestrova::ai_search_trials::AiSearchActor::DeterministicSystemRule, "deterministic_system_rule"},
  }};
};

template <>
struct platform::json::EnumNames<kestrova::ai_search_trials::AiSearchBranchDisposition> {
  static constexpr std::string_view type_name = "AiSearchBranchDisposition";
  static constexpr std::array<std::pair<kestrova::ai_search_trials::AiSearchBranchDisposition, std::string_view>, 2>
      values{{
          {kestrova::ai_search_trials::AiSearchBranchDisposition::Measure, "measure"},
          {kestrova::ai_search_trials::AiSearchBranchDisposition::PruneBeforeBacktest, "prune_before_backtest"},
      }};
};

namespace kestrova::ai_search_trials {

// ---- Fixed identifiers and texts ------------------------------------------------

inline constexpr std::string_view kRegisterInputSchema = "velmora.ai_search_trial_register_input.v1";
inline constexpr std::string_view kRegisterSchema = "velmora.ai_search_trial_register.v1";
inline constexpr std::string_view kRegisterEngine = "rust_hierarchical_ai_search_trial_register_v1";
inline constexpr std::string_view kRegisterMethod =
    "hierarchical_macro_branch_accounting_with_measured_return_dependence_v1";
inline constexpr std::string_view kVerificationSchema = "velmora.ai_search_trial_register_verification.v1";
inline constexpr std::string_view kVerificationEngine = "rust_recompute_ai_search_trial_register_v1";
inline constexpr std::string_view kStatusVerified = "verified";
inline constexpr std::string_view kStatusIdentityMismatch = "identity_mismatch";

// ---- Records ------------------------------------------------------------------

// The attestation that a declaration is complete; copied into the report.
struct AiSearchCompletenessAttestation {
  bool allConsideredBranchesDeclared = false;
  bool allBranchesLockedBeforeFirstProof = false;
  AiSearchActor attestedBy = AiSearchActor::Agent;

  static const platform::json::RecordSpec<AiSearchCompletenessAttestation>& json_spec();
};

// Inner trials a measured branch's run made, as declared. Written only in its
// canonical form inside the input contract.
struct AiSearchInnerTrialEvidence {
  std::size_t rawTrialCount = 0;
  double effectiveTrialCount = 0.0;
  std::string effectiveTrialCountStatus;
  std::string effectiveTrialCountMethod;
  std::string researchEvidenceReceiptSha256;

  static const platform::json::RecordSpec<AiSearchInnerTrialEvidence>& json_spec();
};

// The canonical copy of inner trial evidence carried by a branch receipt.
struct AiSearchInnerTrialReceipt {
  std::size_t rawTrialCount = 0;
  double effectiveTrialCount = 0.0;
  std::string effectiveTrialCountStatus;
  std::string effectiveTrialCountMethod;
  std::string researchEvidenceReceiptSha256;

  static const platform::json::RecordSpec<AiSearchInnerTrialReceipt>& json_spec();
};

// One declared branch (a macro trial). Built in memory; no JSON form.
struct AiSearchTrialBranchInput {
  std::string branchId;
  std::string branchKey;
  std::optional<std::string> parentBranchId;
  std::string hypothesisFingerprintSha256;
  std::string executionFingerprintSha256;
  std::string family;
  std::uint64_t seed = 0;
  AiSearchActor actor = AiSearchActor::Agent;
  AiSearchBranchDisposition disposition = AiSearchBranchDisposition::Measure;
  std::optional<std::string> pruneReason;
  std::optional<std::string> pruneEvidence;
  std::optional<platform::FloatSeries> measuredTrainingReturns;
  std::optional<std::string> proofReceiptSha256;
  std::optional<AiSearchInnerTrialEvidence> innerTrialEvidence;
  bool holdoutUsedForSelection = false;
};

// The whole declaration of one search. Built in memory; no JSON form.
struct AiSearchTrialRegisterInput {
  std::string schema;
  std::string researchMissionId;
  std::string designFingerprintSha256;
  AiSearchCompletenessAttestation completenessAttestation;
  std::size_t minimumPairOverlap = 0;
  std::vector<AiSearchTrialBranchInput> branches;
};

// One branch as the register accounts it.
struct AiSearchTrialBranchReceipt {
  std::string branchId;
  std::string branchKey;
  std::optional<std::string> parentBranchId;
  std::string hypothesisFingerprintSha256;
  std::string executionFingerprintSha256;
  std::string family;
  std::uint64_t seed = 0;
  AiSearchActor actor = AiSearchActor::Agent;
  AiSearchBranchDisposition disposition = AiSearchBranchDisposition::Measure;
  std::optional<std::string> pruneReason;
  std::optional<std::string> pruneEvidence;
  std::size_t measuredTrainingObservationCount = 0;
  std::optional<std::string> trainingReturnSeriesFingerprintSha256;
  std::optional<std::string> proofReceiptSha256;
  std::optional<AiSearchInnerTrialReceipt> innerTrialEvidence;
  bool holdoutUsedForSelection = false;
  std::string branchReceiptFingerprintSha256;

  static const platform::json::RecordSpec<AiSearchTrialBranchReceipt>& json_spec();
};

// The register of one search.
struct AiSearchTrialRegisterReport {
  std::string schema;
  std::string engine;
  std::string status;
  std::string method;
  std::string researchMissionId;
  std::string designFingerprintSha256;
  AiSearchCompletenessAttestation completenessAttestation;
  std::size_t rawMacroTrialCount = 0;
  std::size_t measuredMacroTrialCount = 0;
  std::size_t prunedBeforeBacktestCount = 0;
  std::size_t measuredObservationCount = 0;
  std::size_t minimumPairOverlap = 0;
  EffectiveTrialReport measuredMacroEffectiveTrials;
  std::optional<double> measuredMacroEffectiveTrialCount;
  std::optional<double> globalMacroEffectiveTrialCount;
  std::string globalMacroEffectiveTrialCountStatus;
  std::optional<double> hierarchicalEffectiveTrialCount;
  std::string hierarchicalEffectiveTrialCountStatus;
  bool innerEffectiveCountsAreAdditive = false;
  std::string effectiveTrialScope;
  std::vector<AiSearchTrialBranchReceipt> branches;
  std::string inputContractFingerprintSha256;
  std::string branchRegistryFingerprintSha256;
  std::string measuredBranchMatrixFingerprintSha256;
  bool trainingOnly = false;
  bool holdoutUsedForSelection = false;
  std::string selectionUse;
  std::string downstreamTrialCountPolicy;
  std::string assumption;
  std::string limitation;
  std::string receiptFingerprintSha256;

  static const platform::json::RecordSpec<AiSearchTrialRegisterReport>& json_spec();
};

// The outcome of recomputing a report and comparing it with an expected one.
// Written in record order only (its own fingerprint, and inside the durable
// trial register receipt).
struct AiSearchTrialRegisterVerificationReceipt {
  std::string schema;
  std::string engine;
  std::string status;
  bool verified = false;
  bool accountingSafeToRead = false;
  bool measuredEffectiveTrialEstimateSafeToUse = false;
  std::string expectedReportReceiptSha256;
  std::string expectedReportBodyFingerprintSha256;
  bool expectedReportReceiptMatchesBody = false;
  std::string recomputedReportReceiptSha256;
  std::string expectedInputContractFingerprintSha256;
  std::string recomputedInputContractFingerprintSha256;
  std::string expectedBranchRegistryFingerprintSha256;
  std::string recomputedBranchRegistryFingerprintSha256;
  std::string expectedMeasuredBranchMatrixFingerprintSha256;
  std::string recomputedMeasuredBranchMatrixFingerprintSha256;
  bool createsRun = false;
  bool opensHoldout = false;
  bool writesLedger = false;
  bool writesClipboard = false;
  bool opensTradingview = false;
  bool publishesReport = false;
  bool placesOrders = false;
  bool usesNetwork = false;
  bool readsInputFiles = false;
  bool writesFiles = false;
  std::string receiptFingerprintSha256;

  static const platform::json::RecordSpec<AiSearchTrialRegisterVerificationReceipt>& json_spec();
};

// ---- Register builder -----------------------------------------------------------

// Builds with as many correlation workers as the process has processors.
EngineResult<AiSearchTrialRegisterReport> build_ai_search_trial_register(const AiSearchTrialRegisterInput& input);
// Same, with the processor count given (tests and benchmarks).
EngineResult<AiSearchTrialRegisterReport> build_ai_search_trial_register(const AiSearchTrialRegisterInput& input,
                                                                         std::size_t processor_count);

// ---- Register verification --------------------------------------------------------

EngineResult<AiSearchTrialRegisterVerificationReceipt> verify_ai_search_trial_register(
    const AiSearchTrialRegisterInput& input, const AiSearchTrialRegisterReport& expected);
EngineResult<AiSearchTrialRegisterVerificationReceipt> verify_ai_search_trial_register(
    const AiSearchTrialRegisterInput& input, const AiSearchTrialRegisterReport& expected,
    std::size_t processor_count);
// The comparison half of the verification, given the report rebuilt from the
// input: a caller that has just built `recomputed` from the same input (the
// build is a pure function of it) verifies without building it again.
AiSearchTrialRegisterVerificationReceipt verify_ai_search_trial_register_against(
    const AiSearchTrialRegisterReport& expected, const AiSearchTrialRegisterReport& recomputed);
// The verification of a report that build_ai_search_trial_register has just
// built, against that same build: the report is its own rebuild, and the
// digest of its body is the fingerprint the build gave it.
AiSearchTrialRegisterVerificationReceipt verify_built_ai_search_trial_register(const AiSearchTrialRegisterReport& built);

}  // namespace kestrova::ai_search_trials
