/*
 * Builds an AI search trial register bundle from a design ID and a minimum pair overlap. Both
 * native stores are read through a DataDirectoryView and every record is verified. The requested
 * design and its single lineage are then picked out, and the design's branches become branch
 * requests plus expected trace authorities for the durable register compiler. The bundle, or the
 * failure, is kept on the view under the design ID and overlap through kept_bundle, begin_bundle
 * and end_bundle. Failures from the statistics estimator's worker are passed on but never kept.
 * JSON specs are also defined here for the native authority records that the bundle carries.
 */
#include "src/ai_search_trace_runtime/design_bundle.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/research_statistics/research_statistics.hpp"
#include "src/ai_search_trace_runtime/ai_search_trace_runtime.hpp"
#include "src/store_documents/store_documents.hpp"

namespace velmora::ai_search_trace_runtime {

using platform::json::field;
using platform::json::RecordSpec;
using platform::json::Strictness;

// The spec is built once, on the first call, as a function-local static. Its ten entries match the
// ten members that branch_authority copies, so a new member needs an entry here and a copy there.
const RecordSpec<LockedNativeProgramBranchAuthority>& LockedNativeProgramBranchAuthority::json_spec() {
  using R = LockedNativeProgramBranchAuthority;
  static const RecordSpec<R> spec("LockedNativeProgramBranchAuthority", Strictness::Strict, {
      field<&R::branchId>("branchId"),
      field<&R::branchKey>("branchKey"),
      field<&R::parentBranchKey>("parentBranchKey"),
      field<&R::hypothesisFingerprintSha256>("hypothesisFingerprintSha256"),
      field<&R::branchFingerprintSha256>("branchFingerprintSha256"),
      field<&R::executionFingerprintSha256>("executionFingerprintSha256"),
      field<&R::family>("family"),
      field<&R::seed>("seed"),
      field<&R::actor>("actor"),
      field<&R::disposition>("disposition"),
  });
  return spec;
}

// This list mirrors the copy made in design_authority. The branches entry holds the per-branch
// records built by branch_authority.
const RecordSpec<LockedNativeProgramDesignAuthority>& LockedNativeProgramDesignAuthority::json_spec() {
  using R = LockedNativeProgramDesignAuthority;
  static const RecordSpec<R> spec("LockedNativeProgramDesignAuthority", Strictness::Strict, {
      field<&R::designId>("designId"),
      field<&R::designFingerprintSha256>("designFingerprintSha256"),
      field<&R::catalogFingerprintSha256>("catalogFingerprintSha256"),
      field<&R::proofProfile>("proofProfile"),
      field<&R::datasetId>("datasetId"),
      field<&R::datasetFingerprintSha256>("datasetFingerprintSha256"),
      field<&R::asset>("asset"),
      field<&R::timeframe>("timeframe"),
      field<&R::barCount>("barCount"),
      field<&R::generator>("generator"),
      field<&R::proofContractSchema>("proofContractSchema"),
      field<&R::proofContractFingerprintSha256>("proofContractFingerprintSha256"),
      field<&R::rawBranchAttemptCount>("rawBranchAttemptCount"),
      field<&R::measuredBranchCount>("measuredBranchCount"),
      field<&R::prunedBeforeBacktestCount>("prunedBeforeBacktestCount"),
      field<&R::branchRegistryFingerprintSha256>("branchRegistryFingerprintSha256"),
      field<&R::branches>("branches"),
  });
  return spec;
}

namespace {

// These are inclusive bounds on request.minimumPairOverlap, checked in compile_bundle before any
// store is read: 3 and 10000 pass, while 2 or 10001 fail.
constexpr std::uint64_t kMinimumPairOverlap = 3;
constexpr std::uint64_t kMaximumPairOverlap = 10000;

// "ANR-" and 16 upper-case hexadecimal digits.
bool is_design_id(std::string_view id) {
  // The ID is four prefix characters plus sixteen digits, 20 characters in all. Lower-case a to f
  // fails the loop below, so two IDs that differ only in letter case cannot both be accepted.
  if (id.size() != 20 || id.substr(0, 4) != "ANR-") return false;
  for (char c : id.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Only the identity and disposition fields are copied. The branch's prune reason and prune
// evidence are not carried into the native authority; they travel through branch_request instead.
LockedNativeProgramBranchAuthority branch_authority(const LockedDesignBranch& branch) {
  return LockedNativeProgramBranchAuthority{
      branch.branchId,
      branch.branchKey,
      branch.parentBranchKey,
      branch.hypothesisFingerprintSha256,
      branch.branchFingerprintSha256,
      branch.executionFingerprintSha256,
      branch.family,
      branch.seed,
      branch.actor,
      branch.disposition,
  };
}

// The branches are appended in the design's own order, which is the order the register later
// receives them in.
LockedNativeProgramDesignAuthority design_authority(const VerifiedLockedDesign& design) {
  LockedNativeProgramDesignAuthority authority;
  authority.designId = design.designId;
  authority.designFingerprintSha256 = design.designFingerprintSha256;
  authority.catalogFingerprintSha256 = design.catalogFingerprintSha256;
  authority.proofProfile = design.proofProfile;
  authority.datasetId = design.datasetId;
  authority.datasetFingerprintSha256 = design.datasetFingerprintSha256;
  authority.asset = design.asset;
  authority.timeframe = design.timeframe;
  authority.barCount = design.barCount;
  authority.generator = design.generator;
  authority.proofContractSchema = design.proofContractSchema;
  authority.proofContractFingerprintSha256 = design.proofContractFingerprintSha256;
  authority.rawBranchAttemptCount = design.rawBranchAttemptCount;
  authority.measuredBranchCount = design.measuredBranchCount;
  authority.prunedBeforeBacktestCount = design.prunedBeforeBacktestCount;
  authority.branchRegistryFingerprintSha256 = design.branchRegistryFingerprintSha256;
  for (const auto& branch : design.branches) authority.branches.push_back(branch_authority(branch));
  return authority;
}

// This is positional initialisation in the receipt's field order. It pairs the design record and
// its store fingerprint with the lineage record and its store fingerprint. The lineage's mission
// becomes the planner mission fields.
DurableAiSearchDesignAuthorityReceipt durable_design_authority(const LockedNativeDesignAuthority& loaded) {
  return DurableAiSearchDesignAuthorityReceipt{
      loaded.design.designId,
      loaded.design.designFingerprintSha256,
      loaded.design.recordFingerprintSha256,
      loaded.designStoreFingerprintSha256,
      loaded.lineage.lineageReceiptId,
      loaded.lineage.lineageFingerprintSha256,
      loaded.lineage.recordFingerprintSha256,
      loaded.lineageStoreFingerprintSha256,
      loaded.lineage.missionId,
      loaded.lineage.missionFingerprintSha256,
      loaded.design.proofContractFingerprintSha256,
  };
}

// The design branch holds only a parent key, so the caller resolves that key to a branch ID. The
// run ID is passed in because compile_bundle supplies one only for measured branches; the register
// compiler rejects a pruned branch that has a run ID.
DurableAiSearchBranchRequest branch_request(const LockedDesignBranch& branch,
                                            const std::optional<std::string>& parent_branch_id,
                                            const std::optional<std::string>& run_id) {
  DurableAiSearchBranchRequest request;
  request.branchId = branch.branchId;
  request.branchKey = branch.branchKey;
  request.hypothesisFingerprintSha256 = branch.hypothesisFingerprintSha256;
  request.executionFingerprintSha256 = branch.executionFingerprintSha256;
  request.family = branch.family;
  request.parentBranchId = parent_branch_id;
  request.runId = run_id;
  request.pruneReason = branch.pruneReason;
  request.pruneEvidence = branch.pruneEvidence;
  request.seed = branch.seed;
  request.disposition = branch.disposition;
  request.actor = branch.actor;
  return request;
}

// Any absent lineage value becomes an empty string. The dataset fingerprint comes from the design,
// not from the lineage branch. The register compiler later compares these values field by field
// with the loaded training trace.
ExpectedTraceAuthority expected_trace(const LockedLineageBranch& lineage_branch, const VerifiedLockedDesign& design) {
  return ExpectedTraceAuthority{
      lineage_branch.rustResearchMissionId.value_or(std::string()),
      lineage_branch.researchEvidenceReceiptSha256.value_or(std::string()),
      design.datasetFingerprintSha256,
      lineage_branch.runFingerprint.value_or(std::string()),
  };
}

}  // namespace

// Any record that fails verification aborts the whole load, and no partial store is returned.
platform::Result<VerifiedDesignStore, std::string> load_verified_design_store(const std::string& data_directory) {
  ASSIGN_OR_RETURN(LoadedNativeStore store, load_native_store(data_directory, NativeStoreKind::Design));
  VerifiedDesignStore verified;
  std::optional<std::string> previous_design_id;
  for (const auto& record : store.records()) {
    ASSIGN_OR_RETURN(VerifiedLockedDesign design, verify_locked_design_record(record));
    // Records must arrive in strictly ascending designId order. An equal ID is not less, so a
    // duplicate fails here as well as a descending one. Because of this, insert_or_assign never
    // overwrites an entry.
    if (previous_design_id && !(*previous_design_id < design.designId))
      return platform::fail("Native research design store records are duplicated or unsorted.");
    previous_design_id = design.designId;
    verified.designs.insert_or_assign(*previous_design_id, std::move(design));
  }
  verified.storeFingerprintSha256 = std::move(store.storeFingerprintSha256);
  return verified;
}

platform::Result<VerifiedLineageStore, std::string> load_verified_lineage_store(const std::string& data_directory,
                                                                                const VerifiedDesignStore& designs) {
  // Each lineage is verified against a design that is already verified, so the design store must
  // be loaded first.
  ASSIGN_OR_RETURN(LoadedNativeStore store, load_native_store(data_directory, NativeStoreKind::Lineage));
  VerifiedLineageStore verified;
  for (const auto& record : store.records()) {
    ASSIGN_OR_RETURN(std::string lineage_design_id, store_documents::required_string(record, "designId", "lineage record"));
    const auto design = designs.designs.find(lineage_design_id);
    if (design == designs.designs.end()) {
      // The receipt ID is read only to name the lineage in the error message. If it is missing as
      // well, "(unknown)" is used.
      auto receipt_id = store_documents::required_string(record, "lineageReceiptId", "lineage record");
      return platform::fail("Native research lineage " + (receipt_id ? *receipt_id : std::string("(unknown)")) +
                            " references a design absent from the verified design store.");
    }
    ASSIGN_OR_RETURN(VerifiedLockedLineage lineage, verify_locked_lineage_record(record, design->second));
    // Each receipt ID is compared with the last one pushed. The IDs must rise strictly, so a
    // repeated receipt ID fails.
    if (!verified.lineages.empty() && !(verified.lineages.back().lineageReceiptId < lineage.lineageReceiptId))
      return platform::fail("Native research lineage store records are duplicated or unsorted.");
    verified.lineages.push_back(std::move(lineage));
  }
  verified.storeFingerprintSha256 = std::move(store.storeFingerprintSha256);
  return verified;
}

platform::Result<LockedNativeDesignAuthority, std::string> load_locked_native_design_authority(
    DataDirectoryView& view, std::string_view design_id) {
  // The design is looked up before the lineage store is requested, so an unknown design fails
  // without any lineage records being read.
  ASSIGN_OR_RETURN(const VerifiedDesignStore* design_store, view.design_store());
  const auto requested = design_store->designs.find(std::string(design_id));
  if (requested == design_store->designs.end())
    return platform::fail("Locked native research design " + std::string(design_id) + " was not found.");

  ASSIGN_OR_RETURN(const VerifiedLineageStore* lineage_store, view.lineage_store());
  const VerifiedLockedLineage* match = nullptr;
  std::size_t matches = 0;
  // The loop counts every lineage that names this design and keeps the first one. For example, two
  // receipts for one design give "found 2." and no authority.
  for (const VerifiedLockedLineage& lineage : lineage_store->lineages) {
    if (lineage.designId != design_id) continue;
    if (++matches == 1) match = &lineage;
  }
  if (matches != 1)
    return platform::fail("Locked native research design " + std::string(design_id) +
                          " requires exactly one durable lineage receipt; found " + std::to_string(matches) + ".");

  // The design and lineage are copied out of the view's stores, so the authority does not point
  // into them.
  return LockedNativeDesignAuthority{requested->second, *match, design_store->storeFingerprintSha256,
                                     lineage_store->storeFingerprintSha256};
}

platform::Result<LockedNativeDesignAuthority, std::string> load_locked_native_design_authority(
    const std::string& data_directory, std::string_view design_id) {
  // A fresh view is made for each call, so nothing loaded here is reused by later calls.
  DataDirectoryView view(data_directory);
  return load_locked_native_design_authority(view, design_id);
}

namespace {

// The bundle computed from the view's documents, nothing kept.
platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string> compile_bundle(
    DataDirectoryView& view, const LockedNativeAiSearchTrialRegisterRequest& request) {
  // The request is validated before any store is read, so a malformed ID or overlap costs no I/O.
  if (!is_design_id(request.designId))
    return platform::fail("Locked native AI search design ID is invalid.");
  if (request.minimumPairOverlap < kMinimumPairOverlap || request.minimumPairOverlap > kMaximumPairOverlap)
    return platform::fail("Locked native AI search minimum pair overlap is invalid.");
  ASSIGN_OR_RETURN(const LockedNativeDesignAuthority loaded, load_locked_native_design_authority(view, request.designId));
  const VerifiedLockedDesign& design = loaded.design;
  const VerifiedLockedLineage& lineage = loaded.lineage;

  // The durable receipt and the native authority are both derived from the same loaded pair, so
  // they describe one design and one lineage.
  const DurableAiSearchDesignAuthorityReceipt durable_authority = durable_design_authority(loaded);
  LockedNativeProgramDesignAuthority native_authority = design_authority(design);

  std::unordered_map<std::string, std::string> branch_ids_by_key;
  // This map resolves parent keys to branch IDs. If two branches share a key, the later branch's
  // ID wins.
  for (const auto& branch : design.branches) branch_ids_by_key.insert_or_assign(branch.branchKey, branch.branchId);

  // The lineage was verified against this design: every branch has its lineage
  // branch, a measured one with its run evidence, and every parent key names a
  // design branch. So this walk cannot fail.
  ExpectedTraceAuthorityMap expected_traces;
  std::vector<DurableAiSearchBranchRequest> branch_requests;
  for (const auto& branch : design.branches) {
    const LockedLineageBranch& lineage_branch = lineage.branches.find(branch.branchKey)->second;
    // Only measured branches get an expected trace. This keeps the map's key set equal to the
    // measured set, which the register compiler checks after its walk.
    const bool measured = branch.disposition == AiSearchBranchDisposition::Measure;
    if (measured) expected_traces.insert_or_assign(branch.branchKey, expected_trace(lineage_branch, design));
    std::optional<std::string> parent_branch_id;
    if (branch.parentBranchKey) parent_branch_id = branch_ids_by_key.at(*branch.parentBranchKey);
    // Pruned branches get no run ID, because the register compiler fails any pruned branch that
    // carries one.
    branch_requests.push_back(
        branch_request(branch, parent_branch_id, measured ? lineage_branch.runId : std::optional<std::string>()));
  }

  DurableAiSearchTrialRegisterRequest register_request;
  // The mission comes from the lineage and the fingerprint from the design. The register compiler
  // checks the mission against every trace for which no expected authority is found.
  register_request.researchMissionId = lineage.missionId;
  register_request.designFingerprintSha256 = design.designFingerprintSha256;
  register_request.branches = std::move(branch_requests);
  register_request.minimumPairOverlap = request.minimumPairOverlap;
  register_request.completenessAttestation = design.completenessAttestation;

  // Trace loading, ledger binding checks and trace comparison all happen inside this call, using
  // the same view.
  ASSIGN_OR_RETURN(CompiledDurableRegister compiled,
                   compile_durable_ai_search_trial_register_with_authority(view, register_request, durable_authority,
                                                                           expected_traces));

  // The design's lock time and the lineage's record time travel with the bundle, next to the
  // receipt and the exact register input it was built from.
  return LockedNativeAiSearchTrialRegisterBundle{
      std::move(compiled.receipt),
      std::move(compiled.registerInput),
      std::move(native_authority),
      design.lockedAt,
      lineage.recordedAt,
  };
}

// The estimator's worker failure belongs to the call that met it, not to the
// design: it is passed on without being kept.
bool is_worker_failure(const std::string& message) {
  // This is a substring test on the message text, so any error that embeds the estimator's worker
  // failure message counts, even after other text has been added around it.
  return message.find(kestrova::research_statistics::kWorkerFailureMessage) != std::string::npos;
}

}  // namespace

// The result is lent as a shared pointer to a const bundle. Callers on the same view share one
// compiled bundle, and none of them can change it.
DataDirectoryView::BundleOutcome lend_locked_native_ai_search_trial_register_bundle(
    DataDirectoryView& view, const LockedNativeAiSearchTrialRegisterRequest& request) {
  // The kept result is keyed by both the design ID and the overlap, so the same design with a
  // different overlap is compiled again. A kept failure is returned just as a kept bundle is.
  if (auto kept = view.kept_bundle(request.designId, request.minimumPairOverlap)) return std::move(*kept);
  // begin_bundle and end_bundle bracket the compile, and begin_bundle takes only the design ID.
  view.begin_bundle(request.designId);
  auto compiled = compile_bundle(view, request);
  DataDirectoryView::BundleOutcome outcome =
      compiled ? DataDirectoryView::BundleOutcome(
                     std::make_shared<const LockedNativeAiSearchTrialRegisterBundle>(std::move(compiled).value()))
               : DataDirectoryView::BundleOutcome(platform::fail(std::move(compiled).error()));
  // A success is always kept. A failure is kept unless it is a worker failure, so a later call
  // with the same key retries only after such a failure.
  const bool keep = outcome || !is_worker_failure(outcome.error());
  view.end_bundle(request.designId, request.minimumPairOverlap, outcome, keep);
  return outcome;
}

platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string>
compile_locked_native_ai_search_trial_register_bundle(DataDirectoryView& view,
                                                      const LockedNativeAiSearchTrialRegisterRequest& request) {
  ASSIGN_OR_RETURN(const std::shared_ptr<const LockedNativeAiSearchTrialRegisterBundle> bundle,
                   lend_locked_native_ai_search_trial_register_bundle(view, request));
  // The shared bundle is copied into a plain value, so this caller's result is independent of the
  // view's kept copy.
  return *bundle;
}

platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string>
compile_locked_native_ai_search_trial_register_bundle(const std::string& data_directory,
                                                      const LockedNativeAiSearchTrialRegisterRequest& request) {
  // A fresh view means that nothing is reused across calls made through this overload.
  DataDirectoryView view(data_directory);
  return compile_locked_native_ai_search_trial_register_bundle(view, request);
}

}  // namespace velmora::ai_search_trace_runtime
