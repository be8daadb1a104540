#pragma once
// The locked program compiler: reads and verifies the program authority store,
// recompiles every design of a locked research program through the native
// design authority, rebuilds and verifies the program register, and issues the
// locked register receipt, its verification, the read-only archive of all
// stored programs and the archive's verification.
//
// Every operation reads the data directory through the request's
// ProgramDataDirectoryView and returns its record or one message text; nothing
// is written, and nothing outlives the request. Each operation also has an
// overload on the bare path, which answers over a fresh view.
//
// Names of a design authority, from the stored form to the compiled one:
// - VerifiedLockedDesign: one record of the native design store, proven in
//   full (locked_design.hpp, native design authority).
// - LockedNativeDesignAuthority: the requested design with its one verified
//   lineage and the two store fingerprints (design_bundle.hpp).
// - LockedNativeProgramDesignAuthority: a design's locked identity as both
//   sides compare it: built from a VerifiedLockedDesign by the native
//   authority and parsed from a program record here (ai_search_trace_runtime.hpp).
// - StoredProgramDesignAuthority: one design as a program record stores it,
//   that identity plus its stored lock time (program_designs.hpp).
// - DurableAiSearchDesignAuthorityReceipt: the identities a compiled design
//   register names as its source (durable_register.hpp).
// `kestrova_cuda_engine` and the `rust_...`/`cuda` engine identifiers are fixed
// names of the stored and printed formats; everything runs on the CPU.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_research_program/ai_research_program.hpp"
#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "src/ai_research_program_runtime/program_designs.hpp"
#include "src/ai_research_program_runtime/program_object.hpp"
#include "src/ai_research_program_runtime/program_runtime_types.hpp"
#include "src/ai_research_program_runtime/program_store.hpp"
#include "src/ai_search_trace_runtime/ai_search_trace_runtime.hpp"
#include "src/store_documents/store_documents.hpp"

namespace velmora::ai_research_program_runtime {

// ---- Locked register receipt ---------------------------------------------------------

struct LockedAiResearchProgramChildReceipt {
  std::string designId;
  std::string designFingerprintSha256;
  std::string designLockedAt;
  std::string lineageRecordedAt;
  std::string lineageReceiptId;
  std::string lineageRecordFingerprintSha256;
  std::string childRegisterReceiptSha256;
  std::string childTrialRegisterReceiptSha256;
  std::string childVerificationReceiptSha256;

  static const platform::json::RecordSpec<LockedAiResearchProgramChildReceipt>& json_spec();
  friend bool operator==(const LockedAiResearchProgramChildReceipt& a, const LockedAiResearchProgramChildReceipt& b) {
    return json_spec().equal(a, b);
  }
};

inline constexpr std::string_view kLockedReceiptSchema = "velmora.locked_ai_research_program_register_receipt.v1";
inline constexpr std::string_view kLockedCompilerEngine = "rust_locked_ai_research_program_authority_compiler_v1";
inline constexpr std::string_view kLockedReceiptStatement =
    "The compiler loaded one immutable Program authority, verified every current child Design and terminal "
    "lineage, reconstructed each training-only child register from Run-bound Rust traces, and recomputed one "
    "global multi-Design trial register.";
inline constexpr std::string_view kLockedReceiptLimitation =
    "This receipt audits only the predeclared training search universe. It does not rank Designs by "
    "performance, open holdout data, authorize export or publication, predict future returns, or place trades.";

struct LockedAiResearchProgramRegisterReceipt {
  std::string schema;
  std::string engine;
  std::string status;
  std::string researchProgramId;
  std::string programFingerprintSha256;
  std::string authorityRecordFingerprintSha256;
  std::string designStoreFingerprintSha256AtLock;
  std::string lineageStoreFingerprintSha256AtLock;
  std::string lockedAt;
  std::string objectiveFingerprintSha256;
  bool authorityVerified = false;
  bool temporalPredeclarationVerified = false;
  bool childRegistersVerified = false;
  std::vector<LockedAiResearchProgramChildReceipt> childReceipts;
  AiResearchProgramRegisterReport programRegister;
  AiResearchProgramRegisterVerificationReceipt programRegisterVerification;
  bool createsRun = false;
  bool opensHoldout = false;
  bool writesLedger = false;
  bool writesClipboard = false;
  bool opensTradingView = false;
  bool publishesReport = false;
  bool placesOrders = false;
  bool usesNetwork = false;
  bool readsInputFiles = false;
  bool writesFiles = false;
  std::string statement;
  std::string limitation;
  std::string receiptFingerprintSha256;

