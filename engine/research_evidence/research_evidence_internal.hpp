#pragma once
// The ledger's own steps, exposed to its tests and to the tools that build
// ledgers: the fingerprint bodies and their digests, the field checks and the
// branch state machine.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/research_evidence/research_evidence.hpp"

namespace kestrova::research_evidence {

// What an event fingerprint covers; built in memory only.
struct ResearchEventEnvelope {
  std::string schema;
  std::uint64_t sequence = 0;
  std::string previousEventSha256;
  std::string payloadFingerprintSha256;
  ResearchEventInput payload;

  static const platform::json::RecordSpec<ResearchEventEnvelope>& json_spec();
};

// What the ledger fingerprint covers; built in memory only.
struct ResearchLedgerFingerprintBody {
  std::string schema;
  std::string headerFingerprintSha256;
  std::uint64_t eventCount = 0;
  std::string headEventSha256;

  static const platform::json::RecordSpec<ResearchLedgerFingerprintBody>& json_spec();
};

// ---- Validation helpers ------------------------------------------------------

EngineError parse_error(std::string_view message);
// "Research ledger {label} is empty or too long." unless at most 2048 bytes and
// non-empty after trimming Unicode whitespace.
Status require_text(std::string_view value, std::string_view label);
// "Research ledger {label} must be SHA-256." unless 64 hex digits of either case.
Status require_sha256(std::string_view value, std::string_view label);
Status validate_header(const ResearchLedgerHeaderInput& header);
Status validate_event_input(const ResearchEventInput& payload);
Status require_branch_identity(const ResearchEventInput& payload);
// Lowercase hex SHA-256 of a record's compact record-order JSON form.
std::string sha256_json(const ResearchLedgerHeaderInput& header);
std::string sha256_json(const ResearchEventInput& payload);
std::string sha256_json(const ResearchEventEnvelope& envelope);
std::string sha256_json(const ResearchLedgerFingerprintBody& body);

// ---- Branch state machine ----------------------------------------------------

// A branch's state is the type of the last event applied to it (never
// HypothesisDeclared).
using BranchState = ResearchEventType;

struct BranchEntry {
  std::string candidateFingerprintSha256;
  BranchState state = ResearchEventType::BranchProposed;
};

using DeclaredHypotheses = std::unordered_set<std::string>;
using BranchTable = std::unordered_map<std::string, BranchEntry>;

// Applies one payload to the replay state; on failure the state is unchanged.
Status apply_transition(const ResearchEventInput& payload, DeclaredHypotheses& hypotheses,
                        BranchTable& branches);

}  // namespace kestrova::research_evidence
