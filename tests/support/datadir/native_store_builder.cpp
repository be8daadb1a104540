/*
 * Builds sealed native research design and lineage records, and their store documents, for tests,
 * filling in every fingerprint and content-addressed identifier from the stored values. A
 * NativeDesignSpec with its branch specs goes into native_design_object, which seals each branch
 * and then the design. native_design_record wraps that design, copies its identity up and seals
 * the record. native_lineage_record reads the sealed design record back to take branch identities,
 * then seals proof verifications, the receipt and the record in that order. The seal_* and sync_*
 * helpers are the same steps a test reruns after editing with at_path or erase_path, always inner
 * values before outer ones, because each outer fingerprint covers the inner fields.
 */
#include "tests/support/datadir/native_store_builder.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/files.hpp"
#include "platform/json_writer.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"
#include "src/store_documents/data_directory_layout.hpp"

namespace velmora::test_support {

using platform::json::Array;
using platform::json::Object;

namespace {

// Every seal below goes through this one helper, so a check that hashes the same members in the
// same way reaches the same digest.
std::string fingerprint(const Value& value) { return platform::json::sha256_value(value); }

// Prefix plus the first 16 digest characters upper-cased: prefix "NRB-" and a digest beginning
// "0a1b2c3d4e5f6789ab" give "NRB-0A1B2C3D4E5F6789". A digest shorter than 16 characters is used
// whole.
std::string address(std::string_view prefix, const std::string& digest) {
  return std::string(prefix) + platform::text::ascii_upper(digest.substr(0, 16));
}

// An absent optional becomes an explicit JSON null rather than being left out, so measured and
// pruned branch objects carry the same keys into their fingerprints.
Value text_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

// Copy of a member, null when absent (sealing must not fail on a broken value).
Value member_or_null(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  return member != nullptr ? *member : Value(nullptr);
}

Value picked(const Value& object, std::initializer_list<std::string_view> keys) {
  Object out;
  for (std::string_view key : keys) out.insert_or_assign(std::string(key), member_or_null(object, key));
  return Value(std::move(out));
}

Object& object_of(Value& value) {
  if (!value.is_object()) {
    // A test edited its way into a shape the builder cannot seal: a test bug.
    std::fprintf(stderr, "native store builder: expected an object\n");
    std::abort();
  }
  return value.as_object();
}

// Gives an empty string for a missing or non-string member, so sorting and branch lookup still
// work on values a test has edited into odd shapes.
std::string text_member(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  return member != nullptr && member->is_string() ? member->as_string() : std::string();
}

// Policy and effect blocks are plain key-to-bool objects; emplace keeps the first value if a key
// is listed twice.
Value flags(std::initializer_list<std::pair<std::string_view, bool>> entries) {
  Object out;
  for (const auto& [key, set] : entries) out.emplace(std::string(key), set);
  return Value(std::move(out));
}

// A fixed "verified" verification for one measured branch, bound to the spec's dataset and the
// branch's evidence receipt, with every effect reported as false. seal_proof_verification later
// hashes this whole object.
Value proof_verification(const NativeDesignSpec& spec, const NativeBranchSpec& branch) {
  Object verification;
  verification.emplace("schema", "velmora.local_proof_verification.v1");
  verification.emplace("runId", branch.runId);
  verification.emplace("status", "verified");
  verification.emplace("consistent", true);
  verification.emplace("verified", true);
  verification.emplace("safeToReadMetrics", true);
  verification.emplace("identity", Value(Object{{"sourceKind", "native"}, {"datasetId", spec.datasetId}}));
  verification.emplace("receipts",
                       Value(Object{{"researchEvidenceReceiptSha256", branch.researchEvidenceReceiptSha256}}));
  verification.emplace("effects", flags({{"createsRun", false},
                                         {"opensHoldout", false},
                                         {"writesLedger", false},
                                         {"changesRoute", false},
                                         {"runChanged", false},
                                         {"ledgerChanged", false},
                                         {"routeChanged", false}}));
  return Value(std::move(verification));
}

// A sorted copy: the spec may list branches in any order, but stored designs hold them ordered by
// plain string comparison of branchKey, so "m10" sorts before "m2". stable_sort keeps duplicate
// keys in declaration order.
std::vector<NativeBranchSpec> sorted_branches(const NativeDesignSpec& spec) {
  std::vector<NativeBranchSpec> branches = spec.branches;
  std::stable_sort(branches.begin(), branches.end(),
                   [](const NativeBranchSpec& a, const NativeBranchSpec& b) { return a.branchKey < b.branchKey; });
  return branches;
}

}  // namespace

// The tag is appended to the hypothesis and folded into the run and mission ids, so equal keys in
// differently tagged designs get different fingerprints. Key "m1" with tag "a" gives runId
// "run-a-m1" and receipt digest_of("evidence:run-a-m1").
NativeBranchSpec measured_branch(std::string key, std::uint64_t seed, std::string_view tag) {
  NativeBranchSpec branch;
  branch.branchKey = std::move(key);
  branch.seed = seed;
  branch.family = "momentum";
  branch.hypothesis = "trend persists for " + branch.branchKey + std::string(tag);
  branch.falsifier = "falsified if the training return is flat";
  branch.actor = "agent";
  branch.measured = true;
  branch.runId = "run-" + std::string(tag) + "-" + branch.branchKey;
  branch.rustResearchMissionId = "mission " + std::string(tag);
  branch.researchEvidenceReceiptSha256 = digest_of("evidence:" + branch.runId);
  branch.runFingerprint = "proof-" + branch.branchKey;
  return branch;
}

// Pruned branches get a reason and evidence but no run fields; native_lineage_record reads run
// fields only for measured branches.
NativeBranchSpec pruned_branch(std::string key, std::uint64_t seed, std::string_view tag) {
  NativeBranchSpec branch;
  branch.branchKey = std::move(key);
  branch.seed = seed;
  branch.family = "mean_reversion";
  branch.hypothesis = "reversion after spikes for " + branch.branchKey + std::string(tag);
  branch.falsifier = "falsified if spikes continue";
  branch.actor = "human";
  branch.measured = false;
  branch.pruneReason = "screened out before backtest";
  branch.pruneEvidence = "screen report of the candidate set";
  return branch;
}

// Each derived value is digest_of over a labelled string containing the tag, so designs with
// different tags get different dataset, catalog, contract and mission values. Measured seeds start
// at 101 and pruned seeds at 201.
NativeDesignSpec sample_design(std::string_view tag, std::size_t measured, std::size_t pruned) {
  NativeDesignSpec spec;
  spec.tag = std::string(tag);
  spec.datasetId = "DS-" + spec.tag;
  spec.datasetFingerprintSha256 = digest_of("dataset:" + spec.tag);
  spec.catalogFingerprintSha256 = digest_of("catalog:" + spec.tag);
  spec.proofContractFingerprintSha256 = digest_of("contract:" + spec.tag);
  // Built the same way as address(), with the "ARM-" prefix and the first 16 characters of the
  // mission digest.
  spec.missionId = "ARM-" + platform::text::ascii_upper(digest_of("mission:" + spec.tag).substr(0, 16));
  spec.missionFingerprintSha256 = digest_of("mission fingerprint:" + spec.tag);
  for (std::size_t i = 1; i <= measured; ++i)
    spec.branches.push_back(measured_branch("m" + std::to_string(i), 100 + i, tag));
  for (std::size_t i = 1; i <= pruned; ++i) {
    NativeBranchSpec branch = pruned_branch("p" + std::to_string(i), 200 + i, tag);
    // Only the first pruned branch gets a parent, and only when "m1" exists, so the parent link
    // always names a declared branch. With measured=2 and pruned=1 the branches are m1 (seed 101),
    // m2 (102) and p1 (201, parent m1).
    if (i == 1 && measured > 0) branch.parentBranchKey = "m1";
    spec.branches.push_back(std::move(branch));
  }
  return spec;
}

// Builds the unsealed content; disposition and state both follow measured. The design's asset and
// timeframe are passed in only for seal_branch's execution fingerprint and are not stored on the
// branch.
Value native_branch_object(const NativeBranchSpec& branch, std::string_view asset, std::string_view timeframe) {
  Object out;
  out.emplace("schema", "velmora.native_research_branch.v1");
  out.emplace("branchKey", branch.branchKey);
  out.emplace("parentBranchKey", text_or_null(branch.parentBranchKey));
  out.emplace("family", branch.family);
  out.emplace("seed", Value::u64(branch.seed));
  out.emplace("hypothesis", branch.hypothesis);
  out.emplace("falsifier", branch.falsifier);
  out.emplace("actor", branch.actor);
  out.emplace("disposition", branch.measured ? "measure" : "prune_before_backtest");
  out.emplace("pruneReason", text_or_null(branch.pruneReason));
  out.emplace("pruneEvidence", text_or_null(branch.pruneEvidence));
  out.emplace("state", branch.measured ? "proposed" : "pruned_before_backtest");
  Value value(std::move(out));
  seal_branch(value, asset, timeframe);
  return value;
}

// Each branch is sealed before the design is, because the design fingerprint covers the stored
// branch array including the branch fingerprints.
Value native_design_object(const NativeDesignSpec& spec) {
  const std::vector<NativeBranchSpec> branches = sorted_branches(spec);
  Array stored;
  std::uint64_t measured = 0;
  for (const NativeBranchSpec& branch : branches) {
    stored.push_back(native_branch_object(branch, spec.asset, spec.timeframe));
    measured += branch.measured ? 1 : 0;
  }
  Object design;
  design.emplace("schema", "velmora.native_research_design.v1");
  design.emplace("objective", Value(Object{{"text", "find a robust edge " + spec.tag}, {"weight", Value::f64(1.5)}}));
  design.emplace("actor", spec.actor);
  design.emplace("asset", spec.asset);
  design.emplace("timeframe", spec.timeframe);
  design.emplace("selectionRule", Value(Object{{"rule", "predeclared"}, {"metric", "sharpe"}}));
  design.emplace("completenessAttestation",
                 Value(Object{{"allConsideredBranchesDeclared", true}, {"attestedBy", spec.actor}}));
  design.emplace("catalog", Value(Object{{"fingerprintSha256", spec.catalogFingerprintSha256}, {"name", "catalog"}}));
  design.emplace("policy", flags({{"designOnly", true},
                                  {"allBranchesLockedBeforeFirstProof", true},
                                  {"prunedBranchesCannotBeExecuted", true},
                                  {"createsRun", false},
                                  {"opensHoldout", false},
                                  {"writesLedger", false},
                                  {"postHoldoutReviewBranchSelectionAllowed", false},
                                  {"holdoutUsedForSelection", false},
                                  {"adaptiveRetuningFromHoldout", false},
                                  {"exportEnabled", false},
                                  {"publishEnabled", false},
                                  {"tradingViewNavigationEnabled", false},
                                  {"brokerActionsEnabled", false}}));
  Object contract;
  contract.emplace("schema", "velmora.native_proof_contract.v1");
  contract.emplace("status", "bound");
  contract.emplace("sourceKind", "native");
  contract.emplace("executionReady", true);
  contract.emplace("createsRun", false);
  contract.emplace("opensHoldout", false);
  contract.emplace("writesLedger", false);
  contract.emplace("proofContractFingerprintSha256", spec.proofContractFingerprintSha256);
  contract.emplace("dataset", Value(Object{{"datasetId", spec.datasetId},
                                           {"fingerprintSha256", spec.datasetFingerprintSha256},
                                           {"asset", spec.asset},
                                           {"timeframe", spec.timeframe},
                                           {"barCount", Value::u64(spec.barCount)},
                                           {"generator", spec.generator}}));
  contract.emplace("protocol", flags({{"holdoutSealedUntilSelection", true}, {"holdoutUsedForSelection", false}}));
  design.emplace("proofContract", Value(std::move(contract)));
  design.emplace("budget", Value(Object{{"maxBranches", Value::u64(32)}, {"maxRuns", Value::u64(48)}}));
  // Counts come from the sorted branches; two measured and one pruned give raw 3, planned 2,
  // pruned 1.
  design.emplace("trialAccounting", Value(Object{{"rawTrialCount", Value::u64(branches.size())},
                                                 {"plannedMeasurementCount", Value::u64(measured)},
                                                 {"prunedBeforeBacktestCount", Value::u64(branches.size() - measured)}}));
  design.emplace("branches", Value(std::move(stored)));
  design.emplace("researchMission", Value(Object{{"missionId", spec.missionId}}));
  // createdAt and proofProfile are stored but are not among the keys seal_design hashes, so
  // changing them leaves designId unchanged.
  design.emplace("createdAt", spec.createdAt);
  // The proofProfile member is present only when the spec sets one.
  if (spec.proofProfile) design.emplace("proofProfile", *spec.proofProfile);
  Value value(std::move(design));
  seal_design(value);
  return value;
}

// sync must run before seal: the record fingerprint covers the designId, fingerprints and lockedAt
// that sync copies up from the design.
Value native_design_record(const NativeDesignSpec& spec) {
  Object record;
  record.emplace("schema", "velmora.native_research_design_record.v1");
  record.emplace("design", native_design_object(spec));
  Value value(std::move(record));
  sync_design_record(value);
  seal_design_record(value);
  return value;
}

// Walks branches in the sealed design's stored order and matches each back to the spec by
// branchKey for its run fields. Identity fields are copied from the stored design, so the lineage
// matches the design record as it stands, including resealed edits. Every stored key must appear
// in spec.branches.
Value native_lineage_record(const NativeDesignSpec& spec, const Value& design_record) {
  const Value& design = *design_record.find("design");
  std::uint64_t measured = 0;
  Array branches;
  for (const Value& stored : design.find("branches")->as_array()) {
    const std::string key = text_member(stored, "branchKey");
    const auto found = std::find_if(spec.branches.begin(), spec.branches.end(),
                                    [&](const NativeBranchSpec& b) { return b.branchKey == key; });
    const NativeBranchSpec& branch = *found;
    Object out;
    // Copied from the stored branch as it is, null where the member is missing.
    for (std::string_view copied : {"branchKey", "branchId", "parentBranchKey", "hypothesisFingerprintSha256",
                                    "executionFingerprintSha256", "family", "seed", "actor", "disposition"})
      out.emplace(std::string(copied), member_or_null(stored, copied));
    if (branch.measured) {
      ++measured;
      out.emplace("state", "completed");
      out.emplace("runId", branch.runId);
      out.emplace("identityVerified", true);
      out.emplace("proofReceiptVerified", true);
      out.emplace("datasetId", spec.datasetId);
      out.emplace("datasetFingerprintSha256", spec.datasetFingerprintSha256);
      out.emplace("researchEvidenceReceiptSha256", branch.researchEvidenceReceiptSha256);
      out.emplace("rustResearchMissionId", branch.rustResearchMissionId);
      out.emplace("runFingerprint", branch.runFingerprint);
      out.emplace("proofVerification", proof_verification(spec, branch));
    } else {
      out.emplace("state", "pruned_before_backtest");
      out.emplace("runId", nullptr);
      out.emplace("identityVerified", false);
      out.emplace("proofReceiptVerified", false);
      out.emplace("pruneReason", text_or_null(branch.pruneReason));
      out.emplace("pruneEvidence", text_or_null(branch.pruneEvidence));
    }
    Value value(std::move(out));
    // Sealed after the object is built, because this fingerprint hashes the proofVerification
    // member that was just added.
    if (branch.measured) seal_proof_verification(value);
    branches.push_back(std::move(value));
  }
  const std::uint64_t n = branches.size();
  Object receipt;
  receipt.emplace("schema", "velmora.native_research_lineage_receipt.v2");
  receipt.emplace("designId", member_or_null(design, "designId"));
  receipt.emplace("designFingerprintSha256", member_or_null(design, "fingerprintSha256"));
  receipt.emplace("missionId", spec.missionId);
  receipt.emplace("missionFingerprintSha256", spec.missionFingerprintSha256);
  receipt.emplace("proofContractFingerprintSha256", spec.proofContractFingerprintSha256);
  receipt.emplace("dataset",
                  Value(Object{{"datasetId", spec.datasetId}, {"fingerprintSha256", spec.datasetFingerprintSha256}}));
  receipt.emplace("policy", flags({{"evidenceOnly", true},
                                   {"proofReceiptRequiredBeforeMetrics", true},
                                   {"holdoutUsedForSelection", false},
                                   {"adaptiveRetuningFromHoldout", false},
                                   {"exportEnabled", false},
                                   {"publishEnabled", false},
                                   {"tradingViewNavigationEnabled", false},
                                   {"brokerActionsEnabled", false}}));
  receipt.emplace("branches", Value(std::move(branches)));
  // Every measured branch counts as completed and verified, so the three proof counts all equal
  // plannedMeasurementCount.
  receipt.emplace("trialAccounting", Value(Object{{"rawTrialCount", Value::u64(n)},
                                                  {"plannedMeasurementCount", Value::u64(measured)},
                                                  {"prunedBeforeBacktestCount", Value::u64(n - measured)},
                                                  {"completedProofCount", Value::u64(measured)},
                                                  {"identityVerifiedProofCount", Value::u64(measured)},
                                                  {"proofReceiptVerifiedProofCount", Value::u64(measured)}}));
  receipt.emplace("plannerReceiptFingerprintSha256", digest_of("planner:" + spec.tag));
  receipt.emplace("conclusion", Value(Object{{"summary", "evidence recorded"}, {"ranked", false}}));
  Object record;
  record.emplace("schema", "velmora.native_research_lineage_record.v1");
  record.emplace("receipt", Value(std::move(receipt)));
  record.emplace("recordedAt", spec.recordedAt);
  Value value(std::move(record));
  // The order matters: the receipt is sealed first, sync copies its lineageReceiptId and
  // fingerprint onto the record, and only then is the record fingerprint computed over them.
  seal_lineage_receipt(at_path(value, "receipt"));
  sync_lineage_record(value);
  seal_lineage_record(value);
  return value;
}

namespace {
// writtenBy is stored but lies outside the store fingerprint, which covers only schema, version
// and records.
Value native_store(std::string_view schema, std::vector<Value> records) {
  Object store;
  store.emplace("schema", schema);
  store.emplace("version", Value::u64(1));
  store.emplace("records", Value(std::move(records)));
  store.emplace("writtenBy", "test builder");
  Value value(std::move(store));
  seal_store(value);
  return value;
}
}  // namespace

Value native_design_store(std::vector<Value> records) {
  return native_store("velmora.native_research_design_store.v1", std::move(records));
}

Value native_lineage_store(std::vector<Value> records) {
  return native_store("velmora.native_research_lineage_store.v1", std::move(records));
}

// Records without the key, or with a non-string value, sort first as empty strings; ties keep
// their input order.
std::vector<Value> sorted_by(std::vector<Value> records, std::string_view key) {
  std::stable_sort(records.begin(), records.end(),
                   [&](const Value& a, const Value& b) { return text_member(a, key) < text_member(b, key); });
  return records;
}

// ---- Editing ------------------------------------------------------------------------

Value& at_path(Value& root, std::string_view path) {
  Value* current = &root;
  std::size_t at = 0;
  // Reads one segment per pass: a leading dot is skipped, "[n]" indexes an array, and anything
  // else up to the next '.' or '[' is an object key. "design.branches[0].seed" resolves as key
  // design, key branches, index 0, key seed.
  while (at < path.size()) {
    if (path[at] == '.') ++at;
    if (path[at] == '[') {
      const std::size_t close = path.find(']', at);
      std::size_t index = 0;
      // Indexes must already exist; only object members are created along the way.
      std::from_chars(path.data() + at + 1, path.data() + close, index);
      current = &current->as_array().at(index);
      at = close + 1;
      continue;
    }
    const std::size_t end = path.find_first_of(".[", at);
    const std::string key(path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    // Indexing the object creates the member when it is absent, which is how a test adds a key
    // that the builder never wrote.
    current = &object_of(*current)[key];
    at = end == std::string_view::npos ? path.size() : end;
  }
  return *current;
}

void erase_path(Value& root, std::string_view path) {
  // Splits at the last dot: the prefix is resolved with at_path and the final key is erased from
  // that object. For "design.catalog.name" the member name is removed from design.catalog; a path
  // with no dot erases a top-level member.
  const std::size_t dot = path.rfind('.');
  Value& parent = dot == std::string_view::npos ? root : at_path(root, path.substr(0, dot));
  object_of(parent).erase(std::string(dot == std::string_view::npos ? path : path.substr(dot + 1)));
}

// ---- Sealing ------------------------------------------------------------------------

void seal_branch(Value& branch, std::string_view asset, std::string_view timeframe) {
  // The hypothesis fingerprint covers only hypothesis and falsifier. The execution fingerprint
  // covers family, seed and the design's asset and timeframe. The whole-branch fingerprint covers
  // the content plus both of them, so it must be computed after they are written.
  Object& out = object_of(branch);
  const std::string hypothesis = fingerprint(picked(branch, {"hypothesis", "falsifier"}));
  Object execution{{"source", "native"},
                   {"family", member_or_null(branch, "family")},
                   {"seed", member_or_null(branch, "seed")},
                   {"asset", asset},
                   {"timeframe", timeframe}};
  const std::string executed = fingerprint(Value(std::move(execution)));
  out.insert_or_assign("hypothesisFingerprintSha256", hypothesis);
  out.insert_or_assign("executionFingerprintSha256", executed);
  const std::string whole = fingerprint(picked(
      branch, {"schema", "branchKey", "parentBranchKey", "family", "seed", "hypothesis", "falsifier", "disposition",
               "pruneReason", "pruneEvidence", "actor", "hypothesisFingerprintSha256", "executionFingerprintSha256"}));
  out.insert_or_assign("branchFingerprintSha256", whole);
  // branchId comes from the whole fingerprint and hypothesisId from the hypothesis one. Editing a
  // falsifier therefore changes both ids, while editing the seed changes only branchId.
  out.insert_or_assign("branchId", address("NRB-", whole));
  out.insert_or_assign("hypothesisId", address("NRH-", hypothesis));
}

void seal_design(Value& design) {
  // Hashes the branches as they are stored, so edited branches must be resealed first, as
  // reseal_design_record does.
  const std::string digest = fingerprint(picked(
      design, {"schema", "objective", "actor", "asset", "timeframe", "selectionRule", "completenessAttestation",
               "catalog", "proofContract", "budget", "trialAccounting", "branches", "researchMission", "policy"}));
  object_of(design).insert_or_assign("fingerprintSha256", digest);
  object_of(design).insert_or_assign("designId", address("ANR-", digest));
}

void sync_design_record(Value& record) {
  // The record must hold a design member. lockedAt is the design's createdAt, and a missing
  // catalog gives a null catalog fingerprint instead of failing.
  const Value& design = *record.find("design");
  Object& out = object_of(record);
  out.insert_or_assign("designId", member_or_null(design, "designId"));
  out.insert_or_assign("designFingerprintSha256", member_or_null(design, "fingerprintSha256"));
  const Value* catalog = design.find("catalog");
  out.insert_or_assign("catalogFingerprintSha256",
                       catalog != nullptr ? member_or_null(*catalog, "fingerprintSha256") : Value(nullptr));
  out.insert_or_assign("lockedAt", member_or_null(design, "createdAt"));
}

void seal_design_record(Value& record) {
  // Covers the whole design object, including its own fingerprint and designId, besides the copied
  // identity fields.
  object_of(record).insert_or_assign(
      "recordFingerprintSha256",
      fingerprint(picked(record, {"schema", "designId", "designFingerprintSha256", "catalogFingerprintSha256",
                                  "lockedAt", "design"})));
}

void reseal_design_record(Value& record) {
  // Reseals innermost first: branches with the design's current asset and timeframe, then the
  // design, then the record. An edit to asset thus re-derives every execution fingerprint and
  // every id above it.
  Value& design = at_path(record, "design");
  const std::string asset = text_member(design, "asset");
  const std::string timeframe = text_member(design, "timeframe");
  // A non-array branches member and non-object branches are left untouched, so a test can keep a
  // malformed shape while the rest is resealed.
  if (Value* branches = &at_path(design, "branches"); branches->is_array())
    for (Value& branch : branches->as_array())
      if (branch.is_object()) seal_branch(branch, asset, timeframe);
  seal_design(design);
  sync_design_record(record);
  seal_design_record(record);
}

void seal_proof_verification(Value& lineage_branch) {
  // Hashes the whole proofVerification member, or null when it is missing.
  object_of(lineage_branch)
      .insert_or_assign("proofVerificationFingerprintSha256",
                        fingerprint(member_or_null(lineage_branch, "proofVerification")));
}

void seal_lineage_receipt(Value& receipt) {
  // Covers the branches together with their proofVerification fingerprints, so those must be
  // sealed before this runs.
  const std::string digest =
      fingerprint(picked(receipt, {"schema", "designId", "designFingerprintSha256", "missionId",
                                   "missionFingerprintSha256", "proofContractFingerprintSha256", "dataset",
                                   "trialAccounting", "branches", "plannerReceiptFingerprintSha256", "conclusion",
                                   "policy"}));
  object_of(receipt).insert_or_assign("fingerprintSha256", digest);
  object_of(receipt).insert_or_assign("lineageReceiptId", address("NRL-", digest));
}

void sync_lineage_record(Value& record) {
  // The record must hold a receipt member; the four copied values come from the receipt as it
  // stands, null where they are missing.
  const Value& receipt = *record.find("receipt");
  Object& out = object_of(record);
  out.insert_or_assign("lineageReceiptId", member_or_null(receipt, "lineageReceiptId"));
  out.insert_or_assign("lineageFingerprintSha256", member_or_null(receipt, "fingerprintSha256"));
  out.insert_or_assign("designId", member_or_null(receipt, "designId"));
  out.insert_or_assign("missionId", member_or_null(receipt, "missionId"));
}

void seal_lineage_record(Value& record) {
  // Covers recordedAt and the whole receipt, so this runs after seal_lineage_receipt and
  // sync_lineage_record.
  object_of(record).insert_or_assign(
      "recordFingerprintSha256",
      fingerprint(picked(record, {"schema", "lineageReceiptId", "lineageFingerprintSha256", "designId", "missionId",
                                  "recordedAt", "receipt"})));
}

void reseal_lineage_record(Value& record) {
  Value& receipt = at_path(record, "receipt");
  // Only branches that still hold a proofVerification are resealed; pruned branches, and branches
  // whose member a test removed, keep whatever proofVerificationFingerprintSha256 they already
  // have.
  if (Value* branches = &at_path(receipt, "branches"); branches->is_array())
    for (Value& branch : branches->as_array())
      if (branch.is_object() && branch.find("proofVerification") != nullptr) seal_proof_verification(branch);
  seal_lineage_receipt(receipt);
  sync_lineage_record(record);
  seal_lineage_record(record);
}

void seal_store(Value& store) {
  // Records are hashed as they are, so each edited record must be resealed before its store is.
  object_of(store).insert_or_assign("storeFingerprintSha256",
                                    fingerprint(picked(store, {"schema", "version", "records"})));
}

platform::Status<std::string> write_json_file(const std::string& path, const Value& value) {
  return write_file(path, platform::json::to_compact(value));
}

platform::Status<std::string> write_native_stores(const std::string& data_directory, const Value& design_store,
                                                  const Value& lineage_store) {
  // Both file names come from the data directory layout header; the design store is written before
  // the lineage store.
  TRY(write_json_file(platform::files::join(data_directory, store_documents::kNativeDesignStoreFile), design_store));
  return write_json_file(platform::files::join(data_directory, store_documents::kNativeLineageStoreFile), lineage_store);
}

}  // namespace velmora::test_support
