/*
 * Builds research evidence ledgers and on-disk mission stores for tests. LedgerBuilder collects
 * event inputs through its chained methods, which all end in append. ledger() turns those inputs
 * into events and reseals the hash chain, and reseal can also be called after a test edits a
 * ledger or commit by hand. MissionWriter writes ledger snapshots named by their content digest,
 * plus commit files chained through predecessor_ and numbered by next_ordinal_. commit() writes
 * the snapshot, builds the commit record and writes it, in that order.
 */
#include "tests/support/evidence/mission_builder.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "engine/research_evidence/research_evidence_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"

namespace velmora::test_support {

namespace research_evidence = kestrova::research_evidence;
namespace research_evidence_store = kestrova::research_evidence_store;

namespace fs = std::filesystem;
using research_evidence::ResearchEventType;

// This is the default candidate of a branch, a digest of its name, so the same branch name always
// maps to the same candidate.
std::string candidate_for(std::string_view branch) {
  return platform::sha256_hex("candidate:" + std::string(branch));
}

std::string dataset_for(std::string_view missionId) {
  return platform::sha256_hex("dataset:" + std::string(missionId));
}

// ---- Ledgers --------------------------------------------------------------------------

LedgerBuilder::LedgerBuilder(std::string missionId) {
  // This reads missionId before the next line moves it into the header.
  header_.datasetFingerprintSha256 = dataset_for(missionId);
  header_.missionId = std::move(missionId);
  header_.objective = "Find a robust trend filter on training data";
  header_.protocolVersion = "1";
  header_.createdAt = "2026-01-05T09:00:00Z";
  header_.actor = research_evidence::ResearchActor::Human;
}

research_evidence::ResearchEventInput LedgerBuilder::branch_event(ResearchEventType type, const std::string& hypothesis,
                                                                  const std::string& branch) const {
  research_evidence::ResearchEventInput p;
  p.eventType = type;
  p.actor = research_evidence::ResearchActor::Agent;
  p.hypothesisId = hypothesis;
  p.branchId = branch;
  const auto proposed = candidates_.find(branch);
  // A candidate given to propose is remembered per branch, so every later event on that branch
  // carries it; otherwise the default from candidate_for is used.
  p.candidateFingerprintSha256 = proposed != candidates_.end() ? proposed->second : candidate_for(branch);
  return p;
}

LedgerBuilder& LedgerBuilder::declare(const std::string& hypothesis) {
  research_evidence::ResearchEventInput p;
  p.eventType = ResearchEventType::HypothesisDeclared;
  p.actor = research_evidence::ResearchActor::Human;
  p.hypothesisId = hypothesis;
  p.metadata = {{"source", "planner"}};
  return append(std::move(p));
}

LedgerBuilder& LedgerBuilder::propose(const std::string& hypothesis, const std::string& branch,
                                      std::optional<std::string> parent, std::optional<std::string> candidate) {
  // insert_or_assign lets a later propose of the same branch with a new candidate replace the
  // earlier one for the events after it.
  if (candidate) candidates_.insert_or_assign(branch, *candidate);
  auto p = branch_event(ResearchEventType::BranchProposed, hypothesis, branch);
  p.parentBranchId = std::move(parent);
  return append(std::move(p));
}

LedgerBuilder& LedgerBuilder::prune(const std::string& hypothesis, const std::string& branch,
                                    const std::string& reason) {
  auto p = branch_event(ResearchEventType::BranchPrunedBeforeBacktest, hypothesis, branch);
  p.reason = reason;
  return append(std::move(p));
}

LedgerBuilder& LedgerBuilder::measure(const std::string& hypothesis, const std::string& branch,
                                      std::optional<std::string> runId, std::optional<std::string> proofKey,
                                      research_evidence::Metadata metadata) {
  auto p = branch_event(ResearchEventType::BranchMeasured, hypothesis, branch);
  // runId and proofKey fall back to run_for and proof_for of the branch when not given.
  p.runId = runId.value_or(run_for(branch));
  p.proofKey = proofKey.value_or(proof_for(branch));
  p.metadata = std::move(metadata);
  // This is set after branch_event, overriding its Agent actor.
  p.actor = research_evidence::ResearchActor::System;
  return append(std::move(p));
}

LedgerBuilder& LedgerBuilder::select(const std::string& hypothesis, const std::string& branch) {
  return append(branch_event(ResearchEventType::BranchSelected, hypothesis, branch));
}

LedgerBuilder& LedgerBuilder::open_holdout(const std::string& hypothesis, const std::string& branch) {
  return append(branch_event(ResearchEventType::HoldoutOpened, hypothesis, branch));
}

LedgerBuilder& LedgerBuilder::reject(const std::string& hypothesis, const std::string& branch,
                                     const std::string& reason) {
  auto p = branch_event(ResearchEventType::BranchRejected, hypothesis, branch);
  p.reason = reason;
  return append(std::move(p));
}

LedgerBuilder& LedgerBuilder::cancel(const std::string& hypothesis, const std::string& branch,
                                     const std::string& reason) {
  auto p = branch_event(ResearchEventType::BranchCanceled, hypothesis, branch);
  p.reason = reason;
  return append(std::move(p));
}

LedgerBuilder& LedgerBuilder::append(research_evidence::ResearchEventInput payload) {
  if (payload.occurredAt.empty()) {
    char stamp[32];
    // An event without a time gets one whose minute is the number of events already appended,
    // modulo 60. The third event gets minute 02, and stamps repeat after 60 events.
    std::snprintf(stamp, sizeof stamp, "2026-01-05T10:%02zu:00Z", payloads_.size() % 60);
    payload.occurredAt = stamp;
  }
  payloads_.push_back(std::move(payload));
  return *this;
}

// Each call builds a fresh ledger from the header and payloads, copying each payload field into an
// event; sequence, chain and fingerprints are left to reseal.
research_evidence::ResearchEvidenceLedger LedgerBuilder::ledger() const {
  research_evidence::ResearchEvidenceLedger ledger;
  ledger.schema = research_evidence::kLedgerSchema;
  ledger.header = header_;
  for (const auto& p : payloads_) {
    research_evidence::ResearchLedgerEvent event;
    event.eventType = p.eventType;
    event.occurredAt = p.occurredAt;
    event.actor = p.actor;
    event.hypothesisId = p.hypothesisId;
    event.branchId = p.branchId;
    event.parentBranchId = p.parentBranchId;
    event.candidateFingerprintSha256 = p.candidateFingerprintSha256;
    event.runId = p.runId;
    event.proofKey = p.proofKey;
    event.reason = p.reason;
    event.metadata = p.metadata;
    ledger.events.push_back(std::move(event));
  }
  reseal(ledger);
  return ledger;
}

LedgerBuilder golden_ledger_builder(std::size_t events) {
  using T = ResearchEventType;
  using A = research_evidence::ResearchActor;
  LedgerBuilder builder(" ARM-GOLDEN");
  // header() is writable, so the lines below replace the defaults the constructor set.
  auto& header = builder.header();
  header.objective = "Golden mission";
  header.datasetFingerprintSha256 = std::string(64, 'A');
  // This starts from 64 'A' characters and sets every odd position to 'B', giving ABAB...AB.
  for (std::size_t i = 1; i < 64; i += 2) header.datasetFingerprintSha256[i] = 'B';
  header.protocolVersion = "1";
  header.createdAt = "2026-01-01T00:00:00Z";
  header.actor = A::Human;
  std::string upper_candidate;
  // 32 pairs make 64-character candidates, one upper-case and one lower-case.
  for (int i = 0; i < 32; ++i) upper_candidate += "CD";
  std::string other_candidate;
  for (int i = 0; i < 32; ++i) other_candidate += "ef";
  const auto make = [](T type, const char* at, A actor) {
    research_evidence::ResearchEventInput p;
    p.eventType = type;
    p.occurredAt = at;
    p.actor = actor;
    p.hypothesisId = "H1";
    return p;
  };
  std::vector<research_evidence::ResearchEventInput> payloads;
  auto declared = make(T::HypothesisDeclared, "2026-01-01T00:01:00Z", A::Agent);
  declared.metadata = {{"b", "2"}, {"a", "1"}};
  payloads.push_back(declared);
  auto proposed = make(T::BranchProposed, "2026-01-01T00:02:00Z", A::Agent);
  proposed.branchId = "B1";
  proposed.candidateFingerprintSha256 = upper_candidate;
  payloads.push_back(proposed);
  auto child = make(T::BranchProposed, "2026-01-01T00:03:00Z", A::Agent);
  child.branchId = "B2";
  child.parentBranchId = "B1";
  child.candidateFingerprintSha256 = other_candidate;
  payloads.push_back(child);
  auto pruned = make(T::BranchPrunedBeforeBacktest, "2026-01-01T00:04:00Z", A::System);
  pruned.branchId = "B2";
  pruned.candidateFingerprintSha256 = other_candidate;
  pruned.reason = "too slow";
  payloads.push_back(pruned);
  auto measured = make(T::BranchMeasured, "2026-01-01T00:05:00Z", A::System);
  measured.branchId = "B1";
  measured.candidateFingerprintSha256 = upper_candidate;
  measured.runId = "run-1";
  measured.proofKey = "pk-1";
  payloads.push_back(measured);
  auto selected = make(T::BranchSelected, "2026-01-01T00:06:00Z", A::Human);
  selected.branchId = "B1";
  selected.candidateFingerprintSha256 = upper_candidate;
  payloads.push_back(selected);
  // events caps how many of the six payloads are appended, in order. 0 gives a ledger with no
  // events, and any value above 6 gives all six. Each payload carries its own time, so append
  // keeps it.
  for (std::size_t i = 0; i < events && i < payloads.size(); ++i) builder.append(payloads[i]);
  return builder;
}

// Recomputes the header fingerprint, then the chain in order. Sequences start at 1, and each
// event's previous hash is the fingerprint of the event before it, or the genesis value for the
// first. Each event's own fingerprint covers schema, sequence, previous hash, payload fingerprint
// and payload. Editing an event and resealing therefore changes the fingerprint of that event and
// of every later one.
void reseal(research_evidence::ResearchEvidenceLedger& ledger) {
  ledger.headerFingerprintSha256 = research_evidence::sha256_json(ledger.header);
  std::string predecessor(research_evidence::kGenesisPredecessor);
  std::uint64_t sequence = 0;
  for (auto& event : ledger.events) {
    event.sequence = ++sequence;
    event.previousEventSha256 = predecessor;
    // The payload is rebuilt from the event, so the fields as set on the event are what get
    // fingerprinted.
    const auto payload = research_evidence::ResearchEventInput::from_event(event);
    event.payloadFingerprintSha256 = research_evidence::sha256_json(payload);
    event.eventFingerprintSha256 = research_evidence::sha256_json(
        research_evidence::ResearchEventEnvelope{std::string(research_evidence::kLedgerSchema), event.sequence,
                                                 event.previousEventSha256, event.payloadFingerprintSha256, payload});
    predecessor = event.eventFingerprintSha256;
  }
  // With no events, the head is the genesis value. The ledger fingerprint is computed last, once
  // header, chain and head are set.
  ledger.headEventSha256 = predecessor;
  ledger.ledgerFingerprintSha256 = ledger.compute_ledger_fingerprint();
}

// Keeps the first count events with their fingerprints unchanged, since each event links only to
// earlier ones; only the head and the ledger fingerprint are recomputed. A count above the event
// count keeps them all.
research_evidence::ResearchEvidenceLedger ledger_prefix(const research_evidence::ResearchEvidenceLedger& ledger,
                                                        std::size_t count) {
  research_evidence::ResearchEvidenceLedger prefix = ledger;
  prefix.events.resize(std::min(count, prefix.events.size()));
  prefix.headEventSha256 = prefix.events.empty() ? std::string(research_evidence::kGenesisPredecessor)
                                                 : prefix.events.back().eventFingerprintSha256;
  prefix.ledgerFingerprintSha256 = prefix.compute_ledger_fingerprint();
  return prefix;
}

std::string ledger_text(const research_evidence::ResearchEvidenceLedger& ledger) {
  return platform::json::to_json(ledger);
}

std::string commit_text(const research_evidence_store::StoreCommit& commit) { return platform::json::to_json(commit); }

void reseal(research_evidence_store::StoreCommit& commit) {
  // Call this after editing any commit field so the stored fingerprint covers the edit.
  commit.commitFingerprintSha256 = research_evidence_store::commit_fingerprint(commit);
}

// ---- Missions on disk -------------------------------------------------------------------

MissionWriter::MissionWriter(std::string root, std::string missionId)
    : root_(std::move(root)),
      missionId_(std::move(missionId)),
      directory_(root_ + "/" + research_evidence_store::mission_directory_name(missionId_)),
      predecessor_(research_evidence::kGenesisPredecessor) {
  fs::create_directories(commits_directory());
  fs::create_directories(snapshots_directory());
}

std::string MissionWriter::commits_directory() const { return directory_ + "/commits"; }
std::string MissionWriter::snapshots_directory() const { return directory_ + "/snapshots"; }

// Ordinal 7 with fingerprint F names the file 000000000007-F.json, and the zero-padding keeps
// names in ordinal order.
std::string MissionWriter::commit_file_name(std::uint64_t ordinal, std::string_view commitFingerprint) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%012llu", static_cast<unsigned long long>(ordinal));
  return std::string(digits) + "-" + std::string(commitFingerprint) + ".json";
}

