// The locked register receipt, its compilation from the stores and its
// verification against a supplied receipt.

#include <algorithm>
#include <string>
#include <utility>

#include "platform/rfc3339.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"

namespace velmora::ai_research_program_runtime {

namespace ai_research_program = kestrova::ai_research_program;
using platform::json::field;
using platform::json::RecordSpec;
using platform::json::Strictness;

// ---- Locked register receipt ---------------------------------------------------------

const RecordSpec<LockedAiResearchProgramChildReceipt>& LockedAiResearchProgramChildReceipt::json_spec() {
  using R = LockedAiResearchProgramChildReceipt;
  // Built once, on the first call, as a function-local static. The equality operator compares
  // through this spec, so this field list decides what two child receipts must share to be equal.
  static const RecordSpec<R> spec("LockedAiResearchProgramChildReceipt", Strictness::Strict,
                                  {
                                      field<&R::designId>("designId"),
                                      field<&R::designFingerprintSha256>("designFingerprintSha256"),
                                      field<&R::designLockedAt>("designLockedAt"),
                                      field<&R::lineageRecordedAt>("lineageRecordedAt"),
                                      field<&R::lineageReceiptId>("lineageReceiptId"),
                                      field<&R::lineageRecordFingerprintSha256>("lineageRecordFingerprintSha256"),
                                      field<&R::childRegisterReceiptSha256>("childRegisterReceiptSha256"),
                                      field<&R::childTrialRegisterReceiptSha256>("childTrialRegisterReceiptSha256"),
                                      field<&R::childVerificationReceiptSha256>("childVerificationReceiptSha256"),
                                  });
  return spec;
}

// Every member of the receipt is listed here, its own fingerprint included, so equality and the
// canonical text both cover the whole receipt.
const RecordSpec<LockedAiResearchProgramRegisterReceipt>& LockedAiResearchProgramRegisterReceipt::json_spec() {
  using R = LockedAiResearchProgramRegisterReceipt;
  static const RecordSpec<R> spec(
      "LockedAiResearchProgramRegisterReceipt", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::researchProgramId>("researchProgramId"),
          field<&R::programFingerprintSha256>("programFingerprintSha256"),
          field<&R::authorityRecordFingerprintSha256>("authorityRecordFingerprintSha256"),
          field<&R::designStoreFingerprintSha256AtLock>("designStoreFingerprintSha256AtLock"),
          field<&R::lineageStoreFingerprintSha256AtLock>("lineageStoreFingerprintSha256AtLock"),
          field<&R::lockedAt>("lockedAt"),
          field<&R::objectiveFingerprintSha256>("objectiveFingerprintSha256"),
          field<&R::authorityVerified>("authorityVerified"),
          field<&R::temporalPredeclarationVerified>("temporalPredeclarationVerified"),
          field<&R::childRegistersVerified>("childRegistersVerified"),
          field<&R::childReceipts>("childReceipts"),
          field<&R::programRegister>("programRegister"),
          field<&R::programRegisterVerification>("programRegisterVerification"),
          field<&R::createsRun>("createsRun"),
          field<&R::opensHoldout>("opensHoldout"),
          field<&R::writesLedger>("writesLedger"),
          field<&R::writesClipboard>("writesClipboard"),
          field<&R::opensTradingView>("opensTradingView"),
          field<&R::publishesReport>("publishesReport"),
          field<&R::placesOrders>("placesOrders"),
          field<&R::usesNetwork>("usesNetwork"),
          field<&R::readsInputFiles>("readsInputFiles"),
          field<&R::writesFiles>("writesFiles"),
          field<&R::statement>("statement"),
          field<&R::limitation>("limitation"),
          field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
      });
  return spec;
}

// ---- Locked register compilation -----------------------------------------------------

