#pragma once
// The program object of one authority record: its identity, objective,
// completeness, policy, review nomination, designs and the registries and
// fingerprint that cover them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_document.hpp"
#include "platform/json_writer.hpp"
#include "src/ai_research_program_runtime/program_designs.hpp"

namespace velmora::ai_research_program_runtime {

// ---- Program authority object ----------------------------------------------------

// "ARP-" and 16 upper-case hexadecimal digits.
Status validate_program_id(std::string_view research_program_id);
// The program's `completenessAttestation` against its actor.
Status verify_completeness(const platform::json::Node& program, AiSearchActor actor);
// The twelve flags of the program's `policy`.
Status verify_program_policy(const platform::json::Node& program);
// None for a null `reviewNomination`; otherwise the nominated texts, unchanged,
// once they name a measured branch of one of the parsed designs.
Result<std::optional<AiResearchProgramReviewNomination>> parse_review_nomination(
    const platform::json::Node& program, const std::vector<StoredProgramDesignAuthority>& designs);
// Canonical fingerprint of the program object without its identifier, its own
// fingerprint and every design's `designLockedAt`.
Result<std::string> program_fingerprint(const platform::json::Node& program);

// The canonical texts of the values that the design and branch registry
// fingerprints cover, written from the parsed fields.
void write_program_branch_authority_value(platform::json::CanonicalSink& sink,
                                          const LockedNativeProgramBranchAuthority& branch);
void write_program_branch_value(platform::json::CanonicalSink& sink, const StoredProgramDesignAuthority& design,
                                const LockedNativeProgramBranchAuthority& branch);
void write_program_design_identity_value(platform::json::CanonicalSink& sink,
                                         const StoredProgramDesignAuthority& design);

// What the program object's checks yield to the record that holds it.
struct VerifiedProgramObject {
  std::string researchProgramId;
  std::string fingerprintSha256;
  std::string objectiveFingerprintSha256;
  AiSearchActor actor = AiSearchActor::Agent;
  std::uint64_t minimumPairOverlap = 0;
  std::optional<AiResearchProgramReviewNomination> reviewNomination;
  std::string datasetFingerprintSha256;
  std::string proofContractFingerprintSha256;
  std::uint64_t rawBranchAttemptCount = 0;
  std::uint64_t measuredBranchCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::vector<StoredProgramDesignAuthority> designs;
};

// Every check of one record's `program` object, in order.
Result<VerifiedProgramObject> verify_program_object(const platform::json::Node& program);

}  // namespace velmora::ai_research_program_runtime