// The file name and the returned value are the same digest of bytes, which a commit then stores as
// its snapshot content.
platform::Result<std::string, std::string> MissionWriter::write_snapshot(std::string_view bytes) {
  std::string content = platform::sha256_hex(bytes);
  TRY(write_file(snapshots_directory() + "/" + content + ".json", bytes));
  return content;
}

// This reads next_ordinal_ and predecessor_ but advances neither. Two calls without write_commit
// between them give commits with the same ordinal and predecessor.
research_evidence_store::StoreCommit MissionWriter::next_commit(const research_evidence::ResearchEvidenceLedger& ledger,
                                                                const std::string& content) const {
  research_evidence_store::StoreCommit commit;
  commit.schema = research_evidence_store::kCommitSchema;
  commit.version = research_evidence_store::kCommitVersion;
  commit.ordinal = next_ordinal_;
  commit.missionId = ledger.header.missionId;
  commit.headerFingerprintSha256 = ledger.headerFingerprintSha256;
  commit.previousCommitFingerprintSha256 = predecessor_;
  // The snapshot pointer records the ordinal, the event count, the ledger fingerprint and the
  // snapshot digest.
  commit.snapshot = research_evidence_store::SnapshotPointer{next_ordinal_, ledger.events.size(),
                                                             ledger.ledgerFingerprintSha256, content};
  // The commit is sealed last, after every field it covers is set.
  reseal(commit);
  return commit;
}

