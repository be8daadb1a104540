/*
 * Verifies AI search training trace receipts and validates the inputs they are built from.
 * Verification writes the canonical body once, streaming the return series so the body digest and
 * the series digest come from the same bytes, then compares schema, engine, stored receipt and
 * series fingerprints and the expected ledger fingerprint, and reruns validate_input and
 * check_state. The sorted, deduplicated mismatch list picks status and statement, and the receipt
 * is then fingerprinted. trace_body_text, trace_body_fingerprint and return_series_fingerprint
 * reuse the same writers, so traces produced with them match what verification recomputes.
 */
#include "engine/ai_search_training_trace/ai_search_training_trace_internal.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "platform/numbers.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace kestrova::ai_search_training_trace {

namespace json = platform::json;
using json::field;

namespace {

// The three statements pair with the three statuses chosen at the end of
// verify_ai_search_training_trace: clean and eligible, clean but ineligible, any mismatch.
constexpr std::string_view kStatementVerified =
    "The trace body, return series and immutable ledger binding agree. The training returns are safe to use "
    "only inside the declared AI search trial register.";
constexpr std::string_view kStatementIneligible =
    "The trace identity is verified, but incomplete inner effective-trial evidence prevents use in the AI "
    "search trial register.";
constexpr std::string_view kStatementMismatch =
    "The trace differs from its canonical body or immutable ledger binding. Training returns remain blocked.";

// Names the expected fingerprint in the error raised when it is not lowercase SHA-256; such input
// fails the call instead of becoming a mismatch entry.
constexpr std::string_view kExpectedReceiptLabel = "expected training trace receipt";

// Inclusive upper slack of the inner effective-trial count over the raw count.
constexpr double kEffectiveCountSlack = 1e-9;

// The trace's return series as the verification reads it: every step takes
// the returns from here, in place, so the field's type is named once.
std::span<const double> returns_of(const AiSearchTrainingTraceReceipt& trace) { return trace.alignedTrainingReturns; }

// The state a trace must be in beyond its input contract: its counts, flags
// and status agree with its own evidence.
EngineStatus check_state(const AiSearchTrainingTraceReceipt& trace) {
  // Every state rule shares one message, so a caller learns only that the state is inconsistent.
  const auto inconsistent = [] {
    return platform::fail(parse_error("AI search training trace receipt state is inconsistent."));
  };
  if (trace.observationCount != returns_of(trace).size()) return inconsistent();
  if (!trace.trainingOnly || trace.holdoutUsedForSelection) return inconsistent();
  if (trace.canonicalDecimalPlaces != kCanonicalDecimalPlaces) return inconsistent();
  // With complete status and a count, eligibility must equal full accounting: raw 7 and measured 7
  // requires eligible and complete status, raw 7 and measured 6 requires ineligible and
  // incomplete.
  if (trace.innerEffectiveTrialCountStatus == kInnerStatusComplete && trace.innerEffectiveTrialCount) {
    const bool accounted = trace.rawInnerTrialCount == trace.measuredInnerTrialCount;
    if (trace.eligibleForAiSearchTrialRegister != accounted) return inconsistent();
    if (trace.status != (accounted ? kStatusComplete : kStatusIncomplete)) return inconsistent();
  } else {
    // Without complete evidence and a count, the trace may never be eligible and must report
    // incomplete.
    if (trace.eligibleForAiSearchTrialRegister || trace.status != kStatusIncomplete) return inconsistent();
  }
  return platform::ok();
}

// Whether the trace keeps its contract; which rule failed does not matter.
bool contract_holds(const AiSearchTrainingTraceReceipt& trace) {
  // Rebuilds the input from the trace and runs both rule sets; a failure of either becomes the
  // single contract mismatch.
  return validate_input(training_trace_input(trace)).has_value() && check_state(trace).has_value();
}

// Series bytes handed to the digests at a time: a digest sink's block, so
// that each hand-over empties its buffer and the buffer never grows.
constexpr std::size_t kSeriesHandOverBytes = 64 * 1024;

// The series text ["0.010000000000",...]: each return's fixed-decimal text as
// a JSON string (such texts need no escapes). It is the whole text of the
// series fingerprint and the value of `alignedTrainingReturns` in the
// canonical body, so with `series_digest` given every byte of it also goes
// there, and one pass serves both fingerprints.
void write_return_series(json::CanonicalSink& sink, std::span<const double> returns, platform::Sha256* series_digest) {
  std::string& out = sink.out();
  // Bytes before this offset belong to earlier body members and must stay out of the series
  // digest.
  std::size_t unhashed = out.size();  // first series byte not yet in series_digest
  // Order matters: the series digest reads out before sink.boundary() takes it, and unhashed is
  // re-read afterwards because the buffer's size changes at the boundary.
  const auto hand_over = [&] {
    if (series_digest) series_digest->update(std::string_view(out).substr(unhashed));
    sink.boundary();
    unhashed = out.size();
  };
  // element holds ',' and '"' ahead of each number's text and gets the closing quote after it; the
  // first return is appended from element + 1 to drop the comma, so returns {0.01, 0.01} give
  // ["0.010000000000","0.010000000000"].
  char element[2 + platform::numbers::kFixed12Capacity + 1] = {',', '"'};
  out.reserve(out.size() + kSeriesHandOverBytes + sizeof element);
  out += '[';
  for (std::size_t i = 0; i < returns.size(); ++i) {
    char* end = platform::numbers::write_fixed12(element + 2, returns[i]);
    *end++ = '"';
    out.append(i == 0 ? element + 1 : element, end);
    // With 17-byte elements like ,"0.010000000000" and the opening bracket counted, the first
    // hand-over follows the 3,856th return, since 17 × 3,856 is the first multiple reaching
    // 65,536.
    if (out.size() - unhashed >= kSeriesHandOverBytes) hand_over();
  }
  out += ']';
  // The final hand-over includes the closing bracket, so the series fingerprint covers the whole
  // bracketed text, and an empty series still yields [].
  hand_over();
}

// The canonical body: the trace's value tree with an empty receipt
// fingerprint and every float replaced by its fixed-decimal text (the inner
// count, when present, and the returns), written from the fields in key order
// without building the tree or copying the trace.
void write_body(json::CanonicalSink& sink, const AiSearchTrainingTraceReceipt& trace, platform::Sha256* series_digest) {
  // The callback writes the three members needing custom text and returns false for the rest,
  // which the spec then writes itself in key order.
  AiSearchTrainingTraceReceipt::json_spec().write_canonical_with(
      sink, trace, [&](std::string_view name, json::CanonicalSink& member) {
        if (name == "alignedTrainingReturns") {
          write_return_series(member, returns_of(trace), series_digest);
        } else if (name == "innerEffectiveTrialCount") {
          if (trace.innerEffectiveTrialCount) {
            char text[platform::numbers::kFixed12Capacity];
            json::write_string(member.out(), std::string_view(text, platform::numbers::write_fixed12(
                                                                        text, *trace.innerEffectiveTrialCount)));
          } else {
            member.out() += "null";
          }
        } else if (name == "receiptFingerprintSha256") {
          // The fingerprint member is written as an empty JSON string, so the body digest never
          // depends on the stored fingerprint and can be compared with it.
          member.out() += "\"\"";
        } else {
          return false;
        }
        return true;
      });
}

}  // namespace

