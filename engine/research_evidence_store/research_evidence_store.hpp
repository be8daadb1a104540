#pragma once
// The research evidence store: per mission, an append-only chain of commit
// files over immutable, content-addressed ledger snapshots. Loading proves the
// chain, every snapshot and the append-only history; the store handle offers
// the latest ledger and a fingerprinted integrity receipt.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/model.hpp"
#include "engine/research_evidence/research_evidence.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace kestrova::research_evidence_store {

using model::EngineError;
using model::EngineResult;
using research_evidence::ResearchEvidenceLedger;
using Status = platform::Status<EngineError>;

inline constexpr std::string_view kCommitSchema = "velmora.research_evidence_store_commit.v1";
inline constexpr std::uint32_t kCommitVersion = 1;
inline constexpr std::string_view kReceiptSchema = "velmora.research_evidence_store_receipt.v1";
inline constexpr std::string_view kIntegrityVerified = "verified";
inline constexpr std::string_view kReceiptStatement =
    "Every commit and ledger snapshot is immutable and content-addressed. Raw trials include "
    "branches pruned before backtest; effective trials require a separate dependence receipt.";
inline constexpr std::string_view kCommitsDirectory = "commits";
inline constexpr std::string_view kSnapshotsDirectory = "snapshots";

// ---- Store read, inspect and receipt --------------------------------------------

struct ResearchEvidenceStoreReceipt {
  std::string schema;
  std::string missionId;
  std::string headerFingerprintSha256;
  std::string ledgerFingerprintSha256;
  std::string latestCommitFingerprintSha256;
  std::string latestSnapshotContentSha256;
  std::uint64_t eventCount = 0;
  std::uint64_t snapshotCount = 0;
  std::uint64_t orphanSnapshotCount = 0;
  std::uint64_t rawTrialCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::uint64_t measuredBranchCount = 0;
  std::uint64_t selectedBranchCount = 0;
  std::uint64_t holdoutOpenedCount = 0;
  std::string integrityStatus;
  std::string statement;
  std::string receiptFingerprintSha256;

  // Drives the fingerprint writer and equality; the receipt is never read.
  static const platform::json::RecordSpec<ResearchEvidenceStoreReceipt>& json_spec();
};

// ---- A loaded mission -------------------------------------------------------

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

// The store receipt of a loaded mission: its ledger summary (which validates the
// ledger again) and the latest commit.
EngineResult<ResearchEvidenceStoreReceipt> receipt_for_loaded(const LoadedMission& mission);

// Read-only handle on the store root (the data directory joined with
// "research-evidence-v1"). Each call loads and verifies the mission afresh.
struct ResearchEvidenceStore {
  std::string root;

  EngineResult<ResearchEvidenceLedger> read(std::string_view missionId) const;
  EngineResult<ResearchEvidenceStoreReceipt> inspect(std::string_view missionId) const;
  // The identifier check and the load that read and inspect both start with,
  // for a caller that answers several reads of one mission from one load.
  EngineResult<LoadedMission> load(std::string_view missionId) const;
};

}  // namespace kestrova::research_evidence_store