platform::Result<std::string, std::string> MissionWriter::write_commit(
    const research_evidence_store::StoreCommit& commit, std::optional<std::string> file_name,
    std::optional<std::string> text) {
  // file_name and text let a test write a commit under another name or with other contents. The
  // commit's own fingerprint still becomes the predecessor.
  const std::string path =
      commits_directory() + "/" + file_name.value_or(commit_file_name(next_ordinal_, commit.commitFingerprintSha256));
  TRY(write_file(path, text.value_or(commit_text(commit))));
  // Ordinal and predecessor advance only after the file is written, so the next commit chains to
  // this one.
  ++next_ordinal_;
  predecessor_ = commit.commitFingerprintSha256;
  return path;
}

platform::Result<research_evidence_store::StoreCommit, std::string> MissionWriter::commit(
    const research_evidence::ResearchEvidenceLedger& ledger) {
  // The snapshot is written first so its digest can go into the commit that points at it.
  ASSIGN_OR_RETURN(const std::string content, write_snapshot(ledger_text(ledger)));
  research_evidence_store::StoreCommit commit = next_commit(ledger, content);
  TRY(write_commit(commit));
  return commit;
}

platform::Result<std::string, std::string> MissionWriter::write_orphan(std::string_view bytes) {
  // Writes a snapshot file that no commit points to, leaving ordinal and predecessor unchanged.
  const std::string path = snapshots_directory() + "/" + platform::sha256_hex(bytes) + ".json";
  TRY(write_file(path, bytes));
  return path;
}

}  // namespace velmora::test_support
