/*
 * Locates, reads and validates a Run's AI search training trace, then proves it against its
 * research mission's evidence ledger. read_training_trace validates the Run ID, hashes it into the
 * trace path, reads the file with a bounded store read and parses it with the strict reader, then
 * requires the parsed Run ID to equal the requested one. verify_durable_ledger_binding requires
 * the mission ledger to inspect as verified and finds the single BranchSelected event for the Run.
 * It verifies the trace against the receipt fingerprint that event binds, compares the remaining
 * identity fields, and requires one matching BranchMeasured event on the selected branch. Each
 * failure returns a text message and stops the checks.
 */
#include "src/ai_search_trace_runtime/trace_binding.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/research_evidence/research_evidence.hpp"
#include "platform/files.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace velmora::ai_search_trace_runtime {

namespace {

using kestrova::research_evidence::ResearchEventType;
using kestrova::research_evidence::ResearchLedgerEvent;
using kestrova::research_evidence::ResearchEvidenceLedger;

// Upper bound on a Run ID's length, measured in bytes of the view rather than characters.
constexpr std::size_t kMaxRunIdBytes = 2048;
// Prefixes every message that read_trace_bytes returns.
constexpr std::string_view kReadFailed = "AI search training trace read failed: ";

// The whole trace file: a regular file within the bound, links followed. A
// missing file keeps the operating system's text.
platform::Result<std::string, std::string> read_trace_bytes(const std::string& path) {
  // Reads with the shared store file bound; the second option is the link-following setting
  // described above.
  auto bytes = platform::files::read_store_file(path, {platform::files::kStoreFileBound, true});
  if (bytes) return std::move(bytes).value();
  // Only the not-regular and too-large stages get a fixed text; inspection and read failures fall
  // through to the operating system's message.
  switch (bytes.error().stage) {
    case platform::files::StoreFileStage::NotRegular:
      return platform::fail(std::string(kReadFailed) + "not a regular file");
    case platform::files::StoreFileStage::TooLarge:
      return platform::fail(std::string(kReadFailed) + "file exceeds the 64 MiB bound");
    case platform::files::StoreFileStage::Inspect:
    case platform::files::StoreFileStage::Read: break;
  }
  return platform::fail(std::string(kReadFailed) + bytes.error().os.message);
}

// "12", "+12" and "012" read as 12; anything else, or a value beyond u64, does not read.
std::optional<std::uint64_t> parse_observation_count(std::string_view text) {
  // A single leading plus is dropped before the digit check, so "++1" fails and "+" alone becomes
  // empty and fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // The digit check rejects signs, spaces and any other character, so the parse below only ever
  // sees digits.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  // A value above 2^64-1, e.g. "18446744073709551616", makes from_chars report out of range and
  // yields nullopt; leading zeros just parse, so "007" reads as 7.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// True only when the key exists and its value is byte-equal to expected; a missing key counts as a
// mismatch.
bool metadata_equals(const ResearchLedgerEvent& event, const std::string& key, std::string_view expected) {
  const auto it = event.metadata.find(key);
  return it != event.metadata.end() && it->second == expected;
}

// An absent optional never matches, so a ledger event without the field fails the comparison.
bool present_and_equal(const std::optional<std::string>& value, std::string_view expected) {
  return value.has_value() && *value == expected;
}

// The selection repeats the trace's identity: proof key, candidate, then the
// six metadata entries after the bound receipt fingerprint.
bool selection_matches_trace(const ResearchLedgerEvent& selection, const AiSearchTrainingTraceReceipt& trace) {
  // The checks stop at the first difference, and the result only says match or mismatch, not which
  // field differed.
  if (!present_and_equal(selection.proofKey, trace.proofKey)) return false;
  if (!present_and_equal(selection.candidateFingerprintSha256, trace.selectedCandidateFingerprintSha256)) return false;
  if (!metadata_equals(selection, "researchEvidenceReceiptSha256", trace.researchEvidenceReceiptSha256)) return false;
  if (!metadata_equals(selection, "candidateUniverseFingerprintSha256", trace.candidateUniverseFingerprintSha256))
    return false;
  if (!metadata_equals(selection, "aiSearchProofDatasetFingerprintSha256", trace.proofDatasetFingerprintSha256))
    return false;
  if (!metadata_equals(selection, "aiSearchTrainingScopeFingerprintSha256", trace.trainingScopeFingerprintSha256))
    return false;
  if (!metadata_equals(selection, "aiSearchTrainingReturnSeriesFingerprintSha256",
                       trace.trainingReturnSeriesFingerprintSha256))
    return false;
  // The observation count is stored as metadata text, so it is parsed before being compared with
  // the trace's numeric count; a missing or unreadable entry fails.
  const auto count = selection.metadata.find("aiSearchTrainingObservationCount");
  if (count == selection.metadata.end()) return false;
  const auto parsed = parse_observation_count(count->second);
  return parsed.has_value() && *parsed == trace.observationCount;
}

// Joins mismatch codes with a comma and space, e.g. {"a","b"} gives "a, b".
std::string join_codes(const std::vector<std::string>& codes) {
  std::string joined;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i) joined += ", ";
    joined += codes[i];
  }
  return joined;
}

}  // namespace

// All three rules share one message, so a caller cannot tell which of them failed.
platform::Status<std::string> validate_run_id(std::string_view run_id) {
  if (platform::text::trim(run_id).empty() || !platform::text::is_unpadded(run_id) || run_id.size() > kMaxRunIdBytes)
    return platform::fail("AI search training trace Run ID is invalid.");
  return platform::ok();
}

