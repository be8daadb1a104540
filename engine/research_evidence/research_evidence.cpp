/*
 * Reads, validates and summarizes a hash-chained research evidence ledger. Field tables give each
 * record its JSON names and field order, which the SHA-256 fingerprints follow. validate() walks
 * the events in order and checks each one's sequence, predecessor, payload rules, payload digest
 * and envelope digest. It then applies the event to the hypothesis and branch state machine. After
 * the last event it checks the head and whole-ledger fingerprints; from_json and summary() both
 * validate before returning anything.
 */
#include "engine/research_evidence/research_evidence_internal.hpp"

#include <utility>

#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace kestrova::research_evidence {

namespace json = platform::json;
using json::Strictness;
using json::defaulted_field;
using json::field;

// ---- Field tables ----------------------------------------------------------------

const json::RecordSpec<ResearchLedgerHeaderInput>& ResearchLedgerHeaderInput::json_spec() {
  using R = ResearchLedgerHeaderInput;
  static const json::RecordSpec<R> spec("ResearchLedgerHeaderInput", Strictness::Lenient, {
      field<&R::missionId>("missionId"),
      field<&R::objective>("objective"),
      field<&R::datasetFingerprintSha256>("datasetFingerprintSha256"),
      field<&R::protocolVersion>("protocolVersion"),
      field<&R::createdAt>("createdAt"),
      field<&R::actor>("actor"),
  });
  return spec;
}

const json::RecordSpec<ResearchLedgerEvent>& ResearchLedgerEvent::json_spec() {
  using R = ResearchLedgerEvent;
  // Chain fields come first, followed by the same payload fields as ResearchEventInput, which
  // from_event copies back out for rehashing.
  static const json::RecordSpec<R> spec("ResearchLedgerEvent", Strictness::Lenient, {
      field<&R::sequence>("sequence"),
      field<&R::previousEventSha256>("previousEventSha256"),
      field<&R::payloadFingerprintSha256>("payloadFingerprintSha256"),
      field<&R::eventFingerprintSha256>("eventFingerprintSha256"),
      field<&R::eventType>("eventType"),
      field<&R::occurredAt>("occurredAt"),
      field<&R::actor>("actor"),
      field<&R::hypothesisId>("hypothesisId"),
      field<&R::branchId>("branchId"),
      field<&R::parentBranchId>("parentBranchId"),
      field<&R::candidateFingerprintSha256>("candidateFingerprintSha256"),
      field<&R::runId>("runId"),
      field<&R::proofKey>("proofKey"),
      field<&R::reason>("reason"),
      // Absent key, or a 14-value array form: an empty map.
      defaulted_field<&R::metadata>("metadata"),
  });
  return spec;
}

// Equality goes through the field table, so only the fields listed in the spec take part.
bool operator==(const ResearchLedgerEvent& a, const ResearchLedgerEvent& b) {
  return ResearchLedgerEvent::json_spec().equal(a, b);
}

const json::RecordSpec<ResearchEventInput>& ResearchEventInput::json_spec() {
  using R = ResearchEventInput;
  static const json::RecordSpec<R> spec("ResearchEventInput", Strictness::Lenient, {
      field<&R::eventType>("eventType"),
      field<&R::occurredAt>("occurredAt"),
      field<&R::actor>("actor"),
      field<&R::hypothesisId>("hypothesisId"),
      field<&R::branchId>("branchId"),
      field<&R::parentBranchId>("parentBranchId"),
      field<&R::candidateFingerprintSha256>("candidateFingerprintSha256"),
      field<&R::runId>("runId"),
      field<&R::proofKey>("proofKey"),
      field<&R::reason>("reason"),
      defaulted_field<&R::metadata>("metadata"),
  });
  return spec;
}

