// Field tables of the trial register records: one table per record drives its
// record-order writer, value tree, reader and equality.

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"

namespace kestrova::ai_search_trials {

using platform::json::field;
using platform::json::RecordSpec;
using platform::json::Strictness;

// Each trial-register record gets one static field table, built on first use and handed out by
// reference afterwards. Field order in each table is the record order:
// platform::json::record_order_sha256 in the register builder hashes the text that follows it.
// Reordering, renaming or adding entries therefore changes every fingerprint that covers the
// record. The tables nest. Evidence and inner receipts sit inside canonical branches and branch
// receipts, and those sit inside the input contract and the report. A change in an inner table
// thus also changes the digests of every record that holds it.
const RecordSpec<AiSearchCompletenessAttestation>& AiSearchCompletenessAttestation::json_spec() {
  using R = AiSearchCompletenessAttestation;
  // The attestation is copied whole into both the input contract and the report, so its three
  // fields feed the contract digest and the report receipt.
  static const RecordSpec<R> spec("AiSearchCompletenessAttestation", Strictness::Strict,
                                  {
                                      field<&R::allConsideredBranchesDeclared>("allConsideredBranchesDeclared"),
                                      field<&R::allBranchesLockedBeforeFirstProof>("allBranchesLockedBeforeFirstProof"),
                                      field<&R::attestedBy>("attestedBy"),
                                  });
  return spec;
}

const RecordSpec<AiSearchInnerTrialEvidence>& AiSearchInnerTrialEvidence::json_spec() {
  using R = AiSearchInnerTrialEvidence;
  // Canonical branches carry this record, so its five fields enter the input contract digest
  // through each measured branch.
  static const RecordSpec<R> spec("AiSearchInnerTrialEvidence", Strictness::Strict,
                                  {
                                      field<&R::rawTrialCount>("rawTrialCount"),
                                      field<&R::effectiveTrialCount>("effectiveTrialCount"),
                                      field<&R::effectiveTrialCountStatus>("effectiveTrialCountStatus"),
                                      field<&R::effectiveTrialCountMethod>("effectiveTrialCountMethod"),
                                      field<&R::researchEvidenceReceiptSha256>("researchEvidenceReceiptSha256"),
                                  });
  return spec;
}

const RecordSpec<AiSearchInnerTrialReceipt>& AiSearchInnerTrialReceipt::json_spec() {
  using R = AiSearchInnerTrialReceipt;
  // Same five fields in the same order as the evidence record. branch_receipt builds this record
  // positionally from those five values, so the struct's member order must keep matching that
  // call.
  static const RecordSpec<R> spec("AiSearchInnerTrialReceipt", Strictness::Strict,
                                  {
                                      field<&R::rawTrialCount>("rawTrialCount"),
                                      field<&R::effectiveTrialCount>("effectiveTrialCount"),
                                      field<&R::effectiveTrialCountStatus>("effectiveTrialCountStatus"),
                                      field<&R::effectiveTrialCountMethod>("effectiveTrialCountMethod"),
                                      field<&R::researchEvidenceReceiptSha256>("researchEvidenceReceiptSha256"),
                                  });
  return spec;
}

const RecordSpec<CanonicalBranchInput>& CanonicalBranchInput::json_spec() {
  using R = CanonicalBranchInput;
  // All fields of the canonical branch are listed, seed and holdoutUsedForSelection included, so a
  // change to any of them changes the input contract digest.
  static const RecordSpec<R> spec("CanonicalBranchInput", Strictness::Strict,
                                  {
                                      field<&R::branchId>("branchId"),
                                      field<&R::branchKey>("branchKey"),
                                      field<&R::parentBranchId>("parentBranchId"),
                                      field<&R::hypothesisFingerprintSha256>("hypothesisFingerprintSha256"),
                                      field<&R::executionFingerprintSha256>("executionFingerprintSha256"),
                                      field<&R::family>("family"),
                                      field<&R::seed>("seed"),
                                      field<&R::actor>("actor"),
                                      field<&R::disposition>("disposition"),
                                      field<&R::pruneReason>("pruneReason"),
                                      field<&R::pruneEvidence>("pruneEvidence"),
                                      field<&R::measuredTrainingReturns>("measuredTrainingReturns"),
                                      field<&R::proofReceiptSha256>("proofReceiptSha256"),
                                      field<&R::innerTrialEvidence>("innerTrialEvidence"),
                                      field<&R::holdoutUsedForSelection>("holdoutUsedForSelection"),
                                  });
  return spec;
}

const RecordSpec<AiSearchTrialBranchReceipt>& AiSearchTrialBranchReceipt::json_spec() {
  using R = AiSearchTrialBranchReceipt;
  // The return series appears here only as its observation count and its series fingerprint, not
  // its values, so a receipt stays small however long the series is.
  static const RecordSpec<R> spec(
      "AiSearchTrialBranchReceipt", Strictness::Strict,
      {
          field<&R::branchId>("branchId"),
          field<&R::branchKey>("branchKey"),
          field<&R::parentBranchId>("parentBranchId"),
          field<&R::hypothesisFingerprintSha256>("hypothesisFingerprintSha256"),
          field<&R::executionFingerprintSha256>("executionFingerprintSha256"),
          field<&R::family>("family"),
          field<&R::seed>("seed"),
          field<&R::actor>("actor"),
          field<&R::disposition>("disposition"),
          field<&R::pruneReason>("pruneReason"),
          field<&R::pruneEvidence>("pruneEvidence"),
          field<&R::measuredTrainingObservationCount>("measuredTrainingObservationCount"),
          field<&R::trainingReturnSeriesFingerprintSha256>("trainingReturnSeriesFingerprintSha256"),
          field<&R::proofReceiptSha256>("proofReceiptSha256"),
          field<&R::innerTrialEvidence>("innerTrialEvidence"),
          field<&R::holdoutUsedForSelection>("holdoutUsedForSelection"),
          field<&R::branchReceiptFingerprintSha256>("branchReceiptFingerprintSha256"),
      });
  // The final field is the receipt's own fingerprint; branch_receipt clears it and then hashes
  // this table, so the digest covers an empty value in that slot.
  return spec;
}

const RecordSpec<AiSearchTrialRegisterReport>& AiSearchTrialRegisterReport::json_spec() {
  using R = AiSearchTrialRegisterReport;
  // branches holds one receipt per declared branch, in branch-key order, each with its own
  // fingerprint. measuredMacroEffectiveTrials nests the estimator's full result.
  static const RecordSpec<R> spec(
      "AiSearchTrialRegisterReport", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::method>("method"),
          field<&R::researchMissionId>("researchMissionId"),
          field<&R::designFingerprintSha256>("designFingerprintSha256"),
          field<&R::completenessAttestation>("completenessAttestation"),
          field<&R::rawMacroTrialCount>("rawMacroTrialCount"),
          field<&R::measuredMacroTrialCount>("measuredMacroTrialCount"),
          field<&R::prunedBeforeBacktestCount>("prunedBeforeBacktestCount"),
          field<&R::measuredObservationCount>("measuredObservationCount"),
          field<&R::minimumPairOverlap>("minimumPairOverlap"),
          field<&R::measuredMacroEffectiveTrials>("measuredMacroEffectiveTrials"),
          field<&R::measuredMacroEffectiveTrialCount>("measuredMacroEffectiveTrialCount"),
          field<&R::globalMacroEffectiveTrialCount>("globalMacroEffectiveTrialCount"),
          field<&R::globalMacroEffectiveTrialCountStatus>("globalMacroEffectiveTrialCountStatus"),
          field<&R::hierarchicalEffectiveTrialCount>("hierarchicalEffectiveTrialCount"),
          field<&R::hierarchicalEffectiveTrialCountStatus>("hierarchicalEffectiveTrialCountStatus"),
          field<&R::innerEffectiveCountsAreAdditive>("innerEffectiveCountsAreAdditive"),
          field<&R::effectiveTrialScope>("effectiveTrialScope"),
          field<&R::branches>("branches"),
          field<&R::inputContractFingerprintSha256>("inputContractFingerprintSha256"),
          field<&R::branchRegistryFingerprintSha256>("branchRegistryFingerprintSha256"),
          field<&R::measuredBranchMatrixFingerprintSha256>("measuredBranchMatrixFingerprintSha256"),
          field<&R::trainingOnly>("trainingOnly"),
          field<&R::holdoutUsedForSelection>("holdoutUsedForSelection"),
          field<&R::selectionUse>("selectionUse"),
          field<&R::downstreamTrialCountPolicy>("downstreamTrialCountPolicy"),
          field<&R::assumption>("assumption"),
          field<&R::limitation>("limitation"),
          field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
      });
  // receiptFingerprintSha256 comes last, and finalize_report hashes the whole table while it is
  // empty. Recomputing the receipt therefore requires clearing that field first, or the digest
  // would cover itself.
  return spec;
}

