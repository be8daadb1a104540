// The trial register builder: one search's declaration to its fingerprinted
// training-only accounting.

#include <algorithm>

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"
#include "platform/sha256.hpp"
#include "platform/workers.hpp"

namespace kestrova::ai_search_trials {

namespace {

// One search declaration becomes its register report. Input checks come first: schema, attestation
// flags, overlap and branch count. Then come branch canonicalisation and the sort by key,
// equal-length measured series, mission and design IDs, and the branch set. The normalised input
// contract is hashed, and the measured series, in key order, feed the effective-trial estimator.
// Its result and the measured/pruned split decide the global and report statuses. Each branch gets
// a self-fingerprinted receipt. The receipt list is hashed into the registry fingerprint.
// finalize_report hashes the finished report last, with its own receipt field empty.
constexpr std::string_view kHierarchicalStatus = "not_estimated_without_joint_nested_candidate_matrix";
constexpr std::string_view kEffectiveTrialScope = "measured_macro_branches_only";
constexpr std::string_view kSelectionUse = "training_only_ai_search_audit";
constexpr std::string_view kGlobalAllMeasured = "complete_all_declared_branches_measured";
constexpr std::string_view kGlobalPruned = "unavailable_unmeasured_pruned_branches";
constexpr std::string_view kStatusEstimateUnavailable = "dependence_estimate_unavailable";
constexpr std::string_view kStatusAllMeasured = "complete_all_branches_measured";
constexpr std::string_view kStatusPartialDependence = "complete_accounting_partial_dependence";

// Fixed text copied into every report, so it is covered by the report receipt; editing it changes
// every receipt.
constexpr std::string_view kDownstreamTrialCountPolicy =
    "When pruned branches lack aligned return series, preserve rawMacroTrialCount for disclosure but do not treat "
    "the measured-only effective count as the complete research universe. Never add or multiply per-branch inner "
    "effective counts. A global or hierarchical effective count requires a separately versioned joint or "
    "censored-branch correction.";
constexpr std::string_view kAssumption =
    "Every considered macro branch is declared before the first proof. Measured branches expose one aligned "
    "training-only selected-branch return series and one verified inner proof receipt. Pruned branches remain "
    "counted in the raw macro universe even though no return series exists for dependence estimation.";
constexpr std::string_view kLimitation =
    "The measured macro effective count covers measured branches only. It cannot de-correlate pruned branches, "
    "cannot be added to inner proof effective counts, does not open or validate holdout data and does not prove "
    "future returns.";

// These bounds match the numbers quoted in the builder's error messages, which must change with
// them.
constexpr std::size_t kMinimumOverlap = 3;
constexpr std::size_t kMaximumOverlap = 10'000;
constexpr std::size_t kMaximumBranches = 32;
constexpr std::size_t kMaximumObservations = 10'000;
// Same identifier bound as branch identifiers in canonicalisation, here for the research mission
// ID.
constexpr std::size_t kIdentifierBytes = 128;

// The normalised declaration whose digest binds every declared field.
struct InputContract {
  std::string schema;
  std::string researchMissionId;
  std::string designFingerprintSha256;
  AiSearchCompletenessAttestation completenessAttestation;
  // Copied from the input after the 3..10,000 range check.
  std::size_t minimumPairOverlap = 0;
  // Canonical branches sorted by key, so the contract digest does not depend on declaration order.
  std::vector<CanonicalBranchInput> branches;

  // Field order here sets the contract's record order and so its SHA-256; reordering changes every
  // contract fingerprint.
  static const platform::json::RecordSpec<InputContract>& json_spec() {
    using platform::json::field;
    using R = InputContract;
    static const platform::json::RecordSpec<R> spec("InputContract", platform::json::Strictness::Strict,
                                                     {
                                                         field<&R::schema>("schema"),
                                                         field<&R::researchMissionId>("researchMissionId"),
                                                         field<&R::designFingerprintSha256>("designFingerprintSha256"),
                                                         field<&R::completenessAttestation>("completenessAttestation"),
                                                         field<&R::minimumPairOverlap>("minimumPairOverlap"),
                                                         field<&R::branches>("branches"),
                                                     });
    return spec;
  }
};

bool key_before(const std::string& a, const std::string& b) {
  // std::string compares bytes as unsigned values; a prefix sorts first.
  return a < b;
}

template <class T>
void sort_by_branch_key(std::vector<T>& items) {
  // Stable, so equal keys keep their input order; duplicates can still exist at this point,
  // because check_branch_set rejects them only after the sort.
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return key_before(a.branchKey, b.branchKey); });
}

