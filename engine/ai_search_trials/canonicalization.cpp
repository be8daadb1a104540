// Branch canonicalization: every declared branch brought into one normalised
// form before it is counted and fingerprinted, and the parent-cycle search.

#include <cmath>
#include <string>

#include "engine/ai_search_trials/ai_search_trials_internal.hpp"
#include "platform/text.hpp"

namespace kestrova::ai_search_trials {

namespace {

// Every declared branch and its inner-trial evidence is turned into one normalised form:
// identifiers are trimmed and limited to a fixed ASCII byte set, digests are trimmed and
// lower-cased, and optional free text is trimmed with blanks dropped. canonicalize_branch takes
// one of two paths by disposition. Pruned branches need reason and evidence text and may carry
// nothing measured. Measured branches need finite returns, a proof receipt and complete inner
// evidence, and may carry no prune text. Each failure is a parse error with a fixed message, and
// the first failing check returns. visit_branch is the depth-first step the register builder runs
// over all branches with two shared sets to reject parent cycles.
constexpr std::size_t kIdentifierBytes = 128;
constexpr std::size_t kInnerStatusBytes = 96;
constexpr std::size_t kInnerMethodBytes = 160;
constexpr std::size_t kPruneReasonBytes = 300;
constexpr std::size_t kPruneEvidenceBytes = 500;
// Both prune texts must reach 12 bytes after trimming; a reason of "stale data" is 10 bytes and
// fails.
constexpr std::size_t kMinimumPruneTextBytes = 12;
constexpr std::size_t kMaximumReturns = 10'000;
constexpr std::size_t kMaximumInnerRawTrials = 1'000'000;

// Only these ASCII ranges and five punctuation bytes pass, so a space inside an identifier, or any
// byte of a multi-byte UTF-8 character, rejects it.
bool is_identifier_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

// Control characters U+0000..U+001F and U+007F..U+009F; the text is valid
// UTF-8, so U+0080..U+009F is exactly the pair C2 80..C2 9F.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // The i + 1 bound keeps a final 0xC2 from reading past the end; the byte pair C2 85 is flagged
    // because 0x85 lies in 0x80..0x9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Joins the parts with no separators, so head, label and tail must carry their own spaces, as in
// "AI search " + "branch key" + " must be SHA-256.".
std::string message(std::string_view head, std::string_view label, std::string_view tail) {
  std::string text(head);
  text += label;
  text += tail;
  return text;
}

}  // namespace

EngineError parse_error(std::string_view text) { return EngineError::parse(text); }

EngineResult<std::string> normalize_identifier(std::string_view text, std::string_view label,
                                               std::size_t max_bytes) {
  // Trimming comes first, so the bound and byte checks see the trimmed text; "  run-7  " yields
  // "run-7", and text of only spaces fails as empty.
  const std::string_view trimmed = platform::text::trim(text);
  bool valid = !trimmed.empty() && trimmed.size() <= max_bytes;
  for (std::size_t i = 0; valid && i < trimmed.size(); ++i)
    valid = is_identifier_byte(static_cast<unsigned char>(trimmed[i]));
  if (!valid) return platform::fail(parse_error(message("AI search ", label, " must be bounded ASCII identity text.")));
  return std::string(trimmed);
}

EngineResult<std::string> normalize_sha256(std::string_view text, std::string_view label) {
  const std::string_view trimmed = platform::text::trim(text);
  // Exactly 64 digits after trimming; upper-case digits pass here and are lowered on return, so
  // inputs differing only in case canonicalise to one digest.
  if (trimmed.size() != 64 || !platform::text::is_hex(trimmed))
    return platform::fail(parse_error(message("AI search ", label, " must be SHA-256.")));
  return platform::text::ascii_lower(trimmed);
}

EngineResult<std::optional<std::string>> normalize_optional_text(const std::optional<std::string>& text,
                                                                 std::string_view label, std::size_t max_bytes) {
  // Absent and blank inputs both give an empty optional, so later presence checks treat
  // whitespace-only prune text as missing.
  if (!text) return std::optional<std::string>();
  const std::string_view trimmed = platform::text::trim(*text);
  if (trimmed.empty()) return std::optional<std::string>();
  if (trimmed.size() > max_bytes || has_control_character(trimmed))
    return platform::fail(parse_error(message("AI search ", label, " must be bounded text.")));
  return std::optional<std::string>(std::string(trimmed));
}

platform::Status<EngineError> validate_inner_trial_evidence(const AiSearchInnerTrialEvidence& evidence) {
  if (evidence.rawTrialCount < 1 || evidence.rawTrialCount > kMaximumInnerRawTrials)
    return platform::fail(parse_error("Inner raw trial count must be between 1 and 1,000,000."));
  const double effective = evidence.effectiveTrialCount;
  // The 1e-9 slack admits an overshoot of the raw count that comes only from rounding: with 5 raw
  // trials, 5.0000000001 passes and 5.1 fails. NaN and infinity fail isfinite.
  if (!std::isfinite(effective) || effective < 1.0 || effective > static_cast<double>(evidence.rawTrialCount) + 1e-9)
    return platform::fail(parse_error("Inner effective trial count must be finite and between 1 and raw trial count."));
  // Exact comparison after trimming, so "Complete" fails.
  if (platform::text::trim(evidence.effectiveTrialCountStatus) != "complete")
    return platform::fail(parse_error("Measured branches require complete inner effective trial evidence."));
  // Only the check matters here; canonicalize_inner_trial_evidence normalises the method again for
  // the copy it returns.
  TRY(normalize_identifier(evidence.effectiveTrialCountMethod, "inner effective trial method", kInnerMethodBytes));
  TRY(normalize_sha256(evidence.researchEvidenceReceiptSha256, "inner Research Evidence receipt"));
  return platform::ok();
}

EngineResult<AiSearchInnerTrialEvidence> canonicalize_inner_trial_evidence(
    const AiSearchInnerTrialEvidence& evidence) {
  // A fresh record, so only the five fields set below reach the canonical copy, each in normalised
  // form.
  AiSearchInnerTrialEvidence canonical;
  canonical.rawTrialCount = evidence.rawTrialCount;
  canonical.effectiveTrialCount = evidence.effectiveTrialCount;
  // Validation runs first in canonicalize_branch and has already required "complete", so this
  // yields exactly that text.
  ASSIGN_OR_RETURN(canonical.effectiveTrialCountStatus,
                   normalize_identifier(evidence.effectiveTrialCountStatus, "inner effective trial status",
                                        kInnerStatusBytes));
  ASSIGN_OR_RETURN(canonical.effectiveTrialCountMethod,
                   normalize_identifier(evidence.effectiveTrialCountMethod, "inner effective trial method",
                                        kInnerMethodBytes));
  ASSIGN_OR_RETURN(canonical.researchEvidenceReceiptSha256,
                   normalize_sha256(evidence.researchEvidenceReceiptSha256, "inner Research Evidence receipt"));
  return canonical;
}

EngineResult<CanonicalBranchInput> canonicalize_branch(const AiSearchTrialBranchInput& branch) {
  CanonicalBranchInput canonical;
  // The checks run in this order, so when several fields are bad the error names the first one.
  ASSIGN_OR_RETURN(canonical.branchId, normalize_identifier(branch.branchId, "branch ID", kIdentifierBytes));
  ASSIGN_OR_RETURN(canonical.branchKey, normalize_identifier(branch.branchKey, "branch key", kIdentifierBytes));
  if (branch.parentBranchId) {
    ASSIGN_OR_RETURN(canonical.parentBranchId,
                     normalize_identifier(*branch.parentBranchId, "parent branch ID", kIdentifierBytes));
  }
  ASSIGN_OR_RETURN(canonical.hypothesisFingerprintSha256,
                   normalize_sha256(branch.hypothesisFingerprintSha256, "hypothesis fingerprint"));
  ASSIGN_OR_RETURN(canonical.executionFingerprintSha256,
                   normalize_sha256(branch.executionFingerprintSha256, "execution fingerprint"));
  ASSIGN_OR_RETURN(canonical.family, normalize_identifier(branch.family, "strategy family", kIdentifierBytes));
  canonical.seed = branch.seed;
  canonical.actor = branch.actor;
  canonical.disposition = branch.disposition;
  // Both prune texts are normalised before the disposition is looked at, so oversized or
  // control-character text fails even on a measured branch.
  ASSIGN_OR_RETURN(std::optional<std::string> reason,
                   normalize_optional_text(branch.pruneReason, "prune reason", kPruneReasonBytes));
  ASSIGN_OR_RETURN(std::optional<std::string> evidence,
                   normalize_optional_text(branch.pruneEvidence, "prune evidence", kPruneEvidenceBytes));
  // A true input flag is rejected on both paths below, so every canonical branch carries false.
  canonical.holdoutUsedForSelection = false;

  // Pruned path: both texts are required, measured fields are forbidden, and it returns early so
  // none of the measured checks run.
  if (branch.disposition == AiSearchBranchDisposition::PruneBeforeBacktest) {
    if (!reason || reason->size() < kMinimumPruneTextBytes || !evidence || evidence->size() < kMinimumPruneTextBytes)
      return platform::fail(parse_error("Pruned AI search branches require a reason and contemporaneous evidence."));
    if (branch.measuredTrainingReturns || branch.proofReceiptSha256 || branch.innerTrialEvidence ||
        branch.holdoutUsedForSelection)
      return platform::fail(parse_error("Pruned AI search branches cannot carry measured proof or holdout evidence."));
    canonical.pruneReason = std::move(reason);
    canonical.pruneEvidence = std::move(evidence);
    return canonical;
  }

  if (reason || evidence)
    return platform::fail(parse_error("Measured AI search branches cannot carry prune-only evidence."));
  if (!branch.measuredTrainingReturns)
    return platform::fail(parse_error("Measured AI search branches require training return evidence."));
  const platform::FloatSeries& returns = *branch.measuredTrainingReturns;
  bool returns_valid = !returns.empty() && returns.size() <= kMaximumReturns;
  // Stops at the first non-finite value; an empty series or one above 10,000 values fails before
  // the loop.
  for (std::size_t i = 0; returns_valid && i < returns.size(); ++i) returns_valid = std::isfinite(returns[i]);
  if (!returns_valid)
    return platform::fail(parse_error("Measured AI search branch returns must be finite, non-empty and bounded."));
  if (!branch.proofReceiptSha256)
    return platform::fail(parse_error("Measured AI search branches require a proof receipt."));
  if (!branch.innerTrialEvidence)
    return platform::fail(parse_error("Measured AI search branches require inner trial evidence."));
  // Inner evidence is checked before the holdout flag, so bad evidence is the error reported when
  // both apply.
  TRY(validate_inner_trial_evidence(*branch.innerTrialEvidence));
  if (branch.holdoutUsedForSelection)
    return platform::fail(parse_error("AI search trial register rejects branches that used holdout for selection."));
  canonical.measuredTrainingReturns = returns;
  ASSIGN_OR_RETURN(canonical.proofReceiptSha256, normalize_sha256(*branch.proofReceiptSha256, "proof receipt"));
  ASSIGN_OR_RETURN(canonical.innerTrialEvidence, canonicalize_inner_trial_evidence(*branch.innerTrialEvidence));
  return canonical;
}

// on_path holds the branches of the current walk up the parent chain, and finished holds branches
// whose chain has already ended without a cycle; shared across calls, the two sets ensure each
// branch is walked at most once.
platform::Status<EngineError> visit_branch(const std::string& branch_id, const BranchIndex& branches,
                                           std::unordered_set<std::string>& on_path,
                                           std::unordered_set<std::string>& finished) {
  if (finished.count(branch_id) != 0) return platform::ok();
  // Meeting a branch already on the path means the chain loops: with A's parent B and B's parent
  // A, visiting A inserts A, recurses into B, then fails to insert A again.
  if (!on_path.insert(branch_id).second) return platform::fail(parse_error("AI search branch graph contains a cycle."));
  // An ID missing from the index ends the walk without error; check_branch_set rejects unknown
  // parents before it starts any walk.
  if (auto found = branches.find(branch_id); found != branches.end() && found->second->parentBranchId)
    TRY(visit_branch(*found->second->parentBranchId, branches, on_path, finished));
  // A branch moves to finished only after its whole parent chain succeeds, so later walks can stop
  // at it.
  on_path.erase(branch_id);
  finished.insert(branch_id);
  return platform::ok();
}

}  // namespace kestrova::ai_search_trials
