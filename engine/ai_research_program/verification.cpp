// Program register verification: rebuild the report from its input and
// compare it with an expected report, issuing a fingerprinted receipt.

#include <string>

#include "engine/ai_research_program/ai_research_program_internal.hpp"
#include "platform/sha256.hpp"

namespace kestrova::ai_research_program {

EngineResult<AiResearchProgramRegisterVerificationReceipt> verify_ai_research_program_register(
    const AiResearchProgramRegisterInput& input, const AiResearchProgramRegisterReport& expected) {
  ASSIGN_OR_RETURN(const AiResearchProgramRegisterReport recomputed, build_ai_research_program_register(input));
  return verify_ai_research_program_register_against(expected, recomputed);
}

namespace {

// The receipt of comparing `expected`, whose body digests to
// `body_fingerprint`, with the report rebuilt from the input.
AiResearchProgramRegisterVerificationReceipt verification_receipt(const AiResearchProgramRegisterReport& expected,
                                                                  const AiResearchProgramRegisterReport& recomputed,
                                                                  const std::string& body_fingerprint) {
  const bool receipt_matches_body = expected.receiptFingerprintSha256 == body_fingerprint;
  // The field comparison is made only for a report that matches its body.
  const bool verified = receipt_matches_body && expected == recomputed;

  AiResearchProgramRegisterVerificationReceipt receipt;
  receipt.schema = "velmora.ai_research_program_register_verification.v1";
  receipt.engine = "rust_recompute_ai_research_program_register_v1";
  receipt.status = verified ? "verified" : "identity_mismatch";
  receipt.verified = verified;
  receipt.accountingSafeToRead = verified;
  receipt.globalEffectiveTrialEstimateSafeToUse =
      verified && recomputed.globalTrialRegister.globalMacroEffectiveTrialCount.has_value();
  receipt.expectedReportReceiptSha256 = expected.receiptFingerprintSha256;
  receipt.expectedReportBodyFingerprintSha256 = body_fingerprint;
  receipt.expectedReportReceiptMatchesBody = receipt_matches_body;
  receipt.recomputedReportReceiptSha256 = recomputed.receiptFingerprintSha256;
  receipt.expectedInputContractFingerprintSha256 = expected.inputContractFingerprintSha256;
  receipt.recomputedInputContractFingerprintSha256 = recomputed.inputContractFingerprintSha256;
  receipt.expectedDesignRegistryFingerprintSha256 = expected.designRegistryFingerprintSha256;
  receipt.recomputedDesignRegistryFingerprintSha256 = recomputed.designRegistryFingerprintSha256;
  receipt.expectedBranchRegistryFingerprintSha256 = expected.branchRegistryFingerprintSha256;
  receipt.recomputedBranchRegistryFingerprintSha256 = recomputed.branchRegistryFingerprintSha256;
  receipt.expectedMeasuredBranchMatrixFingerprintSha256 = expected.measuredBranchMatrixFingerprintSha256;
  receipt.recomputedMeasuredBranchMatrixFingerprintSha256 = recomputed.measuredBranchMatrixFingerprintSha256;
  // The ten side-effect flags stay false: the register reads and writes nothing.
  receipt.receiptFingerprintSha256.clear();
  receipt.receiptFingerprintSha256 = platform::json::record_order_sha256(receipt);
  return receipt;
}

}  // namespace

AiResearchProgramRegisterVerificationReceipt verify_ai_research_program_register_against(
    const AiResearchProgramRegisterReport& expected, const AiResearchProgramRegisterReport& recomputed) {
  return verification_receipt(expected, recomputed,
                              platform::json::record_order_sha256_without_self(expected, "receiptFingerprintSha256"));
}

AiResearchProgramRegisterVerificationReceipt verify_built_ai_research_program_register(
    const AiResearchProgramRegisterReport& built) {
  // The build fingerprinted exactly this body.
  return verification_receipt(built, built, built.receiptFingerprintSha256);
}

}  // namespace kestrova::ai_research_program