namespace {

// Fills the single {} placeholder of a child-design message with the design id.
std::string child_design_message(std::string_view pattern, std::string_view design_id) {
  return store_documents::fill_message(pattern, {design_id});
}

// The complete-register conditions of one durable receipt, bound to this
// design and program.
bool is_complete_verified_register(const ai_search_trace_runtime::DurableAiSearchTrialRegisterReceipt& receipt,
                                   const StoredProgramDesignAuthority& design, const StoredProgramAuthority& program) {
  // Dereferences designAuthority without a check. The caller must have rejected a receipt whose
  // designAuthority is empty before calling this.
  const auto& authority = *receipt.designAuthority;
  // The receipt must name this design (id and fingerprint) and this program's proof contract and
  // dataset. All five verification flags must also be true; any single false makes the register
  // unusable.
  return authority.designId == design.authority.designId &&
         authority.designFingerprintSha256 == design.authority.designFingerprintSha256 &&
         authority.proofContractFingerprintSha256 == program.proofContractFingerprintSha256 &&
         receipt.proofDatasetFingerprintSha256 == program.datasetFingerprintSha256 && receipt.traceIdentityVerified &&
         receipt.designRegistryVerified && receipt.safeToUseAsCompleteSearchUniverse &&
         receipt.trialRegisterVerification.verified && receipt.trialRegisterVerification.accountingSafeToRead;
}

// The program register agrees with the stored authority and verified.
bool is_global_register_consistent(const AiResearchProgramRegisterReport& report,
                                   const AiResearchProgramRegisterVerificationReceipt& verification,
                                   const StoredProgramAuthority& program) {
  // Counts are matched one to one: designCount against the number of stored designs, and
  // measuredExecutionTrialCount against the stored measuredBranchCount. The three permission flags
  // must all be false.
  return verification.verified && verification.accountingSafeToRead &&
         report.researchProgramId == program.researchProgramId &&
         report.objectiveFingerprintSha256 == program.objectiveFingerprintSha256 &&
         report.datasetFingerprintSha256 == program.datasetFingerprintSha256 &&
         report.proofContractFingerprintSha256 == program.proofContractFingerprintSha256 &&
         report.designCount == program.designs.size() &&
         report.rawBranchAttemptCount == program.rawBranchAttemptCount &&
         report.measuredExecutionTrialCount == program.measuredBranchCount &&
         report.prunedBeforeBacktestCount == program.prunedBeforeBacktestCount &&
         !report.holdoutUsedForProgramSelection && !report.crossDesignPerformanceRankingAllowed &&
         !report.externalActionsAllowed;
}

}  // namespace

