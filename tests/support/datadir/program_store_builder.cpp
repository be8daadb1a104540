/*
 * Builds program authority stores for tests on top of the native design builder. Sealed native
 * design records are reduced to program design entries, combined into one program, wrapped in a
 * record and then in a store, and each level is sealed as it is built. Unlike the native builder,
 * a missing member here throws std::logic_error instead of becoming null. seal_program fills the
 * placeholder fields, computes the two registry fingerprints, and only then digests a copy of the
 * program with its own id, fingerprint and design lock times removed. After an edit, tests reseal
 * the program, then the record, then the store.
 */
#include "tests/support/datadir/program_store_builder.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/files.hpp"
#include "platform/json_writer.hpp"
#include "platform/text.hpp"
#include "src/store_documents/data_directory_layout.hpp"

namespace velmora::test_support {

namespace {

using platform::json::Array;
using platform::json::Object;

std::string fingerprint(const Value& value) { return platform::json::sha256_value(value); }

const Value& get(const Value& object, std::string_view key) {
  const Value* found = object.find(key);
  if (!found) throw std::logic_error("program store builder: missing member " + std::string(key));
  return *found;
}

Object& object_ref(Value& value) {
  if (!value.is_object()) throw std::logic_error("program store builder: not an object");
  return value.as_object();
}

// A missing key throws here, so program designs can be built only from native records that are
// already sealed and synced.
Value picked(const Value& object, std::initializer_list<std::string_view> keys) {
  Object out;
  for (std::string_view key : keys) out.insert_or_assign(std::string(key), get(object, key));
  return Value(std::move(out));
}

std::string text_of(const Value& object, std::string_view key) { return get(object, key).as_string(); }

}  // namespace

// Builds count designs tagged "<tag>-d0", "<tag>-d1" and so on, which share one dataset and proof
// contract so they can sit in one program. Seeds are replaced so they differ across designs:
// design d, branch b gets 1000*(d+1)+b, so design 1, branch 2 has seed 2002.
std::vector<NativeDesignSpec> program_design_specs(std::size_t count, std::size_t measured, std::size_t pruned,
                                                   std::string_view tag) {
  std::vector<NativeDesignSpec> designs;
  for (std::size_t d = 0; d < count; ++d) {
    NativeDesignSpec design = sample_design(std::string(tag) + "-d" + std::to_string(d), measured, pruned);
    design.datasetId = "DS-" + std::string(tag);
    design.datasetFingerprintSha256 = digest_of("dataset:" + std::string(tag));
    design.proofContractFingerprintSha256 = digest_of("contract:" + std::string(tag));
    for (std::size_t b = 0; b < design.branches.size(); ++b) design.branches[b].seed = 1000 * (d + 1) + b;
    designs.push_back(std::move(design));
  }
  return designs;
}

// Takes identity from the design record's synced members and from the stored branches, counting
// measured branches by the disposition "measure". A missing or non-string proofProfile becomes
// "quick".
Value program_design_object(const Value& native_design_record) {
  const Value& design = get(native_design_record, "design");
  const Value& contract = get(design, "proofContract");
  const Value* profile = design.find("proofProfile");
  Array branches;
  std::uint64_t measured = 0;
  for (const Value& branch : get(design, "branches").as_array()) {
    branches.push_back(picked(branch, {"branchId", "branchKey", "parentBranchKey", "hypothesisFingerprintSha256",
                                       "branchFingerprintSha256", "executionFingerprintSha256", "family", "seed",
                                       "actor", "disposition"}));
    if (text_of(branch, "disposition") == "measure") ++measured;
  }
  const std::uint64_t raw = branches.size();
  Object out;
  out.emplace("designId", get(native_design_record, "designId"));
  out.emplace("designFingerprintSha256", get(native_design_record, "designFingerprintSha256"));
  out.emplace("designLockedAt", get(native_design_record, "lockedAt"));
  out.emplace("catalogFingerprintSha256", get(native_design_record, "catalogFingerprintSha256"));
  out.emplace("proofProfile", profile && profile->is_string() ? *profile : Value("quick"));
  out.emplace("dataset", picked(get(contract, "dataset"),
                                {"datasetId", "fingerprintSha256", "asset", "timeframe", "barCount", "generator"}));
  Object proof_contract;
  proof_contract.emplace("schema", get(contract, "schema"));
  proof_contract.emplace("fingerprintSha256", get(contract, "proofContractFingerprintSha256"));
  out.emplace("proofContract", Value(std::move(proof_contract)));
  out.emplace("rawBranchAttemptCount", Value::u64(raw));
  out.emplace("measuredBranchCount", Value::u64(measured));
  out.emplace("prunedBeforeBacktestCount", Value::u64(raw - measured));
  out.emplace("branches", Value(std::move(branches)));
  Value stored(std::move(out));
  seal_program_design(stored);
  return stored;
}

// Each record is converted, then the designs are ordered by designId, with ties kept in input
// order.
std::vector<Value> stored_designs_of(const std::vector<Value>& native_design_records) {
  std::vector<Value> designs;
  for (const Value& record : native_design_records) designs.push_back(program_design_object(record));
  std::stable_sort(designs.begin(), designs.end(), [](const Value& a, const Value& b) {
    return text_of(a, "designId") < text_of(b, "designId");
  });
  return designs;
}

// Sums the three counts over all designs and takes the dataset and contract fingerprints from the
// first design, or fixed digest_of values when there are none. Members written as empty strings
// are placeholders that seal_program fills.
Value program_object(const ProgramSpec& spec, std::vector<Value> designs) {
  std::uint64_t raw = 0;
  std::uint64_t measured = 0;
  std::uint64_t pruned = 0;
  for (const Value& design : designs) {
    raw += get(design, "rawBranchAttemptCount").as_u64();
    measured += get(design, "measuredBranchCount").as_u64();
    pruned += get(design, "prunedBeforeBacktestCount").as_u64();
  }
  const Value& first = designs.empty() ? Value() : designs.front();
  Object completeness;
  completeness.emplace("allDesignsDeclaredBeforeFirstProof", true);
  completeness.emplace("allBranchSetsLockedBeforeFirstProof", true);
  completeness.emplace("attestedBy", spec.actor);
  Object nomination;
  if (spec.reviewNomination) {
    nomination.emplace("designId", spec.reviewNomination->first);
    nomination.emplace("branchKey", spec.reviewNomination->second);
  }
  Object policy;
  for (std::string_view key : {"allDesignsLockedBeforeFirstProof", "allBranchSetsLockedBeforeFirstProof",
                               "lineagesAbsentAtLock"})
    policy.emplace(std::string(key), true);
  for (std::string_view key : {"adaptiveDesignsAllowed", "holdoutUsedForProgramSelection", "createsRun",
                               "opensHoldout", "writesLedger", "exportEnabled", "publishEnabled",
                               "tradingViewNavigationEnabled", "brokerActionsEnabled"})
    policy.emplace(std::string(key), false);

  Object out;
  out.emplace("schema", "velmora.ai_research_program_authority.v1");
  out.emplace("researchProgramId", "");
  out.emplace("objective", spec.objective);
  out.emplace("objectiveFingerprintSha256", "");
  out.emplace("actor", spec.actor);
  out.emplace("completenessAttestation", Value(std::move(completeness)));
  out.emplace("minimumPairOverlap", Value::u64(spec.minimumPairOverlap));
  // Null when no nomination is set; otherwise a designId and branchKey pair.
  out.emplace("reviewNomination", spec.reviewNomination ? Value(std::move(nomination)) : Value());
  out.emplace("holdoutUsedForProgramSelection", false);
  out.emplace("datasetFingerprintSha256",
              designs.empty() ? Value(digest_of("no dataset")) : get(get(first, "dataset"), "fingerprintSha256"));
  out.emplace("proofContractFingerprintSha256", designs.empty() ? Value(digest_of("no contract"))
                                                                : get(get(first, "proofContract"), "fingerprintSha256"));
  out.emplace("designCount", Value::u64(designs.size()));
  out.emplace("rawBranchAttemptCount", Value::u64(raw));
  out.emplace("measuredBranchCount", Value::u64(measured));
  out.emplace("prunedBeforeBacktestCount", Value::u64(pruned));
  out.emplace("designRegistryFingerprintSha256", "");
  out.emplace("globalBranchRegistryFingerprintSha256", "");
  out.emplace("designs", Value(Array(std::move(designs))));
  out.emplace("policy", Value(std::move(policy)));
  out.emplace("fingerprintSha256", "");
  Value program(std::move(out));
  seal_program(program);
  return program;
}

// Empty store fingerprints are replaced by fixed digest_of values, so a test that ignores the
// stores still gets well-formed members.
Value program_record(Value program, std::string_view locked_at, std::string_view design_store_fingerprint,
                     std::string_view lineage_store_fingerprint) {
  Object out;
  out.emplace("schema", "velmora.ai_research_program_authority_record.v1");
  out.emplace("researchProgramId", "");
  out.emplace("programFingerprintSha256", "");
  out.emplace("lockedAt", std::string(locked_at));
  out.emplace("designStoreFingerprintSha256AtLock", design_store_fingerprint.empty()
                                                         ? digest_of("design store at lock")
                                                         : std::string(design_store_fingerprint));
  out.emplace("lineageStoreFingerprintSha256AtLock", lineage_store_fingerprint.empty()
                                                          ? digest_of("lineage store at lock")
                                                          : std::string(lineage_store_fingerprint));
  out.emplace("program", std::move(program));
  out.emplace("recordFingerprintSha256", "");
  Value record(std::move(out));
  seal_program_record(record);
  return record;
}

Value program_store(std::vector<Value> records) {
  Object out;
  out.emplace("schema", "velmora.ai_research_program_authority_store.v1");
  out.emplace("version", Value::u64(1));
  out.emplace("records", Value(Array(std::move(records))));
  out.emplace("storeFingerprintSha256", "");
  Value store(std::move(out));
  seal_program_store(store);
  return store;
}

void seal_program_design(Value& design) {
  // Covers only the design's branches array, not its counts or identity fields.
  object_ref(design).insert_or_assign("branchRegistryFingerprintSha256", fingerprint(get(design, "branches")));
}

void seal_program(Value& program) {
  Object& out = object_ref(program);
  Object objective;
  objective.emplace("objective", get(program, "objective"));
  out.insert_or_assign("objectiveFingerprintSha256", fingerprint(Value(std::move(objective))));

  // The design registry hashes each design without designLockedAt. The global branch registry
  // hashes every branch tagged with its design's id and fingerprint, in design order and then
  // branch order.
  Array identities;
  Array branches;
  for (const Value& design : get(program, "designs").as_array()) {
    Value identity = design;
    object_ref(identity).erase("designLockedAt");
    identities.push_back(std::move(identity));
    for (const Value& branch : get(design, "branches").as_array()) {
      Value entry = branch;
      object_ref(entry).insert_or_assign("designId", get(design, "designId"));
      object_ref(entry).insert_or_assign("designFingerprintSha256", get(design, "designFingerprintSha256"));
      branches.push_back(std::move(entry));
    }
  }
  out.insert_or_assign("designRegistryFingerprintSha256", fingerprint(Value(std::move(identities))));
  out.insert_or_assign("globalBranchRegistryFingerprintSha256", fingerprint(Value(std::move(branches))));

  // The copy still holds the objective and registry fingerprints just written, so they must be set
  // before this digest is taken; lock times stay out, so relocking alone leaves the program id
  // unchanged.
  Value contract = program;
  object_ref(contract).erase("researchProgramId");
  object_ref(contract).erase("fingerprintSha256");
  for (Value& design : object_ref(contract).at("designs").as_array()) object_ref(design).erase("designLockedAt");
  const std::string digest = fingerprint(contract);
  out.insert_or_assign("fingerprintSha256", digest);
  // Built like the native ids: "ARP-" plus the first 16 digest characters upper-cased.
  out.insert_or_assign("researchProgramId", "ARP-" + platform::text::ascii_upper(digest.substr(0, 16)));
}

void seal_program_record(Value& record) {
  Object& out = object_ref(record);
  const Value& program = get(record, "program");
  // Program identity is copied only when the program is an object holding both members, so a test
  // can break the program and still seal the record.
  if (program.is_object() && program.find("researchProgramId") && program.find("fingerprintSha256")) {
    out.insert_or_assign("researchProgramId", get(program, "researchProgramId"));
    out.insert_or_assign("programFingerprintSha256", get(program, "fingerprintSha256"));
  }
  // The record fingerprint covers every member except itself, including lockedAt and both store
  // fingerprints at lock.
  Value covered = record;
  object_ref(covered).erase("recordFingerprintSha256");
  out.insert_or_assign("recordFingerprintSha256", fingerprint(covered));
}

void reseal_program_record(Value& record) {
  // The program is sealed before the record because the record copies and hashes the program's new
  // id and fingerprint; the store is not resealed here.
  seal_program(object_ref(record).at("program"));
  seal_program_record(record);
}

void seal_program_store(Value& store) {
  // A store holds only these members besides its fingerprint, so each edited record must be
  // resealed before this runs.
  object_ref(store).insert_or_assign("storeFingerprintSha256",
                                     fingerprint(picked(store, {"schema", "version", "records"})));
}

platform::Status<std::string> write_program_store(const std::string& data_directory, const Value& store) {
  // The file name comes from the data directory layout header, and the document is written as
  // compact JSON.
  return write_json_file(platform::files::join(data_directory, store_documents::kProgramStoreFile), store);
}

}  // namespace velmora::test_support