// Leaves out sequence and the three fingerprints, giving the payload that validate() serializes
// and compares against payloadFingerprintSha256.
ResearchEventInput ResearchEventInput::from_event(const ResearchLedgerEvent& event) {
  return ResearchEventInput{event.eventType,     event.occurredAt,
                            event.actor,         event.hypothesisId,
                            event.branchId,      event.parentBranchId,
                            event.candidateFingerprintSha256,
                            event.runId,         event.proofKey,
                            event.reason,        event.metadata};
}

const json::RecordSpec<ResearchEventEnvelope>& ResearchEventEnvelope::json_spec() {
  using R = ResearchEventEnvelope;
  // envelope_sha256 walks these fields in this order, so the position of payload here decides
  // where its text is spliced into the event digest. Reordering these fields changes every stored
  // eventFingerprintSha256.
  static const json::RecordSpec<R> spec("ResearchEventEnvelope", Strictness::Lenient, {
      field<&R::schema>("schema"),
      field<&R::sequence>("sequence"),
      field<&R::previousEventSha256>("previousEventSha256"),
      field<&R::payloadFingerprintSha256>("payloadFingerprintSha256"),
      field<&R::payload>("payload"),
  });
  return spec;
}

// The ledger fingerprint covers only schema, header digest, event count and head digest. The
// events themselves are bound through the chain that ends in headEventSha256.
const json::RecordSpec<ResearchLedgerFingerprintBody>& ResearchLedgerFingerprintBody::json_spec() {
  using R = ResearchLedgerFingerprintBody;
  static const json::RecordSpec<R> spec("ResearchLedgerFingerprintBody", Strictness::Lenient, {
      field<&R::schema>("schema"),
      field<&R::headerFingerprintSha256>("headerFingerprintSha256"),
      field<&R::eventCount>("eventCount"),
      field<&R::headEventSha256>("headEventSha256"),
  });
  return spec;
}

const json::RecordSpec<ResearchEvidenceLedger>& ResearchEvidenceLedger::json_spec() {
  using R = ResearchEvidenceLedger;
  static const json::RecordSpec<R> spec("ResearchEvidenceLedger", Strictness::Lenient, {
      field<&R::schema>("schema"),
      field<&R::header>("header"),
      field<&R::headerFingerprintSha256>("headerFingerprintSha256"),
      field<&R::events>("events"),
      field<&R::headEventSha256>("headEventSha256"),
      field<&R::ledgerFingerprintSha256>("ledgerFingerprintSha256"),
  });
  return spec;
}

const json::RecordSpec<ResearchLedgerSummary>& ResearchLedgerSummary::json_spec() {
  using R = ResearchLedgerSummary;
  // The summary table is Strict, while every input table above is Lenient.
  static const json::RecordSpec<R> spec("ResearchLedgerSummary", Strictness::Strict, {
      field<&R::schema>("schema"),
      field<&R::missionId>("missionId"),
      field<&R::headEventSha256>("headEventSha256"),
      field<&R::ledgerFingerprintSha256>("ledgerFingerprintSha256"),
      field<&R::statement>("statement"),
      field<&R::eventCount>("eventCount"),
      field<&R::hypothesisCount>("hypothesisCount"),
      field<&R::rawTrialCount>("rawTrialCount"),
      field<&R::proposedBranchCount>("proposedBranchCount"),
      field<&R::prunedBeforeBacktestCount>("prunedBeforeBacktestCount"),
      field<&R::measuredBranchCount>("measuredBranchCount"),
      field<&R::selectedBranchCount>("selectedBranchCount"),
      field<&R::holdoutOpenedCount>("holdoutOpenedCount"),
      field<&R::rejectedBranchCount>("rejectedBranchCount"),
      field<&R::canceledBranchCount>("canceledBranchCount"),
      field<&R::unproposedBranchCount>("unproposedBranchCount"),
  });
  return spec;
}

// ---- Text rules and fingerprints ---------------------------------------------------

EngineError parse_error(std::string_view message) { return EngineError::parse(message); }