  static const platform::json::RecordSpec<LockedAiResearchProgramRegisterReceipt>& json_spec();
  friend bool operator==(const LockedAiResearchProgramRegisterReceipt& a,
                         const LockedAiResearchProgramRegisterReceipt& b) {
    return json_spec().equal(a, b);
  }
};

// The self-fingerprint of any record of this module: the canonical JSON of the
// record's value tree (every field present), written straight into the digest.
// The caller sets the record's own fingerprint field to the empty string first.
// Writing to memory cannot fail, so the canonicalization message never arises.
template <class R>
Result<std::string> fingerprint_serializable(const R& record) {
  return platform::json::canonical_sha256(record);
}

// A result record together with its canonical text (its own fingerprint in
// place): the text is written once, when the fingerprint is taken, and the
// archive and the response use it rather than writing the record again.
template <class R>
struct WithCanonicalText {
  R record;
  std::string canonicalText;
};

// ---- Locked register compilation -----------------------------------------------------

// Recompiles one stored program, one design after another, into its
// fingerprinted receipt; the first failed check is the message.
Result<LockedAiResearchProgramRegisterReceipt> compile_locked_ai_research_program_register(
    ProgramDataDirectoryView& view, const std::string& research_program_id);
Result<LockedAiResearchProgramRegisterReceipt> compile_locked_ai_research_program_register(
    const std::string& data_root, const std::string& research_program_id);
// The same with the receipt's canonical text.
Result<WithCanonicalText<LockedAiResearchProgramRegisterReceipt>> compile_locked_ai_research_program_register_text(
    ProgramDataDirectoryView& view, const std::string& research_program_id);

// ---- Receipt verification ------------------------------------------------------------

struct LockedAiResearchProgramVerificationReceipt {
  std::string schema;
  std::string engine;
  std::string status;
  bool verified = false;
  bool accountingSafeToRead = false;
  std::string researchProgramId;
  std::string expectedReceiptFingerprintSha256;
  std::string recomputedReceiptFingerprintSha256;
  std::string expectedProgramRegisterReceiptSha256;
  std::string recomputedProgramRegisterReceiptSha256;
  std::string expectedAuthorityRecordFingerprintSha256;
  std::string recomputedAuthorityRecordFingerprintSha256;
  bool createsRun = false;
  bool opensHoldout = false;
  bool writesLedger = false;
  bool writesClipboard = false;
  bool opensTradingView = false;
  bool publishesReport = false;
  bool placesOrders = false;
  bool usesNetwork = false;
  bool readsInputFiles = false;
  bool writesFiles = false;
  std::string receiptFingerprintSha256;

  // Written only (value tree and equality); no request carries it.
  static const platform::json::RecordSpec<LockedAiResearchProgramVerificationReceipt>& json_spec();
  friend bool operator==(const LockedAiResearchProgramVerificationReceipt& a,
                         const LockedAiResearchProgramVerificationReceipt& b) {
    return json_spec().equal(a, b);
  }
};

// Recompiles the supplied receipt's program and compares the two receipts; a
// difference is a receipt with status "identity_mismatch", not a failure.
Result<LockedAiResearchProgramVerificationReceipt> verify_locked_ai_research_program_register(
    ProgramDataDirectoryView& view, const LockedAiResearchProgramRegisterReceipt& supplied);
Result<LockedAiResearchProgramVerificationReceipt> verify_locked_ai_research_program_register(
    const std::string& data_root, const LockedAiResearchProgramRegisterReceipt& supplied);

// ---- Program archive ---------------------------------------------------------------------

inline constexpr std::string_view kBlockedReason =
    "Program evidence is incomplete or inconsistent. Accounting and metrics are blocked.";

struct LockedAiResearchProgramArchiveEntry {
  std::string schema;
  std::string status;
  std::string identityStatus;
  bool accountingSafeToRead = false;
  std::string researchProgramId;
  std::string programFingerprintSha256;
  std::string lockedAt;
  std::optional<LockedAiResearchProgramRegisterReceipt> receipt;
  std::optional<std::string> blockedReason;
  std::string entryFingerprintSha256;

