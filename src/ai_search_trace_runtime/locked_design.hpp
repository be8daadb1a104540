#pragma once
// A locked native research design: proving one record of the design store,
// with each of its branches and the graph the branches form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "platform/json_document.hpp"
#include "platform/result.hpp"

namespace velmora::ai_search_trace_runtime {

using platform::json::Node;
using platform::json::Value;

using kestrova::ai_search_trials::AiSearchActor;
using kestrova::ai_search_trials::AiSearchBranchDisposition;
using kestrova::ai_search_trials::AiSearchCompletenessAttestation;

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
platform::Result<LockedDesignBranch, std::string> verify_locked_design_branch(const Node& branch,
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
platform::Result<VerifiedLockedDesign, std::string> verify_locked_design_record(const Node& record);

}  // namespace velmora::ai_search_trace_runtime