// Uniqueness, parent references and cycles over the sorted list, in that order.
platform::Status<EngineError> check_branch_set(const std::vector<CanonicalBranchInput>& branches) {
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> keys;
  std::unordered_set<std::string> executions;
  for (const auto& branch : branches) {
    // All three checks run per branch in turn, so the error reported is the first duplicate met in
    // key order, whichever kind it is.
    if (!ids.insert(branch.branchId).second) return platform::fail(parse_error("AI search branch IDs must be unique."));
    if (!keys.insert(branch.branchKey).second)
      return platform::fail(parse_error("AI search branch keys must be unique."));
    if (!executions.insert(branch.executionFingerprintSha256).second)
      return platform::fail(parse_error("AI search execution fingerprints must be unique."));
  }

  BranchIndex index;
  // Pointers into the vector; it is not changed while the index is in use.
  for (const auto& branch : branches) index.emplace(branch.branchId, &branch);
  for (const auto& branch : branches) {
    if (!branch.parentBranchId) continue;
    // A self-parent is reported before the unknown-parent check, so a lone branch naming itself as
    // parent gets this message.
    if (*branch.parentBranchId == branch.branchId)
      return platform::fail(parse_error("AI search branches cannot be their own parent."));
    if (index.count(*branch.parentBranchId) == 0)
      return platform::fail(parse_error("AI search branch references an unknown parent."));
  }

  std::unordered_set<std::string> on_path;
  std::unordered_set<std::string> finished;
  // Starting a walk from every branch covers branches no child points to; the shared finished set
  // stops repeated work.
  for (const auto& branch : branches)
    TRY(visit_branch(branch.branchId, index, on_path, finished));
  return platform::ok();
}

// Declared ahead because its body follows the builder in a second anonymous namespace.
EngineResult<AiSearchTrialBranchReceipt> branch_receipt(const CanonicalBranchInput& branch,
                                                        std::optional<std::string> series_fingerprint);

}  // namespace

EngineResult<AiSearchTrialRegisterReport> build_ai_search_trial_register(const AiSearchTrialRegisterInput& input) {
  // Uses every processor the workers module reports; the two-argument form lets callers fix the
  // count.
  return build_ai_search_trial_register(input, platform::workers::available_processors());
}

