// Field tables of the program register's records. Each table is the one
// declaration of its record's keys and their order: it drives the record-order
// writer, the value tree, the strict reader and equality.

#include "engine/ai_research_program/ai_research_program_internal.hpp"

namespace kestrova::ai_research_program {

using platform::json::field;
using platform::json::RecordSpec;
using platform::json::Strictness;

// Keys of the program-level completeness attestation: designs declared and branch sets locked
// before the first proof, plus the attesting actor. These differ from the branch-level flags
// build_global_trial_register sets in the global trial register's input.
const RecordSpec<AiResearchProgramCompletenessAttestation>& AiResearchProgramCompletenessAttestation::json_spec() {
  using R = AiResearchProgramCompletenessAttestation;
  // A function-local static is built once on the first call, and C++ makes that initialization
  // thread-safe; every later call returns the same table, so callers may hold the reference.
  static const RecordSpec<R> spec("AiResearchProgramCompletenessAttestation", Strictness::Strict,
                                  {
                                      field<&R::allDesignsDeclaredBeforeFirstProof>("allDesignsDeclaredBeforeFirstProof"),
                                      field<&R::allBranchSetsLockedBeforeFirstProof>("allBranchSetsLockedBeforeFirstProof"),
                                      field<&R::attestedBy>("attestedBy"),
                                  });
  return spec;
}

// The nomination's two keys; canonical_review_nomination requires designId as ANR- plus 16 hex
// digits, upper-cased, and branchKey as 1 to 128 identity bytes.
const RecordSpec<AiResearchProgramReviewNomination>& AiResearchProgramReviewNomination::json_spec() {
  using R = AiResearchProgramReviewNomination;
  // Strict is applied to this table as to every other program record here, so all of them are read
  // under the same rule.
  static const RecordSpec<R> spec("AiResearchProgramReviewNomination", Strictness::Strict,
                                  {
                                      field<&R::designId>("designId"),
                                      field<&R::branchKey>("branchKey"),
                                  });
  return spec;
}

// Per-design summary keys: identity, the dataset and proof-contract fingerprints, the design's own
// trial counts, and the fingerprints of its trial register, that register's verification and its
// branch registry and measured matrix.
const RecordSpec<AiResearchProgramDesignReceipt>& AiResearchProgramDesignReceipt::json_spec() {
  using R = AiResearchProgramDesignReceipt;
  static const RecordSpec<R> spec(
      "AiResearchProgramDesignReceipt", Strictness::Strict,
      {
          field<&R::designId>("designId"),
          field<&R::designFingerprintSha256>("designFingerprintSha256"),
          field<&R::researchMissionId>("researchMissionId"),
          field<&R::datasetFingerprintSha256>("datasetFingerprintSha256"),
          field<&R::proofContractFingerprintSha256>("proofContractFingerprintSha256"),
          field<&R::rawMacroTrialCount>("rawMacroTrialCount"),
          field<&R::measuredMacroTrialCount>("measuredMacroTrialCount"),
          field<&R::prunedBeforeBacktestCount>("prunedBeforeBacktestCount"),
          field<&R::trialRegisterReceiptSha256>("trialRegisterReceiptSha256"),
          field<&R::trialRegisterVerificationReceiptSha256>("trialRegisterVerificationReceiptSha256"),
          field<&R::branchRegistryFingerprintSha256>("branchRegistryFingerprintSha256"),
          field<&R::measuredBranchMatrixFingerprintSha256>("measuredBranchMatrixFingerprintSha256"),
      });
  return spec;
}

// Keys of a program branch receipt in the order join_program_branches fills them: the child's
// design and branch identity, then the program-wide PBR-/PBK- identity and parent, then execution
// fingerprint, disposition, and the child and global branch receipt fingerprints.
const RecordSpec<AiResearchProgramBranchReceipt>& AiResearchProgramBranchReceipt::json_spec() {
  using R = AiResearchProgramBranchReceipt;
  // parentProgramBranchId holds the program-wide parent ID resolved by collect_program_branches,
  // not the child's own parent ID.
  static const RecordSpec<R> spec("AiResearchProgramBranchReceipt", Strictness::Strict,
                                  {
                                      field<&R::designId>("designId"),
                                      field<&R::designFingerprintSha256>("designFingerprintSha256"),
                                      field<&R::researchMissionId>("researchMissionId"),
                                      field<&R::branchId>("branchId"),
                                      field<&R::branchKey>("branchKey"),
                                      field<&R::programBranchId>("programBranchId"),
                                      field<&R::programBranchKey>("programBranchKey"),
                                      field<&R::parentProgramBranchId>("parentProgramBranchId"),
                                      field<&R::executionFingerprintSha256>("executionFingerprintSha256"),
                                      field<&R::disposition>("disposition"),
                                      field<&R::childBranchReceiptSha256>("childBranchReceiptSha256"),
                                      field<&R::programBranchReceiptSha256>("programBranchReceiptSha256"),
                                  });
  return spec;
}

// Keys of the review receipt: the nominated designId and branchKey, the program branch key they
// map to, and flags about locking, comparison, performance ranking and holdout use.
const RecordSpec<AiResearchProgramReviewReceipt>& AiResearchProgramReviewReceipt::json_spec() {
  using R = AiResearchProgramReviewReceipt;
  // status leads here, as in the report and verification receipt tables, so it is the first key
  // written.
  static const RecordSpec<R> spec("AiResearchProgramReviewReceipt", Strictness::Strict,
                                  {
                                      field<&R::status>("status"),
                                      field<&R::designId>("designId"),
                                      field<&R::branchKey>("branchKey"),
                                      field<&R::programBranchKey>("programBranchKey"),
                                      field<&R::lockedBeforeFirstProof>("lockedBeforeFirstProof"),
                                      field<&R::comparedBranches>("comparedBranches"),
                                      field<&R::rankedByPerformance>("rankedByPerformance"),
                                      field<&R::holdoutUsedForSelection>("holdoutUsedForSelection"),
                                  });
  return spec;
}

// Keys of the program register report. verify_ai_research_program_register_against digests the
// expected report in this key order with receiptFingerprintSha256 left out, so reordering, adding
// or renaming a key changes every report fingerprint, and reports built before such a change come
// back as identity_mismatch.
const RecordSpec<AiResearchProgramRegisterReport>& AiResearchProgramRegisterReport::json_spec() {
  using R = AiResearchProgramRegisterReport;
  // branches arrive sorted by designId then branchKey from join_program_branches, and a JSON array
  // keeps its order, so that sort is part of the fingerprint. Verification reads
  // globalTrialRegister.globalMacroEffectiveTrialCount and treats the global estimate as usable
  // only when it is present and the report verified.
  static const RecordSpec<R> spec(
      "AiResearchProgramRegisterReport", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::method>("method"),
          field<&R::researchProgramId>("researchProgramId"),
          field<&R::objectiveFingerprintSha256>("objectiveFingerprintSha256"),
          field<&R::completenessAttestation>("completenessAttestation"),
          field<&R::datasetFingerprintSha256>("datasetFingerprintSha256"),
          field<&R::proofContractFingerprintSha256>("proofContractFingerprintSha256"),
          field<&R::designCount>("designCount"),
          field<&R::rawBranchAttemptCount>("rawBranchAttemptCount"),
          field<&R::uniqueExecutionTrialCount>("uniqueExecutionTrialCount"),
          field<&R::measuredExecutionTrialCount>("measuredExecutionTrialCount"),
          field<&R::prunedBeforeBacktestCount>("prunedBeforeBacktestCount"),
          field<&R::minimumPairOverlap>("minimumPairOverlap"),
          field<&R::designs>("designs"),
          field<&R::branches>("branches"),
          field<&R::review>("review"),
          field<&R::globalTrialRegister>("globalTrialRegister"),
          field<&R::inputContractFingerprintSha256>("inputContractFingerprintSha256"),
          field<&R::designRegistryFingerprintSha256>("designRegistryFingerprintSha256"),
          field<&R::branchRegistryFingerprintSha256>("branchRegistryFingerprintSha256"),
          field<&R::measuredBranchMatrixFingerprintSha256>("measuredBranchMatrixFingerprintSha256"),
          field<&R::trainingOnly>("trainingOnly"),
          field<&R::holdoutUsedForProgramSelection>("holdoutUsedForProgramSelection"),
          field<&R::crossDesignPerformanceRankingAllowed>("crossDesignPerformanceRankingAllowed"),
          field<&R::externalActionsAllowed>("externalActionsAllowed"),
          field<&R::selectionUse>("selectionUse"),
          field<&R::assumption>("assumption"),
          field<&R::limitation>("limitation"),
          field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
      });
  return spec;
}

