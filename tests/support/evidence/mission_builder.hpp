#pragma once
// Builders of valid research evidence for tests: ledgers sealed event by event
// (every fingerprint computed with the production writers), and missions
// written on disk as a store would hold them (commits chained by fingerprint,
// content-addressed snapshots, orphan snapshot files).
//
//   test_support::LedgerBuilder ledger("ARM-0001");
//   ledger.declare("H1").propose("H1", "B1").measure("H1", "B1").select("H1", "B1");
//   test_support::MissionWriter mission(data_dir + "/research-evidence-v1", "ARM-0001");
//   mission.commit(ledger.ledger());   // ordinal 0
//   ledger.reject("H1", "B1", "overfit");
//   mission.commit(ledger.ledger());   // ordinal 1, appends to ordinal 0

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/research_evidence/research_evidence.hpp"
#include "engine/research_evidence_store/research_evidence_store.hpp"
#include "platform/result.hpp"
#include "tests/support/test_util.hpp"
#include "engine/research_evidence_store/research_evidence_store_internal.hpp"

namespace velmora::test_support {

// Deterministic digests for test identities: SHA-256 of "candidate:" + branch
// and of "dataset:" + mission.
std::string candidate_for(std::string_view branch);
std::string dataset_for(std::string_view missionId);

class LedgerBuilder {
 public:
  explicit LedgerBuilder(std::string missionId = "ARM-TEST-MISSION");

  // The header; edit it before taking the ledger (every snapshot of one
  // mission must carry the same header).
  kestrova::research_evidence::ResearchLedgerHeaderInput& header() { return header_; }

  LedgerBuilder& declare(const std::string& hypothesis);
  // The candidate defaults to candidate_for(branch); later events of the
  // branch carry the candidate given here.
  LedgerBuilder& propose(const std::string& hypothesis, const std::string& branch,
                         std::optional<std::string> parent = std::nullopt,
                         std::optional<std::string> candidate = std::nullopt);
  LedgerBuilder& prune(const std::string& hypothesis, const std::string& branch,
                       const std::string& reason = "dominated before backtest");
  // Records run_for(branch) and proof_for(branch) unless given.
  LedgerBuilder& measure(const std::string& hypothesis, const std::string& branch,
                         std::optional<std::string> runId = std::nullopt,
                         std::optional<std::string> proofKey = std::nullopt,
                         kestrova::research_evidence::Metadata metadata = {});
  LedgerBuilder& select(const std::string& hypothesis, const std::string& branch);
  LedgerBuilder& open_holdout(const std::string& hypothesis, const std::string& branch);
  LedgerBuilder& reject(const std::string& hypothesis, const std::string& branch,
                        const std::string& reason = "rejected on review");
  LedgerBuilder& cancel(const std::string& hypothesis, const std::string& branch,
                        const std::string& reason = "canceled by operator");
  // Appends any payload, sealed onto the chain (no rule is checked here).
  LedgerBuilder& append(kestrova::research_evidence::ResearchEventInput payload);

  // The run and proof key `measure` records for a branch.
  static std::string run_for(std::string_view branch) { return "run-" + std::string(branch); }
  static std::string proof_for(std::string_view branch) { return "proof-" + std::string(branch); }

  // Events appended so far.
  std::size_t event_count() const { return payloads_.size(); }

  // The sealed ledger: header fingerprint, head and ledger fingerprint set.
  kestrova::research_evidence::ResearchEvidenceLedger ledger() const;

 private:
  kestrova::research_evidence::ResearchEventInput branch_event(kestrova::research_evidence::ResearchEventType type,
                                                               const std::string& hypothesis,
                                                               const std::string& branch) const;
  kestrova::research_evidence::ResearchLedgerHeaderInput header_;
  std::vector<kestrova::research_evidence::ResearchEventInput> payloads_;
  std::map<std::string, std::string> candidates_;  // by branch, as proposed
};

// The golden mission's ledger with its first `events` events (at most 6):
// header " ARM-GOLDEN" with an upper-case dataset digest; H1 declared with
// metadata {"b":"2","a":"1"}; B1 proposed with an upper-case candidate; B2
// proposed under parent B1 and pruned; B1 measured and selected. Its digests
// were computed independently by a script and are pinned in the tests.
LedgerBuilder golden_ledger_builder(std::size_t events);

// Recomputes every fingerprint of a ledger after an edit: payload and event
// fingerprints, the chain, the head and the ledger seal (sequences are
// renumbered from 1). A way to build a ledger that is sealed but breaks a rule.
void reseal(kestrova::research_evidence::ResearchEvidenceLedger& ledger);
// The ledger as it stood after its first `count` events (at most all): head
// and ledger seal recomputed, the kept events unchanged.
kestrova::research_evidence::ResearchEvidenceLedger ledger_prefix(
    const kestrova::research_evidence::ResearchEvidenceLedger& ledger, std::size_t count);
// The ledger as a snapshot file holds it: record-order compact JSON.
std::string ledger_text(const kestrova::research_evidence::ResearchEvidenceLedger& ledger);
// A commit file's text: record-order compact JSON.
std::string commit_text(const kestrova::research_evidence_store::StoreCommit& commit);
// Recomputes a commit's fingerprint after an edit.
void reseal(kestrova::research_evidence_store::StoreCommit& commit);

// Writes one mission below a store root, creating "mission-<sha>/commits" and
// "mission-<sha>/snapshots".
class MissionWriter {
 public:
  MissionWriter(std::string root, std::string missionId);

  const std::string& root() const { return root_; }
  const std::string& directory() const { return directory_; }
  std::string commits_directory() const;
  std::string snapshots_directory() const;

  // Writes the ledger's snapshot and the next commit publishing it.
  platform::Result<kestrova::research_evidence_store::StoreCommit, std::string> commit(
      const kestrova::research_evidence::ResearchEvidenceLedger& ledger);

  // Lower-level steps, for faults:
  // writes snapshot bytes under their content fingerprint; returns it.
  platform::Result<std::string, std::string> write_snapshot(std::string_view bytes);
  // The next commit (ordinal, predecessor) for a ledger published as `content`.
  kestrova::research_evidence_store::StoreCommit next_commit(
      const kestrova::research_evidence::ResearchEvidenceLedger& ledger, const std::string& content) const;
  // Writes a commit file (default name "{:012}-{fp}.json", default text its
  // record-order JSON) and advances the chain to it.
  platform::Result<std::string, std::string> write_commit(const kestrova::research_evidence_store::StoreCommit& commit,
                                                          std::optional<std::string> file_name = std::nullopt,
                                                          std::optional<std::string> text = std::nullopt);
  // Writes a snapshot file that no commit names; returns its path.
  platform::Result<std::string, std::string> write_orphan(std::string_view bytes = "{\"old\":true}");

  // "{:012}-{fp}.json"
  static std::string commit_file_name(std::uint64_t ordinal, std::string_view commitFingerprint);

 private:
  std::string root_;
  std::string missionId_;
  std::string directory_;
  std::uint64_t next_ordinal_ = 0;
  std::string predecessor_;
};

}  // namespace velmora::test_support
