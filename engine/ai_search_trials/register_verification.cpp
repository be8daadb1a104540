// Trial register verification: recompute a report from its input and compare
// it with an expected one. A difference is a receipt, never an error.

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"
#include "platform/sha256.hpp"
#include "platform/workers.hpp"

namespace kestrova::ai_search_trials {

// Overload that takes the processor count from platform::workers::available_processors() and hands
// it to the three-argument form, so both overloads give the same receipt for the same input.
EngineResult<AiSearchTrialRegisterVerificationReceipt> verify_ai_search_trial_register(
    const AiSearchTrialRegisterInput& input, const AiSearchTrialRegisterReport& expected) {
  return verify_ai_search_trial_register(input, expected, platform::workers::available_processors());
}

EngineResult<AiSearchTrialRegisterVerificationReceipt> verify_ai_search_trial_register(
    const AiSearchTrialRegisterInput& input, const AiSearchTrialRegisterReport& expected,
    std::size_t processor_count) {
  // If the report cannot be rebuilt, ASSIGN_OR_RETURN returns the build error as this call's
  // result. Only a report that rebuilds reaches the comparison, where any difference becomes a
  // receipt with verified false rather than an error.
  ASSIGN_OR_RETURN(const AiSearchTrialRegisterReport recomputed, build_ai_search_trial_register(input, processor_count));
  return verify_ai_search_trial_register_against(expected, recomputed);
}

namespace {

// The receipt of comparing `expected`, whose body digests to
// `body_fingerprint`, with the report rebuilt from the input.
AiSearchTrialRegisterVerificationReceipt verification_receipt(const AiSearchTrialRegisterReport& expected,
                                                              const AiSearchTrialRegisterReport& recomputed,
                                                              const std::string& body_fingerprint) {
  const bool receipt_matches_body = expected.receiptFingerprintSha256 == body_fingerprint;
  // The JSON comparison runs only when the stored receipt fingerprint matches the body. A report
  // whose receipt field disagrees with its own body therefore counts as unequal without being
  // compared. reports_equal already implies receipt_matches_body, so verified has the same value
  // as reports_equal.
  const bool reports_equal = receipt_matches_body && platform::json::equal(expected, recomputed);
  const bool verified = receipt_matches_body && reports_equal;
  // The measured estimate is usable only when the report is verified and the recomputed report has
  // a measured count. Beyond that, either nothing was pruned before backtest or
  // globalMacroEffectiveTrialCount tests false. Example: a verified report with 3 pruned branches
  // and a global count present gives false.
  const bool estimate_safe = verified && recomputed.measuredMacroEffectiveTrialCount.has_value() &&
                             (expected.prunedBeforeBacktestCount == 0 || !recomputed.globalMacroEffectiveTrialCount);

  AiSearchTrialRegisterVerificationReceipt receipt;
  receipt.schema = std::string(kVerificationSchema);
  receipt.engine = std::string(kVerificationEngine);
  // One status covers both kinds of failure, a receipt field that disagrees with the body and a
  // body that differs from the rebuild. Readers tell them apart with
  // expectedReportReceiptMatchesBody.
  receipt.status = std::string(verified ? kStatusVerified : kStatusIdentityMismatch);
  receipt.verified = verified;
  receipt.accountingSafeToRead = verified;
  receipt.measuredEffectiveTrialEstimateSafeToUse = estimate_safe;
  // Both the stored receipt digest and the digest recomputed from the body are kept, so a reader
  // can see which side disagreed.
  receipt.expectedReportReceiptSha256 = expected.receiptFingerprintSha256;
  receipt.expectedReportBodyFingerprintSha256 = body_fingerprint;
  receipt.expectedReportReceiptMatchesBody = receipt_matches_body;
  receipt.recomputedReportReceiptSha256 = recomputed.receiptFingerprintSha256;
  receipt.expectedInputContractFingerprintSha256 = expected.inputContractFingerprintSha256;
  receipt.recomputedInputContractFingerprintSha256 = recomputed.inputContractFingerprintSha256;
  receipt.expectedBranchRegistryFingerprintSha256 = expected.branchRegistryFingerprintSha256;
  receipt.recomputedBranchRegistryFingerprintSha256 = recomputed.branchRegistryFingerprintSha256;
  receipt.expectedMeasuredBranchMatrixFingerprintSha256 = expected.measuredBranchMatrixFingerprintSha256;
  receipt.recomputedMeasuredBranchMatrixFingerprintSha256 = recomputed.measuredBranchMatrixFingerprintSha256;
  // The ten side-effect flags stay false: verification reads and writes nothing.
  receipt.receiptFingerprintSha256.clear();
  receipt.receiptFingerprintSha256 = platform::json::record_order_sha256(receipt);
  return receipt;
}

}  // namespace

AiSearchTrialRegisterVerificationReceipt verify_ai_search_trial_register_against(
    const AiSearchTrialRegisterReport& expected, const AiSearchTrialRegisterReport& recomputed) {
  // The body digest leaves out the report's own receiptFingerprintSha256 field, which is exactly
  // the value it is then compared with.
  return verification_receipt(expected, recomputed,
                              platform::json::record_order_sha256_without_self(expected, "receiptFingerprintSha256"));
}

// Passing the report as both sides, with its own fingerprint as the body digest, makes
// receipt_matches_body true by construction. Nothing is rebuilt and the body is not rehashed.
AiSearchTrialRegisterVerificationReceipt verify_built_ai_search_trial_register(const AiSearchTrialRegisterReport& built) {
  // The build fingerprinted exactly this body.
  return verification_receipt(built, built, built.receiptFingerprintSha256);
}

}  // namespace kestrova::ai_search_trials