namespace {

// Every rule in this file reports its failure as a Parse EngineError.
platform::Failure<EngineError> failure(std::string_view message) {
  return platform::fail(parse_error(message));
}

// At most `bound` bytes (counted before trimming) and not blank.
bool is_bounded_text(std::string_view value, std::size_t bound) {
  // The size test uses the untrimmed length, so padding counts against the bound. A value of
  // spaces only fails as blank even when it is short.
  return value.size() <= bound && !platform::text::trim(value).empty();
}

bool is_sha256_text(std::string_view value) {
  // Requires exactly 64 characters; which letter cases count as hex is decided by
  // platform::text::is_hex.
  return value.size() == 64 && platform::text::is_hex(value);
}

template <class R>
std::string sha256_record(const R& record) {
  return json::record_order_sha256(record);
}

// sha256_json(envelope) given the record-order text of its payload, which is
// not written a second time: that text goes into the digest in its place.
std::string envelope_sha256(const ResearchEventEnvelope& envelope, std::string_view payload_text) {
  // The text is built in pieces and flushed into the digest at the payload slot. The hashed bytes
  // are the whole object text with payload_text in place of the payload, without copying or
  // re-serializing the payload.
  platform::Sha256 digest;
  std::string text = "{";
  bool first = true;
  // Separators and key names follow the field table order, matching what sha256_json(envelope)
  // would hash.
  for (const auto& f : ResearchEventEnvelope::json_spec().fields()) {
    if (!first) text += ',';
    first = false;
    json::write_string(text, f.name);
    text += ':';
    if (f.name == "payload") {
      digest.update(text);
      digest.update(payload_text);
      // After the payload, the buffer restarts empty, so later fields and the closing brace are
      // appended after the payload bytes.
      text.clear();
    } else {
      f.write(text, envelope);
    }
  }
  text += '}';
  digest.update(text);
  return digest.finish_hex();
}

}  // namespace

// Bound is kMaxTextBytes; label appears only in the failure message.
Status require_text(std::string_view value, std::string_view label) {
  if (!is_bounded_text(value, kMaxTextBytes))
    return failure("Research ledger " + std::string(label) + " is empty or too long.");
  return platform::ok();
}

Status require_sha256(std::string_view value, std::string_view label) {
  if (!is_sha256_text(value)) return failure("Research ledger " + std::string(label) + " must be SHA-256.");
  return platform::ok();
}

std::string sha256_json(const ResearchLedgerHeaderInput& header) { return sha256_record(header); }
std::string sha256_json(const ResearchEventInput& payload) { return sha256_record(payload); }
std::string sha256_json(const ResearchEventEnvelope& envelope) { return sha256_record(envelope); }
std::string sha256_json(const ResearchLedgerFingerprintBody& body) { return sha256_record(body); }

// ---- Validation --------------------------------------------------------------------

Status validate_header(const ResearchLedgerHeaderInput& header) {
  // TRY stops at the first failing field, so the message names only that field. actor is not
  // checked here.
  TRY(require_text(header.missionId, "mission ID"));
  TRY(require_text(header.objective, "objective"));
  TRY(require_sha256(header.datasetFingerprintSha256, "dataset fingerprint"));
  TRY(require_text(header.protocolVersion, "protocol version"));
  TRY(require_text(header.createdAt, "creation timestamp"));
  return platform::ok();
}

Status require_branch_identity(const ResearchEventInput& payload) {
  if (!payload.hypothesisId || !payload.branchId || !payload.candidateFingerprintSha256)
    return failure("A research branch event requires hypothesis, branch and candidate identities.");
  return platform::ok();
}

