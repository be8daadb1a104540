#pragma once
// Builders of valid native design and lineage stores for tests: designs with
// measured and pruned branches (parents included), lineages whose measured
// branches carry a local proof verification, and the two store documents.
//
// Every fingerprint and content-addressed identifier is computed here from the
// stored values directly (canonical JSON + SHA-256 of the platform), not with
// the verifiers under test. Tests edit a built value and then call the seal_*
// helpers so that a fault reaches exactly the check they target.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_util.hpp"
#include "platform/json_value.hpp"

namespace velmora::test_support {

using platform::json::Value;

// One declared branch. A measured branch's run fields feed the lineage.
struct NativeBranchSpec {
  std::string branchKey;
  std::optional<std::string> parentBranchKey;
  std::string family = "momentum";
  std::uint64_t seed = 1;
  std::string hypothesis;
  std::string falsifier;
  std::string actor = "agent";
  bool measured = true;
  std::optional<std::string> pruneReason;
  std::optional<std::string> pruneEvidence;
  // Lineage of a measured branch.
  std::string runId;
  std::string rustResearchMissionId;
  std::string researchEvidenceReceiptSha256;
  std::string runFingerprint;
};

// One locked design and the mission that carried it out.
struct NativeDesignSpec {
  std::string tag;  // makes designs differ (objective, catalog, dataset)
  std::string actor = "human";
  std::string asset = "EURUSD";
  std::string timeframe = "1h";
  std::optional<std::string> proofProfile;
  std::string createdAt = "2026-01-02T03:04:05Z";
  std::string datasetId;
  std::string datasetFingerprintSha256;
  std::uint64_t barCount = 5000;
  std::string generator = "desktop.bars.v1";
  std::string catalogFingerprintSha256;
  std::string proofContractFingerprintSha256;
  std::vector<NativeBranchSpec> branches;  // any order; stored sorted by key
  // Lineage.
  std::string missionId;
  std::string missionFingerprintSha256;
  std::string recordedAt = "2026-01-03T00:00:00Z";
};
NativeBranchSpec measured_branch(std::string key, std::uint64_t seed, std::string_view tag = "");
NativeBranchSpec pruned_branch(std::string key, std::uint64_t seed, std::string_view tag = "");
// A design named by `tag` with `measured` measured and `pruned` pruned
// branches; branch keys are "m1".."mN" and "p1".."pN", and the first pruned
// branch has the first measured branch as its parent.
NativeDesignSpec sample_design(std::string_view tag, std::size_t measured = 2, std::size_t pruned = 1);

// Stored objects, sealed (fingerprints and identifiers filled in).
Value native_branch_object(const NativeBranchSpec& branch, std::string_view asset, std::string_view timeframe);
Value native_design_object(const NativeDesignSpec& spec);
Value native_design_record(const NativeDesignSpec& spec);
// The lineage record of a design, built against its design record.
Value native_lineage_record(const NativeDesignSpec& spec, const Value& design_record);
// Store documents over records in the given order.
Value native_design_store(std::vector<Value> records);
Value native_lineage_store(std::vector<Value> records);
// Records sorted by a text member (designId, lineageReceiptId).
std::vector<Value> sorted_by(std::vector<Value> records, std::string_view key);

// ---- Editing ------------------------------------------------------------------

// The value at a path such as "design.branches[0].seed"; object members are
// created when absent (so a test can add a key); indexes must exist.
Value& at_path(Value& root, std::string_view path);
// Removes the member named by the path's last key.
void erase_path(Value& root, std::string_view path);

// ---- Sealing after an edit ------------------------------------------------------

// A stored branch object: hypothesis, execution and branch fingerprints, branchId, hypothesisId.
void seal_branch(Value& branch, std::string_view asset, std::string_view timeframe);
// A design object: fingerprintSha256 and designId (branches left as they are).
void seal_design(Value& design);
// A design record: designId, designFingerprintSha256, catalogFingerprintSha256
// and lockedAt copied from its design.
void sync_design_record(Value& record);
// A design record's recordFingerprintSha256.
void seal_design_record(Value& record);
// All of a design record: each branch, the design, the record's identity and fingerprint.
void reseal_design_record(Value& record);

// A lineage branch's proofVerificationFingerprintSha256.
void seal_proof_verification(Value& lineage_branch);
// A lineage receipt: fingerprintSha256 and lineageReceiptId.
void seal_lineage_receipt(Value& receipt);
// A lineage record: lineageReceiptId, lineageFingerprintSha256, designId, missionId copied from its receipt.
void sync_lineage_record(Value& record);
// A lineage record's recordFingerprintSha256.
void seal_lineage_record(Value& record);
// All of a lineage record: proof verifications, receipt, identity and record fingerprint.
void reseal_lineage_record(Value& record);

// A store's storeFingerprintSha256.
void seal_store(Value& store);

// Writes compact JSON text to a file.
platform::Status<std::string> write_json_file(const std::string& path, const Value& value);
// Writes both store files into a data directory.
platform::Status<std::string> write_native_stores(const std::string& data_directory, const Value& design_store,
                                                  const Value& lineage_store);

}  // namespace velmora::test_support
