// The read-only archive of every stored program and its verification.

#include <string>
#include <utility>

#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"

namespace velmora::ai_research_program_runtime {

using platform::json::field;
using platform::json::RecordSpec;
using platform::json::Strictness;

// ---- Program archive ---------------------------------------------------------------------

const RecordSpec<LockedAiResearchProgramArchiveEntry>& LockedAiResearchProgramArchiveEntry::json_spec() {
  using R = LockedAiResearchProgramArchiveEntry;
  static const RecordSpec<R> spec("LockedAiResearchProgramArchiveEntry", Strictness::Strict,
                                  {
                                      field<&R::schema>("schema"),
                                      field<&R::status>("status"),
                                      field<&R::identityStatus>("identityStatus"),
                                      field<&R::accountingSafeToRead>("accountingSafeToRead"),
                                      field<&R::researchProgramId>("researchProgramId"),
                                      field<&R::programFingerprintSha256>("programFingerprintSha256"),
                                      field<&R::lockedAt>("lockedAt"),
                                      field<&R::receipt>("receipt"),
                                      field<&R::blockedReason>("blockedReason"),
                                      field<&R::entryFingerprintSha256>("entryFingerprintSha256"),
                                  });
  return spec;
}

const RecordSpec<LockedAiResearchProgramArchive>& LockedAiResearchProgramArchive::json_spec() {
  using R = LockedAiResearchProgramArchive;
  static const RecordSpec<R> spec(
      "LockedAiResearchProgramArchive", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::programCount>("programCount"),
          field<&R::verifiedProgramCount>("verifiedProgramCount"),
          field<&R::blockedProgramCount>("blockedProgramCount"),
          field<&R::programs>("programs"),
          field<&R::readOnly>("readOnly"),
          field<&R::trainingOnly>("trainingOnly"),
          field<&R::metricsBlockedWhenIdentityIsUnverified>("metricsBlockedWhenIdentityIsUnverified"),
          field<&R::holdoutSelectionAllowed>("holdoutSelectionAllowed"),
          field<&R::crossDesignPerformanceRankingAllowed>("crossDesignPerformanceRankingAllowed"),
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
          field<&R::archiveFingerprintSha256>("archiveFingerprintSha256"),
      });
  return spec;
}

namespace {

// The second guard on a compiled receipt: every verification flag it carries.
bool receipt_is_verified(const LockedAiResearchProgramRegisterReceipt& receipt) {
  return receipt.authorityVerified && receipt.temporalPredeclarationVerified && receipt.childRegistersVerified &&
         receipt.programRegisterVerification.verified && receipt.programRegisterVerification.accountingSafeToRead;
}

}  // namespace

Result<WithCanonicalText<LockedAiResearchProgramArchive>> compile_locked_ai_research_program_archive_text(
    ProgramDataDirectoryView& view) {
  ASSIGN_OR_RETURN(const std::vector<StoredProgramAuthority>* programs, view.program_authorities());

  // Each entry's canonical text, its receipt's text written once when the
  // receipt was fingerprinted; the archive's text is made of them.
  std::vector<std::string> entry_texts;
  LockedAiResearchProgramArchive archive;
  for (const StoredProgramAuthority& program : *programs) {
    // The compilation finds the program in the same kept load of the store.
    auto compiled = compile_locked_ai_research_program_register_text(view, program.researchProgramId);
    const bool verified = compiled && receipt_is_verified(compiled->record);

    LockedAiResearchProgramArchiveEntry entry;
    entry.schema = "velmora.locked_ai_research_program_archive_entry.v1";
    std::string receipt_text;
    if (verified) {
      entry.status = compiled->record.status;
      entry.identityStatus = "verified";
      entry.accountingSafeToRead = true;
      entry.receipt = std::move(compiled->record);
      receipt_text = std::move(compiled->canonicalText);
    } else {
      // The failure message is dropped: a blocked entry carries only the fixed reason.
      entry.status = "blocked";
      entry.identityStatus = "blocked";
      entry.accountingSafeToRead = false;
      entry.blockedReason = std::string(kBlockedReason);
    }
    entry.researchProgramId = program.researchProgramId;
    entry.programFingerprintSha256 = program.programFingerprintSha256;
    entry.lockedAt = program.lockedAt;
    platform::json::SelfFingerprintedText text = platform::json::canonical_text_with_self_fingerprint(
        entry, "entryFingerprintSha256", [&](std::string_view name, platform::json::CanonicalSink& sink) {
          if (name != "receipt" || !entry.receipt) return false;
          sink.out() += receipt_text;
          return true;
        });
    entry.entryFingerprintSha256 = std::move(text.fingerprint);
    entry_texts.push_back(std::move(text.text));
    archive.programs.push_back(std::move(entry));
    if (verified) ++archive.verifiedProgramCount;
  }

  archive.schema = "velmora.locked_ai_research_program_archive.v1";
  archive.engine = kLockedCompilerEngine;
  archive.programCount = archive.programs.size();
  archive.blockedProgramCount = archive.programCount - archive.verifiedProgramCount;
  if (archive.programCount == 0) archive.status = "empty";
  else if (archive.verifiedProgramCount == archive.programCount) archive.status = "verified";
  else archive.status = "blocked";
  archive.readOnly = true;
  archive.trainingOnly = true;
  archive.metricsBlockedWhenIdentityIsUnverified = true;
  archive.holdoutSelectionAllowed = false;
  archive.crossDesignPerformanceRankingAllowed = false;
  archive.readsInputFiles = true;
  platform::json::SelfFingerprintedText text = platform::json::canonical_text_with_self_fingerprint(
      archive, "archiveFingerprintSha256", [&](std::string_view name, platform::json::CanonicalSink& sink) {
        if (name != "programs") return false;
        std::size_t size = 2;
        for (const std::string& entry_text : entry_texts) size += entry_text.size() + 1;
        sink.out().reserve(sink.out().size() + size);
        sink.out() += '[';
        for (std::size_t i = 0; i < entry_texts.size(); ++i) {
          if (i) sink.out() += ',';
          sink.out() += entry_texts[i];
          std::string().swap(entry_texts[i]);
        }
        sink.out() += ']';
        return true;
      });
  archive.archiveFingerprintSha256 = std::move(text.fingerprint);
  return WithCanonicalText<LockedAiResearchProgramArchive>{std::move(archive), std::move(text.text)};
}

