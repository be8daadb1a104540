#pragma once
// The research evidence ledger of one mission: its records and their reading
// from a snapshot's JSON text, the four fingerprint forms, the full validation
// (bounds, per-type identities, hash chain, seals), the branch state machine
// replayed over the events, and the ledger summary.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/model/model.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace kestrova::research_evidence {

using model::EngineError;
using model::EngineResult;
using Status = platform::Status<EngineError>;

inline constexpr std::string_view kLedgerSchema = "velmora.research_evidence_ledger.v1";
inline constexpr std::string_view kSummarySchema = "velmora.research_evidence_ledger_summary.v1";
inline constexpr std::string_view kSummaryStatement =
    "Raw trials include every proposed branch, including branches pruned before backtest. "
    "This summary does not treat correlated variants as independent trials.";
// Stands for "no predecessor": the first event's previousEventSha256 and the
// head of a ledger without events.
inline constexpr std::string_view kGenesisPredecessor =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::size_t kMaxTextBytes = 2048;
inline constexpr std::size_t kMaxMetadataKeyBytes = 128;
inline constexpr std::size_t kMaxMetadataEntries = 64;

// ---- Records -----------------------------------------------------------------

enum class ResearchEventType {
  HypothesisDeclared,
  BranchProposed,
  BranchPrunedBeforeBacktest,
  BranchMeasured,
  BranchSelected,
  HoldoutOpened,
  BranchRejected,
  BranchCanceled,
};

enum class ResearchActor { Human, Agent, System };

}  // namespace kestrova::research_evidence

template <>
struct platform::json::EnumNames<kestrova::research_evidence::ResearchEventType> {
  using E = kestrova::research_evidence::ResearchEventType;
  static constexpr std::string_view type_name = "ResearchEventType";
  static constexpr std::array<std::pair<E, std::string_view>, 8> values{{
      {E::HypothesisDeclared, "hypothesis_declared"},
      {E::BranchProposed, "branch_proposed"},
      {E::BranchPrunedBeforeBacktest, "branch_pruned_before_backtest"},
      {E::BranchMeasured, "branch_measured"},
      {E::BranchSelected, "branch_selected"},
      {E::HoldoutOpened, "holdout_opened"},
      {E::BranchRejected, "branch_rejected"},
      {E::BranchCanceled, "branch_canceled"},
  }};
};

template <>
struct platform::json::EnumNames<kestrova::research_evidence::ResearchActor> {
  using E = kestrova::research_evidence::ResearchActor;
  static constexpr std::string_view type_name = "ResearchActor";
  static constexpr std::array<std::pair<E, std::string_view>, 3> values{{
      {E::Human, "human"},
      {E::Agent, "agent"},
      {E::System, "system"},
  }};
};

namespace kestrova::research_evidence {

using Metadata = std::map<std::string, std::string>;

struct ResearchLedgerHeaderInput {
  std::string missionId;
  std::string objective;
  std::string datasetFingerprintSha256;
  std::string protocolVersion;
  std::string createdAt;
  ResearchActor actor = ResearchActor::Human;

  static const platform::json::RecordSpec<ResearchLedgerHeaderInput>& json_spec();
};

// One event as stored: the chain fields, then the payload fields.
struct ResearchLedgerEvent {
  std::uint64_t sequence = 0;
  std::string previousEventSha256;
  std::string payloadFingerprintSha256;
  std::string eventFingerprintSha256;
  ResearchEventType eventType = ResearchEventType::HypothesisDeclared;
  std::string occurredAt;
  ResearchActor actor = ResearchActor::Human;
  std::optional<std::string> hypothesisId;
  std::optional<std::string> branchId;
  std::optional<std::string> parentBranchId;
  std::optional<std::string> candidateFingerprintSha256;
  std::optional<std::string> runId;
  std::optional<std::string> proofKey;
  std::optional<std::string> reason;
  Metadata metadata;

  static const platform::json::RecordSpec<ResearchLedgerEvent>& json_spec();
  // All fifteen fields, texts byte for byte, metadata entry by entry.
  friend bool operator==(const ResearchLedgerEvent& a, const ResearchLedgerEvent& b);
};

// The payload of one event: what the payload fingerprint covers.
struct ResearchEventInput {
  ResearchEventType eventType = ResearchEventType::HypothesisDeclared;
  std::string occurredAt;
  ResearchActor actor = ResearchActor::Human;
  std::optional<std::string> hypothesisId;
  std::optional<std::string> branchId;
  std::optional<std::string> parentBranchId;
  std::optional<std::string> candidateFingerprintSha256;
  std::optional<std::string> runId;
  std::optional<std::string> proofKey;
  std::optional<std::string> reason;
  Metadata metadata;

  static const platform::json::RecordSpec<ResearchEventInput>& json_spec();
  // Copies the eleven payload fields of a stored event.
  static ResearchEventInput from_event(const ResearchLedgerEvent& event);
};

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

struct ResearchLedgerSummary;

struct ResearchEvidenceLedger {
  std::string schema;
  ResearchLedgerHeaderInput header;
  std::string headerFingerprintSha256;
  std::vector<ResearchLedgerEvent> events;
  std::string headEventSha256;
  std::string ledgerFingerprintSha256;

  static const platform::json::RecordSpec<ResearchEvidenceLedger>& json_spec();

  // Reads one ledger from a snapshot's text and validates it.
  static EngineResult<ResearchEvidenceLedger> from_json(std::string_view text);
  // The full check: bounds, fingerprints, hash chain, state machine.
  Status validate() const;
  // Fingerprint of the ledger fingerprint body built from the stored values
  // (unchecked).
  std::string compute_ledger_fingerprint() const;
  // Validates, then counts.
  EngineResult<ResearchLedgerSummary> summary() const;
  // The counts of summary() for a ledger that from_json or validate() has
  // just accepted, without validating it a second time.
  ResearchLedgerSummary counted_summary() const;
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

// ---- Ledger summary -----------------------------------------------------------

struct ResearchLedgerSummary {
  std::string schema;
  std::string missionId;
  std::string headEventSha256;
  std::string ledgerFingerprintSha256;
  std::string statement;
  std::uint64_t eventCount = 0;
  std::uint64_t hypothesisCount = 0;
  std::uint64_t rawTrialCount = 0;
  std::uint64_t proposedBranchCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::uint64_t measuredBranchCount = 0;
  std::uint64_t selectedBranchCount = 0;
  std::uint64_t holdoutOpenedCount = 0;
  std::uint64_t rejectedBranchCount = 0;
  std::uint64_t canceledBranchCount = 0;
  std::uint64_t unproposedBranchCount = 0;

  // Never read or fingerprinted; the table serves equality and test output.
  static const platform::json::RecordSpec<ResearchLedgerSummary>& json_spec();
};

}  // namespace kestrova::research_evidence
