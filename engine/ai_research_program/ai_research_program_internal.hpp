#pragma once
// The program register's own steps, exposed to its tests: identifier
// normalisation, the global trial register and its join, and the fingerprints
// and review receipt of the builder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/ai_research_program/ai_research_program.hpp"

namespace kestrova::ai_research_program {

// ---- Program identifiers and text normalisation ----------------------------

// EngineError::Parse holding `message`, no prefix added.
EngineError parse_error(std::string_view message);

// Trimmed (Unicode White_Space) text of minimum..maximum bytes of ASCII
// letters, digits and - . / : _; case kept. Error: "AI research program {}
// must be bounded ASCII identity text.".
EngineResult<std::string> normalize_identifier(std::string_view text, std::string_view label,
                                               std::size_t minimum, std::size_t maximum);
// Trimmed and fully lower-cased text of exactly 64 characters 0-9 a-f. Error:
// "AI research program {} must be a full SHA-256 fingerprint.".
EngineResult<std::string> normalize_sha256(std::string_view text, std::string_view label);
// "ARP-" plus 16 hexadecimal digits, returned upper-cased.
EngineResult<std::string> normalize_program_id(std::string_view text);
// "ANR-" plus 16 hexadecimal digits, returned upper-cased.
EngineResult<std::string> normalize_design_id(std::string_view text);
// prefix + "-" + the first 24 hex digits, upper-cased, of SHA-256 of
// "<design id>:<child identity>". Prefix "PBR" (branch ID) or "PBK" (key).
std::string program_branch_identity(std::string_view design_id, std::string_view child_identity,
                                    std::string_view prefix);
// The nomination with its design identifier normalised and its branch key
// trimmed and bounded (1 to 128 bytes).
EngineResult<AiResearchProgramReviewNomination> canonical_review_nomination(
    const AiResearchProgramReviewNomination& nomination);

// ---- Global trial register -----------------------------------------------

// What the join needs to know of one collected program branch.
struct ProgramBranchRecord {
  std::string designId;
  std::string designFingerprintSha256;
  std::string researchMissionId;
  AiSearchTrialBranchReceipt childReceipt;
  std::string programBranchId;
  std::string programBranchKey;
  std::optional<std::string> parentProgramBranchId;
};

// Appends one global branch input and one working record per child receipt of
// one design (normalised identities given), checking the child register's
// branch identities and the program-wide uniqueness of execution fingerprints.
EngineResult<platform::Unit> collect_program_branches(
    std::string_view design_id, std::string_view design_fingerprint, std::string_view research_mission_id,
    const AiSearchTrialRegisterInput& child_input, const AiSearchTrialRegisterReport& child_report,
    std::unordered_set<std::string>& execution_fingerprints, std::vector<AiSearchTrialBranchInput>& global_branches,
    std::vector<ProgramBranchRecord>& records);

// Builds the one trial register over all program branches.
EngineResult<AiSearchTrialRegisterReport> build_global_trial_register(
    std::string_view research_program_id, std::string_view design_registry_fingerprint, AiSearchActor attested_by,
    std::uint64_t minimum_pair_overlap, const std::vector<AiSearchTrialBranchInput>& global_branches);

// Joins the global register's branch receipts back to the collected branches;
// the result is sorted by designId, then child branchKey.
EngineResult<std::vector<AiResearchProgramBranchReceipt>> join_program_branches(
    const std::vector<ProgramBranchRecord>& records, const AiSearchTrialRegisterReport& global_report);

// ---- Program register builder -----------------------------------------------

// The program's input contract: written only to be fingerprinted.
struct ProgramInputFingerprintContract {
  std::string schema;
  std::string researchProgramId;
  std::string objectiveFingerprintSha256;
  AiResearchProgramCompletenessAttestation completenessAttestation;
  std::uint64_t minimumPairOverlap = 0;
  std::optional<AiResearchProgramReviewNomination> reviewNomination;
  bool holdoutUsedForProgramSelection = false;
  std::string datasetFingerprintSha256;
  std::string proofContractFingerprintSha256;
  std::vector<AiResearchProgramDesignReceipt> designs;
  std::string globalTrialRegisterInputFingerprintSha256;

  static const platform::json::RecordSpec<ProgramInputFingerprintContract>& json_spec();
};


// Lowercase hex SHA-256 of the record-order JSON of the thing, exactly as it
// stands (a list as "[" elements "," separated "]").
std::string serialized_fingerprint(const AiResearchProgramRegisterReport& report);
std::string serialized_fingerprint(const ProgramInputFingerprintContract& contract);
std::string serialized_fingerprint(const std::vector<AiResearchProgramDesignReceipt>& designs);
std::string serialized_fingerprint(const std::vector<AiResearchProgramBranchReceipt>& branches);

// Takes a report whose receiptFingerprintSha256 is empty and fills it with
// serialized_fingerprint of the report in that state.
AiResearchProgramRegisterReport finalize_report(AiResearchProgramRegisterReport report);

// The review receipt of the normalised nomination (or none) over the sorted
// program branch receipts.
EngineResult<AiResearchProgramReviewReceipt> build_review_receipt(
    const std::optional<AiResearchProgramReviewNomination>& nomination,
    const std::vector<AiResearchProgramBranchReceipt>& branches);

}  // namespace kestrova::ai_research_program
