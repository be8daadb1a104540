/*
 * Verifies the `program` object of one stored authority record and returns its parsed content.
 * verify_program_object runs its checks in a fixed order. It checks the exact key set, the scalar
 * bounds and the objective fingerprint, then each design through parse_program_design, then the
 * branch accounting. Next come the two registry digests rebuilt from the parsed designs, the
 * review nomination and the policy flags. It ends with the program fingerprint and the identifier
 * derived from it. The registry writers and program_fingerprint stream canonical text into a
 * digest sink instead of building a JSON copy, and each failure returns at once, so only the first
 * broken rule is reported.
 */
#include "src/ai_research_program_runtime/program_object.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include "platform/json_record.hpp"
#include "platform/text.hpp"
#include "src/ai_research_program_runtime/program_records_internal.hpp"

namespace velmora::ai_research_program_runtime {

using namespace program_records;

namespace {

using platform::json::CanonicalObject;
using platform::json::CanonicalSink;
using platform::json::MemberUse;
using platform::json::Node;
using platform::json::Object;
using platform::json::Value;

// Bounds enforced by verify_program_object: 1 to 8 designs, at most 32 branches over all designs,
// an objective of 12 to 500 bytes as measured by size(), and a pair overlap of 3 to 10000
// inclusive.
constexpr std::size_t kDesignBound = 8;
constexpr std::uint64_t kProgramBranchBound = 32;
constexpr std::size_t kObjectiveMinimum = 12;
constexpr std::size_t kObjectiveMaximum = 500;
constexpr std::uint64_t kOverlapMinimum = 3;
constexpr std::uint64_t kOverlapMaximum = 10000;

// The only accepted `schema`; any other value fails right after the exact-key check, before the
// identifier or any other member is read.
constexpr std::string_view kProgramSchema = "velmora.ai_research_program_authority.v1";
constexpr std::string_view kProgramLabel = "Program authority";

// Shared by the design ordering check and the duplicate design fingerprint check, so both faults
// give the same message.
constexpr std::string_view kProgramDesignIdentitiesMessage =
    "AI research Program Design identities are duplicated or unsorted.";
// Used for a mismatch of either the design registry or the global branch registry fingerprint.
constexpr std::string_view kRegistryMessage = "AI research Program registry fingerprint is inconsistent.";
// Used both when the recomputed fingerprint differs and when the identifier does not match the
// fingerprint's leading digits.
constexpr std::string_view kProgramFingerprintMessage = "AI research Program fingerprint does not match its content.";

// The program fingerprint covers these members: all but the identifier and
// the fingerprint itself.
constexpr std::array<std::string_view, 18> kFingerprintContract{
    "schema", "objective", "objectiveFingerprintSha256", "actor", "completenessAttestation", "minimumPairOverlap",
    "reviewNomination", "holdoutUsedForProgramSelection", "datasetFingerprintSha256",
    "proofContractFingerprintSha256", "designCount", "rawBranchAttemptCount", "measuredBranchCount",
    "prunedBeforeBacktestCount", "designRegistryFingerprintSha256", "globalBranchRegistryFingerprintSha256",
    "designs", "policy"};

// Enum text as the JSON layer names it, written into the `actor` and `disposition` members of each
// global branch value.
std::string_view actor_text(AiSearchActor actor) { return platform::json::enum_name(actor); }
std::string_view disposition_text(AiSearchBranchDisposition disposition) {
  return platform::json::enum_name(disposition);
}

}  // namespace

// Checks only the form of the identifier; that its digits match the program fingerprint is checked
// at the end of verify_program_object.
Status validate_program_id(std::string_view research_program_id) {
  if (!is_content_id(research_program_id, "ARP-"))
    return platform::fail("AI research Program ID is invalid.");
  return platform::ok();
}

// Both attestation flags must be true and `attestedBy` must parse to the same actor as the
// program's own `actor`. A false flag and a differing actor fail with the same message.
Status verify_completeness(const Node& program, AiSearchActor actor) {
  constexpr std::string_view label = "Program completeness";
  const std::string invalid = "AI research Program completeness attestation is invalid.";
  const Node& attestation = member(program, "completenessAttestation");
  TRY(assert_exact_keys(attestation,
                            {"allDesignsDeclaredBeforeFirstProof", "allBranchSetsLockedBeforeFirstProof",
                             "attestedBy"},
                            label));
  ASSIGN_OR_RETURN(auto designs_declared, required_bool(attestation, "allDesignsDeclaredBeforeFirstProof", label));
  if (!designs_declared) return platform::fail(invalid);
  ASSIGN_OR_RETURN(auto branch_sets_locked,
                   required_bool(attestation, "allBranchSetsLockedBeforeFirstProof", label));
  if (!branch_sets_locked) return platform::fail(invalid);
  ASSIGN_OR_RETURN(auto attested_by_text, required_string(attestation, "attestedBy", label));
  ASSIGN_OR_RETURN(auto attested_by, parse_actor(attested_by_text, kWording));
  if (attested_by != actor) return platform::fail(invalid);
  return platform::ok();
}

// Each policy flag must equal its fixed value in the table. The exact-key list and the value
// checks both come from that one table, so adding a row both admits the key and enforces its
// value.
Status verify_program_policy(const Node& program) {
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
  const Node& policy = member(program, "policy");
  TRY(assert_exact_keys(policy, std::span<const std::string_view>(keys), label));
  // Flags are checked in table order and the first mismatch is reported; for example, `createsRun:
  // true` fails with the "must be false" wording naming createsRun.
  for (const auto& [key, required] : kPolicy) {
    ASSIGN_OR_RETURN(auto flag, required_bool(policy, key, label));
    if (flag != required)
      return platform::fail(fill_message(
          required ? "AI research Program policy {} must be true." : "AI research Program policy {} must be false.",
          {key}));
  }
  return platform::ok();
}

// Anything but null must be an object holding exactly `designId` and `branchKey`; the texts are
// returned unchanged only if they name a branch with the Measure disposition.
Result<std::optional<AiResearchProgramReviewNomination>> parse_review_nomination(
    const Node& program, const std::vector<StoredProgramDesignAuthority>& designs) {
  constexpr std::string_view label = "Program review nomination";
  const Node& nomination = member(program, "reviewNomination");
  if (nomination.is_null()) return std::optional<AiResearchProgramReviewNomination>();
  if (!nomination.is_object())
    return platform::fail("AI research Program review nomination is invalid.");
  TRY(assert_exact_keys(nomination, {"designId", "branchKey"}, label));
  ASSIGN_OR_RETURN(auto design_id, required_string(nomination, "designId", label));
  ASSIGN_OR_RETURN(auto branch_key, required_string(nomination, "branchKey", label));
  // Design ids are already strictly ascending, so at most one design matches. Within it, the first
  // branch with the key and the Measure disposition is taken, and a branch with the key but
  // another disposition fails like an unknown key.
  for (const auto& design : designs) {
    if (design.authority.designId != design_id) continue;
    for (const auto& branch : design.authority.branches)
      if (branch.branchKey == branch_key && branch.disposition == AiSearchBranchDisposition::Measure)
        return std::optional<AiResearchProgramReviewNomination>(
            AiResearchProgramReviewNomination{std::move(design_id), std::move(branch_key)});
  }
  return platform::fail("AI research Program review nomination is not one measured locked branch.");
}

// Digest of the contract members in canonical form, with `designs` rewritten so that each design
// drops its `designLockedAt`. `researchProgramId` and `fingerprintSha256` are outside the contract
// and are dropped, which lets the identifier be derived from this digest.
Result<std::string> program_fingerprint(const Node& program) {
  TRY(check_picked(program, kFingerprintContract, "Program fingerprint contract"));
  const Node& designs = member(program, "designs");
  // The rewrite callback walks `designs` as an array of objects, so that shape is checked before
  // streaming starts.
  if (!designs.is_array()) return platform::fail("Program fingerprint Designs are invalid.");
  for (const Node& design : designs.children())
    if (!design.is_object()) return platform::fail("Program fingerprint Design is invalid.");
  // The contract's members streamed from the stored object, each design
  // without its `designLockedAt`: no copy of the program is made.
  CanonicalSink sink(CanonicalSink::Mode::Digest);
  platform::json::write_object(
      sink, program,
      [](std::string_view key) {
        if (key == "designs") return MemberUse::Rewrite;
        return std::find(kFingerprintContract.begin(), kFingerprintContract.end(), key) != kFingerprintContract.end()
                   ? MemberUse::Keep
                   : MemberUse::Drop;
      },
      [](CanonicalSink& designs_sink, const Node& stored_designs) {
        // Designs are rewritten in stored order; the innermost callback is empty because no member
        // of a design is rewritten, only dropped or kept.
        designs_sink.out() += '[';
        bool first = true;
        for (const Node& design : stored_designs.children()) {
          if (!first) designs_sink.out() += ',';
          first = false;
          platform::json::write_object(
              designs_sink, design,
              [](std::string_view key) { return key == "designLockedAt" ? MemberUse::Drop : MemberUse::Keep; },
              [](CanonicalSink&, const Node&) {});
          // boundary() follows each design value, as it follows each element of the registry
          // digests.
          designs_sink.boundary();
        }
        designs_sink.out() += ']';
      });
  return sink.finish_hex();
}

// Branch entries nested in a design identity value are written from the record's field table,
// while the global branch value below is written field by field.
void write_program_branch_authority_value(CanonicalSink& sink, const LockedNativeProgramBranchAuthority& branch) {
  // The record's field table holds exactly the value's ten keys.
  platform::json::write_canonical(sink, branch);
}

// One entry of the global branch registry: the branch's own fields plus the owning design's id and
// fingerprint. Keys are written in ascending order, so a new key belongs at its sorted place.
void write_program_branch_value(CanonicalSink& sink, const StoredProgramDesignAuthority& design,
                                const LockedNativeProgramBranchAuthority& branch) {
  // The branch authority value's ten keys and the design's two.
  CanonicalObject value(sink.out());
  value.string("actor", actor_text(branch.actor));
  value.string("branchFingerprintSha256", branch.branchFingerprintSha256);
  value.string("branchId", branch.branchId);
  value.string("branchKey", branch.branchKey);
  value.string("designFingerprintSha256", design.authority.designFingerprintSha256);
  value.string("designId", design.authority.designId);
  value.string("disposition", disposition_text(branch.disposition));
  value.string("executionFingerprintSha256", branch.executionFingerprintSha256);
  value.string("family", branch.family);
  value.string("hypothesisFingerprintSha256", branch.hypothesisFingerprintSha256);
  value.optional_string("parentBranchKey", branch.parentBranchKey);
  value.u64("seed", branch.seed);
  value.close();
}

// Design identity hashed into the design registry: the parsed design's locked fields, with the
// dataset and proof contract as nested objects, so the digest does not depend on lock time.
void write_program_design_identity_value(CanonicalSink& sink, const StoredProgramDesignAuthority& design) {
  // Eleven keys; `designLockedAt` is not among them.
  const LockedNativeProgramDesignAuthority& a = design.authority;
  CanonicalObject value(sink.out());
  value.string("branchRegistryFingerprintSha256", a.branchRegistryFingerprintSha256);
  std::string& branches = value.member("branches");
  branches += '[';
  for (std::size_t i = 0; i < a.branches.size(); ++i) {
    if (i > 0) branches += ',';
    write_program_branch_authority_value(sink, a.branches[i]);
  }
  branches += ']';
  value.string("catalogFingerprintSha256", a.catalogFingerprintSha256);
  CanonicalObject dataset(value.member("dataset"));
  dataset.string("asset", a.asset);
  dataset.u64("barCount", a.barCount);
  dataset.string("datasetId", a.datasetId);
  dataset.string("fingerprintSha256", a.datasetFingerprintSha256);
  dataset.string("generator", a.generator);
  dataset.string("timeframe", a.timeframe);
  dataset.close();
  value.string("designFingerprintSha256", a.designFingerprintSha256);
  value.string("designId", a.designId);
  value.u64("measuredBranchCount", a.measuredBranchCount);
  CanonicalObject proof_contract(value.member("proofContract"));
  proof_contract.string("fingerprintSha256", a.proofContractFingerprintSha256);
  proof_contract.string("schema", a.proofContractSchema);
  proof_contract.close();
  value.string("proofProfile", a.proofProfile);
  value.u64("prunedBeforeBacktestCount", a.prunedBeforeBacktestCount);
  value.u64("rawBranchAttemptCount", a.rawBranchAttemptCount);
  value.close();
  // Marks the end of one identity value; the caller adds the separating commas and the enclosing
  // brackets.
  sink.boundary();
}

Result<VerifiedProgramObject> verify_program_object(const Node& program) {
  // The full key set is checked first, so every later `member` and `required_*` read finds its
  // key.
  TRY(assert_exact_keys(program,
                            {"schema", "researchProgramId", "objective", "objectiveFingerprintSha256", "actor",
                             "completenessAttestation", "minimumPairOverlap", "reviewNomination",
                             "holdoutUsedForProgramSelection", "datasetFingerprintSha256",
                             "proofContractFingerprintSha256", "designCount", "rawBranchAttemptCount",
                             "measuredBranchCount", "prunedBeforeBacktestCount",
                             "designRegistryFingerprintSha256", "globalBranchRegistryFingerprintSha256",
                             "designs", "policy", "fingerprintSha256"},
                            kProgramLabel));
  VerifiedProgramObject verified;

  ASSIGN_OR_RETURN(auto schema, required_string(program, "schema", kProgramLabel));
  if (schema != kProgramSchema) return platform::fail("AI research Program authority schema is unsupported.");
  ASSIGN_OR_RETURN(auto program_id, required_string(program, "researchProgramId", kProgramLabel));
  TRY(validate_program_id(program_id));
  ASSIGN_OR_RETURN(auto objective, required_string(program, "objective", kProgramLabel));
  // The bound is on bytes, not characters: a 12-byte objective passes and an 11-byte one fails.
  if (objective.size() < kObjectiveMinimum || objective.size() > kObjectiveMaximum)
    return platform::fail("AI research Program objective is outside its bound.");
  ASSIGN_OR_RETURN(auto objective_fingerprint,
                   required_sha256(program, "objectiveFingerprintSha256", kProgramLabel, kWording));
  // The objective fingerprint must equal the digest of the one-member object {"objective":
  // objective}, rebuilt from the text just read.
  Object objective_object;
  objective_object.emplace("objective", Value(objective));
  ASSIGN_OR_RETURN(auto computed_objective, sha256_value(Value(std::move(objective_object)), kWording));
  if (computed_objective != objective_fingerprint)
    return platform::fail("AI research Program objective fingerprint is inconsistent.");
  ASSIGN_OR_RETURN(auto actor_read, required_string(program, "actor", kProgramLabel));
  ASSIGN_OR_RETURN(auto actor, parse_actor(actor_read, kWording));
  TRY(verify_completeness(program, actor));
  ASSIGN_OR_RETURN(auto overlap, required_u64(program, "minimumPairOverlap", kProgramLabel));
  if (overlap < kOverlapMinimum || overlap > kOverlapMaximum)
    return platform::fail("AI research Program overlap bound is invalid.");
  // Must be false here; the policy table repeats the same rule for its own flag of that name.
  ASSIGN_OR_RETURN(auto holdout, required_bool(program, "holdoutUsedForProgramSelection", kProgramLabel));
  if (holdout) return platform::fail("AI research Program used holdout for selection.");
  ASSIGN_OR_RETURN(auto dataset, required_sha256(program, "datasetFingerprintSha256", kProgramLabel, kWording));
  ASSIGN_OR_RETURN(auto proof_contract,
                   required_sha256(program, "proofContractFingerprintSha256", kProgramLabel, kWording));

  ASSIGN_OR_RETURN(auto designs, required_array(program, "designs", kProgramLabel));
  if (designs.empty() || designs.size() > kDesignBound)
    return platform::fail("AI research Program Design count is outside its bound.");
  // Sets span all designs: design fingerprints must be unique within the program, and execution
  // fingerprints unique over every branch of every design.
  std::set<std::string> design_fingerprints;
  std::set<std::string> execution_fingerprints;
  std::size_t branch_count = 0;
  for (const Node& element : designs) {
    ASSIGN_OR_RETURN(auto design, parse_program_design(element));
    const LockedNativeProgramDesignAuthority& authority = design.authority;
    // Strictly ascending designId order rejects both duplicates and unsorted input with one
    // comparison; for example, ids B then A, or A then A, both fail.
    if (!verified.designs.empty() && !(verified.designs.back().authority.designId < authority.designId))
      return platform::fail(kProgramDesignIdentitiesMessage);
    if (!design_fingerprints.insert(authority.designFingerprintSha256).second)
      return platform::fail(kProgramDesignIdentitiesMessage);
    // Every design must use the program's own dataset and proof contract fingerprints.
    if (authority.datasetFingerprintSha256 != dataset ||
        authority.proofContractFingerprintSha256 != proof_contract)
      return platform::fail("AI research Program child Design uses a foreign dataset or proof contract.");
    for (const auto& branch : authority.branches) {
      if (!execution_fingerprints.insert(branch.executionFingerprintSha256).second)
        return platform::fail("AI research Program contains duplicate executable branches.");
      ++branch_count;
    }
    verified.designs.push_back(std::move(design));
  }

  // Counts must match what was parsed. designCount equals the number of designs and raw equals the
  // total branches, while measured and pruned equal the sums of the per-design counts. For
  // example, two designs with 3 and 4 branches need raw = 7, and raw above 32 fails even when the
  // counts agree.
  ASSIGN_OR_RETURN(auto raw, required_u64(program, "rawBranchAttemptCount", kProgramLabel));
  ASSIGN_OR_RETURN(auto measured, required_u64(program, "measuredBranchCount", kProgramLabel));
  ASSIGN_OR_RETURN(auto pruned, required_u64(program, "prunedBeforeBacktestCount", kProgramLabel));
  ASSIGN_OR_RETURN(auto design_count, required_u64(program, "designCount", kProgramLabel));
  std::uint64_t measured_sum = 0;
  std::uint64_t pruned_sum = 0;
  for (const auto& design : verified.designs) {
    measured_sum += design.authority.measuredBranchCount;
    pruned_sum += design.authority.prunedBeforeBacktestCount;
  }
  if (design_count != verified.designs.size() || raw != branch_count || measured != measured_sum ||
      pruned != pruned_sum || raw > kProgramBranchBound)
    return platform::fail("AI research Program branch accounting is inconsistent.");

  // The stored design registry fingerprint must equal the digest of the array of identity values
  // written from the parsed designs in their sorted order.
  ASSIGN_OR_RETURN(auto design_registry,
                   required_sha256(program, "designRegistryFingerprintSha256", kProgramLabel, kWording));
  CanonicalSink identities(CanonicalSink::Mode::Digest);
  identities.out() += '[';
  for (std::size_t i = 0; i < verified.designs.size(); ++i) {
    if (i > 0) identities.out() += ',';
    write_program_design_identity_value(identities, verified.designs[i]);
  }
  identities.out() += ']';
  if (design_registry != identities.finish_hex()) return platform::fail(kRegistryMessage);
  ASSIGN_OR_RETURN(auto branch_registry,
                   required_sha256(program, "globalBranchRegistryFingerprintSha256", kProgramLabel, kWording));
  // The global branch registry is one flat array, ordered by design and then by branch within each
  // design.
  CanonicalSink global_branches(CanonicalSink::Mode::Digest);
  global_branches.out() += '[';
  bool first = true;
  for (const auto& design : verified.designs) {
    for (const auto& branch : design.authority.branches) {
      if (!first) global_branches.out() += ',';
      first = false;
      write_program_branch_value(global_branches, design, branch);
      global_branches.boundary();
    }
  }
  global_branches.out() += ']';
  if (branch_registry != global_branches.finish_hex()) return platform::fail(kRegistryMessage);

  // Resolved only after every design is parsed, because the nomination must point into them.
  ASSIGN_OR_RETURN(auto nomination, parse_review_nomination(program, verified.designs));
  TRY(verify_program_policy(program));

  // The stored fingerprint must equal the recomputed one, and the identifier must be "ARP-" plus
  // its first 16 hex digits upper-cased: a fingerprint starting 0a1b2c3d4e5f6789 requires the id
  // ARP-0A1B2C3D4E5F6789.
  ASSIGN_OR_RETURN(auto fingerprint, required_sha256(program, "fingerprintSha256", kProgramLabel, kWording));
  ASSIGN_OR_RETURN(auto computed_fingerprint, program_fingerprint(program));
  if (computed_fingerprint != fingerprint) return platform::fail(kProgramFingerprintMessage);
  if (program_id != "ARP-" + platform::text::ascii_upper(std::string_view(fingerprint).substr(0, 16)))
    return platform::fail(kProgramFingerprintMessage);

  // Fields are moved into the result only once every check has passed; the designs were appended
  // as they were parsed.
  verified.researchProgramId = std::move(program_id);
  verified.fingerprintSha256 = std::move(fingerprint);
  verified.objectiveFingerprintSha256 = std::move(objective_fingerprint);
  verified.actor = actor;
  verified.minimumPairOverlap = overlap;
  verified.reviewNomination = std::move(nomination);
  verified.datasetFingerprintSha256 = std::move(dataset);
  verified.proofContractFingerprintSha256 = std::move(proof_contract);
  verified.rawBranchAttemptCount = raw;
  verified.measuredBranchCount = measured;
  verified.prunedBeforeBacktestCount = pruned;
  return verified;
}

}  // namespace velmora::ai_research_program_runtime
