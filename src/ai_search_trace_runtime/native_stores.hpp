#pragma once
// The native research design and lineage stores: loading one store document,
// and proving its records — a locked design with its branches, and a lineage
// record against the verified design it names. Nothing here is cached: each
// call reads its arguments (or the store file) anew.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "src/store_documents/store_documents.hpp"

namespace velmora::ai_search_trace_runtime {

using platform::json::Array;
using platform::json::Value;

using kestrova::ai_search_trials::AiSearchActor;
using kestrova::ai_search_trials::AiSearchBranchDisposition;
using kestrova::ai_search_trials::AiSearchCompletenessAttestation;

// ---- Native design and lineage stores --------------------------------------

enum class NativeStoreKind { Design, Lineage };

// One loaded store document. `document` owns the parsed tree; records() views
// its `records` array, in stored order.
struct LoadedNativeStore {
  Value document;
  std::string storeFingerprintSha256;

  const Array& records() const;
};

// Reads one JSON document of at most 64 MiB from a regular file (symbolic
// links followed). `label` names the file in every message; the path never does.
platform::Result<Value, std::string> read_bounded_json_archive(const std::string& path, std::string_view label);
// The object's `schema` is a store string equal to `expected`.
platform::Status<std::string> require_schema(const Value& object, std::string_view expected, std::string_view label);
// The document's `storeFingerprintSha256` covers its `schema`, `version` and `records`.
platform::Status<std::string> verify_store_fingerprint(const Value& document, std::string_view label);
// Reads, scans and verifies one native store of the data directory.
platform::Result<LoadedNativeStore, std::string> load_native_store(const std::string& data_directory,
                                                                   NativeStoreKind kind);

// ---- Locked design branches ---------------------------------------------------

// One verified branch of a locked design.
struct LockedDesignBranch {
  std::string branchId;
  std::string branchKey;
  std::optional<std::string> parentBranchKey;
  std::string hypothesisFingerprintSha256;
  std::string executionFingerprintSha256;
  std::string branchFingerprintSha256;
  std::string family;
  std::uint64_t seed = 0;
  AiSearchActor actor{};
  AiSearchBranchDisposition disposition{};
  std::optional<std::string> pruneReason;
  std::optional<std::string> pruneEvidence;

  friend bool operator==(const LockedDesignBranch&, const LockedDesignBranch&) = default;
};

// Proves one stored branch object of a design whose asset and timeframe are given.
platform::Result<LockedDesignBranch, std::string> verify_locked_design_branch(const Value& branch,
                                                                              std::string_view asset,
                                                                              std::string_view timeframe);
// Unique identities, known parents and no parent cycle over one design's branches.
platform::Status<std::string> validate_locked_branch_graph(const std::vector<LockedDesignBranch>& branches);
// SHA-256 of the array of the branches' registry entries, in list order.
platform::Result<std::string, std::string> locked_program_branch_registry_fingerprint(
    const std::vector<LockedDesignBranch>& branches);

// ---- Locked design record --------------------------------------------------------

// One verified design record.
struct VerifiedLockedDesign {
  std::string designId;
  std::string designFingerprintSha256;
  std::string recordFingerprintSha256;
  std::string lockedAt;
  std::string catalogFingerprintSha256;
  std::string proofProfile;
  std::string asset;
  std::string timeframe;
  std::uint64_t barCount = 0;
  std::string generator;
  std::string proofContractSchema;
  std::string proofContractFingerprintSha256;
  std::string datasetId;
  std::string datasetFingerprintSha256;
  std::uint64_t rawBranchAttemptCount = 0;
  std::uint64_t measuredBranchCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::string branchRegistryFingerprintSha256;
  std::vector<LockedDesignBranch> branches;
  AiSearchCompletenessAttestation completenessAttestation;
};

// Proves one element of the design store's `records`.
platform::Result<VerifiedLockedDesign, std::string> verify_locked_design_record(const Value& record);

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
platform::Result<VerifiedLockedLineage, std::string> verify_locked_lineage_record(const Value& record,
                                                                                  const VerifiedLockedDesign& design);
// Proves the local proof verification of one measured lineage branch.
platform::Status<std::string> verify_lineage_proof_attestation(const Value& branch, std::string_view runId,
                                                               std::string_view datasetId,
                                                               std::string_view researchEvidenceReceiptSha256);

}  // namespace velmora::ai_search_trace_runtime