// Works in a fixed order: look up the stored program, check each design against its lent bundle,
// build and self-verify the global register, then fingerprint. The first failed check returns its
// message, and nothing is kept from a partial run.
Result<WithCanonicalText<LockedAiResearchProgramRegisterReceipt>> compile_locked_ai_research_program_register_text(
    ProgramDataDirectoryView& view, const std::string& research_program_id) {
  // The id is checked before any store is read, so a malformed id fails without loading the
  // program store.
  TRY(validate_program_id(research_program_id));
  ASSIGN_OR_RETURN(const std::vector<StoredProgramAuthority>* programs, view.program_authorities());
  // The first record with a matching id wins, so a duplicated id resolves to the earlier record in
  // store order.
  const auto found = std::find_if(programs->begin(), programs->end(), [&](const StoredProgramAuthority& p) {
    return p.researchProgramId == research_program_id;
  });
  if (found == programs->end())
    return platform::fail(store_documents::fill_message("AI research Program {} was not found.", {research_program_id}));
  const StoredProgramAuthority& program = *found;
  ASSIGN_OR_RETURN(auto program_locked_at, store_documents::parse_timestamp(program.lockedAt, "Program lockedAt"));

  // These vectors are filled in step, one element per design and in program order. The lending
  // callback below relies on index i meaning the same design in design_inputs and in
  // child_verifications.
  std::vector<ai_research_program::AiResearchProgramDesignInput> design_inputs;
  std::vector<LockedAiResearchProgramChildReceipt> child_receipts;
  // Each design's child register was verified inside its bundle: the same
  // verification the program register makes of it, lent rather than recomputed.
  std::vector<const kestrova::ai_search_trials::AiSearchTrialRegisterVerificationReceipt*> child_verifications;
  // The bundles stay held until the program is compiled: their verifications are lent.
  std::vector<std::shared_ptr<const ai_search_trace_runtime::LockedNativeAiSearchTrialRegisterBundle>> bundles;
  // Designs are taken in stored order, and the first failing design ends the compilation. Later
  // designs are never looked at.
  for (const StoredProgramDesignAuthority& design : program.designs) {
    const std::string& design_id = design.authority.designId;
    // The bundle is requested with the program's minimumPairOverlap, not a per-design value, so
    // each child register is compiled under the program's overlap rule.
    ASSIGN_OR_RETURN(const std::shared_ptr<const ai_search_trace_runtime::LockedNativeAiSearchTrialRegisterBundle> bundle,
                     ai_search_trace_runtime::lend_locked_native_ai_search_trial_register_bundle(
                         view, ai_search_trace_runtime::LockedNativeAiSearchTrialRegisterRequest{design_id, program.minimumPairOverlap}));
    // Both the authority and its lock time must equal what the program stored. A design that was
    // re-locked after the program was locked fails here.
    if (!(bundle->nativeDesignAuthority == design.authority) || bundle->designLockedAt != design.designLockedAt)
      return platform::fail(child_design_message(
          "AI research Program child Design {} differs from its current locked authority.", design_id));
    ASSIGN_OR_RETURN(auto design_locked_at, store_documents::parse_timestamp(bundle->designLockedAt, "child Design lockedAt"));
    ASSIGN_OR_RETURN(auto lineage_recorded_at, store_documents::parse_timestamp(bundle->lineageRecordedAt, "child lineage recordedAt"));
    // The design must be locked no later than the program, and the program strictly before the
    // lineage. For example, a design and a program both locked at 10:00 pass, but a lineage
    // recorded at 10:00 fails the strict second test.
    if (!(design_locked_at <= program_locked_at) || !(program_locked_at < lineage_recorded_at))
      return platform::fail(
          child_design_message("AI research Program child Design {} was not declared before its lineage.", design_id));
    // Keeping the shared_ptr here keeps the bundle alive after this iteration's local goes out of
    // scope. The receipt pointer stored below depends on it.
    bundles.push_back(bundle);
    const ai_search_trace_runtime::DurableAiSearchTrialRegisterReceipt& receipt = bundle->registerReceipt;
    // This guard must come before is_complete_verified_register, which dereferences
    // designAuthority.
    if (!receipt.designAuthority)
      return platform::fail(
          child_design_message("AI research Program child Design {} has no verified authority receipt.", design_id));
    if (!is_complete_verified_register(receipt, design, program))
      return platform::fail(child_design_message(
          "AI research Program child Design {} did not compile to one verified complete training register.",
          design_id));

    // The register input and trial register are taken from the bundle, so the global register is
    // built from exactly what the child verification covered.
    design_inputs.push_back(ai_research_program::AiResearchProgramDesignInput{
        design_id,
        design.authority.designFingerprintSha256,
        program.datasetFingerprintSha256,
        program.proofContractFingerprintSha256,
        bundle->registerInput,
        receipt.trialRegister,
    });
    // Points into the bundle's receipt. The pointer stays valid only while the bundles vector
    // holds that bundle.
    child_verifications.push_back(&receipt.trialRegisterVerification);
    // Aggregate initialisation follows the member order of LockedAiResearchProgramChildReceipt.
    // Reordering the struct's members would silently shuffle these values.
    child_receipts.push_back(LockedAiResearchProgramChildReceipt{
        design_id,
        design.authority.designFingerprintSha256,
        bundle->designLockedAt,
        bundle->lineageRecordedAt,
        receipt.designAuthority->lineageReceiptId,
        receipt.designAuthority->lineageRecordFingerprintSha256,
        receipt.receiptFingerprintSha256,
        receipt.trialRegister.receiptFingerprintSha256,
        receipt.trialRegisterVerification.receiptFingerprintSha256,
    });
  }

  ai_research_program::AiResearchProgramRegisterInput input;
  input.schema = "velmora.ai_research_program_register_input.v1";
  input.researchProgramId = program.researchProgramId;
  input.objectiveFingerprintSha256 = program.objectiveFingerprintSha256;
  input.designs = std::move(design_inputs);
  // A nomination is copied only when the stored program has one; otherwise the input keeps its
  // default.
  if (program.reviewNomination)
    input.reviewNomination =
        AiResearchProgramReviewNomination{program.reviewNomination->designId, program.reviewNomination->branchKey};
  input.minimumPairOverlap = program.minimumPairOverlap;
  input.completenessAttestation = ai_research_program::AiResearchProgramCompletenessAttestation{true, true, program.actor};
  input.holdoutUsedForProgramSelection = false;

  // The builder asks this callback to verify each child. It recognises a child by address, so a
  // hit happens only when the builder passes the very objects held in input.designs. Any other
  // pair, such as a copy, is verified afresh by verify_ai_search_trial_register.
  const auto lend_child_verification = [&](const kestrova::ai_search_trials::AiSearchTrialRegisterInput& child_input,
                                           const kestrova::ai_search_trials::AiSearchTrialRegisterReport& child_report)
      -> kestrova::model::EngineResult<kestrova::ai_search_trials::AiSearchTrialRegisterVerificationReceipt> {
    for (std::size_t i = 0; i < input.designs.size(); ++i)
      if (&input.designs[i].trialRegisterInput == &child_input && &input.designs[i].trialRegister == &child_report)
        return *child_verifications[i];
    return kestrova::ai_search_trials::verify_ai_search_trial_register(child_input, child_report);
  };
  // A build failure is returned as the engine error's display text.
  auto report = ai_research_program::build_ai_research_program_register(input, lend_child_verification);
  if (!report) return platform::fail(report.error().display());
  // Verification rebuilds the report from the same input: that rebuild is the
  // report just built, so it is compared with itself rather than made again.
  const ai_research_program::AiResearchProgramRegisterVerificationReceipt verification =
      ai_research_program::verify_built_ai_research_program_register(*report);
  // Even a report that verified must still match the stored authority field by field before a
  // receipt is issued.
  if (!is_global_register_consistent(*report, verification, program))
    return platform::fail("AI research Program global register differs from its locked authority.");

  // Child receipts are ordered by design id, while the register input kept stored order. For
  // example, designs stored as b, a give receipts a, b; a stable sort keeps store order among
  // equal ids.
  std::stable_sort(child_receipts.begin(), child_receipts.end(),
                   [](const LockedAiResearchProgramChildReceipt& a, const LockedAiResearchProgramChildReceipt& b) {
                     return a.designId < b.designId;
                   });

  // Every side-effect flag starts false; readsInputFiles is the only one set below.
  LockedAiResearchProgramRegisterReceipt locked;
  locked.schema = kLockedReceiptSchema;
  locked.engine = kLockedCompilerEngine;
  locked.status = report->status;
  locked.researchProgramId = program.researchProgramId;
  locked.programFingerprintSha256 = program.programFingerprintSha256;
  locked.authorityRecordFingerprintSha256 = program.recordFingerprintSha256;
  locked.designStoreFingerprintSha256AtLock = program.designStoreFingerprintSha256AtLock;
  locked.lineageStoreFingerprintSha256AtLock = program.lineageStoreFingerprintSha256AtLock;
  locked.lockedAt = program.lockedAt;
  locked.objectiveFingerprintSha256 = program.objectiveFingerprintSha256;
  // These three can be set to true outright, because any failed authority, timing or child check
  // has already returned.
  locked.authorityVerified = true;
  locked.temporalPredeclarationVerified = true;
  locked.childRegistersVerified = true;
  locked.childReceipts = std::move(child_receipts);
  locked.programRegister = std::move(*report);
  locked.programRegisterVerification = verification;
  locked.readsInputFiles = true;
  locked.statement = kLockedReceiptStatement;
  locked.limitation = kLockedReceiptLimitation;
  // The canonical text is written once here with its fingerprint in place, so callers that need
  // the text do not serialise the record again.
  platform::json::SelfFingerprintedText text =
      platform::json::canonical_text_with_self_fingerprint(locked, "receiptFingerprintSha256");
  locked.receiptFingerprintSha256 = std::move(text.fingerprint);
  return WithCanonicalText<LockedAiResearchProgramRegisterReceipt>{std::move(locked), std::move(text.text)};
}