Status validate_event_input(const ResearchEventInput& p) {
  using T = ResearchEventType;
  TRY(require_text(p.occurredAt, "event timestamp"));
  // The entry count is checked before any key or value is looked at.
  if (p.metadata.size() > kMaxMetadataEntries)
    return failure("A research event cannot contain more than 64 metadata fields.");
  for (const auto& [key, value] : p.metadata) {
    if (!is_bounded_text(key, kMaxMetadataKeyBytes))
      return failure("A research event metadata key is empty or too long.");
    // Values may be empty; only keys must be non-blank, and only within kMaxMetadataKeyBytes.
    if (value.size() > kMaxTextBytes) return failure("A research event metadata value is too long.");
  }
  if (p.candidateFingerprintSha256)
    TRY(require_sha256(*p.candidateFingerprintSha256, "candidate fingerprint"));
  // Each optional identity that is present must be non-blank and within kMaxTextBytes; absent ones
  // are skipped.
  const std::pair<const std::optional<std::string>*, std::string_view> bounded[] = {
      {&p.hypothesisId, "hypothesis ID"}, {&p.branchId, "branch ID"}, {&p.parentBranchId, "parent branch ID"},
      {&p.runId, "Run ID"},               {&p.proofKey, "ProofKey"},  {&p.reason, "reason"},
  };
  for (const auto& [value, label] : bounded)
    if (*value)
      TRY(require_text(**value, label));

  // Either a Run ID or a ProofKey alone is enough to count as claiming a proof.
  const bool claims_proof = p.runId || p.proofKey;
  switch (p.eventType) {
    case T::HypothesisDeclared:
      // A declaration needs a hypothesis ID and must not name a branch; other identities are
      // allowed.
      if (!p.hypothesisId || p.branchId)
        return failure("A hypothesis declaration requires a hypothesis ID and no branch ID.");
      break;
    case T::BranchProposed:
      TRY(require_branch_identity(p));
      if (claims_proof) return failure("A proposed branch cannot already claim a proof.");
      break;
    case T::BranchPrunedBeforeBacktest:
      TRY(require_branch_identity(p));
      if (!p.reason) return failure("A pruned branch requires an explicit reason.");
      if (claims_proof) return failure("A branch pruned before backtest cannot claim a proof.");
      break;
    case T::BranchMeasured:
      TRY(require_branch_identity(p));
      // A measurement must carry both proof references, unlike proposed and pruned branches, which
      // may carry neither.
      if (!p.runId || !p.proofKey) return failure("A measured branch requires both Run ID and ProofKey.");
      break;
    case T::BranchSelected:
    case T::HoldoutOpened:
      TRY(require_branch_identity(p));
      break;
    case T::BranchRejected:
    case T::BranchCanceled:
      TRY(require_branch_identity(p));
      if (!p.reason) return failure("A rejected or canceled branch requires an explicit reason.");
      break;
  }
  return platform::ok();
}

std::string ResearchEvidenceLedger::compute_ledger_fingerprint() const {
  // The event count is taken from events.size(), so adding or dropping an event changes this
  // digest even when the head is unchanged.
  return sha256_json(ResearchLedgerFingerprintBody{schema, headerFingerprintSha256, events.size(), headEventSha256});
}

