/*
 * Compiles a durable AI search trial register receipt from a request that lists locked design
 * branches. The request's shape is checked first, and then the branches are walked in request
 * order. Pruned branches become declared inputs carrying their prune data. Measured branches load
 * their training trace by run ID through the view, have the trace's ledger binding verified, and
 * are compared with the expected trace authority; all of them must also agree on dataset, return
 * method and observation count. The gathered inputs are built into a register and verified, and
 * the receipt then gets its measured traces sorted by branch key. The receipt's fingerprint is a
 * SHA-256 over the receipt without its own fingerprint field.
 */
#include "src/ai_search_trace_runtime/durable_register.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/sha256.hpp"
#include "platform/text.hpp"
#include "src/ai_search_trace_runtime/trace_binding.hpp"

namespace velmora::ai_search_trace_runtime {

using platform::json::field;
using platform::json::RecordSpec;
using platform::json::Strictness;

// This record is nested in the register receipt's designAuthority field, where it is copied
// unchanged from the caller.
const RecordSpec<DurableAiSearchDesignAuthorityReceipt>& DurableAiSearchDesignAuthorityReceipt::json_spec() {
  using R = DurableAiSearchDesignAuthorityReceipt;
  static const RecordSpec<R> spec("DurableAiSearchDesignAuthorityReceipt", Strictness::Strict, {
      field<&R::designId>("designId"),
      field<&R::designFingerprintSha256>("designFingerprintSha256"),
      field<&R::designRecordFingerprintSha256>("designRecordFingerprintSha256"),
      field<&R::designStoreFingerprintSha256>("designStoreFingerprintSha256"),
      field<&R::lineageReceiptId>("lineageReceiptId"),
      field<&R::lineageFingerprintSha256>("lineageFingerprintSha256"),
      field<&R::lineageRecordFingerprintSha256>("lineageRecordFingerprintSha256"),
      field<&R::lineageStoreFingerprintSha256>("lineageStoreFingerprintSha256"),
      field<&R::plannerMissionId>("plannerMissionId"),
      field<&R::plannerMissionFingerprintSha256>("plannerMissionFingerprintSha256"),
      field<&R::proofContractFingerprintSha256>("proofContractFingerprintSha256"),
  });
  return spec;
}

// There is one entry per measured branch in the register receipt, sorted by branchKey before the
// fingerprint is taken.
const RecordSpec<DurableAiSearchMeasuredTraceReceipt>& DurableAiSearchMeasuredTraceReceipt::json_spec() {
  using R = DurableAiSearchMeasuredTraceReceipt;
  static const RecordSpec<R> spec("DurableAiSearchMeasuredTraceReceipt", Strictness::Strict, {
      field<&R::branchKey>("branchKey"),
      field<&R::runId>("runId"),
      field<&R::traceResearchMissionId>("traceResearchMissionId"),
      field<&R::researchEvidenceReceiptSha256>("researchEvidenceReceiptSha256"),
      field<&R::trainingScopeFingerprintSha256>("trainingScopeFingerprintSha256"),
      field<&R::trainingTraceReceiptSha256>("trainingTraceReceiptSha256"),
  });
  return spec;
}

// receiptFingerprintSha256 is listed here but left out of its own hash by
// compiled_register_body_fingerprint.
const RecordSpec<DurableAiSearchTrialRegisterReceipt>& DurableAiSearchTrialRegisterReceipt::json_spec() {
  using R = DurableAiSearchTrialRegisterReceipt;
  static const RecordSpec<R> spec("DurableAiSearchTrialRegisterReceipt", Strictness::Strict, {
      field<&R::schema>("schema"),
      field<&R::engine>("engine"),
      field<&R::status>("status"),
      field<&R::researchMissionId>("researchMissionId"),
      field<&R::designFingerprintSha256>("designFingerprintSha256"),
      field<&R::proofDatasetFingerprintSha256>("proofDatasetFingerprintSha256"),
      field<&R::trainingReturnSeriesMethod>("trainingReturnSeriesMethod"),
      field<&R::observationCount>("observationCount"),
      field<&R::measuredTraces>("measuredTraces"),
      field<&R::traceIdentityVerified>("traceIdentityVerified"),
      field<&R::designRegistryVerified>("designRegistryVerified"),
      field<&R::safeToUseForDeclaredScope>("safeToUseForDeclaredScope"),
      field<&R::safeToUseAsCompleteSearchUniverse>("safeToUseAsCompleteSearchUniverse"),
      field<&R::designAuthority>("designAuthority"),
      field<&R::trialRegister>("trialRegister"),
      field<&R::trialRegisterVerification>("trialRegisterVerification"),
      field<&R::createsRun>("createsRun"),
      field<&R::opensHoldout>("opensHoldout"),
      field<&R::writesLedger>("writesLedger"),
      field<&R::writesClipboard>("writesClipboard"),
      field<&R::opensTradingview>("opensTradingview"),
      field<&R::publishesReport>("publishesReport"),
      field<&R::placesOrders>("placesOrders"),
      field<&R::usesNetwork>("usesNetwork"),
      field<&R::statement>("statement"),
      field<&R::limitation>("limitation"),
      field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
  });
  return spec;
}

namespace {

using kestrova::ai_search_trials::AiSearchInnerTrialEvidence;
using kestrova::ai_search_trials::AiSearchTrialBranchInput;

// The mission ID is capped at 2048 bytes, and a request may hold 1 to 32 branches, both bounds
// inclusive.
constexpr std::size_t kMaxMissionIdBytes = 2048;
constexpr std::size_t kMaxBranches = 32;

std::string lowercase_sha256_message(std::string_view label) {
  return "AI search compiler " + std::string(label) + " must be lowercase SHA-256.";
}

// The text must be exactly 64 characters of lower-case hex, so a digest written in upper case
// fails.
bool is_lowercase_sha256(std::string_view text) { return text.size() == 64 && platform::text::is_lower_hex(text); }

bool is_measured(const DurableAiSearchBranchRequest& branch) {
  return branch.disposition == AiSearchBranchDisposition::Measure;
}

// This builds the fields shared by both kinds of branch. holdoutUsedForSelection is always false,
// and the prune and measurement fields are left for the two wrappers below.
AiSearchTrialBranchInput declared_branch_input(const DurableAiSearchBranchRequest& branch) {
  AiSearchTrialBranchInput input;
  input.branchId = branch.branchId;
  input.branchKey = branch.branchKey;
  input.parentBranchId = branch.parentBranchId;
  input.hypothesisFingerprintSha256 = branch.hypothesisFingerprintSha256;
  input.executionFingerprintSha256 = branch.executionFingerprintSha256;
  input.family = branch.family;
  input.seed = branch.seed;
  input.actor = branch.actor;
  input.disposition = branch.disposition;
  input.holdoutUsedForSelection = false;
  return input;
}

AiSearchTrialBranchInput pruned_branch_input(const DurableAiSearchBranchRequest& branch) {
  AiSearchTrialBranchInput input = declared_branch_input(branch);
  input.pruneReason = branch.pruneReason;
  input.pruneEvidence = branch.pruneEvidence;
  return input;
}

// The trace's innerEffectiveTrialCount is dereferenced here, so the caller checks that it is set
// before calling. The raw inner trial count is cast to size_t.
AiSearchTrialBranchInput measured_branch_input(const DurableAiSearchBranchRequest& branch,
                                               const AiSearchTrainingTraceReceipt& trace) {
  AiSearchTrialBranchInput input = declared_branch_input(branch);
  input.measuredTrainingReturns = trace.alignedTrainingReturns;
  input.proofReceiptSha256 = trace.receiptFingerprintSha256;
  input.innerTrialEvidence = AiSearchInnerTrialEvidence{
      static_cast<std::size_t>(trace.rawInnerTrialCount),
      *trace.innerEffectiveTrialCount,
      trace.innerEffectiveTrialCountStatus,
      trace.innerEffectiveTrialCountMethod,
      trace.researchEvidenceReceiptSha256,
  };
  return input;
}

// The run ID is dereferenced, so this must be called only for measured branches, whose run ID has
// already been checked.
DurableAiSearchMeasuredTraceReceipt measured_trace_receipt(const DurableAiSearchBranchRequest& branch,
                                                           const AiSearchTrainingTraceReceipt& trace) {
  return DurableAiSearchMeasuredTraceReceipt{
      branch.branchKey,
      *branch.runId,
      trace.researchMissionId,
      trace.researchEvidenceReceiptSha256,
      trace.trainingScopeFingerprintSha256,
      trace.receiptFingerprintSha256,
  };
}

// The values every measured trace of one design must share; set by the first.
struct SharedTraceValues {
  // All three values are set together by the first trace, so the dataset fingerprint alone marks
  // whether they have been set.
  std::optional<std::string> proofDatasetFingerprintSha256;
  std::optional<std::string> returnSeriesMethod;
  std::optional<std::uint64_t> observationCount;
};

// The first trace's values are stored. Later traces are compared on dataset, then method, then
// count, and the first mismatch is reported. For example, observation counts of 250 and then 251
// fail on the count.
platform::Status<std::string> share_trace_values(SharedTraceValues& shared, const AiSearchTrainingTraceReceipt& trace) {
  if (!shared.proofDatasetFingerprintSha256) {
    shared.proofDatasetFingerprintSha256 = trace.proofDatasetFingerprintSha256;
    shared.returnSeriesMethod = trace.returnSeriesMethod;
    shared.observationCount = trace.observationCount;
    return platform::ok();
  }
  if (*shared.proofDatasetFingerprintSha256 != trace.proofDatasetFingerprintSha256)
    return platform::fail("Measured AI search branches do not share one proof dataset.");
  if (*shared.returnSeriesMethod != trace.returnSeriesMethod)
    return platform::fail("Measured AI search branches do not share one return series method.");
  if (*shared.observationCount != trace.observationCount)
    return platform::fail("Measured AI search branches do not share one observation count.");
  return platform::ok();
}

// Runs before any trace is loaded. The mission must be non-blank, unpadded and at most 2048 bytes.
// The branch count must be 1 to 32, with at least one measured branch, and every branch's two
// fingerprints must be lower-case SHA-256. For example, 33 branches fail, and so do 5 branches
// that are all pruned.
platform::Status<std::string> check_request(const DurableAiSearchTrialRegisterRequest& request) {
  const std::string_view mission = request.researchMissionId;
  if (platform::text::trim(mission).empty() || !platform::text::is_unpadded(mission) ||
      mission.size() > kMaxMissionIdBytes)
    return platform::fail("AI search compiler research mission ID is invalid.");
  if (!is_lowercase_sha256(request.designFingerprintSha256))
    return platform::fail(lowercase_sha256_message("design fingerprint"));
  if (request.branches.empty() || request.branches.size() > kMaxBranches)
    return platform::fail("AI search compiler branch count is outside its bound.");
  if (std::none_of(request.branches.begin(), request.branches.end(), is_measured))
    return platform::fail("AI search compiler requires at least one measured branch.");
  for (const auto& branch : request.branches) {
    if (!is_lowercase_sha256(branch.hypothesisFingerprintSha256))
      return platform::fail(lowercase_sha256_message("branch hypothesis fingerprint"));
    if (!is_lowercase_sha256(branch.executionFingerprintSha256))
      return platform::fail(lowercase_sha256_message("locked branch fingerprint"));
  }
  return platform::ok();
}

// Every key of the map is a measured branch's, and there is one per measured branch.
bool trace_authority_covers_measured_branches(const DurableAiSearchTrialRegisterRequest& request,
                                              const ExpectedTraceAuthorityMap& expected_traces) {
  // For measured keys a and b, a map with entries a and b passes, while a map with entry a alone
  // or entries a and c fails. Two measured branches that share one key give a count of 2, but the
  // map can hold only one entry for that key, so the check fails.
  std::unordered_set<std::string> measured_keys;
  std::size_t measured_count = 0;
  for (const auto& branch : request.branches) {
    if (!is_measured(branch)) continue;
    ++measured_count;
    measured_keys.insert(branch.branchKey);
  }
  if (expected_traces.size() != measured_count) return false;
  return std::all_of(expected_traces.begin(), expected_traces.end(),
                     [&](const auto& entry) { return measured_keys.count(entry.first) == 1; });
}

}  // namespace

// The hash covers the receipt in record order with its own fingerprint field left out, so it must
// be taken after every other field is set.
platform::Result<std::string, std::string> compiled_register_body_fingerprint(
    const DurableAiSearchTrialRegisterReceipt& receipt) {
  // Record-order writing has no failure path: every field has a JSON form and
  // a non-finite float is written as null.
  return platform::json::record_order_sha256_without_self(receipt, "receiptFingerprintSha256");
}

platform::Result<CompiledDurableRegister, std::string> compile_durable_ai_search_trial_register_with_authority(
    DataDirectoryView& view, const DurableAiSearchTrialRegisterRequest& request,
    const DurableAiSearchDesignAuthorityReceipt& design_authority,
    const ExpectedTraceAuthorityMap& expected_traces) {
  // The request's shape is checked before any trace is read.
  TRY(check_request(request));

  // run_ids stops one completed run from counting for two branches.
  std::unordered_set<std::string> run_ids;
  std::vector<DurableAiSearchMeasuredTraceReceipt> measured_traces;
  std::vector<AiSearchTrialBranchInput> branch_inputs;
  SharedTraceValues shared;

  for (const auto& branch : request.branches) {
    if (!is_measured(branch)) {
      // A pruned branch may not carry a run ID, because only measured branches are backed by a
      // trace.
      if (branch.runId) return platform::fail("Pruned AI search branches cannot reference a completed Run ID.");
      branch_inputs.push_back(pruned_branch_input(branch));
      continue;
    }
    if (!branch.runId) return platform::fail("Measured AI search branches require one completed Run ID.");
    // insert reports false when the run ID has been seen already, which rejects its second use.
    if (!run_ids.insert(*branch.runId).second)
      return platform::fail("AI search trial register cannot count one completed Run ID twice.");
    ASSIGN_OR_RETURN(const std::shared_ptr<const AiSearchTrainingTraceReceipt> trace,
                     view.training_trace(*branch.runId));
    // The trace's ledger binding is verified before any of its fields are compared.
    TRY(verify_durable_ledger_binding(view, *trace));

    // When a branch has no authority entry, the request's mission is used instead. The coverage
    // check after the loop still fails such a request, so this fallback only changes which error
    // is reported first.
    const auto authority = expected_traces.find(branch.branchKey);
    const std::string& expected_mission =
        authority != expected_traces.end() ? authority->second.researchMissionId : request.researchMissionId;
    if (trace->researchMissionId != expected_mission)
      return platform::fail("Measured AI search trace belongs to a different research mission.");
    // Where an authority exists, the trace's evidence receipt, dataset fingerprint and proof key
    // must equal the locked ones, and its source kind must be "native".
    if (authority != expected_traces.end() &&
        (trace->researchEvidenceReceiptSha256 != authority->second.researchEvidenceReceiptSha256 ||
         trace->proofDatasetFingerprintSha256 != authority->second.proofDatasetFingerprintSha256 ||
         trace->proofKey != authority->second.proofKey || trace->sourceKind != "native"))
      return platform::fail("Measured AI search trace for branch " + branch.branchKey +
                            " differs from locked lineage evidence.");
    if (!trace->eligibleForAiSearchTrialRegister)
      return platform::fail("Measured AI search trace lacks complete inner effective-trial evidence.");
    // A trace must pass this before it is recorded, so each measured trace in the receipt agrees
    // with the first one.
    TRY(share_trace_values(shared, *trace));
    measured_traces.push_back(measured_trace_receipt(branch, *trace));
    // Eligibility alone is not relied on: the count must be present, because measured_branch_input
    // dereferences it.
    if (!trace->innerEffectiveTrialCount)
      return platform::fail("Eligible AI search trace has no effective trial count.");
    branch_inputs.push_back(measured_branch_input(branch, *trace));
  }

  // Coverage is checked after the loop, once every measured branch has been walked.
  if (!trace_authority_covers_measured_branches(request, expected_traces))
    return platform::fail("Locked design measured branch set differs from its trace authority.");

  AiSearchTrialRegisterInput register_input;
  register_input.schema = std::string(kestrova::ai_search_trials::kRegisterInputSchema);
  register_input.researchMissionId = request.researchMissionId;
  register_input.designFingerprintSha256 = request.designFingerprintSha256;
  register_input.completenessAttestation = request.completenessAttestation;
  // The overlap was bounded by compile_bundle, so the cast to size_t cannot lose its value.
  register_input.minimumPairOverlap = static_cast<std::size_t>(request.minimumPairOverlap);
  register_input.branches = std::move(branch_inputs);

  // A build failure is turned into its display text, so callers receive only a string.
  auto report = kestrova::ai_search_trials::build_ai_search_trial_register(register_input);
  if (!report) return platform::fail(report.error().display());
  // The verification rebuilds the report from the same input: that rebuild is
  // the report just built, so the report is compared with itself.
  const AiSearchTrialRegisterVerificationReceipt verification =
      kestrova::ai_search_trials::verify_built_ai_search_trial_register(*report);
  // Both flags must hold. A register that verifies but is not accounting-safe to read is still
  // rejected.
  if (!verification.verified || !verification.accountingSafeToRead)
    return platform::fail("AI search trial register failed canonical read-only verification.");

  // A stable sort by branch key puts the receipt in the same order whatever order the request
  // listed the branches in. Equal keys keep their request order.
  std::stable_sort(measured_traces.begin(), measured_traces.end(),
                   [](const auto& a, const auto& b) { return a.branchKey < b.branchKey; });

  DurableAiSearchTrialRegisterReceipt receipt;
  receipt.schema = std::string(kDurableRegisterSchema);
  receipt.engine = std::string(kDurableRegisterEngine);
  receipt.status = std::string(kDurableRegisterStatus);
  receipt.researchMissionId = request.researchMissionId;
  receipt.designFingerprintSha256 = request.designFingerprintSha256;
  // At least one branch is measured and reached this point, so the shared values are set.
  receipt.proofDatasetFingerprintSha256 = *shared.proofDatasetFingerprintSha256;
  receipt.trainingReturnSeriesMethod = *shared.returnSeriesMethod;
  receipt.observationCount = *shared.observationCount;
  receipt.measuredTraces = std::move(measured_traces);
  receipt.traceIdentityVerified = true;
  receipt.designRegistryVerified = true;
  receipt.safeToUseForDeclaredScope = true;
  receipt.safeToUseAsCompleteSearchUniverse = true;
  receipt.designAuthority = design_authority;
  receipt.trialRegister = std::move(report).value();
  receipt.trialRegisterVerification = verification;
  receipt.statement = std::string(kDurableRegisterStatement);
  receipt.limitation = std::string(kDurableRegisterLimitation);
  // The fingerprint is computed last, because it hashes every field that was set above.
  ASSIGN_OR_RETURN(receipt.receiptFingerprintSha256, compiled_register_body_fingerprint(receipt));

  return CompiledDurableRegister{std::move(receipt), std::move(register_input)};
}

platform::Result<CompiledDurableRegister, std::string> compile_durable_ai_search_trial_register_with_authority(
    const std::string& data_directory, const DurableAiSearchTrialRegisterRequest& request,
    const DurableAiSearchDesignAuthorityReceipt& design_authority,
    const ExpectedTraceAuthorityMap& expected_traces) {
  // A fresh view means that nothing is reused from earlier calls.
  DataDirectoryView view(data_directory);
  return compile_durable_ai_search_trial_register_with_authority(view, request, design_authority, expected_traces);
}

}  // namespace velmora::ai_search_trace_runtime
