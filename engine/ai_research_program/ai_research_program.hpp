#pragma once
// Research program register: the locked register of a research program of one
// to eight predeclared designs. It re-verifies every design's own trial
// register, accounts every branch of every design once more in one global
// trial register, and issues the fingerprinted program register report and
// the receipt of its recomputation. Pure computation: no file, clock or
// environment; every failure is an EngineError.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "engine/model/model.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace kestrova::ai_research_program {

using model::EngineError;
using model::EngineResult;

using ai_search_trials::AiSearchActor;
using ai_search_trials::AiSearchBranchDisposition;
using ai_search_trials::AiSearchInnerTrialEvidence;
using ai_search_trials::AiSearchTrialBranchInput;
using ai_search_trials::AiSearchTrialBranchReceipt;
using ai_search_trials::AiSearchTrialRegisterInput;
using ai_search_trials::AiSearchTrialRegisterReport;

// ---- Program register inputs ---------------------------------------------

// The program's completeness attestation; copied unchanged into the report
// and the input contract.
struct AiResearchProgramCompletenessAttestation {
  bool allDesignsDeclaredBeforeFirstProof = false;
  bool allBranchSetsLockedBeforeFirstProof = false;
  AiSearchActor attestedBy{};

  static const platform::json::RecordSpec<AiResearchProgramCompletenessAttestation>& json_spec();
  friend bool operator==(const AiResearchProgramCompletenessAttestation& a,
                         const AiResearchProgramCompletenessAttestation& b) {
    return json_spec().equal(a, b);
  }
};

// The one measured branch nominated for review: a design identifier and the
// branch's key within that design. Written only inside the input contract.
struct AiResearchProgramReviewNomination {
  std::string designId;
  std::string branchKey;

  static const platform::json::RecordSpec<AiResearchProgramReviewNomination>& json_spec();
  friend bool operator==(const AiResearchProgramReviewNomination& a,
                         const AiResearchProgramReviewNomination& b) {
    return json_spec().equal(a, b);
  }
};

// One design of a program with its child register: the trial register input
// and the trial register report of that design. Built in memory only.
struct AiResearchProgramDesignInput {
  std::string designId;
  std::string designFingerprintSha256;
  std::string datasetFingerprintSha256;
  std::string proofContractFingerprintSha256;
  AiSearchTrialRegisterInput trialRegisterInput;
  AiSearchTrialRegisterReport trialRegister;
};

// The whole declaration of a locked program. Built in memory only; the
// builder never changes it (it sorts and normalises copies).
struct AiResearchProgramRegisterInput {
  std::string schema;
  std::string researchProgramId;
  std::string objectiveFingerprintSha256;
  std::vector<AiResearchProgramDesignInput> designs;
  std::optional<AiResearchProgramReviewNomination> reviewNomination;
  std::uint64_t minimumPairOverlap = 0;
  AiResearchProgramCompletenessAttestation completenessAttestation;
  bool holdoutUsedForProgramSelection = false;
};

// ---- Program register receipts and report --------------------------------

struct AiResearchProgramDesignReceipt {
  std::string designId;
  std::string designFingerprintSha256;
  std::string researchMissionId;
  std::string datasetFingerprintSha256;
  std::string proofContractFingerprintSha256;
  std::uint64_t rawMacroTrialCount = 0;
  std::uint64_t measuredMacroTrialCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::string trialRegisterReceiptSha256;
  std::string trialRegisterVerificationReceiptSha256;
  std::string branchRegistryFingerprintSha256;
  std::string measuredBranchMatrixFingerprintSha256;

  static const platform::json::RecordSpec<AiResearchProgramDesignReceipt>& json_spec();
  friend bool operator==(const AiResearchProgramDesignReceipt& a, const AiResearchProgramDesignReceipt& b) {
    return json_spec().equal(a, b);
  }
};

struct AiResearchProgramBranchReceipt {
  std::string designId;
  std::string designFingerprintSha256;
  std::string researchMissionId;
  std::string branchId;
  std::string branchKey;
  std::string programBranchId;
  std::string programBranchKey;
  std::optional<std::string> parentProgramBranchId;
  std::string executionFingerprintSha256;
  AiSearchBranchDisposition disposition{};
  std::string childBranchReceiptSha256;
  std::string programBranchReceiptSha256;

  static const platform::json::RecordSpec<AiResearchProgramBranchReceipt>& json_spec();
  friend bool operator==(const AiResearchProgramBranchReceipt& a, const AiResearchProgramBranchReceipt& b) {
    return json_spec().equal(a, b);
  }
};

struct AiResearchProgramReviewReceipt {
  std::string status;
  std::optional<std::string> designId;
  std::optional<std::string> branchKey;
  std::optional<std::string> programBranchKey;
  bool lockedBeforeFirstProof = false;
  std::uint64_t comparedBranches = 0;
  bool rankedByPerformance = false;
  bool holdoutUsedForSelection = false;

