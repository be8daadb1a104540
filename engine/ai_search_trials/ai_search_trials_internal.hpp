#pragma once
// The trial register's own steps, exposed to its tests: the canonical branch
// form, the normalisers, the parent-cycle search and the report fingerprint.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/ai_search_trials/ai_search_trials.hpp"

namespace kestrova::ai_search_trials {

// The normalised copy of one branch input; written only inside the input
// contract.
struct CanonicalBranchInput {
  std::string branchId;
  std::string branchKey;
  std::optional<std::string> parentBranchId;
  std::string hypothesisFingerprintSha256;
  std::string executionFingerprintSha256;
  std::string family;
  std::uint64_t seed = 0;
  AiSearchActor actor = AiSearchActor::Agent;
  AiSearchBranchDisposition disposition = AiSearchBranchDisposition::Measure;
  std::optional<std::string> pruneReason;
  std::optional<std::string> pruneEvidence;
  std::optional<platform::FloatSeries> measuredTrainingReturns;
  std::optional<std::string> proofReceiptSha256;
  std::optional<AiSearchInnerTrialEvidence> innerTrialEvidence;
  bool holdoutUsedForSelection = false;

  static const platform::json::RecordSpec<CanonicalBranchInput>& json_spec();
};

// ---- Branch canonicalization -------------------------------------------------

// EngineError::Parse holding `message`.
EngineError parse_error(std::string_view message);

// Trimmed identifier of 1..max_bytes bytes of [A-Za-z0-9-./:_], or
// "AI search {label} must be bounded ASCII identity text.".
EngineResult<std::string> normalize_identifier(std::string_view text, std::string_view label,
                                               std::size_t max_bytes);
// Trimmed, lower-cased 64-digit hex digest, or "AI search {label} must be SHA-256.".
EngineResult<std::string> normalize_sha256(std::string_view text, std::string_view label);
// Absent stays absent; blank text becomes absent; otherwise trimmed text of at
// most max_bytes without control characters, or "AI search {label} must be bounded text.".
EngineResult<std::optional<std::string>> normalize_optional_text(const std::optional<std::string>& text,
                                                                 std::string_view label, std::size_t max_bytes);

platform::Status<EngineError> validate_inner_trial_evidence(const AiSearchInnerTrialEvidence& evidence);
EngineResult<AiSearchInnerTrialEvidence> canonicalize_inner_trial_evidence(const AiSearchInnerTrialEvidence& evidence);
EngineResult<CanonicalBranchInput> canonicalize_branch(const AiSearchTrialBranchInput& branch);

// Lookup from branchId to its canonical branch, for the parent checks.
using BranchIndex = std::unordered_map<std::string, const CanonicalBranchInput*>;
// One step of the parent-cycle search; adds to and removes from the two sets.
platform::Status<EngineError> visit_branch(const std::string& branch_id, const BranchIndex& branches,
                                           std::unordered_set<std::string>& on_path,
                                           std::unordered_set<std::string>& finished);

// ---- Report fingerprint ---------------------------------------------------------

// Lowercase hex SHA-256 of the report's record-order text, as it stands.
std::string serialized_fingerprint(const AiSearchTrialRegisterReport& report);
// Fills receiptFingerprintSha256 (expected empty).
AiSearchTrialRegisterReport finalize_report(AiSearchTrialRegisterReport report);

}  // namespace kestrova::ai_search_trials