EngineResult<AiSearchTrialRegisterReport> build_ai_search_trial_register(const AiSearchTrialRegisterInput& input,
                                                                         std::size_t processor_count) {
  const AiSearchCompletenessAttestation& attestation = input.completenessAttestation;
  // Exact comparison with no trimming, unlike the identifier fields.
  if (input.schema != kRegisterInputSchema)
    return platform::fail(parse_error("AI search trial register input schema is unsupported."));
  if (!attestation.allConsideredBranchesDeclared || !attestation.allBranchesLockedBeforeFirstProof)
    return platform::fail(parse_error(
        "AI search trial register requires all considered branches to be declared and locked before the first proof."));
  if (input.minimumPairOverlap < kMinimumOverlap || input.minimumPairOverlap > kMaximumOverlap)
    return platform::fail(parse_error("AI search trial register minimum pair overlap must be between 3 and 10,000."));
  // One to 32 branches; an empty list fails here before any canonicalisation.
  if (input.branches.empty() || input.branches.size() > kMaximumBranches)
    return platform::fail(parse_error("AI search trial register must contain between 1 and 32 branches."));

  std::vector<CanonicalBranchInput> canonical;
  canonical.reserve(input.branches.size());
  for (const auto& branch : input.branches) {
    // The first branch that fails canonicalisation ends the build with its error.
    ASSIGN_OR_RETURN(auto normalised, canonicalize_branch(branch));
    canonical.push_back(std::move(normalised));
  }
  sort_by_branch_key(canonical);

  std::vector<const platform::FloatSeries*> measured;
  for (const auto& branch : canonical)
    if (branch.disposition == AiSearchBranchDisposition::Measure) measured.push_back(&*branch.measuredTrainingReturns);
  if (measured.empty())
    return platform::fail(parse_error("AI search trial register requires at least one measured branch."));
  // The first series in key order sets the length; with an overlap of 5, a 4-value series fails
  // here, and every other series must then match it exactly.
  const std::size_t observations = measured.front()->size();
  if (observations < input.minimumPairOverlap || observations > kMaximumObservations)
    return platform::fail(parse_error(
        "Measured AI search return series must satisfy the declared overlap and 10,000-observation bound."));
  for (const auto* series : measured)
    if (series->size() != observations)
      return platform::fail(parse_error("Measured AI search return series must use equal aligned training observations."));

  // Mission and design are checked only after the series, so series errors take precedence.
  ASSIGN_OR_RETURN(auto mission,
                   normalize_identifier(input.researchMissionId, "research mission ID", kIdentifierBytes));
  ASSIGN_OR_RETURN(auto design, normalize_sha256(input.designFingerprintSha256, "design fingerprint"));
  // Duplicate IDs, keys or execution fingerprints, bad parents and cycles are all rejected before
  // any hashing.
  TRY(check_branch_set(canonical));

  InputContract contract;
  contract.schema = std::string(kRegisterInputSchema);
  contract.researchMissionId = mission;
  contract.designFingerprintSha256 = design;
  contract.completenessAttestation = attestation;
  contract.minimumPairOverlap = input.minimumPairOverlap;
  contract.branches = std::move(canonical);
  // Each return series' text is written once for the request and kept with
  // the series; the contract, the matrix fingerprint and the branch receipts
  // all hash that one text where it lies.
  const std::string contract_fingerprint = platform::json::record_order_sha256(contract);

  research_statistics::EffectiveTrialInput estimator_input;
  estimator_input.candidates.reserve(measured.size());
  for (const auto& branch : contract.branches)
    if (branch.measuredTrainingReturns) estimator_input.candidates.push_back(*branch.measuredTrainingReturns);
  // Binds the estimate to this exact contract digest.
  estimator_input.inputFingerprintSha256 = contract_fingerprint;
  estimator_input.minimumPairOverlap = input.minimumPairOverlap;
  // Candidates are in branch-key order, the same order as the contract branches.
  ASSIGN_OR_RETURN(auto estimate, research_statistics::estimate_effective_trials(estimator_input, processor_count));

  const std::size_t branch_count = contract.branches.size();
  const std::size_t measured_count = estimator_input.candidates.size();
  std::optional<double> global_count;
  std::string global_status;
  // Example: three branches, all measured, and the estimate has a count, so global takes that
  // count. All measured but no count: the global status is the estimator's status. If any branch
  // is pruned, the status marks the global count unavailable, and the global count stays empty
  // whatever the estimate holds.
  if (measured_count == branch_count && estimate.effectiveTrialCount) {
    global_count = estimate.effectiveTrialCount;
    global_status = std::string(kGlobalAllMeasured);
  } else if (measured_count == branch_count) {
    global_status = estimate.status;
  } else {
    global_status = std::string(kGlobalPruned);
  }

  std::vector<AiSearchTrialBranchReceipt> receipts;
  receipts.reserve(branch_count);
  for (std::size_t i = 0; i < contract.branches.size(); ++i) {
    const CanonicalBranchInput& branch = contract.branches[i];
    // Measured branches pass their series' own JSON fingerprint; pruned branches pass nothing.
    ASSIGN_OR_RETURN(auto receipt,
                     branch_receipt(branch, branch.measuredTrainingReturns
                                                ? std::optional<std::string>(branch.measuredTrainingReturns->json_sha256())
                                                : std::nullopt));
    receipts.push_back(std::move(receipt));
  }
  // The contract branches are already in key order and the sort is stable, so this keeps the
  // order; the registry digest relies on it.
  sort_by_branch_key(receipts);
  // Hashes the whole list, each receipt's own fingerprint included, so a change to any branch
  // changes this digest.
  const std::string registry_fingerprint = platform::json::record_order_sha256(receipts);

  AiSearchTrialRegisterReport report;
  report.schema = std::string(kRegisterSchema);
  report.engine = std::string(kRegisterEngine);
  // A missing estimate wins over the measured/pruned split: one pruned branch plus no estimate
  // reports the estimate as unavailable.
  if (!estimate.effectiveTrialCount) report.status = std::string(kStatusEstimateUnavailable);
  else if (measured_count == branch_count) report.status = std::string(kStatusAllMeasured);
  else report.status = std::string(kStatusPartialDependence);
  report.method = std::string(kRegisterMethod);
  report.researchMissionId = std::move(mission);
  report.designFingerprintSha256 = std::move(design);
  report.completenessAttestation = attestation;
  report.rawMacroTrialCount = receipts.size();
  report.measuredMacroTrialCount = measured_count;
  // Cannot underflow, because measured branches are a subset of all branches.
  report.prunedBeforeBacktestCount = branch_count - measured_count;
  // The front exists because at least one measured branch was required.
  report.measuredObservationCount = estimator_input.candidates.front().size();
  report.minimumPairOverlap = input.minimumPairOverlap;
  report.measuredMacroEffectiveTrialCount = estimate.effectiveTrialCount;
  report.globalMacroEffectiveTrialCount = global_count;
  report.globalMacroEffectiveTrialCountStatus = std::move(global_status);
  report.hierarchicalEffectiveTrialCount = std::nullopt;
  report.hierarchicalEffectiveTrialCountStatus = std::string(kHierarchicalStatus);
  report.innerEffectiveCountsAreAdditive = false;
  report.effectiveTrialScope = std::string(kEffectiveTrialScope);
  report.branches = std::move(receipts);
  report.inputContractFingerprintSha256 = contract_fingerprint;
  report.branchRegistryFingerprintSha256 = registry_fingerprint;
  // Read before the estimate is moved on the next line; swapping the two lines would read a
  // moved-from value.
  report.measuredBranchMatrixFingerprintSha256 = estimate.candidateMatrixFingerprintSha256;
  report.measuredMacroEffectiveTrials = std::move(estimate);
  report.trainingOnly = true;
  report.holdoutUsedForSelection = false;
  report.selectionUse = std::string(kSelectionUse);
  report.downstreamTrialCountPolicy = std::string(kDownstreamTrialCountPolicy);
  report.assumption = std::string(kAssumption);
  report.limitation = std::string(kLimitation);
  // finalize_report hashes the report as it stands, so this field must be empty first.
  report.receiptFingerprintSha256.clear();
  return finalize_report(std::move(report));
}

