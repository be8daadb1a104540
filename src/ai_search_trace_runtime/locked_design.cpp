/*
 * Verifies a locked native research design record by recomputing each stored fingerprint and
 * content-addressed id from the record's own content, and derives the fingerprint of its branch
 * registry. verify_locked_design_record works through the record from outside in: the record and
 * design schemas, the design digest and id, the proof profile, the completeness attestation, the
 * policy flags, the proof contract and its dataset, then each branch through
 * verify_locked_design_branch, their sort order, their parent graph through
 * validate_locked_branch_graph, the trial counts and the registry fingerprint, and last the
 * record's own identity. The first failed check returns its message, and a VerifiedLockedDesign is
 * built only when every check passes.
 */
#include "src/ai_search_trace_runtime/locked_design.hpp"

#include <array>
#include <unordered_set>

#include "platform/json_record.hpp"
#include "src/ai_search_trace_runtime/native_records_internal.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"

namespace velmora::ai_search_trace_runtime {

using namespace native_records;
using platform::json::CanonicalObject;
using platform::json::CanonicalSink;

namespace {

// The names enum_name gives for actor and disposition are written into the registry entry and the
// branch content digest, so they are part of every fingerprint computed here.
std::string_view actor_text(AiSearchActor actor) { return platform::json::enum_name(actor); }
std::string_view disposition_text(AiSearchBranchDisposition disposition) {
  return platform::json::enum_name(disposition);
}

// ---- Locked design branches ---------------------------------------------------------

constexpr std::string_view kBranchLabel = "native design branch";
// Each stored branch must carry this schema, and the same text is hashed into the branch content
// digest, so changing it changes every branch fingerprint and id.
constexpr std::string_view kBranchSchema = "velmora.native_research_branch.v1";
// Seeds are read as unsigned 64-bit values and rejected above this bound: 2147483647 passes and
// 2147483648 fails.
constexpr std::uint64_t kSeedBound = 2'147'483'647;
// Both prune texts must have at least this many bytes. An 11-byte reason fails even when the
// evidence is long, and sizes count bytes, not characters.
constexpr std::size_t kPruneTextMinimumBytes = 12;

// The fingerprints below cover small objects of fixed keys, written in
// canonical form straight into the digest.
std::string hypothesis_fingerprint(const std::string& hypothesis, const std::string& falsifier) {
  // Keys are written in alphabetical order. Reordering or renaming them changes the digest, and
  // every stored hypothesisFingerprintSha256 would then stop matching.
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  CanonicalObject object(sink.out());
  object.string("falsifier", falsifier);
  object.string("hypothesis", hypothesis);
  object.close();
  return sink.finish_hex();
}

// The design's asset and timeframe enter this digest together with the constant source "native",
// so a branch checked against another design's asset or timeframe fails. Two branches of one
// design with the same family and seed get the same digest, and validate_locked_branch_graph
// rejects that as a duplicate.
std::string execution_fingerprint(const std::string& family, std::uint64_t seed, std::string_view asset,
                                  std::string_view timeframe) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  CanonicalObject object(sink.out());
  object.string("asset", asset);
  object.string("family", family);
  object.u64("seed", seed);
  object.string("source", "native");
  object.string("timeframe", timeframe);
  object.close();
  return sink.finish_hex();
}

// The branch's registry entry: the ten fields of its locked identity.
void write_registry_entry(std::string& out, const LockedDesignBranch& branch) {
  // The hypothesis, falsifier and prune texts are left out of the entry. They reach the registry
  // only through branchFingerprintSha256 and hypothesisFingerprintSha256, which cover them.
  CanonicalObject entry(out);
  entry.string("actor", actor_text(branch.actor));
  entry.string("branchFingerprintSha256", branch.branchFingerprintSha256);
  entry.string("branchId", branch.branchId);
  entry.string("branchKey", branch.branchKey);
  entry.string("disposition", disposition_text(branch.disposition));
  entry.string("executionFingerprintSha256", branch.executionFingerprintSha256);
  entry.string("family", branch.family);
  entry.string("hypothesisFingerprintSha256", branch.hypothesisFingerprintSha256);
  entry.optional_string("parentBranchKey", branch.parentBranchKey);
  entry.u64("seed", branch.seed);
  entry.close();
}

}  // namespace