// ---- AI search training-trace receipt ---------------------------------------

const json::RecordSpec<AiSearchTrainingTraceReceipt>& AiSearchTrainingTraceReceipt::json_spec() {
  using R = AiSearchTrainingTraceReceipt;
  // Key order of the trace receipt; write_body follows it, so moving or renaming a key changes
  // every body fingerprint and existing traces stop matching.
  static const json::RecordSpec<R> spec("AiSearchTrainingTraceReceipt", json::Strictness::Strict, {
      field<&R::schema>("schema"),
      field<&R::engine>("engine"),
      field<&R::status>("status"),
      field<&R::researchMissionId>("researchMissionId"),
      field<&R::runId>("runId"),
      field<&R::proofKey>("proofKey"),
      field<&R::sourceKind>("sourceKind"),
      field<&R::strategyName>("strategyName"),
      field<&R::proofDatasetFingerprintSha256>("proofDatasetFingerprintSha256"),
      field<&R::trainingScopeFingerprintSha256>("trainingScopeFingerprintSha256"),
      field<&R::candidateUniverseFingerprintSha256>("candidateUniverseFingerprintSha256"),
      field<&R::selectedCandidateFingerprintSha256>("selectedCandidateFingerprintSha256"),
      field<&R::researchEvidenceReceiptSha256>("researchEvidenceReceiptSha256"),
      field<&R::returnSeriesMethod>("returnSeriesMethod"),
      field<&R::observationCount>("observationCount"),
      field<&R::rawInnerTrialCount>("rawInnerTrialCount"),
      field<&R::measuredInnerTrialCount>("measuredInnerTrialCount"),
      field<&R::innerEffectiveTrialCount>("innerEffectiveTrialCount"),
      field<&R::innerEffectiveTrialCountStatus>("innerEffectiveTrialCountStatus"),
      field<&R::innerEffectiveTrialCountMethod>("innerEffectiveTrialCountMethod"),
      field<&R::alignedTrainingReturns>("alignedTrainingReturns"),
      field<&R::trainingReturnSeriesFingerprintSha256>("trainingReturnSeriesFingerprintSha256"),
      field<&R::canonicalDecimalPlaces>("canonicalDecimalPlaces"),
      field<&R::eligibleForAiSearchTrialRegister>("eligibleForAiSearchTrialRegister"),
      field<&R::trainingOnly>("trainingOnly"),
      field<&R::holdoutUsedForSelection>("holdoutUsedForSelection"),
      field<&R::statement>("statement"),
      field<&R::limitation>("limitation"),
      field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
  });
  return spec;
}