Status ResearchEvidenceLedger::validate() const {
  if (schema != kLedgerSchema) return failure("Research evidence ledger schema is not supported.");
  TRY(validate_header(header));
  if (sha256_json(header) != headerFingerprintSha256)
    return failure("Research evidence ledger header fingerprint mismatch.");

  // The chain starts at kGenesisPredecessor, and each verified event's fingerprint becomes the
  // predecessor for the next one.
  std::string predecessor(kGenesisPredecessor);
  DeclaredHypotheses hypotheses;
  BranchTable branches;
  std::uint64_t position = 0;
  for (const auto& event : events) {
    ++position;
    // position counts from 1, so the first event must have sequence 1. Example: sequences 1, 2, 4
    // fail on the third event, and a repeated 2 also fails.
    if (event.sequence != position) return failure("Research evidence ledger sequence is not contiguous.");
    if (event.previousEventSha256 != predecessor)
      return failure("Research evidence ledger chain predecessor mismatch.");
    ResearchEventInput payload = ResearchEventInput::from_event(event);
    TRY(validate_event_input(payload));
    // The payload is serialized once; the same text is hashed for the payload digest and spliced
    // into the envelope digest.
    const std::string payload_text = json::to_json(payload);
    if (platform::sha256_hex(payload_text) != event.payloadFingerprintSha256)
      return failure("Research evidence ledger event payload fingerprint mismatch.");
    // The envelope is rebuilt from kLedgerSchema and the loop position rather than from stored
    // values. The sequence check above makes position equal event.sequence.
    const ResearchEventEnvelope envelope{std::string(kLedgerSchema), position, event.previousEventSha256,
                                         event.payloadFingerprintSha256, std::move(payload)};
    if (envelope_sha256(envelope, payload_text) != event.eventFingerprintSha256)
      return failure("Research evidence ledger event fingerprint mismatch.");
    // A transition is applied only after both digests check out. hypotheses and branches carry
    // state from earlier events into later ones.
    TRY(apply_transition(envelope.payload, hypotheses, branches));
    predecessor = event.eventFingerprintSha256;
  }
  // For a ledger with no events, the head must equal kGenesisPredecessor.
  if (headEventSha256 != predecessor) return failure("Research evidence ledger head fingerprint mismatch.");
  if (compute_ledger_fingerprint() != ledgerFingerprintSha256)
    return failure("Research evidence ledger fingerprint mismatch.");
  return platform::ok();
}

EngineResult<ResearchEvidenceLedger> ResearchEvidenceLedger::from_json(std::string_view text) {
  auto ledger = json::read_json<ResearchEvidenceLedger>(text);
  // A read failure becomes a Parse error prefixed "Research ledger JSON failed: ", and a ledger
  // that parses is still returned only after validate() passes.
  if (!ledger) return failure("Research ledger JSON failed: " + ledger.error());
  TRY(ledger->validate());
  return std::move(ledger).value();
}

// ---- Branch state machine ------------------------------------------------------------

namespace {

// A branch's state is the last event type applied to it. From Proposed it may be pruned, measured
// or canceled. From Measured it may be selected, rejected or canceled. From Selected it may open
// holdout, be rejected or be canceled. From HoldoutOpened it may only be rejected.
bool transition_allowed(BranchState from, ResearchEventType event) {
  using T = ResearchEventType;
  switch (from) {
    case T::BranchProposed:
      return event == T::BranchPrunedBeforeBacktest || event == T::BranchMeasured || event == T::BranchCanceled;
    case T::BranchMeasured:
      return event == T::BranchSelected || event == T::BranchRejected || event == T::BranchCanceled;
    case T::BranchSelected:
      return event == T::HoldoutOpened || event == T::BranchRejected || event == T::BranchCanceled;
    case T::HoldoutOpened:
      return event == T::BranchRejected;
    default:  // pruned before backtest, rejected, canceled: terminal
      return false;
  }
}

}  // namespace