// Checks run in a fixed order, and the first failure is returned: field reads, the seed bound, the
// prune rules, the two recomputed fingerprints, the content digest with the ids derived from it,
// and last the state. asset and timeframe come from the enclosing design, not from the branch.
platform::Result<LockedDesignBranch, std::string> verify_locked_design_branch(const Node& branch,
                                                                              std::string_view asset,
                                                                              std::string_view timeframe) {
  TRY(require_schema(branch, kBranchSchema, kBranchLabel));
  ASSIGN_OR_RETURN(auto branchKey, required_string(branch, "branchKey", kBranchLabel));
  ASSIGN_OR_RETURN(auto parentBranchKey, optional_string(branch, "parentBranchKey", kBranchLabel));
  ASSIGN_OR_RETURN(auto family, required_string(branch, "family", kBranchLabel));
  ASSIGN_OR_RETURN(auto seed, required_u64(branch, "seed", kBranchLabel));
  if (seed > kSeedBound) return fail("Native branch {} seed is outside its bound.", {branchKey});

  ASSIGN_OR_RETURN(auto hypothesis, required_string(branch, "hypothesis", kBranchLabel));
  ASSIGN_OR_RETURN(auto falsifier, required_string(branch, "falsifier", kBranchLabel));
  ASSIGN_OR_RETURN(auto actor, read_actor(branch, "actor", kBranchLabel));
  ASSIGN_OR_RETURN(auto disposition, read_disposition(branch, "disposition", kBranchLabel));
  ASSIGN_OR_RETURN(auto pruneReason, optional_string(branch, "pruneReason", kBranchLabel));
  ASSIGN_OR_RETURN(auto pruneEvidence, optional_string(branch, "pruneEvidence", kBranchLabel));

  // A pruned branch needs both texts, each at least twelve bytes long. A measured branch fails if
  // either optional text is present at all, whatever its length.
  if (disposition == AiSearchBranchDisposition::PruneBeforeBacktest) {
    const bool evidenced = pruneReason && pruneEvidence && pruneReason->size() >= kPruneTextMinimumBytes &&
                           pruneEvidence->size() >= kPruneTextMinimumBytes;
    if (!evidenced) return fail("Pruned native branch {} lacks contemporaneous evidence.", {branchKey});
  } else if (pruneReason || pruneEvidence) {
    return fail("Measured native branch {} carries prune evidence.", {branchKey});
  }

  // Stored digests are compared with values recomputed from the branch's own text, so editing the
  // hypothesis or falsifier without recomputing the fingerprint fails here.
  ASSIGN_OR_RETURN(auto hypothesisFingerprint, read_sha256(branch, "hypothesisFingerprintSha256", kBranchLabel));
  const std::string computedHypothesis = hypothesis_fingerprint(hypothesis, falsifier);
  if (hypothesisFingerprint != computedHypothesis)
    return fail("Native branch {} hypothesis fingerprint is inconsistent.", {branchKey});

  ASSIGN_OR_RETURN(auto executionFingerprint, read_sha256(branch, "executionFingerprintSha256", kBranchLabel));
  const std::string computedExecution = execution_fingerprint(family, seed, asset, timeframe);
  if (executionFingerprint != computedExecution)
    return fail("Native branch {} execution fingerprint is inconsistent.", {branchKey});

  // The content digest covers thirteen keys in alphabetical order, including both verified
  // fingerprints and the schema. It leaves out branchId, hypothesisId, state and
  // branchFingerprintSha256, because those are checked against the digest or follow from it.
  CanonicalSink content(CanonicalSink::Mode::Digest);
  CanonicalObject object(content.out());
  object.string("actor", actor_text(actor));
  object.string("branchKey", branchKey);
  object.string("disposition", disposition_text(disposition));
  object.string("executionFingerprintSha256", executionFingerprint);
  object.string("falsifier", falsifier);
  object.string("family", family);
  object.string("hypothesis", hypothesis);
  object.string("hypothesisFingerprintSha256", hypothesisFingerprint);
  object.optional_string("parentBranchKey", parentBranchKey);
  object.optional_string("pruneEvidence", pruneEvidence);
  object.optional_string("pruneReason", pruneReason);
  object.string("schema", kBranchSchema);
  object.u64("seed", seed);
  object.close();
  const std::string computedBranch = content.finish_hex();

  // The three identity checks share one message, so a wrong stored fingerprint, branchId or
  // hypothesisId all report the same error. The stored fingerprint is compared before branchId and
  // hypothesisId are read. Branches with the same hypothesis and falsifier derive the same
  // hypothesisId.
  ASSIGN_OR_RETURN(auto branchFingerprint, read_sha256(branch, "branchFingerprintSha256", kBranchLabel));
  const std::string expectedBranchId = content_address("NRB-", computedBranch);
  const std::string expectedHypothesisId = content_address("NRH-", computedHypothesis);
  const std::string identityMessage =
      fill_message("Native branch {} content-addressed identity is inconsistent.", {branchKey});
  if (branchFingerprint != computedBranch) return fail(identityMessage);
  ASSIGN_OR_RETURN(auto branchId, required_string(branch, "branchId", kBranchLabel));
  if (branchId != expectedBranchId) return fail(identityMessage);
  ASSIGN_OR_RETURN(auto hypothesisId, required_string(branch, "hypothesisId", kBranchLabel));
  if (hypothesisId != expectedHypothesisId) return fail(identityMessage);

  // Measure requires the state "proposed", and any other disposition requires
  // "pruned_before_backtest".
  ASSIGN_OR_RETURN(auto state, required_string(branch, "state", kBranchLabel));
  const std::string_view expectedState =
      disposition == AiSearchBranchDisposition::Measure ? "proposed" : "pruned_before_backtest";
  if (state != expectedState) return fail("Native branch {} state is inconsistent.", {branchKey});

  // expectedBranchId is used here because the comparison above has already shown it equals the
  // stored branchId.
  return LockedDesignBranch{
      .branchId = expectedBranchId,
      .branchKey = std::move(branchKey),
      .parentBranchKey = std::move(parentBranchKey),
      .hypothesisFingerprintSha256 = std::move(hypothesisFingerprint),
      .executionFingerprintSha256 = std::move(executionFingerprint),
      .branchFingerprintSha256 = std::move(branchFingerprint),
      .family = std::move(family),
      .seed = seed,
      .actor = actor,
      .disposition = disposition,
      .pruneReason = std::move(pruneReason),
      .pruneEvidence = std::move(pruneEvidence),
  };
}

