/*
 * Loads and verifies the program authority store file. load_program_authorities reads the file
 * under the data root, parses it as JSON and passes the root to verify_program_store_document.
 * That function checks the store envelope and fingerprint, then checks each record through
 * verify_program_record, which runs verify_program_object on the record's `program`.
 * ProgramDataDirectoryView keeps the first load result, including a failure. A missing file counts
 * as a store with no records.
 */
#include "src/ai_research_program_runtime/program_store.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/files.hpp"
#include "platform/json_document.hpp"
#include "src/ai_research_program_runtime/program_object.hpp"
#include "src/ai_research_program_runtime/program_records_internal.hpp"
#include "src/store_documents/data_directory_layout.hpp"

namespace velmora::ai_research_program_runtime {

using namespace program_records;

namespace {

// More than 128 records fails before the store fingerprint or any record is checked.
constexpr std::uint64_t kStoreRecordBound = 128;

constexpr std::string_view kStoreSchema = "velmora.ai_research_program_authority_store.v1";
constexpr std::string_view kRecordSchema = "velmora.ai_research_program_authority_record.v1";

constexpr std::string_view kStoreLabel = "Program store";
constexpr std::string_view kRecordLabel = "Program authority record";

constexpr std::string_view kRecordIdentityMessage = "AI research Program authority record identity is inconsistent.";
constexpr std::string_view kStoreSchemaMessage = "AI research Program authority store schema is unsupported.";
constexpr std::string_view kStoreBoundMessage = "AI research Program authority store is missing or exceeds its bound.";

}  // namespace

// The embedded program is verified first. The record's identifier and program fingerprint must
// then equal the values that check returned, so a record cannot name a program other than the one
// it holds.
Result<StoredProgramAuthority> verify_program_record(const Node& record) {
  TRY(assert_exact_keys(record,
                            {"schema", "researchProgramId", "programFingerprintSha256", "lockedAt",
                             "designStoreFingerprintSha256AtLock", "lineageStoreFingerprintSha256AtLock",
                             "program", "recordFingerprintSha256"},
                            kRecordLabel));
  ASSIGN_OR_RETURN(auto schema, required_string(record, "schema", kRecordLabel));
  if (schema != kRecordSchema)
    return platform::fail("AI research Program authority record schema is unsupported.");
  ASSIGN_OR_RETURN(auto program, verify_program_object(member(record, "program")));
  // `lockedAt` must parse as a timestamp but is kept as the text that was read.
  ASSIGN_OR_RETURN(auto locked_at, required_string(record, "lockedAt", kRecordLabel));
  TRY(parse_timestamp(locked_at, "Program authority record lockedAt"));
  ASSIGN_OR_RETURN(auto program_id, required_string(record, "researchProgramId", kRecordLabel));
  if (program_id != program.researchProgramId) return platform::fail(kRecordIdentityMessage);
  ASSIGN_OR_RETURN(auto program_fingerprint_read,
                   required_sha256(record, "programFingerprintSha256", kRecordLabel, kWording));
  if (program_fingerprint_read != program.fingerprintSha256)
    return platform::fail(kRecordIdentityMessage);
  // The record fingerprint covers every record key except itself, including the whole `program`
  // object as stored.
  ASSIGN_OR_RETURN(auto computed,
                   picked_sha256(record,
                                     {"schema", "researchProgramId", "programFingerprintSha256", "lockedAt",
                                      "designStoreFingerprintSha256AtLock", "lineageStoreFingerprintSha256AtLock",
                                      "program"},
                                     kRecordLabel, kWording));
  ASSIGN_OR_RETURN(auto record_fingerprint,
                   required_sha256(record, "recordFingerprintSha256", kRecordLabel, kWording));
  if (record_fingerprint != computed)
    return platform::fail("AI research Program authority record fingerprint is inconsistent.");
  // Both fingerprints at lock are only required to be SHA-256 values here and are carried into the
  // result as read.
  ASSIGN_OR_RETURN(auto design_store,
                   required_sha256(record, "designStoreFingerprintSha256AtLock", kRecordLabel, kWording));
  ASSIGN_OR_RETURN(auto lineage_store,
                   required_sha256(record, "lineageStoreFingerprintSha256AtLock", kRecordLabel, kWording));

  // The result combines the record-level fields with the program's verified fields, moving them
  // out of `program`.
  StoredProgramAuthority stored;
  stored.researchProgramId = std::move(program.researchProgramId);
  stored.programFingerprintSha256 = std::move(program.fingerprintSha256);
  stored.recordFingerprintSha256 = std::move(record_fingerprint);
  stored.designStoreFingerprintSha256AtLock = std::move(design_store);
  stored.lineageStoreFingerprintSha256AtLock = std::move(lineage_store);
  stored.lockedAt = std::move(locked_at);
  stored.objectiveFingerprintSha256 = std::move(program.objectiveFingerprintSha256);
  stored.actor = program.actor;
  stored.minimumPairOverlap = program.minimumPairOverlap;
  stored.reviewNomination = std::move(program.reviewNomination);
  stored.datasetFingerprintSha256 = std::move(program.datasetFingerprintSha256);
  stored.proofContractFingerprintSha256 = std::move(program.proofContractFingerprintSha256);
  stored.rawBranchAttemptCount = program.rawBranchAttemptCount;
  stored.measuredBranchCount = program.measuredBranchCount;
  stored.prunedBeforeBacktestCount = program.prunedBeforeBacktestCount;
  stored.designs = std::move(program.designs);
  return stored;
}

// Errors are handled by stage. A missing path at inspection yields an empty list, and a
// non-regular or oversized file gets the bound message. Other inspection failures and read
// failures report the system error text.
Result<std::vector<StoredProgramAuthority>> load_program_authorities(const std::string& data_root) {
  const std::string path = platform::files::join(data_root, store_documents::kProgramStoreFile);
  auto bytes = platform::files::read_store_file(path, {platform::files::kStoreFileBound, true});
  if (!bytes) {
    const platform::files::StoreFileError& error = bytes.error();
    switch (error.stage) {
      case platform::files::StoreFileStage::Inspect:
        // No store (or a link to nothing, or no data root at all) holds no programs.
        if (error.os.code == ENOENT) return std::vector<StoredProgramAuthority>();
        return platform::fail(fill_message("Unable to inspect Program store: {}", {error.os.message}));
      case platform::files::StoreFileStage::NotRegular:
      case platform::files::StoreFileStage::TooLarge: return platform::fail(kStoreBoundMessage);
      case platform::files::StoreFileStage::Read: break;
    }
    return platform::fail(fill_message("Unable to read Program store: {}", {error.os.message}));
  }
  // A parse failure reports the parser's message; a parsed document is verified in full before any
  // authority is returned.
  auto document = platform::json::Document::parse(std::move(bytes).value());
  if (!document)
    return platform::fail(fill_message("AI research Program store contains invalid JSON: {}", {document.error()}));
  return verify_program_store_document(document->root());
}

// The first call loads and stores the result in programs_, success or failure. Later calls reuse
// it without rereading, so this view does not see changes made to the file after that call.
Result<const std::vector<StoredProgramAuthority>*> ProgramDataDirectoryView::program_authorities() {
  if (!programs_) programs_.emplace(load_program_authorities(path()));
  return lend(*programs_);
}

Result<std::vector<StoredProgramAuthority>> verify_program_store_document(const Node& document) {
  // The sensitive-field scan covers the whole document from the root path "$" and runs before any
  // other check.
  TRY(assert_no_sensitive_fields(document, "$", kWording));
  TRY(assert_exact_keys(document, {"schema", "version", "records", "storeFingerprintSha256"}, kStoreLabel));
  ASSIGN_OR_RETURN(auto schema, required_string(document, "schema", kStoreLabel));
  if (schema != kStoreSchema) return platform::fail(kStoreSchemaMessage);
  ASSIGN_OR_RETURN(auto version, required_u64(document, "version", kStoreLabel));
  // Only version 1 is accepted, and any other version fails with the same message as an unknown
  // schema.
  if (version != 1) return platform::fail(kStoreSchemaMessage);
  ASSIGN_OR_RETURN(auto records, required_array(document, "records", kStoreLabel));
  if (records.size() > kStoreRecordBound)
    return platform::fail("AI research Program authority store exceeds its record bound.");
  // The store fingerprint covers schema, version and records as stored, and it is checked before
  // any record is verified.
  ASSIGN_OR_RETURN(auto computed, picked_sha256(document, {"schema", "version", "records"}, kStoreLabel, kWording));
  ASSIGN_OR_RETURN(auto store_fingerprint,
                   required_sha256(document, "storeFingerprintSha256", kStoreLabel, kWording));
  if (store_fingerprint != computed)
    return platform::fail("AI research Program authority store fingerprint does not match its content.");

  std::vector<StoredProgramAuthority> programs;
  for (const Node& element : records) {
    ASSIGN_OR_RETURN(auto program, verify_program_record(element));
    // Records must be in strictly ascending researchProgramId order, which also rejects two
    // records for the same program.
    if (!programs.empty() && !(programs.back().researchProgramId < program.researchProgramId))
      return platform::fail("AI research Program authority records are duplicated or unsorted.");
    programs.push_back(std::move(program));
  }
  return programs;
}

}  // namespace velmora::ai_research_program_runtime