Status apply_transition(const ResearchEventInput& payload, DeclaredHypotheses& hypotheses,
                        BranchTable& branches) {
  using T = ResearchEventType;
  // The payload check guarantees these identities; a caller that skipped it
  // gets that check's message rather than undefined behaviour.
  if (payload.eventType == T::HypothesisDeclared && !payload.hypothesisId)
    return failure("A hypothesis declaration requires a hypothesis ID and no branch ID.");
  if (payload.eventType != T::HypothesisDeclared)
    TRY(require_branch_identity(payload));
  // Both guards above ensure a hypothesis ID is present here for every event type.
  const std::string& hypothesis = *payload.hypothesisId;
  if (payload.eventType == T::HypothesisDeclared) {
    // A false second from insert means the ID was already declared earlier in the ledger.
    if (!hypotheses.insert(hypothesis).second) return failure("A research hypothesis cannot be declared twice.");
    return platform::ok();
  }
  // A hypothesis must be declared by an earlier event before any branch can cite it.
  if (!hypotheses.contains(hypothesis)) return failure("A research branch references an undeclared hypothesis.");
  const std::string& branch = *payload.branchId;
  if (payload.eventType == T::BranchProposed) {
    if (branches.contains(branch)) return failure("A research branch cannot be proposed twice.");
    // A parent must be a branch proposed earlier and not the child itself. Its current state is
    // not checked, so a pruned or canceled branch can still be a parent.
    if (payload.parentBranchId && (*payload.parentBranchId == branch || !branches.contains(*payload.parentBranchId)))
      return failure("A parent branch must already exist and differ from its child.");
    // The candidate fingerprint is pinned at proposal, and the branch starts in the BranchProposed
    // state.
    branches.emplace(branch, BranchEntry{*payload.candidateFingerprintSha256, T::BranchProposed});
    return platform::ok();
  }
  const auto entry = branches.find(branch);
  if (entry == branches.end()) return failure("A branch event references an untracked branch.");
  // Every later event for the branch must repeat the fingerprint it was proposed with.
  if (*payload.candidateFingerprintSha256 != entry->second.candidateFingerprintSha256)
    return failure("A branch candidate fingerprint changed after proposal.");
  if (!transition_allowed(entry->second.state, payload.eventType))
    return failure("Research branch state transition is not allowed.");
  // The new state is the event type itself, which transition_allowed reads on the branch's next
  // event.
  entry->second.state = payload.eventType;
  return platform::ok();
}

// ---- Ledger summary -------------------------------------------------------------------

EngineResult<ResearchLedgerSummary> ResearchEvidenceLedger::summary() const {
  // summary() validates first; counted_summary() counts whatever events are present without
  // checking them.
  TRY(validate());
  return counted_summary();
}

ResearchLedgerSummary ResearchEvidenceLedger::counted_summary() const {
  using T = ResearchEventType;
  std::unordered_set<std::string> hypotheses;
  std::unordered_set<std::string> all_branches;
  // One set per branch event type, indexed by the type's position.
  std::unordered_set<std::string> by_type[8];
  for (const auto& event : events) {
    // Hypotheses are counted from any event that carries an ID. In a ledger that passes
    // validate(), these are exactly the declared ones.
    if (event.hypothesisId) hypotheses.insert(*event.hypothesisId);
    if (event.branchId) {
      all_branches.insert(*event.branchId);
      // Example: a branch proposed, measured and then rejected adds one each to the proposed,
      // measured and rejected counts.
      if (event.eventType != T::HypothesisDeclared) by_type[static_cast<int>(event.eventType)].insert(*event.branchId);
    }
  }
  const auto count = [&](T type) { return static_cast<std::uint64_t>(by_type[static_cast<int>(type)].size()); };
  std::uint64_t unproposed = 0;
  // Counts branch IDs that never appear in a BranchProposed event. A ledger that passes validate()
  // gives zero, because apply_transition rejects events for untracked branches.
  for (const auto& branch : all_branches)
    if (!by_type[static_cast<int>(T::BranchProposed)].contains(branch)) ++unproposed;

  ResearchLedgerSummary summary;
  summary.schema = kSummarySchema;
  summary.missionId = header.missionId;
  summary.headEventSha256 = headEventSha256;
  summary.ledgerFingerprintSha256 = ledgerFingerprintSha256;
  summary.statement = kSummaryStatement;
  summary.eventCount = events.size();
  summary.hypothesisCount = hypotheses.size();
  summary.rawTrialCount = count(T::BranchProposed);
  // The proposed branch count is by definition the raw trial count.
  summary.proposedBranchCount = summary.rawTrialCount;
  summary.prunedBeforeBacktestCount = count(T::BranchPrunedBeforeBacktest);
  summary.measuredBranchCount = count(T::BranchMeasured);
  summary.selectedBranchCount = count(T::BranchSelected);
  summary.holdoutOpenedCount = count(T::HoldoutOpened);
  summary.rejectedBranchCount = count(T::BranchRejected);
  summary.canceledBranchCount = count(T::BranchCanceled);
  summary.unproposedBranchCount = unproposed;
  return summary;
}

}  // namespace kestrova::research_evidence