// Keys of the input fingerprint contract; verification puts the expected and rebuilt reports'
// inputContractFingerprintSha256 side by side in its receipt.
const RecordSpec<ProgramInputFingerprintContract>& ProgramInputFingerprintContract::json_spec() {
  using R = ProgramInputFingerprintContract;
  // The global trial register enters the contract only as the fingerprint of its input, not as
  // branch data.
  static const RecordSpec<R> spec(
      "ProgramInputFingerprintContract", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::researchProgramId>("researchProgramId"),
          field<&R::objectiveFingerprintSha256>("objectiveFingerprintSha256"),
          field<&R::completenessAttestation>("completenessAttestation"),
          field<&R::minimumPairOverlap>("minimumPairOverlap"),
          field<&R::reviewNomination>("reviewNomination"),
          field<&R::holdoutUsedForProgramSelection>("holdoutUsedForProgramSelection"),
          field<&R::datasetFingerprintSha256>("datasetFingerprintSha256"),
          field<&R::proofContractFingerprintSha256>("proofContractFingerprintSha256"),
          field<&R::designs>("designs"),
          field<&R::globalTrialRegisterInputFingerprintSha256>("globalTrialRegisterInputFingerprintSha256"),
      });
  return spec;
}

// Keys of the receipt that verification_receipt fills; its receiptFingerprintSha256 is computed as
// the record-order digest of the whole receipt with that field cleared, so every key listed here,
// in this order, is covered.
const RecordSpec<AiResearchProgramRegisterVerificationReceipt>&
AiResearchProgramRegisterVerificationReceipt::json_spec() {
  using R = AiResearchProgramRegisterVerificationReceipt;
  // The ten flags from createsRun to writesFiles are never assigned by verification_receipt and
  // keep the values the receipt is constructed with.
  static const RecordSpec<R> spec(
      "AiResearchProgramRegisterVerificationReceipt", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::verified>("verified"),
          field<&R::accountingSafeToRead>("accountingSafeToRead"),
          field<&R::globalEffectiveTrialEstimateSafeToUse>("globalEffectiveTrialEstimateSafeToUse"),
          field<&R::expectedReportReceiptSha256>("expectedReportReceiptSha256"),
          field<&R::expectedReportBodyFingerprintSha256>("expectedReportBodyFingerprintSha256"),
          field<&R::expectedReportReceiptMatchesBody>("expectedReportReceiptMatchesBody"),
          field<&R::recomputedReportReceiptSha256>("recomputedReportReceiptSha256"),
          field<&R::expectedInputContractFingerprintSha256>("expectedInputContractFingerprintSha256"),
          field<&R::recomputedInputContractFingerprintSha256>("recomputedInputContractFingerprintSha256"),
          field<&R::expectedDesignRegistryFingerprintSha256>("expectedDesignRegistryFingerprintSha256"),
          field<&R::recomputedDesignRegistryFingerprintSha256>("recomputedDesignRegistryFingerprintSha256"),
          field<&R::expectedBranchRegistryFingerprintSha256>("expectedBranchRegistryFingerprintSha256"),
          field<&R::recomputedBranchRegistryFingerprintSha256>("recomputedBranchRegistryFingerprintSha256"),
          field<&R::expectedMeasuredBranchMatrixFingerprintSha256>("expectedMeasuredBranchMatrixFingerprintSha256"),
          field<&R::recomputedMeasuredBranchMatrixFingerprintSha256>(
              "recomputedMeasuredBranchMatrixFingerprintSha256"),
          field<&R::createsRun>("createsRun"),
          field<&R::opensHoldout>("opensHoldout"),
          field<&R::writesLedger>("writesLedger"),
          field<&R::writesClipboard>("writesClipboard"),
          field<&R::opensTradingview>("opensTradingview"),
          field<&R::publishesReport>("publishesReport"),
          field<&R::placesOrders>("placesOrders"),
          field<&R::usesNetwork>("usesNetwork"),
          field<&R::readsInputFiles>("readsInputFiles"),
          field<&R::writesFiles>("writesFiles"),
          field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
      });
  return spec;
}

}  // namespace kestrova::ai_research_program
