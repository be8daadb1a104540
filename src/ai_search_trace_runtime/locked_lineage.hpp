#pragma once
// A locked native research lineage: proving one record of the lineage store
// against the verified design it names.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/locked_design.hpp"

namespace velmora::ai_search_trace_runtime {

// ---- Locked lineage record -----------------------------------------------------

// The outcome of one design branch in a verified lineage.
struct LockedLineageBranch {
  std::string state;
  std::optional<std::string> runId;
  std::optional<std::string> datasetId;
  std::optional<std::string> datasetFingerprintSha256;
  std::optional<std::string> researchEvidenceReceiptSha256;
  std::optional<std::string> rustResearchMissionId;
  std::optional<std::string> runFingerprint;
  bool identityVerified = false;
  bool proofReceiptVerified = false;

  friend bool operator==(const LockedLineageBranch&, const LockedLineageBranch&) = default;
};

// One lineage record verified against its design.
struct VerifiedLockedLineage {
  std::string lineageReceiptId;
  std::string lineageFingerprintSha256;
  std::string recordFingerprintSha256;
  std::string recordedAt;
  std::string designId;
  std::string designFingerprintSha256;
  std::string missionId;
  std::string missionFingerprintSha256;
  std::string proofContractFingerprintSha256;
  std::string datasetId;
  std::string datasetFingerprintSha256;
  // Keyed by branchKey; used for lookups only.
  std::map<std::string, LockedLineageBranch, std::less<>> branches;
};

// Proves one element of the lineage store's `records` against the verified
// design that its `designId` names.
platform::Result<VerifiedLockedLineage, std::string> verify_locked_lineage_record(const Node& record,
                                                                                  const VerifiedLockedDesign& design);
// Proves the local proof verification of one measured lineage branch.
platform::Status<std::string> verify_lineage_proof_attestation(const Node& branch, std::string_view runId,
                                                               std::string_view datasetId,
                                                               std::string_view researchEvidenceReceiptSha256);

}  // namespace velmora::ai_search_trace_runtime
