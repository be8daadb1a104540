// The training-trace reader and verification over one trace file's text.
// Invariants: nothing crashes; a refusal is a message ending with its
// position; an accepted trace prints, reads back equal and verifies to a
// fingerprinted receipt whose verdict agrees with its mismatch list. Each
// trace is also verified resealed (series and receipt fingerprints recomputed),
// so mutated fields reach the contract checks behind the fingerprints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ai_search_training_trace/ai_search_training_trace_internal.hpp"
#include "fuzz/require.hpp"
#include "platform/json_record.hpp"

namespace {

namespace tt = kestrova::ai_search_training_trace;

constexpr std::string_view kOtherFingerprint = "0000000000000000000000000000000000000000000000000000000000000000";

bool is_lower_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void require_verdict(const tt::AiSearchTrainingTraceReceipt& trace, std::string_view expected) {
  const auto receipt = tt::verify_ai_search_training_trace(trace, expected);
  require(receipt.has_value());
  require(receipt->verified == receipt->mismatches.empty());
  require(receipt->consistent == receipt->verified);
  require(receipt->safeToUseForAiSearchTrialRegister == (receipt->verified && trace.eligibleForAiSearchTrialRegister));
  require(receipt->verificationFingerprintSha256.size() == 64);
  // A trace that verifies keeps its contract.
  if (receipt->verified) require(tt::validate_input(tt::training_trace_input(trace)).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto trace = tt::read_ai_search_training_trace_receipt(text);
  if (!trace) {
    require(trace.error().find(" at line ") != std::string::npos);
    return 0;
  }

  const std::string printed = platform::json::to_compact(tt::training_trace_to_value(*trace));
  const auto again = tt::read_ai_search_training_trace_receipt(printed);
  require(again.has_value());
  require(platform::json::equal(*again, *trace));

  const std::string& stored = trace->receiptFingerprintSha256;
  require_verdict(*trace, is_lower_sha256(stored) ? std::string_view(stored) : kOtherFingerprint);
  require(!tt::verify_ai_search_training_trace(*trace, "not a fingerprint").has_value());

  trace->trainingReturnSeriesFingerprintSha256 = tt::return_series_fingerprint(trace->alignedTrainingReturns);
  trace->receiptFingerprintSha256 = tt::trace_body_fingerprint(*trace);
  require_verdict(*trace, trace->receiptFingerprintSha256);
  return 0;
}
