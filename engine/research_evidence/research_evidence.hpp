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