  static const platform::json::RecordSpec<LockedAiResearchProgramArchiveEntry>& json_spec();
  friend bool operator==(const LockedAiResearchProgramArchiveEntry& a, const LockedAiResearchProgramArchiveEntry& b) {
    return json_spec().equal(a, b);
  }
};

struct LockedAiResearchProgramArchive {
  std::string schema;
  std::string engine;
  std::string status;
  std::uint64_t programCount = 0;
  std::uint64_t verifiedProgramCount = 0;
  std::uint64_t blockedProgramCount = 0;
  std::vector<LockedAiResearchProgramArchiveEntry> programs;
  bool readOnly = false;
  bool trainingOnly = false;
  bool metricsBlockedWhenIdentityIsUnverified = false;
  bool holdoutSelectionAllowed = false;
  bool crossDesignPerformanceRankingAllowed = false;
  bool createsRun = false;
  bool opensHoldout = false;
  bool writesLedger = false;
  bool writesClipboard = false;
  bool opensTradingView = false;
  bool publishesReport = false;
  bool placesOrders = false;
  bool usesNetwork = false;
  bool readsInputFiles = false;
  bool writesFiles = false;
  std::string archiveFingerprintSha256;

  static const platform::json::RecordSpec<LockedAiResearchProgramArchive>& json_spec();
  friend bool operator==(const LockedAiResearchProgramArchive& a, const LockedAiResearchProgramArchive& b) {
    return json_spec().equal(a, b);
  }
};

// Compiles every stored program in store order; a program that fails is a
// blocked entry. Only a store that cannot be loaded fails the operation.
Result<LockedAiResearchProgramArchive> compile_locked_ai_research_program_archive(ProgramDataDirectoryView& view);
Result<LockedAiResearchProgramArchive> compile_locked_ai_research_program_archive(const std::string& data_root);
// The same with the archive's canonical text.
Result<WithCanonicalText<LockedAiResearchProgramArchive>> compile_locked_ai_research_program_archive_text(
    ProgramDataDirectoryView& view);

// ---- Archive verification ------------------------------------------------------------------

struct LockedAiResearchProgramArchiveVerificationReceipt {
  std::string schema;
  std::string engine;
  std::string status;
  bool verified = false;
  bool safeToRenderRedactedArchive = false;
  std::string expectedArchiveFingerprintSha256;
  std::string recomputedExpectedArchiveFingerprintSha256;
  std::string currentArchiveFingerprintSha256;
  bool expectedArchiveFingerprintMatchesBody = false;
  bool archiveMatchesCurrentStore = false;
  std::string archiveStatus;
  std::uint64_t programCount = 0;
  std::uint64_t verifiedProgramCount = 0;
  std::uint64_t blockedProgramCount = 0;
  bool createsRun = false;
  bool opensHoldout = false;
  bool writesLedger = false;
  bool writesClipboard = false;
  bool opensTradingView = false;
  bool publishesReport = false;
  bool placesOrders = false;
  bool usesNetwork = false;
  bool readsInputFiles = false;
  bool writesFiles = false;
  std::string receiptFingerprintSha256;

  // Written only (value tree and equality); no request carries it.
  static const platform::json::RecordSpec<LockedAiResearchProgramArchiveVerificationReceipt>& json_spec();
  friend bool operator==(const LockedAiResearchProgramArchiveVerificationReceipt& a,
                         const LockedAiResearchProgramArchiveVerificationReceipt& b) {
    return json_spec().equal(a, b);
  }
};

// Recomputes the archive of the current stores and compares the supplied one
// with it; a difference is a receipt with status "identity_mismatch".
Result<LockedAiResearchProgramArchiveVerificationReceipt> verify_locked_ai_research_program_archive_snapshot(
    ProgramDataDirectoryView& view, const LockedAiResearchProgramArchive& supplied);
Result<LockedAiResearchProgramArchiveVerificationReceipt> verify_locked_ai_research_program_archive_snapshot(
    const std::string& data_root, const LockedAiResearchProgramArchive& supplied);

}  // namespace velmora::ai_research_program_runtime