// Uniqueness is judged by set sizes: a repeated branchKey (through branch_index), branchId, branch
// fingerprint or execution fingerprint leaves its set with fewer than n entries. The sets hold
// string_views into branches, so the vector must stay unchanged while this runs.
platform::Status<std::string> validate_locked_branch_graph(const std::vector<LockedDesignBranch>& branches) {
  const auto index = branch_index(branches);
  std::unordered_set<std::string_view> branchIds;
  std::unordered_set<std::string_view> branchFingerprints;
  std::unordered_set<std::string_view> executionFingerprints;
  for (const LockedDesignBranch& branch : branches) {
    branchIds.insert(branch.branchId);
    branchFingerprints.insert(branch.branchFingerprintSha256);
    executionFingerprints.insert(branch.executionFingerprintSha256);
  }
  const std::size_t n = branches.size();
  if (index.size() < n || branchIds.size() < n || branchFingerprints.size() < n || executionFingerprints.size() < n)
    return fail("Native research design branch identities are not unique.");

  // Each branch walks its own parent chain and records every key it has already seen, so returning
  // to one means a cycle. For example, a branch A whose parent is A starts with visited {A}, and
  // inserting A again reports the cycle. A parent that is not in the index stops the walk with an
  // error naming both keys.
  for (const LockedDesignBranch& start : branches) {
    std::unordered_set<std::string_view> visited{start.branchKey};
    const LockedDesignBranch* current = &start;
    while (current->parentBranchKey) {
      const std::string& parent = *current->parentBranchKey;
      if (!visited.insert(parent).second)
        return fail("Native research design branch {} contains a parent cycle.", {start.branchKey});
      const auto found = index.find(parent);
      if (found == index.end())
        return fail("Native research design branch {} references unknown parent {}.", {start.branchKey, parent});
      current = found->second;
    }
  }
  return platform::ok();
}