platform::Result<AiSearchTrainingTraceReceipt, std::string> read_ai_search_training_trace_receipt(
    std::string_view json_text) {
  // Failures come back as text rather than EngineError, unlike the verification path.
  return json::read_json<AiSearchTrainingTraceReceipt>(json_text);
}

json::Value training_trace_to_value(const AiSearchTrainingTraceReceipt& trace) { return json::to_value(trace); }

// ---- Training-trace verification --------------------------------------------

const json::RecordSpec<AiSearchTrainingTraceVerificationReceipt>&
AiSearchTrainingTraceVerificationReceipt::json_spec() {
  using R = AiSearchTrainingTraceVerificationReceipt;
  static const json::RecordSpec<R> spec("AiSearchTrainingTraceVerificationReceipt", json::Strictness::Strict, {
      field<&R::schema>("schema"),
      field<&R::engine>("engine"),
      field<&R::status>("status"),
      field<&R::consistent>("consistent"),
      field<&R::verified>("verified"),
      field<&R::safeToUseForAiSearchTrialRegister>("safeToUseForAiSearchTrialRegister"),
      field<&R::mismatches>("mismatches"),
      field<&R::expectedReceiptFingerprintSha256>("expectedReceiptFingerprintSha256"),
      field<&R::observedReceiptFingerprintSha256>("observedReceiptFingerprintSha256"),
      field<&R::observedBodyFingerprintSha256>("observedBodyFingerprintSha256"),
      field<&R::canonicalReturnSeriesFingerprintSha256>("canonicalReturnSeriesFingerprintSha256"),
      field<&R::createsRun>("createsRun"),
      field<&R::opensHoldout>("opensHoldout"),
      field<&R::writesLedger>("writesLedger"),
      field<&R::writesClipboard>("writesClipboard"),
      field<&R::opensTradingview>("opensTradingview"),
      field<&R::publishesReport>("publishesReport"),
      field<&R::placesOrders>("placesOrders"),
      field<&R::usesNetwork>("usesNetwork"),
      field<&R::statement>("statement"),
      field<&R::verificationFingerprintSha256>("verificationFingerprintSha256"),
  });
  return spec;
}