namespace {

// The receipt of one canonical branch, given the fingerprint of its return
// series (present exactly when the branch has one).
EngineResult<AiSearchTrialBranchReceipt> branch_receipt(const CanonicalBranchInput& branch,
                                                        std::optional<std::string> series_fingerprint) {
  AiSearchTrialBranchReceipt receipt;
  // A present series gives its count and fingerprint; a pruned branch gets zero observations and
  // no fingerprint.
  if (branch.measuredTrainingReturns) {
    receipt.trainingReturnSeriesFingerprintSha256 = std::move(series_fingerprint);
    receipt.measuredTrainingObservationCount = branch.measuredTrainingReturns->size();
  } else {
    receipt.trainingReturnSeriesFingerprintSha256 = std::nullopt;
    receipt.measuredTrainingObservationCount = 0;
  }
  receipt.branchId = branch.branchId;
  receipt.branchKey = branch.branchKey;
  receipt.parentBranchId = branch.parentBranchId;
  receipt.hypothesisFingerprintSha256 = branch.hypothesisFingerprintSha256;
  receipt.executionFingerprintSha256 = branch.executionFingerprintSha256;
  receipt.family = branch.family;
  receipt.seed = branch.seed;
  receipt.actor = branch.actor;
  receipt.disposition = branch.disposition;
  receipt.pruneReason = branch.pruneReason;
  receipt.pruneEvidence = branch.pruneEvidence;
  receipt.proofReceiptSha256 = branch.proofReceiptSha256;
  if (branch.innerTrialEvidence) {
    const AiSearchInnerTrialEvidence& evidence = *branch.innerTrialEvidence;
    // The canonical evidence is copied positionally into the receipt form, in the order status,
    // method, receipt digest after the two counts.
    receipt.innerTrialEvidence = AiSearchInnerTrialReceipt{evidence.rawTrialCount, evidence.effectiveTrialCount,
                                                           evidence.effectiveTrialCountStatus,
                                                           evidence.effectiveTrialCountMethod,
                                                           evidence.researchEvidenceReceiptSha256};
  }
  receipt.holdoutUsedForSelection = false;
  // Cleared before hashing so the digest covers an empty slot; recomputing it requires clearing
  // the field the same way.
  receipt.branchReceiptFingerprintSha256.clear();
  receipt.branchReceiptFingerprintSha256 = platform::json::record_order_sha256(receipt);
  return receipt;
}

}  // namespace

std::string serialized_fingerprint(const AiSearchTrialRegisterReport& report) {
  return platform::json::record_order_sha256(report);
}

AiSearchTrialRegisterReport finalize_report(AiSearchTrialRegisterReport report) {
  // The hash sees whatever receiptFingerprintSha256 holds, so callers pass it empty, as the
  // builder does.
  report.receiptFingerprintSha256 = serialized_fingerprint(report);
  return report;
}

}  // namespace kestrova::ai_search_trials