const RecordSpec<AiSearchTrialRegisterVerificationReceipt>& AiSearchTrialRegisterVerificationReceipt::json_spec() {
  using R = AiSearchTrialRegisterVerificationReceipt;
  // Expected and recomputed digests sit in pairs for the report receipt, input contract, branch
  // registry and measured matrix, with the boolean flags listed between them and the receipt's own
  // fingerprint last.
  static const RecordSpec<R> spec(
      "AiSearchTrialRegisterVerificationReceipt", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::verified>("verified"),
          field<&R::accountingSafeToRead>("accountingSafeToRead"),
          field<&R::measuredEffectiveTrialEstimateSafeToUse>("measuredEffectiveTrialEstimateSafeToUse"),
          field<&R::expectedReportReceiptSha256>("expectedReportReceiptSha256"),
          field<&R::expectedReportBodyFingerprintSha256>("expectedReportBodyFingerprintSha256"),
          field<&R::expectedReportReceiptMatchesBody>("expectedReportReceiptMatchesBody"),
          field<&R::recomputedReportReceiptSha256>("recomputedReportReceiptSha256"),
          field<&R::expectedInputContractFingerprintSha256>("expectedInputContractFingerprintSha256"),
          field<&R::recomputedInputContractFingerprintSha256>("recomputedInputContractFingerprintSha256"),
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

}  // namespace kestrova::ai_search_trials