  static const platform::json::RecordSpec<AiResearchProgramReviewReceipt>& json_spec();
  friend bool operator==(const AiResearchProgramReviewReceipt& a, const AiResearchProgramReviewReceipt& b) {
    return json_spec().equal(a, b);
  }
};

struct AiResearchProgramRegisterReport {
  std::string schema;
  std::string engine;
  std::string status;
  std::string method;
  std::string researchProgramId;
  std::string objectiveFingerprintSha256;
  AiResearchProgramCompletenessAttestation completenessAttestation;
  std::string datasetFingerprintSha256;
  std::string proofContractFingerprintSha256;
  std::uint64_t designCount = 0;
  std::uint64_t rawBranchAttemptCount = 0;
  std::uint64_t uniqueExecutionTrialCount = 0;
  std::uint64_t measuredExecutionTrialCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::uint64_t minimumPairOverlap = 0;
  std::vector<AiResearchProgramDesignReceipt> designs;
  std::vector<AiResearchProgramBranchReceipt> branches;
  AiResearchProgramReviewReceipt review;
  AiSearchTrialRegisterReport globalTrialRegister;
  std::string inputContractFingerprintSha256;
  std::string designRegistryFingerprintSha256;
  std::string branchRegistryFingerprintSha256;
  std::string measuredBranchMatrixFingerprintSha256;
  bool trainingOnly = false;
  bool holdoutUsedForProgramSelection = false;
  bool crossDesignPerformanceRankingAllowed = false;
  bool externalActionsAllowed = false;
  std::string selectionUse;
  std::string assumption;
  std::string limitation;
  std::string receiptFingerprintSha256;

  static const platform::json::RecordSpec<AiResearchProgramRegisterReport>& json_spec();
  friend bool operator==(const AiResearchProgramRegisterReport& a, const AiResearchProgramRegisterReport& b) {
    return json_spec().equal(a, b);
  }
};

// ---- Program register builder ---------------------------------------------------

EngineResult<AiResearchProgramRegisterReport> build_ai_research_program_register(
    const AiResearchProgramRegisterInput& input);

// Verifies one design's child trial register against its input, as
// ai_search_trials::verify_ai_search_trial_register does.
using ChildRegisterVerifier = std::function<EngineResult<ai_search_trials::AiSearchTrialRegisterVerificationReceipt>(
    const AiSearchTrialRegisterInput&, const AiSearchTrialRegisterReport&)>;
// The same, with each child register verified by `verify_child`: a caller that
// already holds the receipt of that verification (of the very same input and
// report) lends it instead of recomputing the child register.
EngineResult<AiResearchProgramRegisterReport> build_ai_research_program_register(
    const AiResearchProgramRegisterInput& input, const ChildRegisterVerifier& verify_child);

// ---- Program register verification -------------------------------------------

struct AiResearchProgramRegisterVerificationReceipt {
  std::string schema;
  std::string engine;
  std::string status;
  bool verified = false;
  bool accountingSafeToRead = false;
  bool globalEffectiveTrialEstimateSafeToUse = false;
  std::string expectedReportReceiptSha256;
  std::string expectedReportBodyFingerprintSha256;
  bool expectedReportReceiptMatchesBody = false;
  std::string recomputedReportReceiptSha256;
  std::string expectedInputContractFingerprintSha256;
  std::string recomputedInputContractFingerprintSha256;
  std::string expectedDesignRegistryFingerprintSha256;
  std::string recomputedDesignRegistryFingerprintSha256;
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

  static const platform::json::RecordSpec<AiResearchProgramRegisterVerificationReceipt>& json_spec();
  friend bool operator==(const AiResearchProgramRegisterVerificationReceipt& a,
                         const AiResearchProgramRegisterVerificationReceipt& b) {
    return json_spec().equal(a, b);
  }
};

// Rebuilds the report from `input` and compares `expected` with it. A
// difference is a receipt with status "identity_mismatch"; only a failed
// rebuild is an error.
EngineResult<AiResearchProgramRegisterVerificationReceipt> verify_ai_research_program_register(
    const AiResearchProgramRegisterInput& input, const AiResearchProgramRegisterReport& expected);
// The same comparison against a report already rebuilt from the input by
// build_ai_research_program_register (it is a pure function of the input).
AiResearchProgramRegisterVerificationReceipt verify_ai_research_program_register_against(
    const AiResearchProgramRegisterReport& expected, const AiResearchProgramRegisterReport& recomputed);
// The verification of a report that build_ai_research_program_register has
// just built, against that same build: the report is its own rebuild, and the
// digest of its body is the fingerprint the build gave it.
AiResearchProgramRegisterVerificationReceipt verify_built_ai_research_program_register(
    const AiResearchProgramRegisterReport& built);

}  // namespace kestrova::ai_research_program