// Hashing the Run ID gives a fixed-length hex file name whatever characters the ID holds, so the
// ID itself never becomes a path component.
std::string trace_path(const std::string& data_directory, std::string_view run_id) {
  const std::string directory = platform::files::join(data_directory, kTrainingTraceDirectory);
  return platform::files::join(directory, platform::sha256_hex(run_id) + ".json");
}

platform::Result<AiSearchTrainingTraceReceipt, std::string> read_training_trace(const std::string& data_directory,
                                                                               std::string_view run_id) {
  // Validating first stops a bad ID before any path is built or any file is read.
  TRY(validate_run_id(run_id));
  ASSIGN_OR_RETURN(const std::string bytes, read_trace_bytes(trace_path(data_directory, run_id)));
  auto trace = kestrova::ai_search_training_trace::read_ai_search_training_trace_receipt(bytes);
  if (!trace) return platform::fail("AI search training trace is invalid: " + trace.error());
  // The path only carries a hash of the ID, so the file's own runId must be compared to confirm
  // the file belongs to this Run.
  if (trace->runId != run_id) return platform::fail("AI search training trace Run ID does not match its path.");
  return std::move(trace).value();
}

platform::Status<std::string> verify_durable_ledger_binding(DataDirectoryView& view,
                                                           const AiSearchTrainingTraceReceipt& trace) {
  // This overload can receive a trace that did not come through read_training_trace, so the Run ID
  // is validated here too.
  if (!validate_run_id(trace.runId)) return platform::fail("AI search training trace Run ID is invalid.");
  auto inspection = view.inspect_evidence(trace.researchMissionId);
  if (!inspection) return platform::fail(inspection.error().display());
  // Inspection comes before the read, so the events of an unverified ledger are never used.
  if ((*inspection)->integrityStatus != "verified")
    return platform::fail("AI search training trace research ledger is not verified.");
  auto read = view.read_evidence(trace.researchMissionId);
  if (!read) return platform::fail(read.error().display());
  const ResearchEvidenceLedger* ledger = read->get();
  // The ledger read back must carry the mission ID it was requested under.
  if (ledger->header.missionId != trace.researchMissionId)
    return platform::fail("AI search training trace mission identity is inconsistent.");

  const ResearchLedgerEvent* selection = nullptr;
  std::size_t selections = 0;
  for (const auto& event : ledger->events) {
    // Every BranchSelected event of this Run is counted but only the first is kept; zero
    // selections and two or more both fail below.
    if (event.eventType != ResearchEventType::BranchSelected || !present_and_equal(event.runId, trace.runId)) continue;
    if (++selections == 1) selection = &event;
  }
  if (selections != 1)
    return platform::fail("AI search training trace requires exactly one durable selected branch.");

  // The selection must carry the trace receipt fingerprint, which verify_ai_search_training_trace
  // then checks the trace against.
  const auto bound = selection->metadata.find("aiSearchTrainingTraceReceiptSha256");
  if (bound == selection->metadata.end())
    return platform::fail("AI search training trace is not bound by the selected ledger branch.");
  auto verification = kestrova::ai_search_training_trace::verify_ai_search_training_trace(trace, bound->second);
  if (!verification) return platform::fail(verification.error().display());
  // A failed verification puts the mismatch codes and the expected, observed, body and return
  // series fingerprints side by side in one message.
  if (!verification->verified)
    return platform::fail("AI search training trace verification failed: " + join_codes(verification->mismatches) +
                          "; expected=" + verification->expectedReceiptFingerprintSha256 +
                          ", observed=" + verification->observedReceiptFingerprintSha256 +
                          ", body=" + verification->observedBodyFingerprintSha256 +
                          ", stored_returns=" + trace.trainingReturnSeriesFingerprintSha256 +
                          ", canonical_returns=" + verification->canonicalReturnSeriesFingerprintSha256 + ".");
  // This runs after fingerprint verification, so a trace with a good fingerprint whose identity
  // fields differ from the selection still fails.
  if (!selection_matches_trace(*selection, trace))
    return platform::fail("AI search training trace fields differ from the selected ledger branch.");
  // The branch ID is needed to find the selected branch's measurement events below.
  if (!selection->branchId.has_value())
    return platform::fail("Selected research ledger branch has no branch ID.");

  std::size_t measurements = 0;
  for (const auto& event : ledger->events) {
    // A measurement counts only when branch, Run, proof key and candidate fingerprint all match;
    // anything but exactly one such event fails.
    if (event.eventType == ResearchEventType::BranchMeasured && present_and_equal(event.branchId, *selection->branchId) &&
        present_and_equal(event.runId, trace.runId) && present_and_equal(event.proofKey, trace.proofKey) &&
        present_and_equal(event.candidateFingerprintSha256, trace.selectedCandidateFingerprintSha256))
      ++measurements;
  }
  if (measurements != 1)
    return platform::fail("AI search training trace selected branch lacks one exact measured event.");
  return platform::ok();
}

platform::Status<std::string> verify_durable_ledger_binding(const std::string& data_directory,
                                                           const AiSearchTrainingTraceReceipt& trace) {
  // The view exists only for the length of this call.
  DataDirectoryView view(data_directory);
  return verify_durable_ledger_binding(view, trace);
}

}  // namespace velmora::ai_search_trace_runtime
