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
  // Built once, on the first call, and reused after that. write_entry's override matches the
  // member names "receipt" and "entryFingerprintSha256" exactly as they are spelled here.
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

// The compile step splices text into the members named "programs" and "archiveFingerprintSha256"
// by these names, so renaming either one here also means changing the name checks in
// compile_locked_ai_research_program_archive_text.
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

// Room in an archive's text for what is not a receipt: each entry's own
// members, and the archive's members with the response's envelope.
constexpr std::size_t kEntryTextBytes = 1024;
// Used once, as fixed headroom added to the whole reservation for the programs buffer.
constexpr std::size_t kArchiveTextBytes = 4096;

// The canonical text of an entry, its receipt written from the receipt's text
// and, with `empty_self`, its own fingerprint empty (the text that fingerprint
// covers).
void write_entry(platform::json::CanonicalSink& sink, const LockedAiResearchProgramArchiveEntry& entry,
                 const std::string& receipt_text, bool empty_self) {
  // When the callback returns true it has written the member itself; when it returns false the
  // spec writes the member in the normal way. A blocked entry has no receipt, so its receipt is
  // written normally. Because of the `&&`, the fingerprint member is only blanked when empty_self
  // is set.
  LockedAiResearchProgramArchiveEntry::json_spec().write_canonical_with(
      sink, entry, [&](std::string_view name, platform::json::CanonicalSink& out) {
        if (name == "receipt" && entry.receipt) {
          out.append(receipt_text);
          return true;
        }
        return empty_self && platform::json::empty_member("entryFingerprintSha256")(name, out);
      });
}

// Digest mode feeds the canonical text into the hash, and finish_hex returns the hex digest. The
// entry is hashed with its own fingerprint empty, so a reader can recompute the value after
// blanking that member.
std::string entry_sha256_without_self(const LockedAiResearchProgramArchiveEntry& entry,
                                      const std::string& receipt_text) {
  platform::json::CanonicalSink sink(platform::json::CanonicalSink::Mode::Digest);
  write_entry(sink, entry, receipt_text, true);
  return sink.finish_hex();
}

// The second guard on a compiled receipt: every verification flag it carries.
bool receipt_is_verified(const LockedAiResearchProgramRegisterReceipt& receipt) {
  // All five flags must be true. A receipt that compiled but has any one of them false still gives
  // a blocked entry.
  return receipt.authorityVerified && receipt.temporalPredeclarationVerified && receipt.childRegistersVerified &&
         receipt.programRegisterVerification.verified && receipt.programRegisterVerification.accountingSafeToRead;
}

}  // namespace