// Discards the canonical text and keeps only the record.
Result<LockedAiResearchProgramRegisterReceipt> compile_locked_ai_research_program_register(
    ProgramDataDirectoryView& view, const std::string& research_program_id) {
  ASSIGN_OR_RETURN(auto compiled, compile_locked_ai_research_program_register_text(view, research_program_id));
  return std::move(compiled.record);
}

// Each call opens its own view, so nothing read from the directory is shared with other requests.
Result<LockedAiResearchProgramRegisterReceipt> compile_locked_ai_research_program_register(
    const std::string& data_root, const std::string& research_program_id) {
  ProgramDataDirectoryView view(data_root);
  return compile_locked_ai_research_program_register(view, research_program_id);
}

// ---- Receipt verification ------------------------------------------------------------

const RecordSpec<LockedAiResearchProgramVerificationReceipt>& LockedAiResearchProgramVerificationReceipt::json_spec() {
  using R = LockedAiResearchProgramVerificationReceipt;
  static const RecordSpec<R> spec(
      "LockedAiResearchProgramVerificationReceipt", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::verified>("verified"),
          field<&R::accountingSafeToRead>("accountingSafeToRead"),
          field<&R::researchProgramId>("researchProgramId"),
          field<&R::expectedReceiptFingerprintSha256>("expectedReceiptFingerprintSha256"),
          field<&R::recomputedReceiptFingerprintSha256>("recomputedReceiptFingerprintSha256"),
          field<&R::expectedProgramRegisterReceiptSha256>("expectedProgramRegisterReceiptSha256"),
          field<&R::recomputedProgramRegisterReceiptSha256>("recomputedProgramRegisterReceiptSha256"),
          field<&R::expectedAuthorityRecordFingerprintSha256>("expectedAuthorityRecordFingerprintSha256"),
          field<&R::recomputedAuthorityRecordFingerprintSha256>("recomputedAuthorityRecordFingerprintSha256"),
          field<&R::createsRun>("createsRun"),
          field<&R::opensHoldout>("opensHoldout"),
          field<&R::writesLedger>("writesLedger"),
          field<&R::writesClipboard>("writesClipboard"),
          field<&R::opensTradingView>("opensTradingView"),
          field<&R::publishesReport>("publishesReport"),
          field<&R::placesOrders>("placesOrders"),
          field<&R::usesNetwork>("usesNetwork"),
          field<&R::readsInputFiles>("readsInputFiles"),
          field<&R::writesFiles>("writesFiles"),
          field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
      });
  return spec;
}