Result<LockedAiResearchProgramArchive> compile_locked_ai_research_program_archive(ProgramDataDirectoryView& view) {
  ASSIGN_OR_RETURN(auto compiled, compile_locked_ai_research_program_archive_text(view));
  return std::move(compiled.record);
}

Result<LockedAiResearchProgramArchive> compile_locked_ai_research_program_archive(const std::string& data_root) {
  ProgramDataDirectoryView view(data_root);
  return compile_locked_ai_research_program_archive(view);
}

// ---- Archive verification ------------------------------------------------------------------

const RecordSpec<LockedAiResearchProgramArchiveVerificationReceipt>&
LockedAiResearchProgramArchiveVerificationReceipt::json_spec() {
  using R = LockedAiResearchProgramArchiveVerificationReceipt;
  static const RecordSpec<R> spec(
      "LockedAiResearchProgramArchiveVerificationReceipt", Strictness::Strict,
      {
          field<&R::schema>("schema"),
          field<&R::engine>("engine"),
          field<&R::status>("status"),
          field<&R::verified>("verified"),
          field<&R::safeToRenderRedactedArchive>("safeToRenderRedactedArchive"),
          field<&R::expectedArchiveFingerprintSha256>("expectedArchiveFingerprintSha256"),
          field<&R::recomputedExpectedArchiveFingerprintSha256>("recomputedExpectedArchiveFingerprintSha256"),
          field<&R::currentArchiveFingerprintSha256>("currentArchiveFingerprintSha256"),
          field<&R::expectedArchiveFingerprintMatchesBody>("expectedArchiveFingerprintMatchesBody"),
          field<&R::archiveMatchesCurrentStore>("archiveMatchesCurrentStore"),
          field<&R::archiveStatus>("archiveStatus"),
          field<&R::programCount>("programCount"),
          field<&R::verifiedProgramCount>("verifiedProgramCount"),
          field<&R::blockedProgramCount>("blockedProgramCount"),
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

Result<LockedAiResearchProgramArchiveVerificationReceipt> verify_locked_ai_research_program_archive_snapshot(
    ProgramDataDirectoryView& view, const LockedAiResearchProgramArchive& supplied) {
  ASSIGN_OR_RETURN(auto current, compile_locked_ai_research_program_archive(view));

  std::string body_fingerprint =
      platform::json::canonical_sha256_without_self(supplied, "archiveFingerprintSha256");

  const bool matches_body = supplied.archiveFingerprintSha256 == body_fingerprint;
  const bool matches_current = supplied == current;
  const bool verified =
      matches_body && matches_current && supplied.archiveFingerprintSha256 == current.archiveFingerprintSha256;

  LockedAiResearchProgramArchiveVerificationReceipt receipt;
  receipt.schema = "velmora.locked_ai_research_program_archive_verification.v1";
  receipt.engine = "rust_recompute_locked_ai_research_program_archive_v1";
  receipt.status = verified ? "verified" : "identity_mismatch";
  receipt.verified = verified;
  receipt.safeToRenderRedactedArchive = verified;
  receipt.expectedArchiveFingerprintSha256 = supplied.archiveFingerprintSha256;
  receipt.recomputedExpectedArchiveFingerprintSha256 = std::move(body_fingerprint);
  receipt.currentArchiveFingerprintSha256 = current.archiveFingerprintSha256;
  receipt.expectedArchiveFingerprintMatchesBody = matches_body;
  receipt.archiveMatchesCurrentStore = matches_current;
  receipt.archiveStatus = supplied.status;
  receipt.programCount = supplied.programCount;
  receipt.verifiedProgramCount = supplied.verifiedProgramCount;
  receipt.blockedProgramCount = supplied.blockedProgramCount;
  receipt.readsInputFiles = true;
  receipt.receiptFingerprintSha256.clear();
  ASSIGN_OR_RETURN(auto fingerprint, fingerprint_serializable(receipt));
  receipt.receiptFingerprintSha256 = std::move(fingerprint);
  return receipt;
}

Result<LockedAiResearchProgramArchiveVerificationReceipt> verify_locked_ai_research_program_archive_snapshot(
    const std::string& data_root, const LockedAiResearchProgramArchive& supplied) {
  ProgramDataDirectoryView view(data_root);
  return verify_locked_ai_research_program_archive_snapshot(view, supplied);
}

}  // namespace velmora::ai_research_program_runtime
