#pragma once
// The store's own steps, exposed to its tests and to the tools that build
// stores: the commit records, the mission layout, the end-to-end mission load
// and the receipt body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/research_evidence_store/research_evidence_store.hpp"

namespace kestrova::research_evidence_store {

// ---- Store loading -----------------------------------------------------------

struct SnapshotPointer {
  std::uint64_t ordinal = 0;
  std::uint64_t eventCount = 0;
  std::string ledgerFingerprintSha256;
  std::string contentFingerprintSha256;

  static const platform::json::RecordSpec<SnapshotPointer>& json_spec();
};

struct StoreCommit {
  std::string schema;
  std::uint32_t version = 0;
  std::uint64_t ordinal = 0;
  std::string missionId;
  std::string headerFingerprintSha256;
  std::string previousCommitFingerprintSha256;
  SnapshotPointer snapshot;
  std::string commitFingerprintSha256;

  static const platform::json::RecordSpec<StoreCommit>& json_spec();
};

struct LoadedMission {
  ResearchEvidenceLedger ledger;     // the ledger of the highest ordinal
  std::vector<StoreCommit> commits;  // in ordinal order; never empty
  std::size_t orphanSnapshotCount = 0;
};

EngineError parse_error(std::string_view message);
// "Research evidence {label} must be SHA-256." unless 64 hex digits of either case.
Status require_sha256(std::string_view value, std::string_view label);
// "mission-" + lowercase hex SHA-256 of the identifier's bytes, untrimmed.
std::string mission_directory_name(std::string_view missionId);
// Lowercase hex SHA-256 of the commit's first seven fields in record order
// (the key commitFingerprintSha256 left out).
std::string commit_fingerprint(const StoreCommit& commit);
// Paths of the directory's JSON files in ascending byte order of file name.
EngineResult<std::vector<std::string>> sorted_json_paths(const std::string& directory);
// Loads and verifies one mission directory end to end.
EngineResult<LoadedMission> load_mission(const std::string& missionDirectory);

// The record-order text the receipt fingerprint covers: the first sixteen
// fields (the key receiptFingerprintSha256 left out).
std::string receipt_body_json(const ResearchEvidenceStoreReceipt& receipt);
EngineResult<ResearchEvidenceStoreReceipt> receipt_for_loaded(const LoadedMission& mission);

}  // namespace kestrova::research_evidence_store