EngineResult<AiSearchTrainingTraceVerificationReceipt> verify_ai_search_training_trace(
    const AiSearchTrainingTraceReceipt& trace, std::string_view expected_receipt_fingerprint) {
  // Checked before any hashing: a malformed expected fingerprint is an error, not a ledger-binding
  // mismatch.
  TRY(require_sha256(expected_receipt_fingerprint, kExpectedReceiptLabel));

  // Both fingerprints in one pass over the returns.
  platform::Sha256 series_digest;
  // Digest mode hashes the body as it is written; series_digest sees only the bytes handed over
  // inside write_return_series.
  json::CanonicalSink body(json::CanonicalSink::Mode::Digest);
  write_body(body, trace, &series_digest);
  const std::string body_fingerprint = body.finish_hex();
  const std::string series_fingerprint = series_digest.finish_hex();

  std::vector<std::string> mismatches;
  if (trace.schema != kTraceSchema) mismatches.emplace_back(kMismatchSchema);
  if (trace.engine != kTraceEngine) mismatches.emplace_back(kMismatchEngine);
  if (trace.receiptFingerprintSha256 != body_fingerprint) mismatches.emplace_back(kMismatchReceiptBody);
  // The ledger binding is a separate test, so a self-consistent trace that is not the one the
  // ledger recorded still fails.
  if (trace.receiptFingerprintSha256 != expected_receipt_fingerprint) mismatches.emplace_back(kMismatchLedgerBinding);
  if (trace.trainingReturnSeriesFingerprintSha256 != series_fingerprint)
    mismatches.emplace_back(kMismatchReturnSeries);

  // One entry however many contract or state rules fail.
  if (!contract_holds(trace)) mismatches.emplace_back(kMismatchContract);

  // Sorted by text and deduplicated, so the list does not depend on the order of the checks.
  std::stable_sort(mismatches.begin(), mismatches.end());
  mismatches.erase(std::unique(mismatches.begin(), mismatches.end()), mismatches.end());

  AiSearchTrainingTraceVerificationReceipt receipt;
  const bool clean = mismatches.empty();
  receipt.schema = kVerificationSchema;
  receipt.engine = kTraceEngine;
  // Any mismatch wins over eligibility; eligibility only splits the clean case.
  if (!clean) {
    receipt.status = kIdentityMismatch;
    receipt.statement = kStatementMismatch;
  } else if (trace.eligibleForAiSearchTrialRegister) {
    receipt.status = kVerified;
    receipt.statement = kStatementVerified;
  } else {
    receipt.status = kVerifiedButIneligible;
    receipt.statement = kStatementIneligible;
  }
  receipt.consistent = clean;
  receipt.verified = clean;
  // Needs both a clean trace and the eligibility the trace claims, which check_state has already
  // tied to its evidence.
  receipt.safeToUseForAiSearchTrialRegister = clean && trace.eligibleForAiSearchTrialRegister;
  receipt.mismatches = std::move(mismatches);
  receipt.expectedReceiptFingerprintSha256 = expected_receipt_fingerprint;
  receipt.observedReceiptFingerprintSha256 = trace.receiptFingerprintSha256;
  receipt.observedBodyFingerprintSha256 = body_fingerprint;
  receipt.canonicalReturnSeriesFingerprintSha256 = series_fingerprint;
  // Fingerprinted over to_json of the receipt before this field is assigned, not over the
  // canonical writer used for trace bodies.
  receipt.verificationFingerprintSha256 = platform::sha256_hex(json::to_json(receipt));
  return receipt;
}

// Same write_body as the digest path, kept as text and with no series digest.
std::string trace_body_text(const AiSearchTrainingTraceReceipt& trace) {
  json::CanonicalSink sink(json::CanonicalSink::Mode::Text);
  write_body(sink, trace, nullptr);
  return sink.take_text();
}

std::string trace_body_fingerprint(const AiSearchTrainingTraceReceipt& trace) {
  json::CanonicalSink sink(json::CanonicalSink::Mode::Digest);
  write_body(sink, trace, nullptr);
  return sink.finish_hex();
}

// A bare series in the same text as the body's member, so a producer can fill
// trainingReturnSeriesFingerprintSha256 with exactly what verification recomputes.
std::string return_series_fingerprint(std::span<const double> returns) {
  json::CanonicalSink sink(json::CanonicalSink::Mode::Digest);
  write_return_series(sink, returns, nullptr);
  return sink.finish_hex();
}

// The schema is set to the input schema, so validate_input's schema test always passes on this
// route; output-only fields such as status, observation count and eligibility are left to
// check_state.
AiSearchTrainingTraceInput training_trace_input(const AiSearchTrainingTraceReceipt& trace) {
  AiSearchTrainingTraceInput input;
  input.schema = kTraceInputSchema;
  input.researchMissionId = trace.researchMissionId;
  input.runId = trace.runId;
  input.proofKey = trace.proofKey;
  input.sourceKind = trace.sourceKind;
  input.strategyName = trace.strategyName;
  input.proofDatasetFingerprintSha256 = trace.proofDatasetFingerprintSha256;
  input.trainingScopeFingerprintSha256 = trace.trainingScopeFingerprintSha256;
  input.candidateUniverseFingerprintSha256 = trace.candidateUniverseFingerprintSha256;
  input.selectedCandidateFingerprintSha256 = trace.selectedCandidateFingerprintSha256;
  input.researchEvidenceReceiptSha256 = trace.researchEvidenceReceiptSha256;
  input.returnSeriesMethod = trace.returnSeriesMethod;
  input.rawInnerTrialCount = trace.rawInnerTrialCount;
  input.measuredInnerTrialCount = trace.measuredInnerTrialCount;
  input.innerEffectiveTrialCount = trace.innerEffectiveTrialCount;
  input.innerEffectiveTrialCountStatus = trace.innerEffectiveTrialCountStatus;
  input.innerEffectiveTrialCountMethod = trace.innerEffectiveTrialCountMethod;
  input.alignedTrainingReturns = returns_of(trace);
  input.holdoutUsedForSelection = trace.holdoutUsedForSelection;
  return input;
}

