/*
 * Verifies one stored lineage record against an already verified locked design and turns it into a
 * VerifiedLockedLineage. The receipt inside the record is checked first: its schema, its content
 * fingerprint and content-addressed ID, its design, proof contract and dataset references against
 * the design, and its safety policy flags. Each receipt branch is then matched field by field to
 * the design branch with the same key, and measured branches also pass
 * verify_lineage_proof_attestation. Trial accounting counts are recomputed from the design and the
 * loop, and last the outer record's identity and fingerprint are checked against the receipt.
 */
#include "src/ai_search_trace_runtime/locked_lineage.hpp"

#include <array>
#include <set>

#include "src/ai_search_trace_runtime/native_records_internal.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"

namespace velmora::ai_search_trace_runtime {

using namespace native_records;

namespace {

constexpr std::string_view kLineageRecordLabel = "lineage record";
constexpr std::string_view kLineageReceiptLabel = "lineage receipt";
constexpr std::string_view kLineageBranchLabel = "lineage branch";

// Members hashed into the receipt fingerprint. The receipt's own fingerprintSha256 and
// lineageReceiptId are left out because both are derived from this hash and could not cover
// themselves. Adding or removing a key here changes every receipt fingerprint.
constexpr std::array<std::string_view, 12> kLineageReceiptFingerprintKeys{
    "schema",
    "designId",
    "designFingerprintSha256",
    "missionId",
    "missionFingerprintSha256",
    "proofContractFingerprintSha256",
    "dataset",
    "trialAccounting",
    "branches",
    "plannerReceiptFingerprintSha256",
    "conclusion",
    "policy"};

// Members hashed into the record fingerprint. recordFingerprintSha256 is absent because it stores
// this hash. The whole receipt is included, so any change to the receipt also changes the record
// fingerprint.
constexpr std::array<std::string_view, 7> kLineageRecordFingerprintKeys{
    "schema", "lineageReceiptId", "lineageFingerprintSha256", "designId", "missionId", "recordedAt", "receipt"};

// Each of these receipt policy booleans must be present and false. A missing one fails in the
// reader, and a true one is named in the failure message.
constexpr std::array<std::string_view, 6> kLineagePolicyFlagsFalse{
    "holdoutUsedForSelection", "adaptiveRetuningFromHoldout",  "exportEnabled",
    "publishEnabled",          "tradingViewNavigationEnabled", "brokerActionsEnabled"};

// Effect booleans of a proof verification. Each must be present and false, so a verification that
// reports creating a run or changing a ledger or route is rejected.
constexpr std::array<std::string_view, 7> kProofVerificationEffectFlags{
    "createsRun", "opensHoldout", "writesLedger", "changesRoute", "runChanged", "ledgerChanged", "routeChanged"};

// A mission ID only has to start with this prefix; nothing after it is checked here.
constexpr std::string_view kMissionPrefix = "ARM-";

}  // namespace

// The branch's stored proofVerificationFingerprintSha256 must equal the hash of its whole
// proofVerification object, so every field read afterwards from that object is covered by the
// stored hash. Next come schema, runId, status and three flags that must be true. The identity
// must be native and name `datasetId`, the attested evidence receipt must equal
// `researchEvidenceReceiptSha256`, and no effect flag may be set. Missing members fail through the
// readers, and mismatches use messages that carry `runId`.
platform::Status<std::string> verify_lineage_proof_attestation(const Node& branch, std::string_view runId,
                                                               std::string_view datasetId,
                                                               std::string_view researchEvidenceReceiptSha256) {
  const std::string inconsistent = fill_message("Lineage branch {} proof verification is inconsistent.", {runId});
  ASSIGN_OR_RETURN(auto verification, required_value(branch, "proofVerification", kLineageBranchLabel));
  ASSIGN_OR_RETURN(auto storedFingerprint,
                   read_sha256(branch, "proofVerificationFingerprintSha256", kLineageBranchLabel));
  ASSIGN_OR_RETURN(auto computedFingerprint, fingerprint(*verification));
  if (storedFingerprint != computedFingerprint) return fail(inconsistent);

  constexpr std::string_view label = "proof verification";
  ASSIGN_OR_RETURN(auto schema, required_string(*verification, "schema", label));
  if (schema != "velmora.local_proof_verification.v1") return fail(inconsistent);
  ASSIGN_OR_RETURN(auto verifiedRunId, required_string(*verification, "runId", label));
  if (verifiedRunId != runId) return fail(inconsistent);
  ASSIGN_OR_RETURN(auto status, required_string(*verification, "status", label));
  if (status != "verified") return fail(inconsistent);
  // All three flags must be true; a false one gives the same inconsistent message as a wrong
  // schema or status.
  for (std::string_view flag : {"consistent", "verified", "safeToReadMetrics"}) {
    ASSIGN_OR_RETURN(auto set, required_bool(*verification, flag, label));
    if (!set) return fail(inconsistent);
  }

  constexpr std::string_view identityLabel = "proof verification identity";
  const std::string foreign =
      fill_message("Lineage branch {} proof verification identity is foreign.", {runId});
  ASSIGN_OR_RETURN(auto identity, required_value(*verification, "identity", label));
  ASSIGN_OR_RETURN(auto sourceKind, required_string(*identity, "sourceKind", identityLabel));
  if (sourceKind != "native") return fail(foreign);
  ASSIGN_OR_RETURN(auto identityDatasetId, required_string(*identity, "datasetId", identityLabel));
  if (identityDatasetId != datasetId) return fail(foreign);

  ASSIGN_OR_RETURN(auto receipts, required_value(*verification, "receipts", label));
  ASSIGN_OR_RETURN(auto attested,
                   read_sha256(*receipts, "researchEvidenceReceiptSha256", "proof verification receipts"));
  // The evidence receipt hash attested inside the verification must equal the one the lineage
  // branch states, which ties the proof to that branch's evidence.
  if (attested != researchEvidenceReceiptSha256)
    return fail("Lineage branch {} Research Evidence attestation is inconsistent.", {runId});

  ASSIGN_OR_RETURN(auto effects, required_value(*verification, "effects", label));
  for (std::string_view flag : kProofVerificationEffectFlags) {
    ASSIGN_OR_RETURN(auto set, required_bool(*effects, flag, "proof verification effects"));
    if (set) return fail("Lineage branch {} proof verification has side effects.", {runId});
  }
  return platform::ok();
}

// Checks stop at the first failure and nothing is returned unless all of them pass, so a partly
// filled result is never seen by a caller.
platform::Result<VerifiedLockedLineage, std::string> verify_locked_lineage_record(const Node& record,
                                                                                  const VerifiedLockedDesign& design) {
  TRY(require_schema(record, "velmora.native_research_lineage_record.v1", kLineageRecordLabel));
  ASSIGN_OR_RETURN(auto receipt, required_value(record, "receipt", kLineageRecordLabel));
  TRY(require_schema(*receipt, "velmora.native_research_lineage_receipt.v2", kLineageReceiptLabel));

  // The stored fingerprint must equal the hash of the picked members, and the ID must be "NRL-"
  // plus the first 16 digits of that hash in upper case. For example, a hash starting
  // "0a1b2c3d4e5f6a7b" requires the ID "NRL-0A1B2C3D4E5F6A7B".
  ASSIGN_OR_RETURN(auto receiptFingerprint,
                   picked_fingerprint(*receipt, kLineageReceiptFingerprintKeys, kLineageReceiptLabel));
  ASSIGN_OR_RETURN(auto storedReceiptFingerprint, read_sha256(*receipt, "fingerprintSha256", kLineageReceiptLabel));
  ASSIGN_OR_RETURN(auto lineageReceiptId, required_string(*receipt, "lineageReceiptId", kLineageReceiptLabel));
  if (storedReceiptFingerprint != receiptFingerprint || lineageReceiptId != content_address("NRL-", receiptFingerprint))
    return fail("Native research lineage fingerprint does not match its content.");

  // Both the design ID and the design fingerprint must match, so a lineage cannot name a design
  // with the same ID but different content.
  ASSIGN_OR_RETURN(auto designId, required_string(*receipt, "designId", kLineageReceiptLabel));
  ASSIGN_OR_RETURN(auto designFingerprint, read_sha256(*receipt, "designFingerprintSha256", kLineageReceiptLabel));
  if (designId != design.designId || designFingerprint != design.designFingerprintSha256)
    return fail("Native research lineage references a foreign design.");

  ASSIGN_OR_RETURN(auto missionId, required_string(*receipt, "missionId", kLineageReceiptLabel));
  if (!missionId.starts_with(kMissionPrefix))
    return fail("Native research lineage mission ID is invalid.");
  // The mission fingerprint is only read as a SHA-256 string and copied to the result; nothing
  // here compares it.
  ASSIGN_OR_RETURN(auto missionFingerprint, read_sha256(*receipt, "missionFingerprintSha256", kLineageReceiptLabel));

  ASSIGN_OR_RETURN(auto proofContractFingerprint,
                   read_sha256(*receipt, "proofContractFingerprintSha256", kLineageReceiptLabel));
  if (proofContractFingerprint != design.proofContractFingerprintSha256)
    return fail("Native research lineage proof contract is foreign.");

  // The receipt's dataset must match the design's dataset by ID and by fingerprint. Measured
  // branches are later compared with these receipt values, which by then are known to be the
  // design's.
  ASSIGN_OR_RETURN(auto dataset, required_value(*receipt, "dataset", kLineageReceiptLabel));
  ASSIGN_OR_RETURN(auto datasetId, required_string(*dataset, "datasetId", "lineage dataset"));
  ASSIGN_OR_RETURN(auto datasetFingerprint, read_sha256(*dataset, "fingerprintSha256", "lineage dataset"));
  if (datasetId != design.datasetId || datasetFingerprint != design.datasetFingerprintSha256)
    return fail("Native research lineage dataset is foreign.");

  // evidenceOnly and proofReceiptRequiredBeforeMetrics must both be true, and they share one
  // failure message.
  constexpr std::string_view policyLabel = "lineage policy";
  const std::string incompletePolicy = "Native research lineage safety policy is incomplete.";
  ASSIGN_OR_RETURN(auto policy, required_value(*receipt, "policy", kLineageReceiptLabel));
  ASSIGN_OR_RETURN(auto evidenceOnly, required_bool(*policy, "evidenceOnly", policyLabel));
  if (!evidenceOnly) return fail(incompletePolicy);
  ASSIGN_OR_RETURN(auto receiptFirst, required_bool(*policy, "proofReceiptRequiredBeforeMetrics", policyLabel));
  if (!receiptFirst) return fail(incompletePolicy);
  for (std::string_view flag : kLineagePolicyFlagsFalse) {
    ASSIGN_OR_RETURN(auto set, required_bool(*policy, flag, policyLabel));
    if (set) return fail("Native research lineage policy {} must be false.", {flag});
  }

  // Holds views and pointers into `design.branches`, which stays alive for the whole call because
  // `design` is a reference parameter.
  const auto designBranches = branch_index(design.branches);
  ASSIGN_OR_RETURN(auto lineageBranches, required_array(*receipt, "branches", kLineageReceiptLabel));
  // Three rules work together here. Counts must be equal, every key must be declared in the
  // design, and a repeated key is rejected at the emplace below. As a result, the lineage holds
  // exactly as many distinct declared keys as the design has branches.
  if (lineageBranches.size() != design.branches.size())
    return fail("Native research lineage branch set is incomplete.");

  VerifiedLockedLineage verified;
  // Run IDs already used by earlier measured branches; a second branch with the same Run ID fails.
  std::set<std::string, std::less<>> runIds;
  // Counts the measured branches whose proof passed. It becomes the expected value for all three
  // proof counts in the accounting check.
  std::uint64_t verifiedProofs = 0;
  for (const Node& branch : lineageBranches) {
    ASSIGN_OR_RETURN(auto branchKey, required_string(branch, "branchKey", kLineageBranchLabel));
    const auto found = designBranches.find(branchKey);
    if (found == designBranches.end()) return fail("Native research lineage branch {} is undeclared.", {branchKey});
    const LockedDesignBranch& locked = *found->second;

    // Every design-bound field must equal the locked branch exactly. An absent parentBranchKey
    // matches only an absent locked parent.
    const std::string differs =
        fill_message("Native research lineage branch {} differs from its locked design.", {branchKey});
    ASSIGN_OR_RETURN(auto branchId, required_string(branch, "branchId", kLineageBranchLabel));
    if (branchId != locked.branchId) return fail(differs);
    ASSIGN_OR_RETURN(auto parentBranchKey, optional_string(branch, "parentBranchKey", kLineageBranchLabel));
    if (parentBranchKey != locked.parentBranchKey) return fail(differs);
    ASSIGN_OR_RETURN(auto hypothesisFingerprint,
                     read_sha256(branch, "hypothesisFingerprintSha256", kLineageBranchLabel));
    if (hypothesisFingerprint != locked.hypothesisFingerprintSha256) return fail(differs);
    ASSIGN_OR_RETURN(auto executionFingerprint, read_sha256(branch, "executionFingerprintSha256", kLineageBranchLabel));
    if (executionFingerprint != locked.executionFingerprintSha256) return fail(differs);
    ASSIGN_OR_RETURN(auto family, required_string(branch, "family", kLineageBranchLabel));
    if (family != locked.family) return fail(differs);
    ASSIGN_OR_RETURN(auto seed, required_u64(branch, "seed", kLineageBranchLabel));
    if (seed != locked.seed) return fail(differs);
    ASSIGN_OR_RETURN(auto actor, read_actor(branch, "actor", kLineageBranchLabel));
    if (actor != locked.actor) return fail(differs);
    ASSIGN_OR_RETURN(auto disposition, read_disposition(branch, "disposition", kLineageBranchLabel));
    if (disposition != locked.disposition) return fail(differs);

    // These four are read for every branch before the disposition decides which values they must
    // hold.
    ASSIGN_OR_RETURN(auto state, required_string(branch, "state", kLineageBranchLabel));
    ASSIGN_OR_RETURN(auto runId, optional_string(branch, "runId", kLineageBranchLabel));
    ASSIGN_OR_RETURN(auto identityVerified, required_bool(branch, "identityVerified", kLineageBranchLabel));
    ASSIGN_OR_RETURN(auto proofReceiptVerified, required_bool(branch, "proofReceiptVerified", kLineageBranchLabel));

    LockedLineageBranch entry;
    // A pruned branch needs state pruned_before_backtest, no runId and both verified flags false.
    // Its prune reason and evidence must equal the locked ones, where absent matches only absent.
    // The entry keeps its empty optionals and false flags.
    if (disposition == AiSearchBranchDisposition::PruneBeforeBacktest) {
      const std::string invalid =
          fill_message("Pruned lineage branch {} carries invalid evidence.", {branchKey});
      if (state != "pruned_before_backtest" || runId || identityVerified || proofReceiptVerified)
        return fail(invalid);
      ASSIGN_OR_RETURN(auto pruneReason, optional_string(branch, "pruneReason", kLineageBranchLabel));
      if (pruneReason != locked.pruneReason) return fail(invalid);
      ASSIGN_OR_RETURN(auto pruneEvidence, optional_string(branch, "pruneEvidence", kLineageBranchLabel));
      if (pruneEvidence != locked.pruneEvidence) return fail(invalid);
      entry.state = "pruned_before_backtest";
    } else {
      // Every disposition other than PruneBeforeBacktest takes this measured path. The branch must
      // be completed, have both flags true and carry a Run ID that no earlier branch used.
      if (state != "completed" || !identityVerified || !proofReceiptVerified)
        return fail("Measured lineage branch {} is not completed and verified.", {branchKey});
      if (!runId) return fail("Measured lineage branch {} has no Run ID.", {branchKey});
      if (!runIds.insert(*runId).second) return fail("Native research lineage reuses Run ID {}.", {*runId});
      ASSIGN_OR_RETURN(auto branchDatasetId, required_string(branch, "datasetId", kLineageBranchLabel));
      ASSIGN_OR_RETURN(auto branchDatasetFingerprint,
                       read_sha256(branch, "datasetFingerprintSha256", kLineageBranchLabel));
      ASSIGN_OR_RETURN(auto evidenceReceipt, read_sha256(branch, "researchEvidenceReceiptSha256", kLineageBranchLabel));
      ASSIGN_OR_RETURN(auto rustResearchMissionId,
                       required_string(branch, "rustResearchMissionId", kLineageBranchLabel));
      ASSIGN_OR_RETURN(auto runFingerprint, required_string(branch, "runFingerprint", kLineageBranchLabel));
      // The branch's own dataset must equal the receipt dataset checked above, so the attestation
      // below is compared against a dataset already proven to be the design's.
      if (branchDatasetId != datasetId || branchDatasetFingerprint != datasetFingerprint)
        return fail("Measured lineage branch {} uses a foreign dataset.", {branchKey});
      TRY(verify_lineage_proof_attestation(branch, *runId, branchDatasetId, evidenceReceipt));
      entry.state = "completed";
      entry.runId = std::move(runId);
      entry.datasetId = std::move(branchDatasetId);
      entry.datasetFingerprintSha256 = std::move(branchDatasetFingerprint);
      entry.researchEvidenceReceiptSha256 = std::move(evidenceReceipt);
      entry.rustResearchMissionId = std::move(rustResearchMissionId);
      entry.runFingerprint = std::move(runFingerprint);
      entry.identityVerified = true;
      entry.proofReceiptVerified = true;
      ++verifiedProofs;
    }
    // A repeated branchKey fails here, after its first occurrence was accepted. Apart from that,
    // the order of the array does not matter.
    if (!verified.branches.emplace(branchKey, std::move(entry)).second)
      return fail("Native research lineage branch {} is duplicated.", {branchKey});
  }

  constexpr std::string_view accountingLabel = "lineage accounting";
  const std::string incompleteAccounting = "Native research lineage trial accounting is incomplete.";
  // Expected accounting values: n design branches, m of them Measure, and n - m counted as pruned.
  // For example, 5 branches with 3 Measure and 2 PruneBeforeBacktest expect rawTrialCount 5,
  // plannedMeasurementCount 3 and prunedBeforeBacktestCount 2. Each proof count is then 3, because
  // those 3 branches took the measured path.
  const std::uint64_t n = design.branches.size();
  std::uint64_t m = 0;
  // The comparison yields a bool, so it adds 1 or 0 to m.
  for (const LockedDesignBranch& branch : design.branches) m += branch.disposition == AiSearchBranchDisposition::Measure;
  const std::array<std::pair<std::string_view, std::uint64_t>, 6> expectedCounts{{
      {"rawTrialCount", n},
      {"plannedMeasurementCount", m},
      {"prunedBeforeBacktestCount", n - m},
      {"completedProofCount", verifiedProofs},
      {"identityVerifiedProofCount", verifiedProofs},
      {"proofReceiptVerifiedProofCount", verifiedProofs},
  }};
  // Each of the six counts must be present as an unsigned integer and equal its expected value.
  // Any mismatch gives the one shared message.
  ASSIGN_OR_RETURN(auto accounting, required_value(*receipt, "trialAccounting", kLineageReceiptLabel));
  for (const auto& [key, expected] : expectedCounts) {
    ASSIGN_OR_RETURN(auto count, required_u64(*accounting, key, accountingLabel));
    if (count != expected) return fail(incompleteAccounting);
  }

  // The record's copies of receipt ID, lineage fingerprint, design ID and mission ID must equal
  // the receipt values verified above. recordedAt is only read.
  const std::string inconsistentIdentity = "Native research lineage record identity is inconsistent.";
  ASSIGN_OR_RETURN(auto recordedAt, required_string(record, "recordedAt", kLineageRecordLabel));
  ASSIGN_OR_RETURN(auto recordReceiptId, required_string(record, "lineageReceiptId", kLineageRecordLabel));
  if (recordReceiptId != lineageReceiptId) return fail(inconsistentIdentity);
  ASSIGN_OR_RETURN(auto recordLineageFingerprint, read_sha256(record, "lineageFingerprintSha256", kLineageRecordLabel));
  if (recordLineageFingerprint != storedReceiptFingerprint) return fail(inconsistentIdentity);
  ASSIGN_OR_RETURN(auto recordDesignId, required_string(record, "designId", kLineageRecordLabel));
  if (recordDesignId != designId) return fail(inconsistentIdentity);
  ASSIGN_OR_RETURN(auto recordMissionId, required_string(record, "missionId", kLineageRecordLabel));
  if (recordMissionId != missionId) return fail(inconsistentIdentity);

  // Checked last, after the receipt is fully verified. The record hash covers the receipt as well.
  ASSIGN_OR_RETURN(auto recordFingerprint,
                   picked_fingerprint(record, kLineageRecordFingerprintKeys, kLineageRecordLabel));
  ASSIGN_OR_RETURN(auto storedRecordFingerprint, read_sha256(record, "recordFingerprintSha256", kLineageRecordLabel));
  if (storedRecordFingerprint != recordFingerprint)
    return fail("Native research lineage record fingerprint is inconsistent.");

  // Moves happen only after every check has passed. receiptFingerprint equals
  // storedReceiptFingerprint at this point, so either value could fill lineageFingerprintSha256.
  verified.lineageReceiptId = std::move(lineageReceiptId);
  verified.lineageFingerprintSha256 = std::move(receiptFingerprint);
  verified.recordFingerprintSha256 = std::move(recordFingerprint);
  verified.recordedAt = std::move(recordedAt);
  verified.designId = std::move(designId);
  verified.designFingerprintSha256 = std::move(designFingerprint);
  verified.missionId = std::move(missionId);
  verified.missionFingerprintSha256 = std::move(missionFingerprint);
  verified.proofContractFingerprintSha256 = std::move(proofContractFingerprint);
  verified.datasetId = std::move(datasetId);
  verified.datasetFingerprintSha256 = std::move(datasetFingerprint);
  return verified;
}

}  // namespace velmora::ai_search_trace_runtime