// Entries are written as a JSON array in vector order, so the same branches in another order give
// a different fingerprint. The record verifier requires ascending branchKey before it calls this.
platform::Result<std::string, std::string> locked_program_branch_registry_fingerprint(
    const std::vector<LockedDesignBranch>& branches) {
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  sink.out() += '[';
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (i > 0) sink.out() += ',';
    write_registry_entry(sink.out(), branches[i]);
    sink.boundary();
  }
  sink.out() += ']';
  return sink.finish_hex();
}

namespace {

// ---- Locked design record -----------------------------------------------------------

constexpr std::string_view kDesignRecordLabel = "design record";
constexpr std::string_view kDesignLabel = "native design";
// A design must have between 1 and 32 branches.
constexpr std::size_t kMaxDesignBranches = 32;

// fingerprintSha256, designId, createdAt and proofProfile are not in this list. The first two are
// then checked against the digest computed over it.
constexpr std::array<std::string_view, 14> kDesignFingerprintKeys{
    "schema",        "objective",       "actor",           "asset",         "timeframe",
    "selectionRule", "completenessAttestation",            "catalog",       "proofContract",
    "budget",        "trialAccounting", "branches",        "researchMission", "policy"};

// recordFingerprintSha256 is not in this list, and it is compared later with the digest computed
// from these members.
constexpr std::array<std::string_view, 6> kDesignRecordFingerprintKeys{
    "schema", "designId", "designFingerprintSha256", "catalogFingerprintSha256", "lockedAt", "design"};

// Each flag is read through required_bool, so it must be present as a boolean. The flags in this
// list must be true and those in the next must be false.
constexpr std::array<std::string_view, 3> kPolicyFlagsTrue{
    "designOnly", "allBranchesLockedBeforeFirstProof", "prunedBranchesCannotBeExecuted"};
constexpr std::array<std::string_view, 10> kPolicyFlagsFalse{
    "createsRun",
    "opensHoldout",
    "writesLedger",
    "postHoldoutReviewBranchSelectionAllowed",
    "holdoutUsedForSelection",
    "adaptiveRetuningFromHoldout",
    "exportEnabled",
    "publishEnabled",
    "tradingViewNavigationEnabled",
    "brokerActionsEnabled"};
// The proof contract repeats three of the policy effect flags, and all three must be false here as
// well.
constexpr std::array<std::string_view, 3> kProofContractEffectFlags{"createsRun", "opensHoldout", "writesLedger"};

}  // namespace