Result<WithCanonicalText<LockedAiResearchProgramArchive>> compile_locked_ai_research_program_archive_text(
    ProgramDataDirectoryView& view) {
  // Only a failure to list the programs fails the whole archive. A program whose register fails to
  // compile becomes a blocked entry instead.
  ASSIGN_OR_RETURN(const std::vector<StoredProgramAuthority>* programs, view.program_authorities());

  // The text of the archive's `programs` array, written entry by entry: each
  // verified entry's receipt text, written once when the receipt was
  // fingerprinted, is hashed where it lies for the entry's fingerprint, then
  // copied here once and freed. The archive's text and the response are then
  // written around this one buffer.
  std::string programs_text = "[";
  // The buffer is reserved once, at the first verified entry, because only a receipt gives a size
  // to estimate from. If every entry is blocked, nothing is reserved.
  bool sized = false;
  LockedAiResearchProgramArchive archive;
  for (const StoredProgramAuthority& program : *programs) {
    // The compilation finds the program in the same kept load of the store.
    auto compiled = compile_locked_ai_research_program_register_text(view, program.researchProgramId);
    // `compiled &&` is checked first, so the receipt flags are only read when compilation
    // succeeded.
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
    // These three members come from the stored authority for both verified and blocked entries.
    entry.researchProgramId = program.researchProgramId;
    entry.programFingerprintSha256 = program.programFingerprintSha256;
    entry.lockedAt = program.lockedAt;
    // The fingerprint is taken after every other member is set and before the entry is written.
    // For a blocked entry, receipt_text stays empty and is never written, because entry.receipt is
    // empty.
    entry.entryFingerprintSha256 = entry_sha256_without_self(entry, receipt_text);
    if (!sized && entry.receipt) {
      // Room for every entry at about the size of the first receipt.
      programs_text.reserve(programs->size() * (receipt_text.size() + kEntryTextBytes) * 5 / 4 + kArchiveTextBytes);
      sized = true;
    }
    // archive.programs grows only after its entry's text is written, so it is empty exactly when
    // the first entry is being written, and no comma comes before that one.
    if (!archive.programs.empty()) programs_text += ',';
    // The buffer is moved into the sink and taken back afterwards, so each entry appends to the
    // same string without building one of its own.
    platform::json::CanonicalSink sink(std::move(programs_text));
    write_entry(sink, entry, receipt_text, false);
    programs_text = sink.take_text();
    archive.programs.push_back(std::move(entry));
    if (verified) ++archive.verifiedProgramCount;
  }

  archive.schema = "velmora.locked_ai_research_program_archive.v1";
  archive.engine = kLockedCompilerEngine;
  archive.programCount = archive.programs.size();
  // verifiedProgramCount only increases for entries in archive.programs, so it never exceeds
  // programCount, and the subtraction cannot wrap.
  archive.blockedProgramCount = archive.programCount - archive.verifiedProgramCount;
  // A single blocked entry makes the whole archive "blocked". For example, 3 programs with 2
  // verified give status "blocked" and blockedProgramCount 1.
  if (archive.programCount == 0) archive.status = "empty";
  else if (archive.verifiedProgramCount == archive.programCount) archive.status = "verified";
  else archive.status = "blocked";
  // These flags are set to fixed values, whatever the store holds.
  archive.readOnly = true;
  archive.trainingOnly = true;
  archive.metricsBlockedWhenIdentityIsUnverified = true;
  archive.holdoutSelectionAllowed = false;
  archive.crossDesignPerformanceRankingAllowed = false;
  archive.readsInputFiles = true;
  programs_text += ']';

  // The archive's own members around `programs`, its fingerprint empty: the
  // text before the array (`head`) and after it (`tail`).
  std::size_t fingerprint_at = 0;
  std::size_t programs_at = 0;
  // Text mode keeps the written text, so it can be split around the array below.
  platform::json::CanonicalSink members(platform::json::CanonicalSink::Mode::Text);
  LockedAiResearchProgramArchive::json_spec().write_canonical_with(
      members, archive, [&](std::string_view name, platform::json::CanonicalSink& out) {
        // The fingerprint is written as an empty string. fingerprint_at skips the opening quote,
        // so the hex can later be inserted between the two quotes.
        if (name == "archiveFingerprintSha256") {
          fingerprint_at = out.out().size() + 1;  // just after the opening quote
          out.out() += "\"\"";
          return true;
        }
        // For "programs" the callback writes nothing and returns true. That leaves a gap at
        // programs_at where the array text is joined back in.
        if (name != "programs") return false;
        programs_at = out.out().size();
        return true;
      });
  const std::string around = members.take_text();
  // head must contain the fingerprint member, because the insert below uses fingerprint_at as an
  // offset into head. This only holds while the fingerprint member is written before programs.
  std::string head = around.substr(0, programs_at);
  const std::string_view tail = std::string_view(around).substr(programs_at);

  // Hashing the three pieces in order gives the same SHA-256 as hashing their concatenation. That
  // is the full archive text with an empty fingerprint, and the large array is not copied to build
  // it.
  platform::Sha256 digest;
  digest.update(head);
  digest.update(programs_text);
  digest.update(tail);
  archive.archiveFingerprintSha256 = digest.finish_hex();
  // The hash is taken before this insert, so the fingerprint covers the text with its own value
  // empty.
  head.insert(fingerprint_at, archive.archiveFingerprintSha256);
  // After these two steps programs_text holds head, the array and tail, which is the complete
  // canonical text returned with the record.
  programs_text.insert(0, head);
  programs_text += tail;
  return WithCanonicalText<LockedAiResearchProgramArchive>{std::move(archive), std::move(programs_text)};
}

Result<LockedAiResearchProgramArchive> compile_locked_ai_research_program_archive(ProgramDataDirectoryView& view) {
  // Compiles the text as well and then discards it, keeping only the record.
  ASSIGN_OR_RETURN(auto compiled, compile_locked_ai_research_program_archive_text(view));
  return std::move(compiled.record);
}

Result<LockedAiResearchProgramArchive> compile_locked_ai_research_program_archive(const std::string& data_root) {
  // Every call builds a new view. Callers that already hold a view can use the overload above and
  // share one load of the store.
  ProgramDataDirectoryView view(data_root);
  return compile_locked_ai_research_program_archive(view);
}

// ---- Archive verification ------------------------------------------------------------------

const RecordSpec<LockedAiResearchProgramArchiveVerificationReceipt>&
LockedAiResearchProgramArchiveVerificationReceipt::json_spec() {
  using R = LockedAiResearchProgramArchiveVerificationReceipt;
  // Built once, on the first call, and reused after that.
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
  // Rebuilds the archive from the store as it is now. If that fails, an error is returned rather
  // than a mismatch receipt.
  ASSIGN_OR_RETURN(auto current, compile_locked_ai_research_program_archive(view));

  // Recomputes the fingerprint from the supplied record's own content with its fingerprint
  // emptied. This tests whether the supplied body and its stated fingerprint agree, separately
  // from any store check.
  std::string body_fingerprint =
      platform::json::canonical_sha256_without_self(supplied, "archiveFingerprintSha256");

  const bool matches_body = supplied.archiveFingerprintSha256 == body_fingerprint;
  // Compares the supplied record with the rebuilt one as whole records, entries included.
  const bool matches_current = supplied == current;
  // Verification needs all three checks. If any one fails, the status is "identity_mismatch", and
  // the two match flags below show which check failed.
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
  // The status and counts are copied from the supplied archive, not the rebuilt one, so a mismatch
  // receipt reports what was supplied.
  receipt.archiveStatus = supplied.status;
  receipt.programCount = supplied.programCount;
  receipt.verifiedProgramCount = supplied.verifiedProgramCount;
  receipt.blockedProgramCount = supplied.blockedProgramCount;
  receipt.readsInputFiles = true;
  // The fingerprint member is cleared before hashing so the receipt's fingerprint covers the
  // receipt with that member empty. If fingerprinting fails, no receipt is returned.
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
