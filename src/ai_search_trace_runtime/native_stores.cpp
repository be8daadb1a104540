/*
 * Loads the two native research stores (design and lineage) from a data directory and verifies
 * locked design records and lineage records against their own content fingerprints and against
 * each other. load_native_store reads one bounded JSON file and checks its sensitive-field scan,
 * schema, version, record bound and store fingerprint, then hands back the document and stored
 * fingerprint. verify_locked_design_record walks a record's nested design, checks each branch
 * through verify_locked_design_branch, then checks the parent graph and the trial counts, and
 * produces a VerifiedLockedDesign. verify_locked_lineage_record needs that verified design as
 * input: it matches every lineage branch to its locked branch by key and checks measured branches'
 * proof attestations through verify_lineage_proof_attestation. Each function stops at the first
 * mismatch and returns its message; none of them writes anything.
 */
#include "src/ai_search_trace_runtime/native_stores.hpp"

#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.hpp"
#include "platform/json_record.hpp"
#include "platform/text.hpp"

namespace velmora::ai_search_trace_runtime {

namespace sd = velmora::store_documents;

// Reads a member with a reader returning Result and binds its value, or
// returns the reader's message unchanged.
#define NATIVE_READ(name, expr)                                            \
  auto name##_read = (expr);                                               \
  if (!name##_read) return platform::fail(std::move(name##_read).error()); \
  auto name = std::move(name##_read).value()
// Runs a check returning Status and returns its message unchanged on failure.
#define NATIVE_CHECK(expr)                                                         \
  do {                                                                             \
    auto native_check_ = (expr);                                                   \
    if (!native_check_) return platform::fail(std::move(native_check_).error()); \
  } while (0)

namespace {

using Message = platform::Failure<std::string>;

// Wraps an already finished message; the overload below fills "{}" placeholders in order through
// fill_message.
Message fail(std::string message) { return Message{std::move(message)}; }
Message fail(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  return Message{sd::fill_message(pattern, arguments)};
}

// ---- Readers bound to the native authority wording ---------------------------

sd::Result<std::string> read_sha256(const Value& object, std::string_view key, std::string_view label) {
  // Binds the native authority wording, so callers in this file only name the member key and the
  // label used for failures.
  return sd::required_sha256(object, key, label, sd::NATIVE_AUTHORITY_WORDING);
}

// The member is read as a required string first, so a missing or non-string actor fails with the
// string reader's message; only then does parse_actor judge the text itself.
sd::Result<AiSearchActor> read_actor(const Value& object, std::string_view key, std::string_view label) {
  sd::Result<std::string> text = sd::required_string(object, key, label);
  if (!text) return platform::fail(std::move(text).error());
  return sd::parse_actor(*text, sd::NATIVE_AUTHORITY_WORDING);
}

// Same two-step read as read_actor: string presence first, then parse_disposition on the text.
sd::Result<AiSearchBranchDisposition> read_disposition(const Value& object, std::string_view key,
                                                       std::string_view label) {
  sd::Result<std::string> text = sd::required_string(object, key, label);
  if (!text) return platform::fail(std::move(text).error());
  return sd::parse_disposition(*text, sd::NATIVE_AUTHORITY_WORDING);
}

// Hashes the whole value. Fingerprints built from fields picked out of a larger object go through
// picked_fingerprint instead.
sd::Result<std::string> fingerprint(const Value& value) {
  return sd::sha256_value(value, sd::NATIVE_AUTHORITY_WORDING);
}

// Fingerprint of the listed members of `object`: sha256_value of what pick_fields
// would copy, hashed in place.
sd::Result<std::string> picked_fingerprint(const Value& object, std::span<const std::string_view> keys,
                                           std::string_view label) {
  return sd::picked_sha256(object, keys, label, sd::NATIVE_AUTHORITY_WORDING);
}

// "PFX-" and the first 16 digits of a fingerprint in upper case.
std::string content_address(std::string_view prefix, std::string_view fingerprint_text) {
  // Keeps the first 16 characters of the fingerprint and upper-cases them; substr clamps if the
  // text is shorter. Example: prefix "NRB-" and a fingerprint starting "0123456789abcdef" give
  // "NRB-0123456789ABCDEF".
  return std::string(prefix) + platform::text::ascii_upper(fingerprint_text.substr(0, 16));
}

// An absent value becomes JSON null, so fingerprinted objects and registry entries always carry
// the key whether or not the value is set.
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

// Text form of the enum as placed into fingerprinted branch content and registry entries.
std::string_view actor_text(AiSearchActor actor) { return platform::json::enum_name(actor); }
std::string_view disposition_text(AiSearchBranchDisposition disposition) {
  return platform::json::enum_name(disposition);
}

// ---- Native stores ---------------------------------------------------------------

struct NativeStoreTraits {
  // Joined onto the data directory to form the store path.
  std::string_view fileName;
  // Label used by the file-reading step; documentLabel is used for the member checks that follow.
  std::string_view readLabel;
  std::string_view documentLabel;
  // Exact schema string the store document must carry.
  std::string_view schema;
  // Fixed messages returned when the version is not 1 or the record count passes
  // kNativeStoreRecordBound.
  std::string_view versionMessage;
  std::string_view recordBoundMessage;
};

constexpr NativeStoreTraits kDesignStore{
    "native-research-design-v1-store.json",
    "native research design store",
    "design store",
    "velmora.native_research_design_store.v1",
    "Native research design store version is unsupported.",
    "Native research design store exceeds its record bound.",
};

constexpr NativeStoreTraits kLineageStore{
    "native-research-lineage-v1-store.json",
    "native research lineage store",
    "lineage store",
    "velmora.native_research_lineage_store.v1",
    "Native research lineage store version is unsupported.",
    "Native research lineage store exceeds its record bound.",
};

// Any kind other than Design selects the lineage store traits.
const NativeStoreTraits& traits_of(NativeStoreKind kind) {
  return kind == NativeStoreKind::Design ? kDesignStore : kLineageStore;
}

// The byte bound is shared with the platform's file layer and is applied both to the metadata size
// and to the read itself.
constexpr std::uint64_t kNativeStoreFileBound = platform::files::kStoreFileBound;
// A store holds at most 256 records; 257 is refused before any hashing.
constexpr std::size_t kNativeStoreRecordBound = 256;

// The store fingerprint covers only these three members. storeFingerprintSha256 is not among them,
// so the hash can be kept inside the document it covers.
constexpr std::array<std::string_view, 3> kStoreFingerprintKeys{"schema", "version", "records"};

// ---- Locked design branches ---------------------------------------------------------

constexpr std::string_view kBranchLabel = "native design branch";
constexpr std::string_view kBranchSchema = "velmora.native_research_branch.v1";
// Largest accepted branch seed, equal to the largest signed 32-bit integer; the check is
// inclusive.
constexpr std::uint64_t kSeedBound = 2'147'483'647;
// Measured with size(), so the count is in bytes of the UTF-8 text, not in characters.
constexpr std::size_t kPruneTextMinimumBytes = 12;

// Covers only the hypothesis and falsifier texts. The result also supplies the "NRH-" hypothesis
// ID.
sd::Result<std::string> hypothesis_fingerprint(const std::string& hypothesis, const std::string& falsifier) {
  platform::json::Object object;
  object.emplace("hypothesis", hypothesis);
  object.emplace("falsifier", falsifier);
  return fingerprint(Value(std::move(object)));
}

// Binds the branch's family and seed to the design's asset and timeframe under the literal source
// "native". A branch copied into a design with another asset or timeframe therefore fails its
// execution fingerprint check.
sd::Result<std::string> execution_fingerprint(const std::string& family, std::uint64_t seed, std::string_view asset,
                                              std::string_view timeframe) {
  platform::json::Object object;
  object.emplace("source", "native");
  object.emplace("family", family);
  object.emplace("seed", Value::u64(seed));
  object.emplace("asset", asset);
  object.emplace("timeframe", timeframe);
  return fingerprint(Value(std::move(object)));
}

// The branch's registry entry: the ten fields of its locked identity.
Value registry_entry(const LockedDesignBranch& branch) {
  // Leaves out the hypothesis text, falsifier, prune texts and state, so the registry fingerprint
  // changes only when one of these identity fields changes.
  platform::json::Object entry;
  entry.emplace("branchId", branch.branchId);
  entry.emplace("branchKey", branch.branchKey);
  entry.emplace("parentBranchKey", optional_text(branch.parentBranchKey));
  entry.emplace("hypothesisFingerprintSha256", branch.hypothesisFingerprintSha256);
  entry.emplace("branchFingerprintSha256", branch.branchFingerprintSha256);
  entry.emplace("executionFingerprintSha256", branch.executionFingerprintSha256);
  entry.emplace("family", branch.family);
  entry.emplace("seed", Value::u64(branch.seed));
  entry.emplace("actor", actor_text(branch.actor));
  entry.emplace("disposition", disposition_text(branch.disposition));
  return Value(std::move(entry));
}

// Branch index: branchKey to branch; a repeated key keeps the later branch.
std::unordered_map<std::string_view, const LockedDesignBranch*> branch_index(
    const std::vector<LockedDesignBranch>& branches) {
  // Keys are string_views into the branches' own strings, so the index is only valid while the
  // vector is alive and unchanged. validate_locked_branch_graph detects repeated keys by comparing
  // the index size with the branch count.
  std::unordered_map<std::string_view, const LockedDesignBranch*> index;
  for (const LockedDesignBranch& branch : branches) index.insert_or_assign(branch.branchKey, &branch);
  return index;
}

// ---- Locked design record -----------------------------------------------------------

constexpr std::string_view kDesignRecordLabel = "design record";
constexpr std::string_view kDesignLabel = "native design";
// Together with the empty check in verify_locked_design_record, a design must hold between 1 and
// 32 branches.
constexpr std::size_t kMaxDesignBranches = 32;

// The design fingerprint covers these fourteen members. fingerprintSha256 and designId are left
// out because both are compared against this fingerprint; createdAt is also outside it.
constexpr std::array<std::string_view, 14> kDesignFingerprintKeys{
    "schema",        "objective",       "actor",           "asset",         "timeframe",
    "selectionRule", "completenessAttestation",            "catalog",       "proofContract",
    "budget",        "trialAccounting", "branches",        "researchMission", "policy"};

// Includes the whole "design" member, so any change anywhere in the design also changes the record
// fingerprint. recordFingerprintSha256 itself is excluded.
constexpr std::array<std::string_view, 6> kDesignRecordFingerprintKeys{
    "schema", "designId", "designFingerprintSha256", "catalogFingerprintSha256", "lockedAt", "design"};

// Each of these policy members must be present as a boolean and true.
constexpr std::array<std::string_view, 3> kPolicyFlagsTrue{
    "designOnly", "allBranchesLockedBeforeFirstProof", "prunedBranchesCannotBeExecuted"};
// Each of these policy members must be present as a boolean and false; the first one found true is
// named in the failure.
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
// Effect flags on the proof contract, each required present and false.
constexpr std::array<std::string_view, 3> kProofContractEffectFlags{"createsRun", "opensHoldout", "writesLedger"};

// ---- Locked lineage record -----------------------------------------------------------

constexpr std::string_view kLineageRecordLabel = "lineage record";
constexpr std::string_view kLineageReceiptLabel = "lineage receipt";
constexpr std::string_view kLineageBranchLabel = "lineage branch";

// The receipt fingerprint covers these twelve members. fingerprintSha256 and lineageReceiptId are
// left out because both are checked against it.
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

// Includes the whole "receipt" member; recordFingerprintSha256 is excluded.
constexpr std::array<std::string_view, 7> kLineageRecordFingerprintKeys{
    "schema", "lineageReceiptId", "lineageFingerprintSha256", "designId", "missionId", "recordedAt", "receipt"};

// Six of the design policy's false flags that the lineage policy must also hold false.
constexpr std::array<std::string_view, 6> kLineagePolicyFlagsFalse{
    "holdoutUsedForSelection", "adaptiveRetuningFromHoldout",  "exportEnabled",
    "publishEnabled",          "tradingViewNavigationEnabled", "brokerActionsEnabled"};

// Every effect reported by a proof verification must be false, whether a requested action or an
// observed change.
constexpr std::array<std::string_view, 7> kProofVerificationEffectFlags{
    "createsRun", "opensHoldout", "writesLedger", "changesRoute", "runChanged", "ledgerChanged", "routeChanged"};

// Required prefix of a lineage mission ID; the rest of the ID is not checked.
constexpr std::string_view kMissionPrefix = "ARM-";

}  // namespace

// =====================================================================================
// Native design and lineage stores
// =====================================================================================

const Array& LoadedNativeStore::records() const {
  // Shared empty array returned when "records" is missing or not an array. The returned reference
  // points into the document, so it lives only as long as this store.
  static const Array kNoRecords;
  const Value* records = document.find("records");
  return records != nullptr && records->is_array() ? records->as_array() : kNoRecords;
}

platform::Result<Value, std::string> read_bounded_json_archive(const std::string& path, std::string_view label) {
  // Inspects the path before reading. Anything other than a regular file, or a file larger than
  // the bound, is refused with the size-bound message without being opened.
  const auto metadata = platform::files::metadata(path);
  if (!metadata) return fail("Unable to inspect {}: {}", {label, metadata.error().message});
  // Built once because the same text answers both the metadata refusal and a bound or type refusal
  // from the read below.
  const std::string size_bound_message = sd::fill_message("{} is missing or exceeds its size bound.", {label});
  if (metadata->type != platform::files::FileType::Regular || metadata->size > kNativeStoreFileBound)
    return fail(size_bound_message);
  // The bound is passed again so that a file that grew after the metadata check is still capped
  // while reading.
  const auto bytes = platform::files::read_file(path, {.bound = kNativeStoreFileBound, .follow_symlinks = true});
  if (!bytes) {
    // A file swapped for a non-file or a larger one after the metadata check
    // is refused as the metadata check would have refused it.
    if (bytes.error().fault != platform::files::ReadFault::Os) return fail(size_bound_message);
    // Only operating-system read errors carry their own text; every other read refusal above
    // reuses the size-bound message.
    return fail("Unable to read {}: {}", {label, bytes.error().os.message});
  }
  auto document = platform::json::parse(*bytes);
  // Parser errors are passed through with the label in front.
  if (!document) return fail("{} contains invalid JSON: {}", {label, document.error()});
  return std::move(document).value();
}

// A missing or non-string schema fails with the string reader's message; a string that differs
// from the expected one fails with the label.
platform::Status<std::string> require_schema(const Value& object, std::string_view expected, std::string_view label) {
  NATIVE_READ(schema, sd::required_string(object, "schema", label));
  if (schema != expected) return fail("{} schema is unsupported.", {label});
  return platform::ok();
}

platform::Status<std::string> verify_store_fingerprint(const Value& document, std::string_view label) {
  // Recomputed over schema, version and records only. Changing a single record changes this hash
  // and the comparison below fails.
  NATIVE_READ(computed, picked_fingerprint(document, kStoreFingerprintKeys, label));
  NATIVE_READ(stored, read_sha256(document, "storeFingerprintSha256", label));
  if (stored != computed) return fail("{} fingerprint does not match its content.", {label});
  return platform::ok();
}

platform::Result<LoadedNativeStore, std::string> load_native_store(const std::string& data_directory,
                                                                   NativeStoreKind kind) {
  // Checks run in a fixed order: read, sensitive-field scan from the root "$", schema, version,
  // record bound, fingerprint. Each later step relies on the document having passed the earlier
  // ones.
  const NativeStoreTraits& store = traits_of(kind);
  const std::string path = platform::files::join(data_directory, store.fileName);
  NATIVE_READ(document, read_bounded_json_archive(path, store.readLabel));
  NATIVE_CHECK(sd::assert_no_sensitive_fields(document, "$", sd::NATIVE_AUTHORITY_WORDING));
  NATIVE_CHECK(require_schema(document, store.schema, store.documentLabel));
  NATIVE_READ(version, sd::required_u64(document, "version", store.documentLabel));
  // Only version 1 is accepted; 0 or 2 fail with the store's version message.
  if (version != 1) return fail(std::string(store.versionMessage));
  NATIVE_READ(records, sd::required_array(document, "records", store.documentLabel));
  if (records->size() > kNativeStoreRecordBound) return fail(std::string(store.recordBoundMessage));
  // Individual records are not verified here; only the store-level fingerprint over all of them is
  // checked.
  NATIVE_CHECK(verify_store_fingerprint(document, store.documentLabel));
  // This read already succeeded inside verify_store_fingerprint; it is repeated to obtain the
  // value that goes into the result.
  NATIVE_READ(storeFingerprint, read_sha256(document, "storeFingerprintSha256", store.documentLabel));
  return LoadedNativeStore{std::move(document), std::move(storeFingerprint)};
}

// =====================================================================================
// Locked design branches
// =====================================================================================

platform::Result<LockedDesignBranch, std::string> verify_locked_design_branch(const Value& branch,
                                                                              std::string_view asset,
                                                                              std::string_view timeframe) {
  // Verifies one stored branch: members, seed bound, prune evidence rules, the hypothesis,
  // execution and branch fingerprints, both content-addressed IDs and the state. asset and
  // timeframe come from the enclosing design and bind the execution fingerprint to it.
  NATIVE_CHECK(require_schema(branch, kBranchSchema, kBranchLabel));
  NATIVE_READ(branchKey, sd::required_string(branch, "branchKey", kBranchLabel));
  NATIVE_READ(parentBranchKey, sd::optional_string(branch, "parentBranchKey", kBranchLabel));
  NATIVE_READ(family, sd::required_string(branch, "family", kBranchLabel));
  NATIVE_READ(seed, sd::required_u64(branch, "seed", kBranchLabel));
  // Seed 2147483647 passes and 2147483648 fails; the message names the branch key.
  if (seed > kSeedBound) return fail("Native branch {} seed is outside its bound.", {branchKey});

  NATIVE_READ(hypothesis, sd::required_string(branch, "hypothesis", kBranchLabel));
  NATIVE_READ(falsifier, sd::required_string(branch, "falsifier", kBranchLabel));
  NATIVE_READ(actor, read_actor(branch, "actor", kBranchLabel));
  NATIVE_READ(disposition, read_disposition(branch, "disposition", kBranchLabel));
  NATIVE_READ(pruneReason, sd::optional_string(branch, "pruneReason", kBranchLabel));
  NATIVE_READ(pruneEvidence, sd::optional_string(branch, "pruneEvidence", kBranchLabel));

  // A pruned branch needs both texts, each at least 12 bytes; an 11-byte reason fails. Every other
  // disposition must carry neither text.
  if (disposition == AiSearchBranchDisposition::PruneBeforeBacktest) {
    const bool evidenced = pruneReason && pruneEvidence && pruneReason->size() >= kPruneTextMinimumBytes &&
                           pruneEvidence->size() >= kPruneTextMinimumBytes;
    if (!evidenced) return fail("Pruned native branch {} lacks contemporaneous evidence.", {branchKey});
  } else if (pruneReason || pruneEvidence) {
    return fail("Measured native branch {} carries prune evidence.", {branchKey});
  }

  // The stored hypothesis fingerprint must equal the hash recomputed from the hypothesis and
  // falsifier texts.
  NATIVE_READ(hypothesisFingerprint, read_sha256(branch, "hypothesisFingerprintSha256", kBranchLabel));
  NATIVE_READ(computedHypothesis, hypothesis_fingerprint(hypothesis, falsifier));
  if (hypothesisFingerprint != computedHypothesis)
    return fail("Native branch {} hypothesis fingerprint is inconsistent.", {branchKey});

  // Recomputed with the caller's asset and timeframe, not with anything stored in the branch.
  NATIVE_READ(executionFingerprint, read_sha256(branch, "executionFingerprintSha256", kBranchLabel));
  NATIVE_READ(computedExecution, execution_fingerprint(family, seed, asset, timeframe));
  if (executionFingerprint != computedExecution)
    return fail("Native branch {} execution fingerprint is inconsistent.", {branchKey});

  // Content hashed for the branch fingerprint: thirteen members, with absent optionals as null. It
  // includes the two fingerprints already proven equal to their recomputed values, and leaves out
  // branchId, hypothesisId, state and the branch fingerprint itself.
  platform::json::Object content;
  content.emplace("schema", kBranchSchema);
  content.emplace("branchKey", branchKey);
  content.emplace("parentBranchKey", optional_text(parentBranchKey));
  content.emplace("family", family);
  content.emplace("seed", Value::u64(seed));
  content.emplace("hypothesis", hypothesis);
  content.emplace("falsifier", falsifier);
  content.emplace("disposition", disposition_text(disposition));
  content.emplace("pruneReason", optional_text(pruneReason));
  content.emplace("pruneEvidence", optional_text(pruneEvidence));
  content.emplace("actor", actor_text(actor));
  content.emplace("hypothesisFingerprintSha256", hypothesisFingerprint);
  content.emplace("executionFingerprintSha256", executionFingerprint);
  NATIVE_READ(computedBranch, fingerprint(Value(std::move(content))));

  NATIVE_READ(branchFingerprint, read_sha256(branch, "branchFingerprintSha256", kBranchLabel));
  // branchId comes from the branch fingerprint and hypothesisId from the hypothesis fingerprint.
  // Example: a branch fingerprint beginning "3f9a0c7e12b4d5a6" expects branchId
  // "NRB-3F9A0C7E12B4D5A6".
  const std::string expectedBranchId = content_address("NRB-", computedBranch);
  const std::string expectedHypothesisId = content_address("NRH-", computedHypothesis);
  const std::string identityMessage =
      sd::fill_message("Native branch {} content-addressed identity is inconsistent.", {branchKey});
  // The three identity checks share one message, so a failure does not say which of the three
  // disagreed.
  if (branchFingerprint != computedBranch) return fail(identityMessage);
  NATIVE_READ(branchId, sd::required_string(branch, "branchId", kBranchLabel));
  if (branchId != expectedBranchId) return fail(identityMessage);
  NATIVE_READ(hypothesisId, sd::required_string(branch, "hypothesisId", kBranchLabel));
  if (hypothesisId != expectedHypothesisId) return fail(identityMessage);

  NATIVE_READ(state, sd::required_string(branch, "state", kBranchLabel));
  // Measure expects "proposed"; any other disposition expects "pruned_before_backtest".
  const std::string_view expectedState =
      disposition == AiSearchBranchDisposition::Measure ? "proposed" : "pruned_before_backtest";
  if (state != expectedState) return fail("Native branch {} state is inconsistent.", {branchKey});

  // branchId is taken from the expected value, which the check above proved equal to the stored
  // one. hypothesisId and state are verified but not kept.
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

platform::Status<std::string> validate_locked_branch_graph(const std::vector<LockedDesignBranch>& branches) {
  // Uniqueness is tested by comparing set sizes with the branch count. For example, two branches
  // sharing an execution fingerprint leave that set one short, and the check fails even if their
  // keys differ.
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
    return fail(std::string("Native research design branch identities are not unique."));

  // Each branch's parent chain is walked until it reaches a root. visited starts with the branch's
  // own key, so a branch naming itself as parent fails as a cycle. Example: C→A→B→A inserts A and
  // B, then fails on A again and reports the cycle under C. With at most 32 branches the repeated
  // walks stay small.
  for (const LockedDesignBranch& start : branches) {
    std::unordered_set<std::string_view> visited{start.branchKey};
    const LockedDesignBranch* current = &start;
    while (current->parentBranchKey) {
      const std::string& parent = *current->parentBranchKey;
      if (!visited.insert(parent).second)
        return fail("Native research design branch {} contains a parent cycle.", {start.branchKey});
      const auto found = index.find(parent);
      // An unknown parent fails naming both the starting branch and the missing key.
      if (found == index.end())
        return fail("Native research design branch {} references unknown parent {}.", {start.branchKey, parent});
      current = found->second;
    }
  }
  return platform::ok();
}

platform::Result<std::string, std::string> locked_program_branch_registry_fingerprint(
    const std::vector<LockedDesignBranch>& branches) {
  // Entries keep the vector's order, so the same branches in another order give another
  // fingerprint. verify_locked_design_record passes them sorted by branchKey.
  Array registry;
  registry.reserve(branches.size());
  for (const LockedDesignBranch& branch : branches) registry.push_back(registry_entry(branch));
  return fingerprint(Value(std::move(registry)));
}

// =====================================================================================
// Locked design record
// =====================================================================================

platform::Result<VerifiedLockedDesign, std::string> verify_locked_design_record(const Value& record) {
  // Checks a record's design from its inner fingerprint outward: content hash and ID, proof
  // profile, completeness, policy, proof contract, dataset, protocol, branches, trial accounting,
  // and then the record members and the record fingerprint. It returns the verified summary,
  // including the verified branches.
  NATIVE_CHECK(require_schema(record, "velmora.native_research_design_record.v1", kDesignRecordLabel));
  NATIVE_READ(design, sd::required_value(record, "design", kDesignRecordLabel));
  NATIVE_CHECK(require_schema(*design, "velmora.native_research_design.v1", kDesignLabel));
  // designId must equal "ANR-" plus the upper-cased first 16 characters of this fingerprint, and
  // the stored fingerprintSha256 must equal it exactly.
  NATIVE_READ(designFingerprint, picked_fingerprint(*design, kDesignFingerprintKeys, kDesignLabel));

  NATIVE_READ(storedDesignFingerprint, read_sha256(*design, "fingerprintSha256", kDesignLabel));
  NATIVE_READ(designId, sd::required_string(*design, "designId", kDesignLabel));
  if (storedDesignFingerprint != designFingerprint || designId != content_address("ANR-", designFingerprint))
    return fail(std::string("Native research design fingerprint does not match its content."));

  NATIVE_READ(actor, read_actor(*design, "actor", kDesignLabel));
  NATIVE_READ(asset, sd::required_string(*design, "asset", kDesignLabel));
  NATIVE_READ(timeframe, sd::required_string(*design, "timeframe", kDesignLabel));
  NATIVE_READ(catalog, sd::required_value(*design, "catalog", kDesignLabel));
  // The catalog's fingerprint is read as stored and not recomputed here; it is later compared only
  // with the record's catalogFingerprintSha256.
  NATIVE_READ(catalogFingerprint, read_sha256(*catalog, "fingerprintSha256", "native design catalog"));

  // The proof profile is looked up raw: anything but a string means "quick".
  std::string proofProfile = "quick";
  // A string other than the two accepted profiles fails, for example "deep". A missing member or
  // one holding a number keeps "quick".
  if (const Value* profile = design->find("proofProfile"); profile != nullptr && profile->is_string()) {
    if (profile->as_string() != "quick" && profile->as_string() != "native_deep_v2")
      return fail(std::string("Native research Design proof profile is unsupported."));
    proofProfile = profile->as_string();
  }

  constexpr std::string_view completenessLabel = "native design completeness";
  NATIVE_READ(completeness, sd::required_value(*design, "completenessAttestation", kDesignLabel));
  // The attestation must be true and must be made by the same actor as the design.
  NATIVE_READ(allDeclared, sd::required_bool(*completeness, "allConsideredBranchesDeclared", completenessLabel));
  if (!allDeclared) return fail(std::string("Native research design does not attest every considered branch."));
  NATIVE_READ(attestedBy, read_actor(*completeness, "attestedBy", completenessLabel));
  if (attestedBy != actor) return fail(std::string("Native research design completeness actor is inconsistent."));

  constexpr std::string_view policyLabel = "native design policy";
  NATIVE_READ(policy, sd::required_value(*design, "policy", kDesignLabel));
  // Each flag must be present as a boolean. A missing flag fails with the boolean reader's
  // message; a flag with the wrong value is named in the failure.
  for (std::string_view flag : kPolicyFlagsTrue) {
    NATIVE_READ(set, sd::required_bool(*policy, flag, policyLabel));
    if (!set) return fail("Native research design policy {} must be true.", {flag});
  }
  for (std::string_view flag : kPolicyFlagsFalse) {
    NATIVE_READ(set, sd::required_bool(*policy, flag, policyLabel));
    if (set) return fail("Native research design policy {} must be false.", {flag});
  }

  constexpr std::string_view contractLabel = "native proof contract";
  // Wrong status, a non-native source and executionReady false all return this one message.
  const std::string notBound = "Native research proof contract is not execution-bound.";
  NATIVE_READ(contract, sd::required_value(*design, "proofContract", kDesignLabel));
  NATIVE_READ(proofContractSchema, sd::required_string(*contract, "schema", contractLabel));
  NATIVE_READ(status, sd::required_string(*contract, "status", contractLabel));
  if (status != "bound") return fail(notBound);
  NATIVE_READ(sourceKind, sd::required_string(*contract, "sourceKind", contractLabel));
  if (sourceKind != "native") return fail(notBound);
  NATIVE_READ(executionReady, sd::required_bool(*contract, "executionReady", contractLabel));
  if (!executionReady) return fail(notBound);
  for (std::string_view flag : kProofContractEffectFlags) {
    NATIVE_READ(set, sd::required_bool(*contract, flag, contractLabel));
    if (set) return fail("Native research proof contract {} must be false.", {flag});
  }
  // Read as stored and not recomputed; lineage records are later required to carry exactly this
  // value.
  NATIVE_READ(proofContractFingerprint, read_sha256(*contract, "proofContractFingerprintSha256", contractLabel));

  constexpr std::string_view datasetLabel = "native proof dataset";
  NATIVE_READ(dataset, sd::required_value(*contract, "dataset", contractLabel));
  NATIVE_READ(datasetId, sd::required_string(*dataset, "datasetId", datasetLabel));
  NATIVE_READ(datasetFingerprint, read_sha256(*dataset, "fingerprintSha256", datasetLabel));
  NATIVE_READ(datasetAsset, sd::required_string(*dataset, "asset", datasetLabel));
  NATIVE_READ(datasetTimeframe, sd::required_string(*dataset, "timeframe", datasetLabel));
  NATIVE_READ(barCount, sd::required_u64(*dataset, "barCount", datasetLabel));
  NATIVE_READ(generator, sd::required_string(*dataset, "generator", datasetLabel));
  // The dataset must describe the same asset and timeframe as the design. That is why the result
  // can take asset and timeframe from the dataset.
  if (datasetAsset != asset || datasetTimeframe != timeframe)
    return fail(std::string("Native research design dataset identity is inconsistent."));

  NATIVE_READ(protocol, sd::required_value(*contract, "protocol", contractLabel));
  NATIVE_READ(sealed, sd::required_bool(*protocol, "holdoutSealedUntilSelection", "native proof protocol"));
  if (!sealed) return fail(std::string("Native research proof holdout is not sealed."));
  // Looked up raw: only an absent member or the boolean false passes.
  if (const Value* used = protocol->find("holdoutUsedForSelection"); used != nullptr && *used != Value(false))
    return fail(std::string("Native research proof uses holdout for selection."));

  // Branches are verified one at a time in stored order, and the first failing branch ends the
  // whole check.
  NATIVE_READ(storedBranches, sd::required_array(*design, "branches", kDesignLabel));
  if (storedBranches->empty() || storedBranches->size() > kMaxDesignBranches)
    return fail(std::string("Native research design branch count is outside its bound."));
  std::vector<LockedDesignBranch> branches;
  branches.reserve(storedBranches->size());
  for (const Value& stored : *storedBranches) {
    NATIVE_READ(branch, verify_locked_design_branch(stored, asset, timeframe));
    branches.push_back(std::move(branch));
  }
  // Strict ascending order by byte-wise string comparison rejects both duplicates and disorder:
  // "b" then "a" fails, and "a" then "a" fails.
  for (std::size_t i = 1; i < branches.size(); ++i)
    if (!(branches[i - 1].branchKey < branches[i].branchKey))
      return fail(std::string("Native research design branches are duplicated or unsorted."));
  NATIVE_CHECK(validate_locked_branch_graph(branches));

  constexpr std::string_view accountingLabel = "native trial accounting";
  const std::string inconsistentAccounting = "Native research design trial accounting is inconsistent.";
  NATIVE_READ(accounting, sd::required_value(*design, "trialAccounting", kDesignLabel));
  // n counts all branches and m the measured ones, so n - m cannot underflow. Example: 5 branches
  // with 3 measured require rawTrialCount 5, plannedMeasurementCount 3 and
  // prunedBeforeBacktestCount 2. A design with no measured branch fails.
  const std::uint64_t n = branches.size();
  std::uint64_t m = 0;
  for (const LockedDesignBranch& branch : branches) m += branch.disposition == AiSearchBranchDisposition::Measure;
  if (m == 0) return fail(inconsistentAccounting);
  NATIVE_READ(rawTrialCount, sd::required_u64(*accounting, "rawTrialCount", accountingLabel));
  if (rawTrialCount != n) return fail(inconsistentAccounting);
  NATIVE_READ(plannedMeasurementCount, sd::required_u64(*accounting, "plannedMeasurementCount", accountingLabel));
  if (plannedMeasurementCount != m) return fail(inconsistentAccounting);
  NATIVE_READ(prunedCount, sd::required_u64(*accounting, "prunedBeforeBacktestCount", accountingLabel));
  if (prunedCount != n - m) return fail(inconsistentAccounting);

  // Computed from the branches in their verified, sorted order.
  NATIVE_READ(registryFingerprint, locked_program_branch_registry_fingerprint(branches));

  NATIVE_READ(recordDesignId, sd::required_string(record, "designId", kDesignRecordLabel));
  NATIVE_READ(recordDesignFingerprint, read_sha256(record, "designFingerprintSha256", kDesignRecordLabel));
  NATIVE_READ(recordCatalogFingerprint, read_sha256(record, "catalogFingerprintSha256", kDesignRecordLabel));
  NATIVE_READ(lockedAt, sd::required_string(record, "lockedAt", kDesignRecordLabel));
  // lockedAt must equal the design's createdAt as text, and the record's ID and fingerprints must
  // echo the ones verified above.
  NATIVE_READ(createdAt, sd::required_string(*design, "createdAt", kDesignLabel));
  if (recordDesignId != designId || recordDesignFingerprint != designFingerprint ||
      recordCatalogFingerprint != catalogFingerprint || lockedAt != createdAt)
    return fail(std::string("Native research design record identity is inconsistent."));

  // Covers the whole design, so this comparison also rejects a record whose stored hash was left
  // over from an earlier design text.
  NATIVE_READ(recordFingerprint, picked_fingerprint(record, kDesignRecordFingerprintKeys, kDesignRecordLabel));
  NATIVE_READ(storedRecordFingerprint, read_sha256(record, "recordFingerprintSha256", kDesignRecordLabel));
  if (storedRecordFingerprint != recordFingerprint)
    return fail(std::string("Native research design record fingerprint is inconsistent."));

  VerifiedLockedDesign verified;
  verified.designId = std::move(designId);
  verified.designFingerprintSha256 = std::move(designFingerprint);
  verified.recordFingerprintSha256 = std::move(recordFingerprint);
  verified.lockedAt = std::move(lockedAt);
  verified.catalogFingerprintSha256 = std::move(catalogFingerprint);
  verified.proofProfile = std::move(proofProfile);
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
  // Both attestation flags are proven above: allConsideredBranchesDeclared by the completeness
  // check, and allBranchesLockedBeforeFirstProof by the policy flags that must be true.
  verified.completenessAttestation.allConsideredBranchesDeclared = true;
  verified.completenessAttestation.allBranchesLockedBeforeFirstProof = true;
  verified.completenessAttestation.attestedBy = actor;
  return verified;
}

// =====================================================================================
// Locked lineage record
// =====================================================================================

platform::Status<std::string> verify_lineage_proof_attestation(const Value& branch, std::string_view runId,
                                                               std::string_view datasetId,
                                                               std::string_view researchEvidenceReceiptSha256) {
  // Messages here are named by run ID rather than branch key. The whole proofVerification value is
  // hashed, not a picked subset, so any extra member also changes the fingerprint.
  const std::string inconsistent = sd::fill_message("Lineage branch {} proof verification is inconsistent.", {runId});
  NATIVE_READ(verification, sd::required_value(branch, "proofVerification", kLineageBranchLabel));
  NATIVE_READ(storedFingerprint, read_sha256(branch, "proofVerificationFingerprintSha256", kLineageBranchLabel));
  NATIVE_READ(computedFingerprint, fingerprint(*verification));
  if (storedFingerprint != computedFingerprint) return fail(inconsistent);

  constexpr std::string_view label = "proof verification";
  NATIVE_READ(schema, sd::required_string(*verification, "schema", label));
  // Schema, run ID and status must all match before any flag is read; each mismatch returns the
  // same message.
  if (schema != "velmora.local_proof_verification.v1") return fail(inconsistent);
  NATIVE_READ(verifiedRunId, sd::required_string(*verification, "runId", label));
  if (verifiedRunId != runId) return fail(inconsistent);
  NATIVE_READ(status, sd::required_string(*verification, "status", label));
  if (status != "verified") return fail(inconsistent);
  for (std::string_view flag : {"consistent", "verified", "safeToReadMetrics"}) {
    NATIVE_READ(set, sd::required_bool(*verification, flag, label));
    if (!set) return fail(inconsistent);
  }

  constexpr std::string_view identityLabel = "proof verification identity";
  const std::string foreign =
      sd::fill_message("Lineage branch {} proof verification identity is foreign.", {runId});
  // The identity must be native and must name the branch's dataset; otherwise the verification is
  // reported as foreign.
  NATIVE_READ(identity, sd::required_value(*verification, "identity", label));
  NATIVE_READ(sourceKind, sd::required_string(*identity, "sourceKind", identityLabel));
  if (sourceKind != "native") return fail(foreign);
  NATIVE_READ(identityDatasetId, sd::required_string(*identity, "datasetId", identityLabel));
  if (identityDatasetId != datasetId) return fail(foreign);

  NATIVE_READ(receipts, sd::required_value(*verification, "receipts", label));
  // The attested receipt hash must equal the one the lineage branch records for this run.
  NATIVE_READ(attested, read_sha256(*receipts, "researchEvidenceReceiptSha256", "proof verification receipts"));
  if (attested != researchEvidenceReceiptSha256)
    return fail("Lineage branch {} Research Evidence attestation is inconsistent.", {runId});

  NATIVE_READ(effects, sd::required_value(*verification, "effects", label));
  // Any effect flag that is true, or missing, stops the check.
  for (std::string_view flag : kProofVerificationEffectFlags) {
    NATIVE_READ(set, sd::required_bool(*effects, flag, "proof verification effects"));
    if (set) return fail("Lineage branch {} proof verification has side effects.", {runId});
  }
  return platform::ok();
}

platform::Result<VerifiedLockedLineage, std::string> verify_locked_lineage_record(const Value& record,
                                                                                  const VerifiedLockedDesign& design) {
  // Needs a design already returned by verify_locked_design_record. It checks the receipt's own
  // fingerprint, its links to that design, its policy, every branch against its locked form, the
  // trial counts and the outer record.
  NATIVE_CHECK(require_schema(record, "velmora.native_research_lineage_record.v1", kLineageRecordLabel));
  NATIVE_READ(receipt, sd::required_value(record, "receipt", kLineageRecordLabel));
  NATIVE_CHECK(require_schema(*receipt, "velmora.native_research_lineage_receipt.v2", kLineageReceiptLabel));

  NATIVE_READ(receiptFingerprint, picked_fingerprint(*receipt, kLineageReceiptFingerprintKeys, kLineageReceiptLabel));
  NATIVE_READ(storedReceiptFingerprint, read_sha256(*receipt, "fingerprintSha256", kLineageReceiptLabel));
  NATIVE_READ(lineageReceiptId, sd::required_string(*receipt, "lineageReceiptId", kLineageReceiptLabel));
  // lineageReceiptId must equal "NRL-" plus the upper-cased first 16 characters of the recomputed
  // receipt fingerprint.
  if (storedReceiptFingerprint != receiptFingerprint || lineageReceiptId != content_address("NRL-", receiptFingerprint))
    return fail(std::string("Native research lineage fingerprint does not match its content."));

  NATIVE_READ(designId, sd::required_string(*receipt, "designId", kLineageReceiptLabel));
  NATIVE_READ(designFingerprint, read_sha256(*receipt, "designFingerprintSha256", kLineageReceiptLabel));
  if (designId != design.designId || designFingerprint != design.designFingerprintSha256)
    return fail(std::string("Native research lineage references a foreign design."));

  NATIVE_READ(missionId, sd::required_string(*receipt, "missionId", kLineageReceiptLabel));
  // Only the prefix is checked. The mission fingerprint below is checked only as a SHA-256 member
  // and is not compared with anything.
  if (!missionId.starts_with(kMissionPrefix))
    return fail(std::string("Native research lineage mission ID is invalid."));
  NATIVE_READ(missionFingerprint, read_sha256(*receipt, "missionFingerprintSha256", kLineageReceiptLabel));

  NATIVE_READ(proofContractFingerprint, read_sha256(*receipt, "proofContractFingerprintSha256", kLineageReceiptLabel));
  if (proofContractFingerprint != design.proofContractFingerprintSha256)
    return fail(std::string("Native research lineage proof contract is foreign."));

  // The receipt dataset must be the design's dataset; measured branches are then compared against
  // this receipt-level dataset.
  NATIVE_READ(dataset, sd::required_value(*receipt, "dataset", kLineageReceiptLabel));
  NATIVE_READ(datasetId, sd::required_string(*dataset, "datasetId", "lineage dataset"));
  NATIVE_READ(datasetFingerprint, read_sha256(*dataset, "fingerprintSha256", "lineage dataset"));
  if (datasetId != design.datasetId || datasetFingerprint != design.datasetFingerprintSha256)
    return fail(std::string("Native research lineage dataset is foreign."));

  constexpr std::string_view policyLabel = "lineage policy";
  const std::string incompletePolicy = "Native research lineage safety policy is incomplete.";
  NATIVE_READ(policy, sd::required_value(*receipt, "policy", kLineageReceiptLabel));
  NATIVE_READ(evidenceOnly, sd::required_bool(*policy, "evidenceOnly", policyLabel));
  if (!evidenceOnly) return fail(incompletePolicy);
  NATIVE_READ(receiptFirst, sd::required_bool(*policy, "proofReceiptRequiredBeforeMetrics", policyLabel));
  if (!receiptFirst) return fail(incompletePolicy);
  for (std::string_view flag : kLineagePolicyFlagsFalse) {
    NATIVE_READ(set, sd::required_bool(*policy, flag, policyLabel));
    if (set) return fail("Native research lineage policy {} must be false.", {flag});
  }

  // Requiring equal counts, a declared key for every entry and no duplicate key means each design
  // branch appears exactly once in the lineage.
  const auto designBranches = branch_index(design.branches);
  NATIVE_READ(lineageBranches, sd::required_array(*receipt, "branches", kLineageReceiptLabel));
  if (lineageBranches->size() != design.branches.size())
    return fail(std::string("Native research lineage branch set is incomplete."));

  VerifiedLockedLineage verified;
  // Collects the run IDs of measured branches; a second branch with the same run ID fails.
  std::set<std::string, std::less<>> runIds;
  std::uint64_t verifiedProofs = 0;
  for (const Value& branch : *lineageBranches) {
    NATIVE_READ(branchKey, sd::required_string(branch, "branchKey", kLineageBranchLabel));
    const auto found = designBranches.find(branchKey);
    if (found == designBranches.end()) return fail("Native research lineage branch {} is undeclared.", {branchKey});
    const LockedDesignBranch& locked = *found->second;

    // Every locked identity field must match. parentBranchKey compares optionals, so both sides
    // must be absent or hold equal text.
    const std::string differs =
        sd::fill_message("Native research lineage branch {} differs from its locked design.", {branchKey});
    NATIVE_READ(branchId, sd::required_string(branch, "branchId", kLineageBranchLabel));
    if (branchId != locked.branchId) return fail(differs);
    NATIVE_READ(parentBranchKey, sd::optional_string(branch, "parentBranchKey", kLineageBranchLabel));
    if (parentBranchKey != locked.parentBranchKey) return fail(differs);
    NATIVE_READ(hypothesisFingerprint, read_sha256(branch, "hypothesisFingerprintSha256", kLineageBranchLabel));
    if (hypothesisFingerprint != locked.hypothesisFingerprintSha256) return fail(differs);
    NATIVE_READ(executionFingerprint, read_sha256(branch, "executionFingerprintSha256", kLineageBranchLabel));
    if (executionFingerprint != locked.executionFingerprintSha256) return fail(differs);
    NATIVE_READ(family, sd::required_string(branch, "family", kLineageBranchLabel));
    if (family != locked.family) return fail(differs);
    NATIVE_READ(seed, sd::required_u64(branch, "seed", kLineageBranchLabel));
    if (seed != locked.seed) return fail(differs);
    NATIVE_READ(actor, read_actor(branch, "actor", kLineageBranchLabel));
    if (actor != locked.actor) return fail(differs);
    NATIVE_READ(disposition, read_disposition(branch, "disposition", kLineageBranchLabel));
    if (disposition != locked.disposition) return fail(differs);

    NATIVE_READ(state, sd::required_string(branch, "state", kLineageBranchLabel));
    NATIVE_READ(runId, sd::optional_string(branch, "runId", kLineageBranchLabel));
    NATIVE_READ(identityVerified, sd::required_bool(branch, "identityVerified", kLineageBranchLabel));
    NATIVE_READ(proofReceiptVerified, sd::required_bool(branch, "proofReceiptVerified", kLineageBranchLabel));

    LockedLineageBranch entry;
    // A pruned branch must have no run ID, both verified flags false, the pruned state, and the
    // same prune texts as its locked branch.
    if (disposition == AiSearchBranchDisposition::PruneBeforeBacktest) {
      const std::string invalid =
          sd::fill_message("Pruned lineage branch {} carries invalid evidence.", {branchKey});
      if (state != "pruned_before_backtest" || runId || identityVerified || proofReceiptVerified)
        return fail(invalid);
      NATIVE_READ(pruneReason, sd::optional_string(branch, "pruneReason", kLineageBranchLabel));
      if (pruneReason != locked.pruneReason) return fail(invalid);
      NATIVE_READ(pruneEvidence, sd::optional_string(branch, "pruneEvidence", kLineageBranchLabel));
      if (pruneEvidence != locked.pruneEvidence) return fail(invalid);
      entry.state = "pruned_before_backtest";
    } else {
      // A measured branch must be completed with both flags true and must carry a run ID not used
      // by any other branch.
      if (state != "completed" || !identityVerified || !proofReceiptVerified)
        return fail("Measured lineage branch {} is not completed and verified.", {branchKey});
      if (!runId) return fail("Measured lineage branch {} has no Run ID.", {branchKey});
      if (!runIds.insert(*runId).second) return fail("Native research lineage reuses Run ID {}.", {*runId});
      NATIVE_READ(branchDatasetId, sd::required_string(branch, "datasetId", kLineageBranchLabel));
      NATIVE_READ(branchDatasetFingerprint, read_sha256(branch, "datasetFingerprintSha256", kLineageBranchLabel));
      NATIVE_READ(evidenceReceipt, read_sha256(branch, "researchEvidenceReceiptSha256", kLineageBranchLabel));
      // These two members only need to be present strings; they are copied into the result
      // unchecked.
      NATIVE_READ(rustResearchMissionId, sd::required_string(branch, "rustResearchMissionId", kLineageBranchLabel));
      NATIVE_READ(runFingerprint, sd::required_string(branch, "runFingerprint", kLineageBranchLabel));
      // The branch's dataset must equal the receipt's dataset, which was already proven equal to
      // the design's.
      if (branchDatasetId != datasetId || branchDatasetFingerprint != datasetFingerprint)
        return fail("Measured lineage branch {} uses a foreign dataset.", {branchKey});
      NATIVE_CHECK(verify_lineage_proof_attestation(branch, *runId, branchDatasetId, evidenceReceipt));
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
    // The key lookup above does not catch a key repeated in the lineage; this insert does.
    if (!verified.branches.emplace(branchKey, std::move(entry)).second)
      return fail("Native research lineage branch {} is duplicated.", {branchKey});
  }

  constexpr std::string_view accountingLabel = "lineage accounting";
  const std::string incompleteAccounting = "Native research lineage trial accounting is incomplete.";
  // Expected counts come from the design, while completed proofs come from the loop above. Since
  // every design branch appears once and every measured one must complete, verifiedProofs equals
  // m. Example: n=5, m=3 expects 5, 3, 2, 3, 3, 3.
  const std::uint64_t n = design.branches.size();
  std::uint64_t m = 0;
  for (const LockedDesignBranch& branch : design.branches) m += branch.disposition == AiSearchBranchDisposition::Measure;
  const std::array<std::pair<std::string_view, std::uint64_t>, 6> expectedCounts{{
      {"rawTrialCount", n},
      {"plannedMeasurementCount", m},
      {"prunedBeforeBacktestCount", n - m},
      {"completedProofCount", verifiedProofs},
      {"identityVerifiedProofCount", verifiedProofs},
      {"proofReceiptVerifiedProofCount", verifiedProofs},
  }};
  NATIVE_READ(accounting, sd::required_value(*receipt, "trialAccounting", kLineageReceiptLabel));
  for (const auto& [key, expected] : expectedCounts) {
    NATIVE_READ(count, sd::required_u64(*accounting, key, accountingLabel));
    if (count != expected) return fail(incompleteAccounting);
  }

  // The outer record must repeat the receipt's ID, fingerprint, design ID and mission ID exactly.
  const std::string inconsistentIdentity = "Native research lineage record identity is inconsistent.";
  NATIVE_READ(recordedAt, sd::required_string(record, "recordedAt", kLineageRecordLabel));
  NATIVE_READ(recordReceiptId, sd::required_string(record, "lineageReceiptId", kLineageRecordLabel));
  if (recordReceiptId != lineageReceiptId) return fail(inconsistentIdentity);
  NATIVE_READ(recordLineageFingerprint, read_sha256(record, "lineageFingerprintSha256", kLineageRecordLabel));
  if (recordLineageFingerprint != storedReceiptFingerprint) return fail(inconsistentIdentity);
  NATIVE_READ(recordDesignId, sd::required_string(record, "designId", kLineageRecordLabel));
  if (recordDesignId != designId) return fail(inconsistentIdentity);
  NATIVE_READ(recordMissionId, sd::required_string(record, "missionId", kLineageRecordLabel));
  if (recordMissionId != missionId) return fail(inconsistentIdentity);

  // Covers the whole receipt, so the record fingerprint also depends on every receipt member.
  NATIVE_READ(recordFingerprint, picked_fingerprint(record, kLineageRecordFingerprintKeys, kLineageRecordLabel));
  NATIVE_READ(storedRecordFingerprint, read_sha256(record, "recordFingerprintSha256", kLineageRecordLabel));
  if (storedRecordFingerprint != recordFingerprint)
    return fail(std::string("Native research lineage record fingerprint is inconsistent."));

  verified.lineageReceiptId = std::move(lineageReceiptId);
  // The computed receipt fingerprint is stored; it was proven equal to the stored one above.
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

#undef NATIVE_READ
#undef NATIVE_CHECK

}  // namespace velmora::ai_search_trace_runtime
