#pragma once
// The store's own steps, exposed to its tests and to the tools that build
// stores: the mission layout, the end-to-end mission load and the receipt
// body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/research_evidence_store/research_evidence_store.hpp"

namespace kestrova::research_evidence_store {

// ---- Store loading -----------------------------------------------------------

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

}  // namespace kestrova::research_evidence_store
