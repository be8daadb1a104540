// The program authority store: the file, the store document, each record, the
// program object inside it and each stored design with its branches.

#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include "platform/files.hpp"
#include "platform/text.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"

namespace velmora::ai_research_program_runtime {

namespace sd = velmora::store_documents;

namespace {

using platform::json::Array;
using platform::json::Object;

const sd::StoreReaderWording& kWording = sd::PROGRAM_COMPILER_WORDING;

constexpr std::uint64_t kStoreRecordBound = 128;
constexpr std::size_t kDesignBound = 8;
constexpr std::size_t kDesignBranchBound = 32;
constexpr std::uint64_t kProgramBranchBound = 32;
constexpr std::size_t kObjectiveMinimum = 12;
constexpr std::size_t kObjectiveMaximum = 500;
constexpr std::uint64_t kOverlapMinimum = 3;
constexpr std::uint64_t kOverlapMaximum = 10000;

constexpr std::string_view kStoreSchema = "velmora.ai_research_program_authority_store.v1";
constexpr std::string_view kRecordSchema = "velmora.ai_research_program_authority_record.v1";
constexpr std::string_view kProgramSchema = "velmora.ai_research_program_authority.v1";

constexpr std::string_view kStoreLabel = "Program store";
constexpr std::string_view kRecordLabel = "Program authority record";
constexpr std::string_view kProgramLabel = "Program authority";
constexpr std::string_view kDesignLabel = "Program Design authority";
constexpr std::string_view kDatasetLabel = "Program Design dataset";
constexpr std::string_view kProofContractLabel = "Program Design proof contract";
constexpr std::string_view kBranchLabel = "Program branch authority";

constexpr std::string_view kDesignAccountingMessage = "Program Design branch accounting is inconsistent.";
constexpr std::string_view kDesignIdentitiesMessage = "Program Design branch identities are duplicated or unsorted.";
constexpr std::string_view kProgramDesignIdentitiesMessage =
    "AI research Program Design identities are duplicated or unsorted.";
constexpr std::string_view kRegistryMessage = "AI research Program registry fingerprint is inconsistent.";
constexpr std::string_view kProgramFingerprintMessage = "AI research Program fingerprint does not match its content.";
constexpr std::string_view kRecordIdentityMessage = "AI research Program authority record identity is inconsistent.";
constexpr std::string_view kStoreSchemaMessage = "AI research Program authority store schema is unsupported.";
constexpr std::string_view kStoreBoundMessage = "AI research Program authority store is missing or exceeds its bound.";

// Designs "ANR-" and programs "ARP-": the prefix and 16 upper-case hex digits.
bool is_content_id(std::string_view text, std::string_view prefix) {
  if (text.size() != 20 || text.substr(0, 4) != prefix) return false;
  for (char c : text.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The stored parent key rule: a non-empty unpadded text, with no length bound.
bool is_parent_key(const Value& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.as_string();
  return !platform::text::trim(text).empty() && platform::text::is_unpadded(text);
}

std::string_view actor_text(AiSearchActor actor) { return platform::json::enum_name(actor); }
std::string_view disposition_text(AiSearchBranchDisposition disposition) {
  return platform::json::enum_name(disposition);
}

// A member that the exact-key check has already proven present.
const Value& member(const Value& object, std::string_view key) {
  static const Value kNull;
  const Value* found = object.find(key);
  return found ? *found : kNull;
}

}  // namespace

// ---- Stored program designs ----------------------------------------------------

Result<LockedNativeProgramBranchAuthority> parse_program_branch(const Value& branch) {
  if (auto s = sd::assert_exact_keys(branch,
                                     {"branchId", "branchKey", "parentBranchKey", "hypothesisFingerprintSha256",
                                      "branchFingerprintSha256", "executionFingerprintSha256", "family", "seed",
                                      "actor", "disposition"},
                                     kBranchLabel);
      !s)
    return platform::fail(s.error());
  LockedNativeProgramBranchAuthority authority;
  const Value& parent = member(branch, "parentBranchKey");
  if (!parent.is_null()) {
    if (!is_parent_key(parent)) return platform::fail(std::string("Program branch parent key is invalid."));
    authority.parentBranchKey = parent.as_string();
  }
  auto branch_id = sd::required_string(branch, "branchId", kBranchLabel);
  if (!branch_id) return platform::fail(branch_id.error());
  auto branch_key = sd::required_string(branch, "branchKey", kBranchLabel);
  if (!branch_key) return platform::fail(branch_key.error());
  auto hypothesis = sd::required_sha256(branch, "hypothesisFingerprintSha256", kBranchLabel, kWording);
  if (!hypothesis) return platform::fail(hypothesis.error());
  auto branch_fingerprint = sd::required_sha256(branch, "branchFingerprintSha256", kBranchLabel, kWording);
  if (!branch_fingerprint) return platform::fail(branch_fingerprint.error());
  auto execution = sd::required_sha256(branch, "executionFingerprintSha256", kBranchLabel, kWording);
  if (!execution) return platform::fail(execution.error());
  auto family = sd::required_string(branch, "family", kBranchLabel);
  if (!family) return platform::fail(family.error());
  auto seed = sd::required_u64(branch, "seed", kBranchLabel);
  if (!seed) return platform::fail(seed.error());
  auto actor_text_read = sd::required_string(branch, "actor", kBranchLabel);
  if (!actor_text_read) return platform::fail(actor_text_read.error());
  auto actor = sd::parse_actor(*actor_text_read, kWording);
  if (!actor) return platform::fail(actor.error());
  auto disposition_text_read = sd::required_string(branch, "disposition", kBranchLabel);
  if (!disposition_text_read) return platform::fail(disposition_text_read.error());
  auto disposition = sd::parse_disposition(*disposition_text_read, kWording);
  if (!disposition) return platform::fail(disposition.error());

  authority.branchId = std::move(*branch_id);
  authority.branchKey = std::move(*branch_key);
  authority.hypothesisFingerprintSha256 = std::move(*hypothesis);
  authority.branchFingerprintSha256 = std::move(*branch_fingerprint);
  authority.executionFingerprintSha256 = std::move(*execution);
  authority.family = std::move(*family);
  authority.seed = *seed;
  authority.actor = *actor;
  authority.disposition = *disposition;
  return authority;
}

Result<StoredProgramDesignAuthority> parse_program_design(const Value& design) {
  if (auto s = sd::assert_exact_keys(design,
                                     {"designId", "designFingerprintSha256", "designLockedAt",
                                      "catalogFingerprintSha256", "proofProfile", "dataset", "proofContract",
                                      "rawBranchAttemptCount", "measuredBranchCount", "prunedBeforeBacktestCount",
                                      "branchRegistryFingerprintSha256", "branches"},
                                     kDesignLabel);
      !s)
    return platform::fail(s.error());
  StoredProgramDesignAuthority stored;
  LockedNativeProgramDesignAuthority& authority = stored.authority;

  auto design_id = sd::required_string(design, "designId", kDesignLabel);
  if (!design_id) return platform::fail(design_id.error());
  if (!is_content_id(*design_id, "ANR-"))
    return platform::fail(std::string("AI research Program child Design ID is invalid."));
  auto locked_at = sd::required_string(design, "designLockedAt", kDesignLabel);
  if (!locked_at) return platform::fail(locked_at.error());
  if (auto t = sd::parse_timestamp(*locked_at, "Program Design lockedAt"); !t) return platform::fail(t.error());

  const Value& dataset = member(design, "dataset");
  if (auto s = sd::assert_exact_keys(dataset,
                                     {"datasetId", "fingerprintSha256", "asset", "timeframe", "barCount", "generator"},
                                     kDatasetLabel);
      !s)
    return platform::fail(s.error());
  const Value& proof_contract = member(design, "proofContract");
  if (auto s = sd::assert_exact_keys(proof_contract, {"schema", "fingerprintSha256"}, kProofContractLabel); !s)
    return platform::fail(s.error());

  auto branches = sd::required_array(design, "branches", kDesignLabel);
  if (!branches) return platform::fail(branches.error());
  if ((*branches)->empty() || (*branches)->size() > kDesignBranchBound)
    return platform::fail(std::string("Program Design branch count is outside its bound."));

  std::set<std::string> branch_ids;
  std::set<std::string> execution_fingerprints;
  for (const Value& element : **branches) {
    auto branch = parse_program_branch(element);
    if (!branch) return platform::fail(branch.error());
    if (!authority.branches.empty() && !(authority.branches.back().branchKey < branch->branchKey))
      return platform::fail(std::string(kDesignIdentitiesMessage));
    if (!branch_ids.insert(branch->branchId).second) return platform::fail(std::string(kDesignIdentitiesMessage));
    if (!execution_fingerprints.insert(branch->executionFingerprintSha256).second)
      return platform::fail(std::string(kDesignIdentitiesMessage));
    authority.branches.push_back(std::move(*branch));
  }

  std::set<std::string> branch_keys;
  for (const auto& branch : authority.branches) branch_keys.insert(branch.branchKey);
  for (const auto& branch : authority.branches)
    if (branch.parentBranchKey && !branch_keys.count(*branch.parentBranchKey))
      return platform::fail(std::string("Program Design branch references an unknown parent."));

  const std::uint64_t n = authority.branches.size();
  std::uint64_t m = 0;
  for (const auto& branch : authority.branches)
    if (branch.disposition == AiSearchBranchDisposition::Measure) ++m;

  auto registry = sd::required_sha256(design, "branchRegistryFingerprintSha256", kDesignLabel, kWording);
  if (!registry) return platform::fail(registry.error());
  auto computed_registry = sd::sha256_value(member(design, "branches"), kWording);
  if (!computed_registry) return platform::fail(computed_registry.error());
  if (*registry != *computed_registry) return platform::fail(std::string(kDesignAccountingMessage));
  auto raw = sd::required_u64(design, "rawBranchAttemptCount", kDesignLabel);
  if (!raw) return platform::fail(raw.error());
  if (*raw != n) return platform::fail(std::string(kDesignAccountingMessage));
  auto measured = sd::required_u64(design, "measuredBranchCount", kDesignLabel);
  if (!measured) return platform::fail(measured.error());
  if (*measured != m) return platform::fail(std::string(kDesignAccountingMessage));
  auto pruned = sd::required_u64(design, "prunedBeforeBacktestCount", kDesignLabel);
  if (!pruned) return platform::fail(pruned.error());
  if (*pruned != n - m || m < 1) return platform::fail(std::string(kDesignAccountingMessage));

  auto profile = sd::required_string(design, "proofProfile", kDesignLabel);
  if (!profile) return platform::fail(profile.error());
  if (*profile != "quick" && *profile != "native_deep_v2")
    return platform::fail(std::string("Program Design proof profile is unsupported."));
  auto design_fingerprint = sd::required_sha256(design, "designFingerprintSha256", kDesignLabel, kWording);
  if (!design_fingerprint) return platform::fail(design_fingerprint.error());
  auto catalog = sd::required_sha256(design, "catalogFingerprintSha256", kDesignLabel, kWording);
  if (!catalog) return platform::fail(catalog.error());

  auto dataset_id = sd::required_string(dataset, "datasetId", kDatasetLabel);
  if (!dataset_id) return platform::fail(dataset_id.error());
  auto dataset_fingerprint = sd::required_sha256(dataset, "fingerprintSha256", kDatasetLabel, kWording);
  if (!dataset_fingerprint) return platform::fail(dataset_fingerprint.error());
  auto asset = sd::required_string(dataset, "asset", kDatasetLabel);
  if (!asset) return platform::fail(asset.error());
  auto timeframe = sd::required_string(dataset, "timeframe", kDatasetLabel);
  if (!timeframe) return platform::fail(timeframe.error());
  auto bar_count = sd::required_u64(dataset, "barCount", kDatasetLabel);
  if (!bar_count) return platform::fail(bar_count.error());
  auto generator = sd::required_string(dataset, "generator", kDatasetLabel);
  if (!generator) return platform::fail(generator.error());

  auto contract_schema = sd::required_string(proof_contract, "schema", kProofContractLabel);
  if (!contract_schema) return platform::fail(contract_schema.error());
  auto contract_fingerprint = sd::required_sha256(proof_contract, "fingerprintSha256", kProofContractLabel, kWording);
  if (!contract_fingerprint) return platform::fail(contract_fingerprint.error());

  stored.designLockedAt = std::move(*locked_at);
  authority.designId = std::move(*design_id);
  authority.designFingerprintSha256 = std::move(*design_fingerprint);
  authority.catalogFingerprintSha256 = std::move(*catalog);
  authority.proofProfile = std::move(*profile);
  authority.datasetId = std::move(*dataset_id);
  authority.datasetFingerprintSha256 = std::move(*dataset_fingerprint);
  authority.asset = std::move(*asset);
  authority.timeframe = std::move(*timeframe);
  authority.barCount = *bar_count;
  authority.generator = std::move(*generator);
  authority.proofContractSchema = std::move(*contract_schema);
  authority.proofContractFingerprintSha256 = std::move(*contract_fingerprint);
  authority.rawBranchAttemptCount = n;
  authority.measuredBranchCount = m;
  authority.prunedBeforeBacktestCount = n - m;
  authority.branchRegistryFingerprintSha256 = std::move(*registry);
  return stored;
}

// ---- Program authority object ----------------------------------------------------

Status validate_program_id(std::string_view research_program_id) {
  if (!is_content_id(research_program_id, "ARP-"))
    return platform::fail(std::string("AI research Program ID is invalid."));
  return platform::ok();
}

Status verify_completeness(const Value& program, AiSearchActor actor) {
  constexpr std::string_view label = "Program completeness";
  const std::string invalid = "AI research Program completeness attestation is invalid.";
  const Value& attestation = member(program, "completenessAttestation");
  if (auto s = sd::assert_exact_keys(attestation,
                                     {"allDesignsDeclaredBeforeFirstProof", "allBranchSetsLockedBeforeFirstProof",
                                      "attestedBy"},
                                     label);
      !s)
    return s;
  auto designs_declared = sd::required_bool(attestation, "allDesignsDeclaredBeforeFirstProof", label);
  if (!designs_declared) return platform::fail(designs_declared.error());
  if (!*designs_declared) return platform::fail(invalid);
  auto branch_sets_locked = sd::required_bool(attestation, "allBranchSetsLockedBeforeFirstProof", label);
  if (!branch_sets_locked) return platform::fail(branch_sets_locked.error());
  if (!*branch_sets_locked) return platform::fail(invalid);
  auto attested_by_text = sd::required_string(attestation, "attestedBy", label);
  if (!attested_by_text) return platform::fail(attested_by_text.error());
  auto attested_by = sd::parse_actor(*attested_by_text, kWording);
  if (!attested_by) return platform::fail(attested_by.error());
  if (*attested_by != actor) return platform::fail(invalid);
  return platform::ok();
}

Status verify_program_policy(const Value& program) {
  constexpr std::string_view label = "Program policy";
  static constexpr std::pair<std::string_view, bool> kPolicy[] = {
      {"allDesignsLockedBeforeFirstProof", true},
      {"allBranchSetsLockedBeforeFirstProof", true},
      {"lineagesAbsentAtLock", true},
      {"adaptiveDesignsAllowed", false},
      {"holdoutUsedForProgramSelection", false},
      {"createsRun", false},
      {"opensHoldout", false},
      {"writesLedger", false},
      {"exportEnabled", false},
      {"publishEnabled", false},
      {"tradingViewNavigationEnabled", false},
      {"brokerActionsEnabled", false},
  };
  std::vector<std::string_view> keys;
  for (const auto& [key, required] : kPolicy) keys.push_back(key);
  const Value& policy = member(program, "policy");
  if (auto s = sd::assert_exact_keys(policy, std::span<const std::string_view>(keys), label); !s) return s;
  for (const auto& [key, required] : kPolicy) {
    auto flag = sd::required_bool(policy, key, label);
    if (!flag) return platform::fail(flag.error());
    if (*flag != required)
      return platform::fail(sd::fill_message(
          required ? "AI research Program policy {} must be true." : "AI research Program policy {} must be false.",
          {key}));
  }
  return platform::ok();
}

Result<std::optional<AiResearchProgramReviewNomination>> parse_review_nomination(
    const Value& program, const std::vector<StoredProgramDesignAuthority>& designs) {
  constexpr std::string_view label = "Program review nomination";
  const Value& nomination = member(program, "reviewNomination");
  if (nomination.is_null()) return std::optional<AiResearchProgramReviewNomination>();
  if (!nomination.is_object())
    return platform::fail(std::string("AI research Program review nomination is invalid."));
  if (auto s = sd::assert_exact_keys(nomination, {"designId", "branchKey"}, label); !s)
    return platform::fail(s.error());
  auto design_id = sd::required_string(nomination, "designId", label);
  if (!design_id) return platform::fail(design_id.error());
  auto branch_key = sd::required_string(nomination, "branchKey", label);
  if (!branch_key) return platform::fail(branch_key.error());
  for (const auto& design : designs) {
    if (design.authority.designId != *design_id) continue;
    for (const auto& branch : design.authority.branches)
      if (branch.branchKey == *branch_key && branch.disposition == AiSearchBranchDisposition::Measure)
        return std::optional<AiResearchProgramReviewNomination>(
            AiResearchProgramReviewNomination{std::move(*design_id), std::move(*branch_key)});
  }
  return platform::fail(std::string("AI research Program review nomination is not one measured locked branch."));
}

Result<std::string> program_fingerprint(const Value& program) {
  auto contract = sd::pick_fields(program,
                                  {"schema", "objective", "objectiveFingerprintSha256", "actor",
                                   "completenessAttestation", "minimumPairOverlap", "reviewNomination",
                                   "holdoutUsedForProgramSelection", "datasetFingerprintSha256",
                                   "proofContractFingerprintSha256", "designCount", "rawBranchAttemptCount",
                                   "measuredBranchCount", "prunedBeforeBacktestCount",
                                   "designRegistryFingerprintSha256", "globalBranchRegistryFingerprintSha256",
                                   "designs", "policy"},
                                  "Program fingerprint contract");
  if (!contract) return platform::fail(contract.error());
  Value& designs = contract->as_object().at("designs");
  if (!designs.is_array()) return platform::fail(std::string("Program fingerprint Designs are invalid."));
  for (Value& design : designs.as_array()) {
    if (!design.is_object()) return platform::fail(std::string("Program fingerprint Design is invalid."));
    design.as_object().erase("designLockedAt");
  }
  return sd::sha256_value(*contract, kWording);
}

Value program_branch_authority_value(const LockedNativeProgramBranchAuthority& branch) {
  Object value;
  value.emplace("branchId", Value(branch.branchId));
  value.emplace("branchKey", Value(branch.branchKey));
  value.emplace("parentBranchKey", branch.parentBranchKey ? Value(*branch.parentBranchKey) : Value());
  value.emplace("hypothesisFingerprintSha256", Value(branch.hypothesisFingerprintSha256));
  value.emplace("branchFingerprintSha256", Value(branch.branchFingerprintSha256));
  value.emplace("executionFingerprintSha256", Value(branch.executionFingerprintSha256));
  value.emplace("family", Value(branch.family));
  value.emplace("seed", Value::u64(branch.seed));
  value.emplace("actor", Value(actor_text(branch.actor)));
  value.emplace("disposition", Value(disposition_text(branch.disposition)));
  return Value(std::move(value));
}

Value program_branch_value(const StoredProgramDesignAuthority& design, const LockedNativeProgramBranchAuthority& branch) {
  Value value = program_branch_authority_value(branch);
  value.as_object().emplace("designId", Value(design.authority.designId));
  value.as_object().emplace("designFingerprintSha256", Value(design.authority.designFingerprintSha256));
  return value;
}

Value program_design_identity_value(const StoredProgramDesignAuthority& design) {
  const LockedNativeProgramDesignAuthority& a = design.authority;
  Object dataset;
  dataset.emplace("datasetId", Value(a.datasetId));
  dataset.emplace("fingerprintSha256", Value(a.datasetFingerprintSha256));
  dataset.emplace("asset", Value(a.asset));
  dataset.emplace("timeframe", Value(a.timeframe));
  dataset.emplace("barCount", Value::u64(a.barCount));
  dataset.emplace("generator", Value(a.generator));
  Object proof_contract;
  proof_contract.emplace("schema", Value(a.proofContractSchema));
  proof_contract.emplace("fingerprintSha256", Value(a.proofContractFingerprintSha256));
  Array branches;
  for (const auto& branch : a.branches) branches.push_back(program_branch_authority_value(branch));
  Object value;
  value.emplace("designId", Value(a.designId));
  value.emplace("designFingerprintSha256", Value(a.designFingerprintSha256));
  value.emplace("catalogFingerprintSha256", Value(a.catalogFingerprintSha256));
  value.emplace("proofProfile", Value(a.proofProfile));
  value.emplace("dataset", Value(std::move(dataset)));
  value.emplace("proofContract", Value(std::move(proof_contract)));
  value.emplace("rawBranchAttemptCount", Value::u64(a.rawBranchAttemptCount));
  value.emplace("measuredBranchCount", Value::u64(a.measuredBranchCount));
  value.emplace("prunedBeforeBacktestCount", Value::u64(a.prunedBeforeBacktestCount));
  value.emplace("branchRegistryFingerprintSha256", Value(a.branchRegistryFingerprintSha256));
  value.emplace("branches", Value(std::move(branches)));
  return Value(std::move(value));
}

Result<VerifiedProgramObject> verify_program_object(const Value& program) {
  if (auto s = sd::assert_exact_keys(program,
                                     {"schema", "researchProgramId", "objective", "objectiveFingerprintSha256", "actor",
                                      "completenessAttestation", "minimumPairOverlap", "reviewNomination",
                                      "holdoutUsedForProgramSelection", "datasetFingerprintSha256",
                                      "proofContractFingerprintSha256", "designCount", "rawBranchAttemptCount",
                                      "measuredBranchCount", "prunedBeforeBacktestCount",
                                      "designRegistryFingerprintSha256", "globalBranchRegistryFingerprintSha256",
                                      "designs", "policy", "fingerprintSha256"},
                                     kProgramLabel);
      !s)
    return platform::fail(s.error());
  VerifiedProgramObject verified;

  auto schema = sd::required_string(program, "schema", kProgramLabel);
  if (!schema) return platform::fail(schema.error());
  if (*schema != kProgramSchema) return platform::fail(std::string("AI research Program authority schema is unsupported."));
  auto program_id = sd::required_string(program, "researchProgramId", kProgramLabel);
  if (!program_id) return platform::fail(program_id.error());
  if (auto s = validate_program_id(*program_id); !s) return platform::fail(s.error());
  auto objective = sd::required_string(program, "objective", kProgramLabel);
  if (!objective) return platform::fail(objective.error());
  if (objective->size() < kObjectiveMinimum || objective->size() > kObjectiveMaximum)
    return platform::fail(std::string("AI research Program objective is outside its bound."));
  auto objective_fingerprint = sd::required_sha256(program, "objectiveFingerprintSha256", kProgramLabel, kWording);
  if (!objective_fingerprint) return platform::fail(objective_fingerprint.error());
  Object objective_object;
  objective_object.emplace("objective", Value(*objective));
  auto computed_objective = sd::sha256_value(Value(std::move(objective_object)), kWording);
  if (!computed_objective) return platform::fail(computed_objective.error());
  if (*computed_objective != *objective_fingerprint)
    return platform::fail(std::string("AI research Program objective fingerprint is inconsistent."));
  auto actor_read = sd::required_string(program, "actor", kProgramLabel);
  if (!actor_read) return platform::fail(actor_read.error());
  auto actor = sd::parse_actor(*actor_read, kWording);
  if (!actor) return platform::fail(actor.error());
  if (auto s = verify_completeness(program, *actor); !s) return platform::fail(s.error());
  auto overlap = sd::required_u64(program, "minimumPairOverlap", kProgramLabel);
  if (!overlap) return platform::fail(overlap.error());
  if (*overlap < kOverlapMinimum || *overlap > kOverlapMaximum)
    return platform::fail(std::string("AI research Program overlap bound is invalid."));
  auto holdout = sd::required_bool(program, "holdoutUsedForProgramSelection", kProgramLabel);
  if (!holdout) return platform::fail(holdout.error());
  if (*holdout) return platform::fail(std::string("AI research Program used holdout for selection."));
  auto dataset = sd::required_sha256(program, "datasetFingerprintSha256", kProgramLabel, kWording);
  if (!dataset) return platform::fail(dataset.error());
  auto proof_contract = sd::required_sha256(program, "proofContractFingerprintSha256", kProgramLabel, kWording);
  if (!proof_contract) return platform::fail(proof_contract.error());

  auto designs = sd::required_array(program, "designs", kProgramLabel);
  if (!designs) return platform::fail(designs.error());
  if ((*designs)->empty() || (*designs)->size() > kDesignBound)
    return platform::fail(std::string("AI research Program Design count is outside its bound."));
  std::set<std::string> design_fingerprints;
  std::set<std::string> execution_fingerprints;
  Array global_branches;
  for (const Value& element : **designs) {
    auto design = parse_program_design(element);
    if (!design) return platform::fail(design.error());
    const LockedNativeProgramDesignAuthority& authority = design->authority;
    if (!verified.designs.empty() && !(verified.designs.back().authority.designId < authority.designId))
      return platform::fail(std::string(kProgramDesignIdentitiesMessage));
    if (!design_fingerprints.insert(authority.designFingerprintSha256).second)
      return platform::fail(std::string(kProgramDesignIdentitiesMessage));
    if (authority.datasetFingerprintSha256 != *dataset ||
        authority.proofContractFingerprintSha256 != *proof_contract)
      return platform::fail(std::string("AI research Program child Design uses a foreign dataset or proof contract."));
    for (const auto& branch : authority.branches) {
      if (!execution_fingerprints.insert(branch.executionFingerprintSha256).second)
        return platform::fail(std::string("AI research Program contains duplicate executable branches."));
      global_branches.push_back(program_branch_value(*design, branch));
    }
    verified.designs.push_back(std::move(*design));
  }

  auto raw = sd::required_u64(program, "rawBranchAttemptCount", kProgramLabel);
  if (!raw) return platform::fail(raw.error());
  auto measured = sd::required_u64(program, "measuredBranchCount", kProgramLabel);
  if (!measured) return platform::fail(measured.error());
  auto pruned = sd::required_u64(program, "prunedBeforeBacktestCount", kProgramLabel);
  if (!pruned) return platform::fail(pruned.error());
  auto design_count = sd::required_u64(program, "designCount", kProgramLabel);
  if (!design_count) return platform::fail(design_count.error());
  std::uint64_t measured_sum = 0;
  std::uint64_t pruned_sum = 0;
  for (const auto& design : verified.designs) {
    measured_sum += design.authority.measuredBranchCount;
    pruned_sum += design.authority.prunedBeforeBacktestCount;
  }
  if (*design_count != verified.designs.size() || *raw != global_branches.size() || *measured != measured_sum ||
      *pruned != pruned_sum || *raw > kProgramBranchBound)
    return platform::fail(std::string("AI research Program branch accounting is inconsistent."));

  Array identities;
  for (const auto& design : verified.designs) identities.push_back(program_design_identity_value(design));
  auto design_registry = sd::required_sha256(program, "designRegistryFingerprintSha256", kProgramLabel, kWording);
  if (!design_registry) return platform::fail(design_registry.error());
  auto computed_design_registry = sd::sha256_value(Value(std::move(identities)), kWording);
  if (!computed_design_registry) return platform::fail(computed_design_registry.error());
  if (*design_registry != *computed_design_registry) return platform::fail(std::string(kRegistryMessage));
  auto branch_registry =
      sd::required_sha256(program, "globalBranchRegistryFingerprintSha256", kProgramLabel, kWording);
  if (!branch_registry) return platform::fail(branch_registry.error());
  auto computed_branch_registry = sd::sha256_value(Value(std::move(global_branches)), kWording);
  if (!computed_branch_registry) return platform::fail(computed_branch_registry.error());
  if (*branch_registry != *computed_branch_registry) return platform::fail(std::string(kRegistryMessage));

  auto nomination = parse_review_nomination(program, verified.designs);
  if (!nomination) return platform::fail(nomination.error());
  if (auto s = verify_program_policy(program); !s) return platform::fail(s.error());

  auto fingerprint = sd::required_sha256(program, "fingerprintSha256", kProgramLabel, kWording);
  if (!fingerprint) return platform::fail(fingerprint.error());
  auto computed_fingerprint = program_fingerprint(program);
  if (!computed_fingerprint) return platform::fail(computed_fingerprint.error());
  if (*computed_fingerprint != *fingerprint) return platform::fail(std::string(kProgramFingerprintMessage));
  if (*program_id != "ARP-" + platform::text::ascii_upper(std::string_view(*fingerprint).substr(0, 16)))
    return platform::fail(std::string(kProgramFingerprintMessage));

  verified.researchProgramId = std::move(*program_id);
  verified.fingerprintSha256 = std::move(*fingerprint);
  verified.objectiveFingerprintSha256 = std::move(*objective_fingerprint);
  verified.actor = *actor;
  verified.minimumPairOverlap = *overlap;
  verified.reviewNomination = std::move(*nomination);
  verified.datasetFingerprintSha256 = std::move(*dataset);
  verified.proofContractFingerprintSha256 = std::move(*proof_contract);
  verified.rawBranchAttemptCount = *raw;
  verified.measuredBranchCount = *measured;
  verified.prunedBeforeBacktestCount = *pruned;
  return verified;
}

// ---- Program authority store -------------------------------------------------------

Result<StoredProgramAuthority> verify_program_record(const Value& record) {
  if (auto s = sd::assert_exact_keys(record,
                                     {"schema", "researchProgramId", "programFingerprintSha256", "lockedAt",
                                      "designStoreFingerprintSha256AtLock", "lineageStoreFingerprintSha256AtLock",
                                      "program", "recordFingerprintSha256"},
                                     kRecordLabel);
      !s)
    return platform::fail(s.error());
  auto schema = sd::required_string(record, "schema", kRecordLabel);
  if (!schema) return platform::fail(schema.error());
  if (*schema != kRecordSchema)
    return platform::fail(std::string("AI research Program authority record schema is unsupported."));
  auto program = verify_program_object(member(record, "program"));
  if (!program) return platform::fail(program.error());
  auto locked_at = sd::required_string(record, "lockedAt", kRecordLabel);
  if (!locked_at) return platform::fail(locked_at.error());
  if (auto t = sd::parse_timestamp(*locked_at, "Program authority record lockedAt"); !t)
    return platform::fail(t.error());
  auto program_id = sd::required_string(record, "researchProgramId", kRecordLabel);
  if (!program_id) return platform::fail(program_id.error());
  if (*program_id != program->researchProgramId) return platform::fail(std::string(kRecordIdentityMessage));
  auto program_fingerprint_read = sd::required_sha256(record, "programFingerprintSha256", kRecordLabel, kWording);
  if (!program_fingerprint_read) return platform::fail(program_fingerprint_read.error());
  if (*program_fingerprint_read != program->fingerprintSha256)
    return platform::fail(std::string(kRecordIdentityMessage));
  auto computed = sd::picked_sha256(record,
                                    {"schema", "researchProgramId", "programFingerprintSha256", "lockedAt",
                                     "designStoreFingerprintSha256AtLock", "lineageStoreFingerprintSha256AtLock",
                                     "program"},
                                    kRecordLabel, kWording);
  if (!computed) return platform::fail(computed.error());
  auto record_fingerprint = sd::required_sha256(record, "recordFingerprintSha256", kRecordLabel, kWording);
  if (!record_fingerprint) return platform::fail(record_fingerprint.error());
  if (*record_fingerprint != *computed)
    return platform::fail(std::string("AI research Program authority record fingerprint is inconsistent."));
  auto design_store = sd::required_sha256(record, "designStoreFingerprintSha256AtLock", kRecordLabel, kWording);
  if (!design_store) return platform::fail(design_store.error());
  auto lineage_store = sd::required_sha256(record, "lineageStoreFingerprintSha256AtLock", kRecordLabel, kWording);
  if (!lineage_store) return platform::fail(lineage_store.error());

  StoredProgramAuthority stored;
  stored.researchProgramId = std::move(program->researchProgramId);
  stored.programFingerprintSha256 = std::move(program->fingerprintSha256);
  stored.recordFingerprintSha256 = std::move(*record_fingerprint);
  stored.designStoreFingerprintSha256AtLock = std::move(*design_store);
  stored.lineageStoreFingerprintSha256AtLock = std::move(*lineage_store);
  stored.lockedAt = std::move(*locked_at);
  stored.objectiveFingerprintSha256 = std::move(program->objectiveFingerprintSha256);
  stored.actor = program->actor;
  stored.minimumPairOverlap = program->minimumPairOverlap;
  stored.reviewNomination = std::move(program->reviewNomination);
  stored.datasetFingerprintSha256 = std::move(program->datasetFingerprintSha256);
  stored.proofContractFingerprintSha256 = std::move(program->proofContractFingerprintSha256);
  stored.rawBranchAttemptCount = program->rawBranchAttemptCount;
  stored.measuredBranchCount = program->measuredBranchCount;
  stored.prunedBeforeBacktestCount = program->prunedBeforeBacktestCount;
  stored.designs = std::move(program->designs);
  return stored;
}

Result<std::vector<StoredProgramAuthority>> load_program_authorities(const std::string& data_root) {
  const std::string path = platform::files::join(data_root, kProgramStoreFileName);
  auto metadata = platform::files::metadata(path);
  if (!metadata) {
    // No store (or a link to nothing, or no data root at all) holds no programs.
    if (metadata.error().code == ENOENT) return std::vector<StoredProgramAuthority>();
    return platform::fail(sd::fill_message("Unable to inspect Program store: {}", {metadata.error().message}));
  }
  if (metadata->type != platform::files::FileType::Regular || metadata->size > platform::files::kStoreFileBound)
    return platform::fail(std::string(kStoreBoundMessage));
  auto bytes = platform::files::read_file(path, {platform::files::kStoreFileBound, true});
  if (!bytes) {
    // A file swapped after the metadata check is judged as that check would have.
    if (bytes.error().fault != platform::files::ReadFault::Os) return platform::fail(std::string(kStoreBoundMessage));
    return platform::fail(sd::fill_message("Unable to read Program store: {}", {bytes.error().os.message}));
  }
  auto document = platform::json::parse(*bytes);
  if (!document)
    return platform::fail(sd::fill_message("AI research Program store contains invalid JSON: {}", {document.error()}));
  return verify_program_store_document(*document);
}

Result<const std::vector<StoredProgramAuthority>*> ProgramDataDirectoryView::program_authorities() {
  if (!programs_) programs_.emplace(load_program_authorities(path()));
  return lend(*programs_);
}

Result<std::vector<StoredProgramAuthority>> verify_program_store_document(const Value& document) {
  if (auto s = sd::assert_no_sensitive_fields(document, "$", kWording); !s) return platform::fail(s.error());
  if (auto s = sd::assert_exact_keys(document, {"schema", "version", "records", "storeFingerprintSha256"}, kStoreLabel);
      !s)
    return platform::fail(s.error());
  auto schema = sd::required_string(document, "schema", kStoreLabel);
  if (!schema) return platform::fail(schema.error());
  if (*schema != kStoreSchema) return platform::fail(std::string(kStoreSchemaMessage));
  auto version = sd::required_u64(document, "version", kStoreLabel);
  if (!version) return platform::fail(version.error());
  if (*version != 1) return platform::fail(std::string(kStoreSchemaMessage));
  auto records = sd::required_array(document, "records", kStoreLabel);
  if (!records) return platform::fail(records.error());
  if ((*records)->size() > kStoreRecordBound)
    return platform::fail(std::string("AI research Program authority store exceeds its record bound."));
  auto computed = sd::picked_sha256(document, {"schema", "version", "records"}, kStoreLabel, kWording);
  if (!computed) return platform::fail(computed.error());
  auto store_fingerprint = sd::required_sha256(document, "storeFingerprintSha256", kStoreLabel, kWording);
  if (!store_fingerprint) return platform::fail(store_fingerprint.error());
  if (*store_fingerprint != *computed)
    return platform::fail(std::string("AI research Program authority store fingerprint does not match its content."));

  std::vector<StoredProgramAuthority> programs;
  for (const Value& element : **records) {
    auto program = verify_program_record(element);
    if (!program) return platform::fail(program.error());
    if (!programs.empty() && !(programs.back().researchProgramId < program->researchProgramId))
      return platform::fail(std::string("AI research Program authority records are duplicated or unsorted."));
    programs.push_back(std::move(*program));
  }
  return programs;
}

}  // namespace velmora::ai_research_program_runtime
