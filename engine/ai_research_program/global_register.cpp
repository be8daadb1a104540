// The global trial register: every branch of every design, under a
// program-wide identity, accounted in one trial register, and its branch
// receipts joined back to the designs' branches.

#include <algorithm>
#include <string>
#include <unordered_map>

#include "engine/ai_research_program/ai_research_program_internal.hpp"
#include "platform/text.hpp"

namespace kestrova::ai_research_program {

namespace {

// Shared by three checks below: a trimmed input branch ID that differs from its receipt's, a
// normalized input execution fingerprint that differs from its receipt's, and an execution
// fingerprint already registered in this or an earlier design's call.
constexpr std::string_view kMismatchedBranches =
    "AI research programs reject duplicate or mismatched executable branches across Designs.";

// Copies the five inner-trial fields of a child branch receipt into the evidence shape a branch
// input carries, so the global register sees the child's counts, status, method and evidence
// receipt as reported.
AiSearchInnerTrialEvidence evidence_from_receipt(const ai_search_trials::AiSearchInnerTrialReceipt& receipt) {
  AiSearchInnerTrialEvidence evidence;
  evidence.rawTrialCount = receipt.rawTrialCount;
  evidence.effectiveTrialCount = receipt.effectiveTrialCount;
  evidence.effectiveTrialCountStatus = receipt.effectiveTrialCountStatus;
  evidence.effectiveTrialCountMethod = receipt.effectiveTrialCountMethod;
  evidence.researchEvidenceReceiptSha256 = receipt.researchEvidenceReceiptSha256;
  return evidence;
}

}  // namespace

// Adds one design's branches to the program-wide lists; the three output containers accumulate
// across calls, one per design, and the shared fingerprint set is what rejects an execution
// repeated across designs. Each receipt yields one global branch input and one record, pushed in
// child-report order, so the two vectors stay index-aligned. On failure, entries already pushed
// for earlier receipts of this design remain in the containers.
EngineResult<platform::Unit> collect_program_branches(
    std::string_view design_id, std::string_view design_fingerprint, std::string_view research_mission_id,
    const AiSearchTrialRegisterInput& child_input, const AiSearchTrialRegisterReport& child_report,
    std::unordered_set<std::string>& execution_fingerprints, std::vector<AiSearchTrialBranchInput>& global_branches,
    std::vector<ProgramBranchRecord>& records) {
  // Lookups only; nothing below depends on the maps' iteration order.
  std::unordered_map<std::string, const AiSearchTrialBranchReceipt*> receipts_by_key;
  // emplace keeps the first entry of a repeated key, so a repeat leaves the map smaller than its
  // vector; the size test catches it when the other side differs, e.g. receipt keys a, a, b (map
  // size 2) against input keys a, b, c (size 3).
  for (const auto& receipt : child_report.branches) receipts_by_key.emplace(receipt.branchKey, &receipt);
  std::unordered_map<std::string, const AiSearchTrialBranchInput*> inputs_by_key;
  for (const auto& branch : child_input.branches)
    inputs_by_key.emplace(std::string(platform::text::trim(branch.branchKey)), &branch);
  if (receipts_by_key.size() != inputs_by_key.size())
    return platform::fail(parse_error("Child trial-register branch identities are incomplete or duplicated."));

  // All identifiers first, so that a parent listed after its child is found.
  std::unordered_map<std::string, std::string> program_ids;
  // The hashed text joins design ID and child branch ID, so child ID X in designs D1 and D2
  // becomes two different PBR- identities.
  for (const auto& receipt : child_report.branches)
    program_ids.emplace(receipt.branchId, program_branch_identity(design_id, receipt.branchId, "PBR"));

  for (const auto& receipt : child_report.branches) {
    const auto input = inputs_by_key.find(receipt.branchKey);
    if (input == inputs_by_key.end())
      return platform::fail(parse_error("Child branch " + receipt.branchKey + " is absent from its verified input."));
    const AiSearchTrialBranchInput& branch = *input->second;
    if (platform::text::trim(branch.branchId) != receipt.branchId) return platform::fail(parse_error(kMismatchedBranches));
    ASSIGN_OR_RETURN(auto execution,
                     normalize_sha256(branch.executionFingerprintSha256, "child execution fingerprint"));
    if (execution != receipt.executionFingerprintSha256) return platform::fail(parse_error(kMismatchedBranches));
    // insert returns false when this exact fingerprint string was already added by any branch of
    // any design passed with the same set.
    if (!execution_fingerprints.insert(receipt.executionFingerprintSha256).second)
      return platform::fail(parse_error(kMismatchedBranches));

    // at() always finds the ID, since the loop above entered every receipt's branchId.
    const std::string& program_branch_id = program_ids.at(receipt.branchId);
    std::string program_branch_key = program_branch_identity(design_id, receipt.branchKey, "PBK");
    std::optional<std::string> parent;
    // A parent is resolved only among this design's branches; a parent ID belonging to another
    // design fails as unknown.
    if (receipt.parentBranchId) {
      const auto found = program_ids.find(*receipt.parentBranchId);
      if (found == program_ids.end())
        return platform::fail(parse_error("Child branch " + receipt.branchKey + " references an unknown parent."));
      parent = found->second;
    }

    AiSearchTrialBranchInput global;
    global.branchId = program_branch_id;
    global.branchKey = program_branch_key;
    global.parentBranchId = parent;
    global.hypothesisFingerprintSha256 = receipt.hypothesisFingerprintSha256;
    global.executionFingerprintSha256 = receipt.executionFingerprintSha256;
    global.family = receipt.family;
    global.seed = receipt.seed;
    global.actor = receipt.actor;
    global.disposition = receipt.disposition;
    global.pruneReason = receipt.pruneReason;
    global.pruneEvidence = receipt.pruneEvidence;
    // The series is the one value taken from the child input: a receipt
    // keeps only its length and fingerprint.
    global.measuredTrainingReturns = branch.measuredTrainingReturns;
    global.proofReceiptSha256 = receipt.proofReceiptSha256;
    if (receipt.innerTrialEvidence) global.innerTrialEvidence = evidence_from_receipt(*receipt.innerTrialEvidence);
    // Set false for every global branch.
    global.holdoutUsedForSelection = false;
    global_branches.push_back(std::move(global));

    records.push_back(ProgramBranchRecord{std::string(design_id), std::string(design_fingerprint),
                                          std::string(research_mission_id), receipt, program_branch_id,
                                          std::move(program_branch_key), std::move(parent)});
  }
  return platform::ok();
}

// Wraps all collected branches in one trial-register input whose mission is the program ID and
// whose design fingerprint is the design registry's, and leaves validation and accounting to the
// trial-register builder.
EngineResult<AiSearchTrialRegisterReport> build_global_trial_register(
    std::string_view research_program_id, std::string_view design_registry_fingerprint, AiSearchActor attested_by,
    std::uint64_t minimum_pair_overlap, const std::vector<AiSearchTrialBranchInput>& global_branches) {
  AiSearchTrialRegisterInput input;
  input.schema = std::string(ai_search_trials::kRegisterInputSchema);
  input.researchMissionId = std::string(research_program_id);
  input.designFingerprintSha256 = std::string(design_registry_fingerprint);
  // Both completeness flags are asserted here rather than read from any child attestation.
  input.completenessAttestation.allConsideredBranchesDeclared = true;
  input.completenessAttestation.allBranchesLockedBeforeFirstProof = true;
  input.completenessAttestation.attestedBy = attested_by;
  input.minimumPairOverlap = minimum_pair_overlap;
  input.branches = global_branches;
  return ai_search_trials::build_ai_search_trial_register(input);
}

EngineResult<std::vector<AiResearchProgramBranchReceipt>> join_program_branches(
    const std::vector<ProgramBranchRecord>& records, const AiSearchTrialRegisterReport& global_report) {
  std::unordered_map<std::string, const AiSearchTrialBranchReceipt*> global_by_key;
  // Global receipts are looked up by the PBK- key that collect_program_branches stored in each
  // record.
  for (const auto& receipt : global_report.branches) global_by_key.emplace(receipt.branchKey, &receipt);

  std::vector<AiResearchProgramBranchReceipt> branches;
  branches.reserve(records.size());
  for (const auto& record : records) {
    const auto global = global_by_key.find(record.programBranchKey);
    // One record without a global receipt fails the whole join rather than yielding a partial
    // list.
    if (global == global_by_key.end())
      return platform::fail(parse_error("Global trial register omitted branch " + record.programBranchKey + "."));
    AiResearchProgramBranchReceipt branch;
    branch.designId = record.designId;
    branch.designFingerprintSha256 = record.designFingerprintSha256;
    branch.researchMissionId = record.researchMissionId;
    branch.branchId = record.childReceipt.branchId;
    branch.branchKey = record.childReceipt.branchKey;
    branch.programBranchId = record.programBranchId;
    branch.programBranchKey = record.programBranchKey;
    branch.parentProgramBranchId = record.parentProgramBranchId;
    branch.executionFingerprintSha256 = record.childReceipt.executionFingerprintSha256;
    branch.disposition = record.childReceipt.disposition;
    branch.childBranchReceiptSha256 = record.childReceipt.branchReceiptFingerprintSha256;
    branch.programBranchReceiptSha256 = global->second->branchReceiptFingerprintSha256;
    branches.push_back(std::move(branch));
  }
  // Byte order (std::string compares as unsigned bytes, shorter first on a
  // common prefix); the pair is unique within a program.
  std::stable_sort(branches.begin(), branches.end(), [](const auto& a, const auto& b) {
    if (a.designId != b.designId) return a.designId < b.designId;
    return a.branchKey < b.branchKey;
  });
  return branches;
}

}  // namespace kestrova::ai_research_program
