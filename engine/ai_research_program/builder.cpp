// The program register builder: checks the program and each design,
// re-verifies every child trial register, accounts all branches in one global
// trial register and fingerprints the report.

#include <algorithm>
#include <string>
#include <unordered_set>

#include "engine/ai_research_program/ai_research_program_internal.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace kestrova::ai_research_program {

namespace {

// Schema that an input must carry exactly; it is compared before any trimming, so surrounding
// whitespace is rejected. It is also copied into the input contract so that its digest covers it.
constexpr std::string_view kInputSchema = "velmora.ai_research_program_register_input.v1";
constexpr std::string_view kReportSchema = "velmora.ai_research_program_register.v1";
constexpr std::string_view kReportEngine = "rust_predeclared_multi_design_research_program_register_v1";
constexpr std::string_view kReportMethod = "predeclared_multi_design_global_training_trial_accounting_v1";
constexpr std::string_view kSelectionUse = "training_only_predeclared_program_audit";
constexpr std::string_view kAssumption =
    "Every Design and every branch set was locked before the first proof. Child trial registers are recomputed, "
    "share one dataset and proof contract, and expose aligned training-only return evidence. Executable "
    "fingerprints are unique across the complete program.";
constexpr std::string_view kLimitation =
    "This v1 register audits only a predeclared multi-Design batch. It does not authorize adaptive Designs after "
    "training or holdout review, does not rank branches, does not open or validate holdout data, and does not "
    "prove future returns.";
// Fixes the byte lengths of the two report texts, so any edit to either text fails to compile
// until this check is updated too.
static_assert(kAssumption.size() == 258 && kLimitation.size() == 234);
// Limit on branches across all designs together, not per design. It is checked only after every
// design has been verified and collected.
constexpr std::size_t kMaxProgramBranches = 32;

// Renders a flag for the diagnostic text of a rejected child register.
const char* flag_text(bool value) { return value ? "true" : "false"; }

// Every fingerprint in the register goes through this one digest of record-order JSON, so
// identical records always give identical hex.
template <class T>
std::string fingerprint_of(const T& value) {
  return platform::json::record_order_sha256(value);
}

}  // namespace

std::string serialized_fingerprint(const AiResearchProgramRegisterReport& report) { return fingerprint_of(report); }
std::string serialized_fingerprint(const ProgramInputFingerprintContract& contract) {
  return fingerprint_of(contract);
}
std::string serialized_fingerprint(const std::vector<AiResearchProgramDesignReceipt>& designs) {
  return fingerprint_of(designs);
}
std::string serialized_fingerprint(const std::vector<AiResearchProgramBranchReceipt>& branches) {
  return fingerprint_of(branches);
}

// The digest covers the report exactly as passed, including its current receiptFingerprintSha256.
// The builder clears that field first, so the stored receipt is the digest of the body with an
// empty receipt.
AiResearchProgramRegisterReport finalize_report(AiResearchProgramRegisterReport report) {
  report.receiptFingerprintSha256 = serialized_fingerprint(report);
  return report;
}

// Searches the program branch receipts for the first whose designId and child branchKey equal the
// normalised nomination. A pruned match is rejected. comparedBranches, rankedByPerformance and
// holdoutUsedForSelection keep their defaults (0, false, false) on both the nominated and the
// not-nominated paths.
EngineResult<AiResearchProgramReviewReceipt> build_review_receipt(
    const std::optional<AiResearchProgramReviewNomination>& nomination,
    const std::vector<AiResearchProgramBranchReceipt>& branches) {
  AiResearchProgramReviewReceipt review;
  // With no nomination, the status is the only field set; the optionals stay empty and
  // lockedBeforeFirstProof stays false.
  if (!nomination) {
    review.status = "not_nominated";
    return review;
  }
  const auto match = std::find_if(branches.begin(), branches.end(), [&](const auto& branch) {
    return branch.designId == nomination->designId && branch.branchKey == nomination->branchKey;
  });
  if (match == branches.end())
    return platform::fail(parse_error("AI research program review nomination is absent from the locked program."));
  if (match->disposition == AiSearchBranchDisposition::PruneBeforeBacktest)
    return platform::fail(parse_error("AI research program review nomination must identify a measured branch."));
  review.status = "predeclared_measured_branch";
  review.designId = match->designId;
  review.branchKey = match->branchKey;
  review.programBranchKey = match->programBranchKey;
  review.lockedBeforeFirstProof = true;
  return review;
}