// A supplied receipt is checked by compiling its program afresh from the current stores.
Result<LockedAiResearchProgramVerificationReceipt> verify_locked_ai_research_program_register(
    ProgramDataDirectoryView& view, const LockedAiResearchProgramRegisterReceipt& supplied) {
  TRY(validate_program_id(supplied.researchProgramId));
  // If recompilation fails, the whole operation fails with that message rather than returning a
  // mismatch receipt.
  ASSIGN_OR_RETURN(auto recompiled, compile_locked_ai_research_program_register(view, supplied.researchProgramId));
  // The comparison covers every spec field, the supplied receipt's own fingerprint included. A
  // receipt altered in any field, even one with only its fingerprint edited, counts as a mismatch.
  const bool equal = supplied == recompiled;

  LockedAiResearchProgramVerificationReceipt receipt;
  receipt.schema = "velmora.locked_ai_research_program_register_verification.v1";
  receipt.engine = "rust_recompute_locked_ai_research_program_authority_compiler_v1";
  // A mismatch still yields a fingerprinted receipt. The status, verified and accountingSafeToRead
  // fields all follow the single equality result.
  receipt.status = equal ? "verified" : "identity_mismatch";
  receipt.verified = equal;
  receipt.accountingSafeToRead = equal;
  receipt.researchProgramId = supplied.researchProgramId;
  receipt.expectedReceiptFingerprintSha256 = supplied.receiptFingerprintSha256;
  receipt.recomputedReceiptFingerprintSha256 = recompiled.receiptFingerprintSha256;
  // The program register fingerprints are reported next to the whole-receipt fingerprints, so a
  // mismatch can be traced to the global register or to the rest of the receipt.
  receipt.expectedProgramRegisterReceiptSha256 = supplied.programRegister.receiptFingerprintSha256;
  receipt.recomputedProgramRegisterReceiptSha256 = recompiled.programRegister.receiptFingerprintSha256;
  receipt.expectedAuthorityRecordFingerprintSha256 = supplied.authorityRecordFingerprintSha256;
  receipt.recomputedAuthorityRecordFingerprintSha256 = recompiled.authorityRecordFingerprintSha256;
  // readsInputFiles is the only side-effect flag set; the others keep their false defaults.
  receipt.readsInputFiles = true;
  // The fingerprint field must be empty when the fingerprint is taken, following the rule of
  // fingerprint_serializable.
  receipt.receiptFingerprintSha256.clear();
  ASSIGN_OR_RETURN(auto fingerprint, fingerprint_serializable(receipt));
  receipt.receiptFingerprintSha256 = std::move(fingerprint);
  return receipt;
}

// Opens a fresh view over the path for this one verification.
Result<LockedAiResearchProgramVerificationReceipt> verify_locked_ai_research_program_register(
    const std::string& data_root, const LockedAiResearchProgramRegisterReceipt& supplied) {
  ProgramDataDirectoryView view(data_root);
  return verify_locked_ai_research_program_register(view, supplied);
}

}  // namespace velmora::ai_research_program_runtime