// Returns at the first failure, in this order: schema, texts, source kind, digests, trial
// accounting, returns, effective count, holdout.
EngineStatus validate_input(const AiSearchTrainingTraceInput& input) {
  if (input.schema != kTraceInputSchema)
    return platform::fail(parse_error("AI search training trace input schema is not supported."));
  const std::pair<const std::string*, std::string_view> texts[] = {
      {&input.researchMissionId, "research mission ID"},
      {&input.runId, "Run ID"},
      {&input.proofKey, "ProofKey"},
      {&input.strategyName, "strategy name"},
      {&input.returnSeriesMethod, "return series method"},
      {&input.innerEffectiveTrialCountStatus, "inner effective-trial status"},
      {&input.innerEffectiveTrialCountMethod, "inner effective-trial method"},
  };
  for (const auto& [value, label] : texts)
    TRY(require_text(*value, label));
  if (input.sourceKind != "world" && input.sourceKind != "pine" && input.sourceKind != "native")
    return platform::fail(parse_error("AI search training trace source must be world, pine or native."));
  const std::pair<const std::string*, std::string_view> digests[] = {
      {&input.proofDatasetFingerprintSha256, "proof dataset fingerprint"},
      {&input.trainingScopeFingerprintSha256, "training scope fingerprint"},
      {&input.candidateUniverseFingerprintSha256, "candidate universe fingerprint"},
      {&input.selectedCandidateFingerprintSha256, "selected candidate fingerprint"},
      {&input.researchEvidenceReceiptSha256, "Research Evidence receipt"},
  };
  for (const auto& [value, label] : digests)
    TRY(require_sha256(*value, label));
  // Raw and measured counts must be equal and non-zero, e.g. raw 12 with measured 11 fails.
  if (input.rawInnerTrialCount == 0 || input.rawInnerTrialCount != input.measuredInnerTrialCount)
    return platform::fail(
        parse_error("AI search training trace requires complete non-zero inner trial accounting."));
  const std::span<const double> returns = input.alignedTrainingReturns;
  // NaN and infinities fail here, so on a validated trace write_fixed12 only sees finite returns.
  if (returns.empty() || returns.size() > kMaxReturns ||
      !std::all_of(returns.begin(), returns.end(), [](double r) { return std::isfinite(r); }))
    return platform::fail(parse_error(
        "AI search training trace returns must be finite and satisfy the 10,000-observation bound."));
  // Runs only after the accounting check, so raw_count here is non-zero and equal to the measured
  // count.
  if (auto checked = validate_effective_count(input.innerEffectiveTrialCount, input.innerEffectiveTrialCountStatus,
                                              input.rawInnerTrialCount);
      !checked)
    return checked;
  if (input.holdoutUsedForSelection)
    return platform::fail(
        parse_error("AI search training traces cannot contain or select on chronological holdout data."));
  return platform::ok();
}

EngineStatus validate_effective_count(std::optional<double> count, std::string_view status,
                                      std::uint64_t raw_count) {
  if (status == kInnerStatusComplete) {
    // The bound is a double-precision sum of the converted count and the slack.
    const double upper = static_cast<double>(raw_count) + kEffectiveCountSlack;
    // With raw 5 the bound is 5.000000001: counts 1.0 to 5.0 pass, 0.9 and 5.1 fail, and the lower
    // bound of 1 holds whatever the raw count.
    if (!count || !std::isfinite(*count) || *count < 1.0 || *count > upper)
      return platform::fail(parse_error(
          "Complete inner effective-trial evidence requires one finite count within the raw trial universe."));
    return platform::ok();
  }
  // Any status other than complete must leave the count empty.
  if (count)
    return platform::fail(
        parse_error("Incomplete inner effective-trial evidence cannot expose a numeric effective count."));
  return platform::ok();
}

EngineStatus require_text(std::string_view value, std::string_view label) {
  // Rejects rather than trims: a padded value fails here, where the program register's
  // normalize_identifier would trim it.
  if (value.empty() || value.size() > kMaxTextBytes || !platform::text::is_unpadded(value))
    return platform::fail(
        parse_error("AI search training trace " + std::string(label) + " is empty, padded or too long."));
  return platform::ok();
}

EngineStatus require_sha256(std::string_view value, std::string_view label) {
  // Only lowercase digests pass; there is no case folding or trimming, unlike normalize_sha256 in
  // the program register.
  if (value.size() != 64 || !platform::text::is_lower_hex(value))
    return platform::fail(parse_error("AI search training trace " + std::string(label) + " must be lowercase SHA-256."));
  return platform::ok();
}

EngineError parse_error(std::string_view message) { return EngineError::parse(message); }

}  // namespace kestrova::ai_search_training_trace