// Default path: each child register is rebuilt and verified in full by the trial-register
// verifier.
EngineResult<AiResearchProgramRegisterReport> build_ai_research_program_register(
    const AiResearchProgramRegisterInput& input) {
  return build_ai_research_program_register(
      input, [](const AiSearchTrialRegisterInput& child_input, const AiSearchTrialRegisterReport& child_report) {
        return ai_search_trials::verify_ai_search_trial_register(child_input, child_report);
      });
}

// Program-level checks run first, then each design in sorted order, then the global register. The
// first failure returns an error, and no partial report is ever produced.
EngineResult<AiResearchProgramRegisterReport> build_ai_research_program_register(
    const AiResearchProgramRegisterInput& input, const ChildRegisterVerifier& verify_child) {
  // Program checks.
  if (input.schema != kInputSchema)
    return platform::fail(parse_error("AI research program register input schema is unsupported."));
  // Both attestation flags must be true; attestedBy is not checked here and is passed through as
  // given.
  if (!input.completenessAttestation.allDesignsDeclaredBeforeFirstProof ||
      !input.completenessAttestation.allBranchSetsLockedBeforeFirstProof)
    return platform::fail(parse_error(
        "AI research programs require every Design and branch set to be declared and locked before the first proof."));
  if (input.holdoutUsedForProgramSelection)
    return platform::fail(parse_error("AI research program register rejects any program that used holdout for selection."));
  // Bounds are inclusive: 3 and 10000 pass, 2 or 10001 fail.
  if (input.minimumPairOverlap < 3 || input.minimumPairOverlap > 10000)
    return platform::fail(parse_error("AI research program minimum pair overlap must be between 3 and 10,000."));
  // One to eight designs; an empty list fails before any identifier is read.
  if (input.designs.empty() || input.designs.size() > 8)
    return platform::fail(parse_error("AI research program must contain between 1 and 8 locked Designs."));
  ASSIGN_OR_RETURN(auto program_id, normalize_program_id(input.researchProgramId));
  ASSIGN_OR_RETURN(auto objective, normalize_sha256(input.objectiveFingerprintSha256, "program objective fingerprint"));
  // The nomination is normalised into a copy, so the caller's input is left unchanged.
  std::optional<AiResearchProgramReviewNomination> nomination;
  if (input.reviewNomination) {
    ASSIGN_OR_RETURN(auto canonical, canonical_review_nomination(*input.reviewNomination));
    nomination = std::move(canonical);
  }

  // Design order: the texts as supplied, trimmed but not normalised.
  std::vector<const AiResearchProgramDesignInput*> designs;
  for (const auto& design : input.designs) designs.push_back(&design);
  // Keys are trimmed but not case-folded, so "anr-…" sorts after "ANR-…" even though both
  // normalise to the same ID. The stable sort keeps input order for equal keys.
  std::stable_sort(designs.begin(), designs.end(), [](const auto* a, const auto* b) {
    const std::string_view a_id = platform::text::trim(a->designId);
    const std::string_view b_id = platform::text::trim(b->designId);
    if (a_id != b_id) return a_id < b_id;
    return platform::text::trim(a->designFingerprintSha256) < platform::text::trim(b->designFingerprintSha256);
  });

  // Program-wide sets; inserting an already present value reports the duplicate.
  std::unordered_set<std::string> design_ids, design_fingerprints, mission_ids, execution_fingerprints;
  std::optional<std::string> dataset_fingerprint, proof_contract_fingerprint;
  std::vector<AiResearchProgramDesignReceipt> design_receipts;
  std::vector<AiSearchTrialBranchInput> global_branches;
  std::vector<ProgramBranchRecord> branch_records;

  // Each design is normalised, checked against its child register, verified, and then has its
  // branches collected.
  for (const AiResearchProgramDesignInput* design : designs) {
    const AiSearchTrialRegisterInput& child_input = design->trialRegisterInput;
    const AiSearchTrialRegisterReport& child_report = design->trialRegister;

    ASSIGN_OR_RETURN(auto design_id, normalize_design_id(design->designId));
    ASSIGN_OR_RETURN(auto design_fingerprint, normalize_sha256(design->designFingerprintSha256, "Design fingerprint"));
    ASSIGN_OR_RETURN(auto dataset, normalize_sha256(design->datasetFingerprintSha256, "Design dataset fingerprint"));
    ASSIGN_OR_RETURN(auto proof_contract,
                     normalize_sha256(design->proofContractFingerprintSha256, "Design proof-contract fingerprint"));
    if (!design_ids.insert(design_id).second)
      return platform::fail(parse_error("AI research program Design IDs must be unique."));
    if (!design_fingerprints.insert(design_fingerprint).second)
      return platform::fail(parse_error("AI research program Design fingerprints must be unique."));
    // The first design in sorted order sets the reference. Every later design must equal it after
    // normalisation, so differences only in case or whitespace still match.
    if (!dataset_fingerprint) dataset_fingerprint = dataset;
    if (dataset != *dataset_fingerprint)
      return platform::fail(parse_error("Every Design in an AI research program must use the same dataset fingerprint."));
    if (!proof_contract_fingerprint) proof_contract_fingerprint = proof_contract;
    if (proof_contract != *proof_contract_fingerprint)
      return platform::fail(
          parse_error("Every Design in an AI research program must use the same proof-contract fingerprint."));

    // One shared message covers all child-identity failures, whether schema, design fingerprint
    // (in input or report) or overlap.
    constexpr std::string_view kChildIdentity = "Child trial-register identity or overlap does not match its locked Design.";
    if (child_input.schema != ai_search_trials::kRegisterInputSchema) return platform::fail(parse_error(kChildIdentity));
    ASSIGN_OR_RETURN(const auto child_input_design,
                     normalize_sha256(child_input.designFingerprintSha256, "child trial-register Design fingerprint"));
    if (child_input_design != design_fingerprint) return platform::fail(parse_error(kChildIdentity));
    ASSIGN_OR_RETURN(const auto child_report_design,
                     normalize_sha256(child_report.designFingerprintSha256,
                                      "child trial-register report Design fingerprint"));
    if (child_report_design != design_fingerprint) return platform::fail(parse_error(kChildIdentity));
    // Child input and child report must both carry the program's overlap, so every register is
    // judged with the same pairing threshold.
    if (child_input.minimumPairOverlap != input.minimumPairOverlap) return platform::fail(parse_error(kChildIdentity));
    if (child_report.minimumPairOverlap != input.minimumPairOverlap) return platform::fail(parse_error(kChildIdentity));

    // Only the child input's mission ID is normalised. The report's is compared byte for byte, so
    // it must already be in trimmed form.
    ASSIGN_OR_RETURN(auto mission_id,
                     normalize_identifier(child_input.researchMissionId, "child research mission ID", 1, 128));
    if (child_report.researchMissionId != mission_id || !mission_ids.insert(mission_id).second)
      return platform::fail(
          parse_error("Child research mission IDs must match their reports and be unique across the program."));

    // A verifier error is returned unchanged. A returned receipt must still report verified and
    // accounting-safe, and the child must be training-only, complete and locked, else the message
    // lists the observed flags and receipts.
    ASSIGN_OR_RETURN(auto verification, verify_child(child_input, child_report));
    if (!verification.verified || !verification.accountingSafeToRead || !child_report.trainingOnly ||
        child_report.holdoutUsedForSelection || !child_input.completenessAttestation.allConsideredBranchesDeclared ||
        !child_input.completenessAttestation.allBranchesLockedBeforeFirstProof)
      return platform::fail(parse_error(
          "Child Design " + design_id + " requires a verified, complete, training-only trial register (verified=" +
          flag_text(verification.verified) + ", accountingSafe=" + flag_text(verification.accountingSafeToRead) +
          ", receiptMatchesBody=" + flag_text(verification.expectedReportReceiptMatchesBody) +
          ", expectedReceipt=" + verification.expectedReportReceiptSha256 +
          ", recomputedReceipt=" + verification.recomputedReportReceiptSha256 +
          ", trainingOnly=" + flag_text(child_report.trainingOnly) +
          ", holdoutUsedForSelection=" + flag_text(child_report.holdoutUsedForSelection) + ")."));

    // Adds this design's branches to the global inputs and working records. A reused execution
    // fingerprint anywhere in the program fails here.
    TRY(collect_program_branches(design_id, design_fingerprint, mission_id, child_input, child_report,
                                 execution_fingerprints, global_branches, branch_records));

    // Copies the child register's counts and fingerprints, plus the receipt of its verification,
    // so the design receipt ties the program to that exact child report.
    AiResearchProgramDesignReceipt receipt;
    receipt.designId = design_id;
    receipt.designFingerprintSha256 = design_fingerprint;
    receipt.researchMissionId = mission_id;
    receipt.datasetFingerprintSha256 = dataset;
    receipt.proofContractFingerprintSha256 = proof_contract;
    receipt.rawMacroTrialCount = child_report.rawMacroTrialCount;
    receipt.measuredMacroTrialCount = child_report.measuredMacroTrialCount;
    receipt.prunedBeforeBacktestCount = child_report.prunedBeforeBacktestCount;
    receipt.trialRegisterReceiptSha256 = child_report.receiptFingerprintSha256;
    receipt.trialRegisterVerificationReceiptSha256 = verification.receiptFingerprintSha256;
    receipt.branchRegistryFingerprintSha256 = child_report.branchRegistryFingerprintSha256;
    receipt.measuredBranchMatrixFingerprintSha256 = child_report.measuredBranchMatrixFingerprintSha256;
    design_receipts.push_back(std::move(receipt));
  }

  // After the last design.
  if (global_branches.size() > kMaxProgramBranches)
    return platform::fail(parse_error("AI research program exceeds the 32-branch global trial-register bound."));
  // Re-sorts by normalised ID; uniqueness makes this order total. The design registry fingerprint
  // depends on it.
  std::stable_sort(design_receipts.begin(), design_receipts.end(),
                   [](const auto& a, const auto& b) { return a.designId < b.designId; });
  const std::string design_registry = serialized_fingerprint(design_receipts);
  // The global register is bound to the program ID and to the design registry digest.
  ASSIGN_OR_RETURN(auto global,
                   build_global_trial_register(program_id, design_registry, input.completenessAttestation.attestedBy,
                                               input.minimumPairOverlap, global_branches));
  // Branch receipts come back sorted by designId, then child branchKey; the review lookup and
  // branch registry digest use that order.
  ASSIGN_OR_RETURN(auto branches, join_program_branches(branch_records, global));
  const std::string branch_registry = serialized_fingerprint(branches);
  ASSIGN_OR_RETURN(auto review, build_review_receipt(nomination, branches));

  // The contract combines normalised identities, the shared fingerprints, the design receipts and
  // the global register's input fingerprint. Only its digest is stored.
  ProgramInputFingerprintContract contract;
  contract.schema = std::string(kInputSchema);
  contract.researchProgramId = program_id;
  contract.objectiveFingerprintSha256 = objective;
  contract.completenessAttestation = input.completenessAttestation;
  contract.minimumPairOverlap = input.minimumPairOverlap;
  contract.reviewNomination = nomination;
  // Always false here, since an input with true was rejected above.
  contract.holdoutUsedForProgramSelection = false;
  contract.datasetFingerprintSha256 = *dataset_fingerprint;
  contract.proofContractFingerprintSha256 = *proof_contract_fingerprint;
  contract.designs = design_receipts;
  contract.globalTrialRegisterInputFingerprintSha256 = global.inputContractFingerprintSha256;

  AiResearchProgramRegisterReport report;
  report.schema = std::string(kReportSchema);
  report.engine = std::string(kReportEngine);
  // An absent measured estimate gives "dependence_estimate_unavailable". A measured estimate
  // without a global one gives partial dependence. Only both present gives the complete status.
  if (!global.measuredMacroEffectiveTrialCount) report.status = "dependence_estimate_unavailable";
  else if (!global.globalMacroEffectiveTrialCount) report.status = "complete_accounting_partial_dependence";
  else report.status = "complete_all_declared_trials_measured";
  report.method = std::string(kReportMethod);
  report.researchProgramId = std::move(program_id);
  report.objectiveFingerprintSha256 = std::move(objective);
  report.completenessAttestation = input.completenessAttestation;
  report.datasetFingerprintSha256 = *dataset_fingerprint;
  report.proofContractFingerprintSha256 = *proof_contract_fingerprint;
  // Must run before the receipts are moved into the report.
  report.designCount = design_receipts.size();
  report.rawBranchAttemptCount = global.rawMacroTrialCount;
  // Because execution fingerprints are unique program-wide, every raw branch attempt is also a
  // distinct execution trial, so both counts are equal.
  report.uniqueExecutionTrialCount = global.rawMacroTrialCount;
  report.measuredExecutionTrialCount = global.measuredMacroTrialCount;
  report.prunedBeforeBacktestCount = global.prunedBeforeBacktestCount;
  report.minimumPairOverlap = input.minimumPairOverlap;
  report.inputContractFingerprintSha256 = serialized_fingerprint(contract);
  report.designs = std::move(design_receipts);
  report.branches = std::move(branches);
  report.review = std::move(review);
  report.designRegistryFingerprintSha256 = design_registry;
  report.branchRegistryFingerprintSha256 = branch_registry;
  // Read before global is moved into the report.
  report.measuredBranchMatrixFingerprintSha256 = global.measuredBranchMatrixFingerprintSha256;
  report.globalTrialRegister = std::move(global);
  report.trainingOnly = true;
  report.holdoutUsedForProgramSelection = false;
  report.crossDesignPerformanceRankingAllowed = false;
  report.externalActionsAllowed = false;
  report.selectionUse = std::string(kSelectionUse);
  report.assumption = std::string(kAssumption);
  report.limitation = std::string(kLimitation);
  // Clearing makes the receipt the digest of the body with an empty receipt field.
  report.receiptFingerprintSha256.clear();
  return finalize_report(std::move(report));
}

}  // namespace kestrova::ai_research_program
