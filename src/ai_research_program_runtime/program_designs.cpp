/*
 * Parses one stored Program Design record, and the branches inside it, into a
 * StoredProgramDesignAuthority. parse_program_design first checks the key sets of the design, its
 * dataset and its proof contract, along with the design ID and lock time. It then parses each
 * branch with parse_program_branch and requires strictly ascending branch keys, distinct branch
 * IDs and distinct execution fingerprints. It also requires that every parent key names a branch
 * of the same design. Next it compares the stored registry fingerprint and branch counts with
 * values it recomputes. Only after all of these checks pass does it read the remaining fields into
 * the result, and any failed check returns an error instead.
 */
#include "src/ai_research_program_runtime/program_designs.hpp"

#include <set>
#include <string>
#include <utility>

#include "platform/text.hpp"
#include "src/ai_research_program_runtime/program_records_internal.hpp"

namespace velmora::ai_research_program_runtime {

using namespace program_records;

namespace {

// The branch count bound is inclusive, so a design may have 1 to 32 branches.
constexpr std::size_t kDesignBranchBound = 32;

constexpr std::string_view kDesignLabel = "Program Design authority";
constexpr std::string_view kDatasetLabel = "Program Design dataset";
constexpr std::string_view kProofContractLabel = "Program Design proof contract";
constexpr std::string_view kBranchLabel = "Program branch authority";

// The same message is used for every accounting check, so the error does not say which count or
// fingerprint disagreed.
constexpr std::string_view kDesignAccountingMessage = "Program Design branch accounting is inconsistent.";
constexpr std::string_view kDesignIdentitiesMessage = "Program Design branch identities are duplicated or unsorted.";

// The stored parent key rule: a non-empty unpadded text, with no length bound.
bool is_parent_key(const Node& value) {
  // Non-string values fail here. The trim is used only for the emptiness test, so whitespace-only
  // text is rejected, while the text itself must pass is_unpadded as it stands.
  if (!value.is_string()) return false;
  const std::string_view text = value.as_string();
  return !platform::text::trim(text).empty() && platform::text::is_unpadded(text);
}

}  // namespace

Result<LockedNativeProgramBranchAuthority> parse_program_branch(const Node& branch) {
  // The key set is checked before any value is read, so a branch whose keys do not pass
  // assert_exact_keys fails first.
  TRY(assert_exact_keys(branch,
                            {"branchId", "branchKey", "parentBranchKey", "hypothesisFingerprintSha256",
                             "branchFingerprintSha256", "executionFingerprintSha256", "family", "seed",
                             "actor", "disposition"},
                            kBranchLabel));
  LockedNativeProgramBranchAuthority authority;
  const Node& parent = member(branch, "parentBranchKey");
  // A null parent leaves parentBranchKey empty, meaning a root branch. A present parent is only
  // checked for form here; parse_program_design checks that it names a real branch.
  if (!parent.is_null()) {
    if (!is_parent_key(parent)) return platform::fail("Program branch parent key is invalid.");
    authority.parentBranchKey = std::string(parent.as_string());
  }
  ASSIGN_OR_RETURN(auto branch_id, required_string(branch, "branchId", kBranchLabel));
  ASSIGN_OR_RETURN(auto branch_key, required_string(branch, "branchKey", kBranchLabel));
  ASSIGN_OR_RETURN(auto hypothesis, required_sha256(branch, "hypothesisFingerprintSha256", kBranchLabel, kWording));
  ASSIGN_OR_RETURN(auto branch_fingerprint,
                   required_sha256(branch, "branchFingerprintSha256", kBranchLabel, kWording));
  ASSIGN_OR_RETURN(auto execution, required_sha256(branch, "executionFingerprintSha256", kBranchLabel, kWording));
  ASSIGN_OR_RETURN(auto family, required_string(branch, "family", kBranchLabel));
  ASSIGN_OR_RETURN(auto seed, required_u64(branch, "seed", kBranchLabel));
  ASSIGN_OR_RETURN(auto actor_text_read, required_string(branch, "actor", kBranchLabel));
  // The actor is read as a string, then converted by parse_actor, which can fail on text it does
  // not accept.
  ASSIGN_OR_RETURN(auto actor, parse_actor(actor_text_read, kWording));
  ASSIGN_OR_RETURN(auto disposition_text_read, required_string(branch, "disposition", kBranchLabel));
  ASSIGN_OR_RETURN(auto disposition, parse_disposition(disposition_text_read, kWording));

  authority.branchId = std::move(branch_id);
  authority.branchKey = std::move(branch_key);
  authority.hypothesisFingerprintSha256 = std::move(hypothesis);
  authority.branchFingerprintSha256 = std::move(branch_fingerprint);
  authority.executionFingerprintSha256 = std::move(execution);
  authority.family = std::move(family);
  authority.seed = seed;
  authority.actor = actor;
  authority.disposition = disposition;
  return authority;
}

Result<StoredProgramDesignAuthority> parse_program_design(const Node& design) {
  TRY(assert_exact_keys(design,
                            {"designId", "designFingerprintSha256", "designLockedAt",
                             "catalogFingerprintSha256", "proofProfile", "dataset", "proofContract",
                             "rawBranchAttemptCount", "measuredBranchCount", "prunedBeforeBacktestCount",
                             "branchRegistryFingerprintSha256", "branches"},
                            kDesignLabel));
  StoredProgramDesignAuthority stored;
  LockedNativeProgramDesignAuthority& authority = stored.authority;

  ASSIGN_OR_RETURN(auto design_id, required_string(design, "designId", kDesignLabel));
  // The ID must pass is_content_id with the prefix "ANR-".
  if (!is_content_id(design_id, "ANR-"))
    return platform::fail("AI research Program child Design ID is invalid.");
  ASSIGN_OR_RETURN(auto locked_at, required_string(design, "designLockedAt", kDesignLabel));
  // The timestamp must parse, but the original text is what gets stored, in designLockedAt below.
  TRY(parse_timestamp(locked_at, "Program Design lockedAt"));

  const Node& dataset = member(design, "dataset");
  // Only the key sets of dataset and proofContract are checked here. Their values are read after
  // the accounting checks.
  TRY(assert_exact_keys(dataset,
                            {"datasetId", "fingerprintSha256", "asset", "timeframe", "barCount", "generator"},
                            kDatasetLabel));
  const Node& proof_contract = member(design, "proofContract");
  TRY(assert_exact_keys(proof_contract, {"schema", "fingerprintSha256"}, kProofContractLabel));

  ASSIGN_OR_RETURN(auto branches, required_array(design, "branches", kDesignLabel));
  // For example, 0 branches or 33 branches both fail.
  if (branches.empty() || branches.size() > kDesignBranchBound)
    return platform::fail("Program Design branch count is outside its bound.");

  std::set<std::string> branch_ids;
  std::set<std::string> execution_fingerprints;
  for (const Node& element : branches) {
    ASSIGN_OR_RETURN(auto branch, parse_program_branch(element));
    // Keys must strictly increase, so an equal key also fails. For example, "a","b" passes, while
    // "b","a" and "a","a" both fail, which also makes every branch key unique.
    if (!authority.branches.empty() && !(authority.branches.back().branchKey < branch.branchKey))
      return platform::fail(kDesignIdentitiesMessage);
    // insert returns false in .second when the value is already in the set, so a repeated ID or
    // execution fingerprint fails.
    if (!branch_ids.insert(branch.branchId).second) return platform::fail(kDesignIdentitiesMessage);
    if (!execution_fingerprints.insert(branch.executionFingerprintSha256).second)
      return platform::fail(kDesignIdentitiesMessage);
    authority.branches.push_back(std::move(branch));
  }

  // Parents are checked only after every branch is parsed, so a parent may come before or after
  // its child in key order.
  std::set<std::string> branch_keys;
  for (const auto& branch : authority.branches) branch_keys.insert(branch.branchKey);
  for (const auto& branch : authority.branches)
    if (branch.parentBranchKey && !branch_keys.count(*branch.parentBranchKey))
      return platform::fail("Program Design branch references an unknown parent.");

  // n counts all branches and m counts those marked Measure. Since m never exceeds n, n - m cannot
  // wrap.
  const std::uint64_t n = authority.branches.size();
  std::uint64_t m = 0;
  for (const auto& branch : authority.branches)
    if (branch.disposition == AiSearchBranchDisposition::Measure) ++m;

  ASSIGN_OR_RETURN(auto registry,
                   required_sha256(design, "branchRegistryFingerprintSha256", kDesignLabel, kWording));
  // The registry fingerprint is recomputed from the raw "branches" node, not from the parsed
  // branch records.
  ASSIGN_OR_RETURN(auto computed_registry, sha256_value(member(design, "branches"), kWording));
  if (registry != computed_registry) return platform::fail(kDesignAccountingMessage);
  ASSIGN_OR_RETURN(auto raw, required_u64(design, "rawBranchAttemptCount", kDesignLabel));
  if (raw != n) return platform::fail(kDesignAccountingMessage);
  ASSIGN_OR_RETURN(auto measured, required_u64(design, "measuredBranchCount", kDesignLabel));
  if (measured != m) return platform::fail(kDesignAccountingMessage);
  ASSIGN_OR_RETURN(auto pruned, required_u64(design, "prunedBeforeBacktestCount", kDesignLabel));
  // At least one branch must be Measure. For example, 5 branches with 2 marked Measure must store
  // raw 5, measured 2 and pruned 3.
  if (pruned != n - m || m < 1) return platform::fail(kDesignAccountingMessage);

  ASSIGN_OR_RETURN(auto profile, required_string(design, "proofProfile", kDesignLabel));
  // Only these two profile names are accepted.
  if (profile != "quick" && profile != "native_deep_v2")
    return platform::fail("Program Design proof profile is unsupported.");
  ASSIGN_OR_RETURN(auto design_fingerprint,
                   required_sha256(design, "designFingerprintSha256", kDesignLabel, kWording));
  ASSIGN_OR_RETURN(auto catalog, required_sha256(design, "catalogFingerprintSha256", kDesignLabel, kWording));

  ASSIGN_OR_RETURN(auto dataset_id, required_string(dataset, "datasetId", kDatasetLabel));
  ASSIGN_OR_RETURN(auto dataset_fingerprint,
                   required_sha256(dataset, "fingerprintSha256", kDatasetLabel, kWording));
  ASSIGN_OR_RETURN(auto asset, required_string(dataset, "asset", kDatasetLabel));
  ASSIGN_OR_RETURN(auto timeframe, required_string(dataset, "timeframe", kDatasetLabel));
  ASSIGN_OR_RETURN(auto bar_count, required_u64(dataset, "barCount", kDatasetLabel));
  ASSIGN_OR_RETURN(auto generator, required_string(dataset, "generator", kDatasetLabel));

  ASSIGN_OR_RETURN(auto contract_schema, required_string(proof_contract, "schema", kProofContractLabel));
  ASSIGN_OR_RETURN(auto contract_fingerprint,
                   required_sha256(proof_contract, "fingerprintSha256", kProofContractLabel, kWording));

  // The counts stored here are the recomputed n and m, which the checks above have proved equal to
  // the stored values.
  stored.designLockedAt = std::move(locked_at);
  authority.designId = std::move(design_id);
  authority.designFingerprintSha256 = std::move(design_fingerprint);
  authority.catalogFingerprintSha256 = std::move(catalog);
  authority.proofProfile = std::move(profile);
  authority.datasetId = std::move(dataset_id);
  authority.datasetFingerprintSha256 = std::move(dataset_fingerprint);
  authority.asset = std::move(asset);
  authority.timeframe = std::move(timeframe);
  authority.barCount = bar_count;
  authority.generator = std::move(generator);
  authority.proofContractSchema = std::move(contract_schema);
  authority.proofContractFingerprintSha256 = std::move(contract_fingerprint);
  authority.rawBranchAttemptCount = n;
  authority.measuredBranchCount = m;
  authority.prunedBeforeBacktestCount = n - m;
  authority.branchRegistryFingerprintSha256 = std::move(registry);
  return stored;
}

}  // namespace velmora::ai_research_program_runtime