// The embedded design is verified first and the record's own identity and fingerprint last, so an
// error about the record means the design content has already passed every check.
platform::Result<VerifiedLockedDesign, std::string> verify_locked_design_record(const Node& record) {
  TRY(require_schema(record, "velmora.native_research_design_record.v1", kDesignRecordLabel));
  ASSIGN_OR_RETURN(auto design, required_value(record, "design", kDesignRecordLabel));
  TRY(require_schema(*design, "velmora.native_research_design.v1", kDesignLabel));
  ASSIGN_OR_RETURN(auto designFingerprint, picked_fingerprint(*design, kDesignFingerprintKeys, kDesignLabel));

  ASSIGN_OR_RETURN(auto storedDesignFingerprint, read_sha256(*design, "fingerprintSha256", kDesignLabel));
  ASSIGN_OR_RETURN(auto designId, required_string(*design, "designId", kDesignLabel));
  // Both the stored fingerprint and designId must derive from the recomputed digest, the id
  // through content_address with the prefix "ANR-".
  if (storedDesignFingerprint != designFingerprint || designId != content_address("ANR-", designFingerprint))
    return fail("Native research design fingerprint does not match its content.");

  ASSIGN_OR_RETURN(auto actor, read_actor(*design, "actor", kDesignLabel));
  ASSIGN_OR_RETURN(auto asset, required_string(*design, "asset", kDesignLabel));
  ASSIGN_OR_RETURN(auto timeframe, required_string(*design, "timeframe", kDesignLabel));
  ASSIGN_OR_RETURN(auto catalog, required_value(*design, "catalog", kDesignLabel));
  // The catalog fingerprint is only read here. It is compared later with the record's
  // catalogFingerprintSha256.
  ASSIGN_OR_RETURN(auto catalogFingerprint, read_sha256(*catalog, "fingerprintSha256", "native design catalog"));

  // The proof profile is looked up raw: anything but a string means "quick".
  std::string proofProfile = "quick";
  // A string profile must be "quick" or "native_deep_v2", and any other string fails. An absent
  // member or a number yields "quick".
  if (const Node* profile = design->find("proofProfile"); profile != nullptr && profile->is_string()) {
    if (profile->as_string() != "quick" && profile->as_string() != "native_deep_v2")
      return fail("Native research Design proof profile is unsupported.");
    proofProfile = std::string(profile->as_string());
  }

  constexpr std::string_view completenessLabel = "native design completeness";
  ASSIGN_OR_RETURN(auto completeness, required_value(*design, "completenessAttestation", kDesignLabel));
  ASSIGN_OR_RETURN(auto allDeclared, required_bool(*completeness, "allConsideredBranchesDeclared", completenessLabel));
  if (!allDeclared) return fail("Native research design does not attest every considered branch.");
  ASSIGN_OR_RETURN(auto attestedBy, read_actor(*completeness, "attestedBy", completenessLabel));
  // The completeness attestation must name the same actor as the design, so a design by one actor
  // attested by another fails.
  if (attestedBy != actor) return fail("Native research design completeness actor is inconsistent.");

  constexpr std::string_view policyLabel = "native design policy";
  ASSIGN_OR_RETURN(auto policy, required_value(*design, "policy", kDesignLabel));
  for (std::string_view flag : kPolicyFlagsTrue) {
    ASSIGN_OR_RETURN(auto set, required_bool(*policy, flag, policyLabel));
    if (!set) return fail("Native research design policy {} must be true.", {flag});
  }
  for (std::string_view flag : kPolicyFlagsFalse) {
    ASSIGN_OR_RETURN(auto set, required_bool(*policy, flag, policyLabel));
    if (set) return fail("Native research design policy {} must be false.", {flag});
  }

  constexpr std::string_view contractLabel = "native proof contract";
  // A wrong status, sourceKind or executionReady all share this message, while each effect flag
  // reports its own.
  const std::string notBound = "Native research proof contract is not execution-bound.";
  ASSIGN_OR_RETURN(auto contract, required_value(*design, "proofContract", kDesignLabel));
  ASSIGN_OR_RETURN(auto proofContractSchema, required_string(*contract, "schema", contractLabel));
  ASSIGN_OR_RETURN(auto status, required_string(*contract, "status", contractLabel));
  if (status != "bound") return fail(notBound);
  ASSIGN_OR_RETURN(auto sourceKind, required_string(*contract, "sourceKind", contractLabel));
  if (sourceKind != "native") return fail(notBound);
  ASSIGN_OR_RETURN(auto executionReady, required_bool(*contract, "executionReady", contractLabel));
  if (!executionReady) return fail(notBound);
  for (std::string_view flag : kProofContractEffectFlags) {
    ASSIGN_OR_RETURN(auto set, required_bool(*contract, flag, contractLabel));
    if (set) return fail("Native research proof contract {} must be false.", {flag});
  }
  ASSIGN_OR_RETURN(auto proofContractFingerprint,
                   read_sha256(*contract, "proofContractFingerprintSha256", contractLabel));

  constexpr std::string_view datasetLabel = "native proof dataset";
  ASSIGN_OR_RETURN(auto dataset, required_value(*contract, "dataset", contractLabel));
  ASSIGN_OR_RETURN(auto datasetId, required_string(*dataset, "datasetId", datasetLabel));
  ASSIGN_OR_RETURN(auto datasetFingerprint, read_sha256(*dataset, "fingerprintSha256", datasetLabel));
  ASSIGN_OR_RETURN(auto datasetAsset, required_string(*dataset, "asset", datasetLabel));
  ASSIGN_OR_RETURN(auto datasetTimeframe, required_string(*dataset, "timeframe", datasetLabel));
  ASSIGN_OR_RETURN(auto barCount, required_u64(*dataset, "barCount", datasetLabel));
  ASSIGN_OR_RETURN(auto generator, required_string(*dataset, "generator", datasetLabel));
  // The dataset must describe the design's asset and timeframe. The verified result later takes
  // them from the dataset, and after this check they equal the design's values.
  if (datasetAsset != asset || datasetTimeframe != timeframe)
    return fail("Native research design dataset identity is inconsistent.");

  ASSIGN_OR_RETURN(auto protocol, required_value(*contract, "protocol", contractLabel));
  ASSIGN_OR_RETURN(auto sealed, required_bool(*protocol, "holdoutSealedUntilSelection", "native proof protocol"));
  // The holdout must be declared sealed until selection. An explicit use of the holdout for
  // selection is rejected just below.
  if (!sealed) return fail("Native research proof holdout is not sealed.");
  // Looked up raw: only an absent member or the boolean false passes.
  if (const Node* used = protocol->find("holdoutUsedForSelection");
      used != nullptr && !(used->is_bool() && !used->as_bool()))
    return fail("Native research proof uses holdout for selection.");

  ASSIGN_OR_RETURN(auto storedBranches, required_array(*design, "branches", kDesignLabel));
  // An empty array fails, and so does one with 33 or more entries.
  if (storedBranches.empty() || storedBranches.size() > kMaxDesignBranches)
    return fail("Native research design branch count is outside its bound.");
  std::vector<LockedDesignBranch> branches;
  branches.reserve(storedBranches.size());
  for (const Node& stored : storedBranches) {
    // Each branch is checked against this design's asset and timeframe, so its execution
    // fingerprint ties it to the design.
    ASSIGN_OR_RETURN(auto branch, verify_locked_design_branch(stored, asset, timeframe));
    branches.push_back(std::move(branch));
  }
  // Requiring strictly ascending branchKey rejects unsorted lists and duplicate keys alike:
  // ["a","b","b"] fails at the second "b". It also fixes the order that the registry fingerprint
  // hashes.
  for (std::size_t i = 1; i < branches.size(); ++i)
    if (!(branches[i - 1].branchKey < branches[i].branchKey))
      return fail("Native research design branches are duplicated or unsorted.");
  TRY(validate_locked_branch_graph(branches));

  constexpr std::string_view accountingLabel = "native trial accounting";
  const std::string inconsistentAccounting = "Native research design trial accounting is inconsistent.";
  ASSIGN_OR_RETURN(auto accounting, required_value(*design, "trialAccounting", kDesignLabel));
  const std::uint64_t n = branches.size();
  std::uint64_t m = 0;
  // Each Measure branch adds 1 to m. For example, five branches with two pruned must declare
  // rawTrialCount 5, plannedMeasurementCount 3 and prunedBeforeBacktestCount 2. A design with no
  // measured branch fails, and n - m cannot underflow because m never exceeds n.
  for (const LockedDesignBranch& branch : branches) m += branch.disposition == AiSearchBranchDisposition::Measure;
  if (m == 0) return fail(inconsistentAccounting);
  ASSIGN_OR_RETURN(auto rawTrialCount, required_u64(*accounting, "rawTrialCount", accountingLabel));
  if (rawTrialCount != n) return fail(inconsistentAccounting);
  ASSIGN_OR_RETURN(auto plannedMeasurementCount, required_u64(*accounting, "plannedMeasurementCount", accountingLabel));
  if (plannedMeasurementCount != m) return fail(inconsistentAccounting);
  ASSIGN_OR_RETURN(auto prunedCount, required_u64(*accounting, "prunedBeforeBacktestCount", accountingLabel));
  if (prunedCount != n - m) return fail(inconsistentAccounting);

  // This is computed after the sort and graph checks, so it covers the validated branch order.
  ASSIGN_OR_RETURN(auto registryFingerprint, locked_program_branch_registry_fingerprint(branches));

  ASSIGN_OR_RETURN(auto recordDesignId, required_string(record, "designId", kDesignRecordLabel));
  ASSIGN_OR_RETURN(auto recordDesignFingerprint, read_sha256(record, "designFingerprintSha256", kDesignRecordLabel));
  ASSIGN_OR_RETURN(auto recordCatalogFingerprint, read_sha256(record, "catalogFingerprintSha256", kDesignRecordLabel));
  ASSIGN_OR_RETURN(auto lockedAt, required_string(record, "lockedAt", kDesignRecordLabel));
  ASSIGN_OR_RETURN(auto createdAt, required_string(*design, "createdAt", kDesignLabel));
  // The record must repeat the design's id, fingerprint and catalog fingerprint, and lockedAt must
  // match the design's createdAt string exactly.
  if (recordDesignId != designId || recordDesignFingerprint != designFingerprint ||
      recordCatalogFingerprint != catalogFingerprint || lockedAt != createdAt)
    return fail("Native research design record identity is inconsistent.");

  // Computed only after every content check has passed, and compared with the stored
  // recordFingerprintSha256.
  ASSIGN_OR_RETURN(auto recordFingerprint,
                   picked_fingerprint(record, kDesignRecordFingerprintKeys, kDesignRecordLabel));
  ASSIGN_OR_RETURN(auto storedRecordFingerprint, read_sha256(record, "recordFingerprintSha256", kDesignRecordLabel));
  if (storedRecordFingerprint != recordFingerprint)
    return fail("Native research design record fingerprint is inconsistent.");

  VerifiedLockedDesign verified;
  verified.designId = std::move(designId);
  verified.designFingerprintSha256 = std::move(designFingerprint);
  verified.recordFingerprintSha256 = std::move(recordFingerprint);
  verified.lockedAt = std::move(lockedAt);
  verified.catalogFingerprintSha256 = std::move(catalogFingerprint);
  verified.proofProfile = std::move(proofProfile);
  // The dataset values are stored here, and the check above made them equal to the design's asset
  // and timeframe.
  verified.asset = std::move(datasetAsset);
  verified.timeframe = std::move(datasetTimeframe);
  verified.barCount = barCount;
  verified.generator = std::move(generator);
  verified.proofContractSchema = std::move(proofContractSchema);
  verified.proofContractFingerprintSha256 = std::move(proofContractFingerprint);
  verified.datasetId = std::move(datasetId);
  verified.datasetFingerprintSha256 = std::move(datasetFingerprint);
  verified.rawBranchAttemptCount = n;
  verified.measuredBranchCount = m;
  verified.prunedBeforeBacktestCount = n - m;
  verified.branchRegistryFingerprintSha256 = std::move(registryFingerprint);
  verified.branches = std::move(branches);
  // Both flags can be set to true because the checks above required allConsideredBranchesDeclared
  // and the policy flag allBranchesLockedBeforeFirstProof to be true.
  verified.completenessAttestation.allConsideredBranchesDeclared = true;
  verified.completenessAttestation.allBranchesLockedBeforeFirstProof = true;
  verified.completenessAttestation.attestedBy = actor;
  return verified;
}

}  // namespace velmora::ai_search_trace_runtime
