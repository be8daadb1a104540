// The training-trace reader and verification over one trace file's text.
// Invariants: nothing crashes; a refusal is a message ending with its
// position; the returns array read in one loop gives what reading it element
// by element gives (values or fault and position); an accepted trace prints,
// reads back equal, has the canonical body that its value tree gives, and
// verifies to a fingerprinted receipt whose verdict agrees with its mismatch
// list. Each trace is also verified resealed (series and receipt fingerprints
// recomputed), so mutated fields reach the contract checks behind the
// fingerprints.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ai_search_training_trace/ai_search_training_trace_internal.hpp"
#include "fuzz/require.hpp"
#include "platform/json_reader.hpp"
#include "platform/json_record.hpp"
#include "platform/numbers.hpp"
#include "platform/sha256.hpp"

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

// The value of the text's first "alignedTrainingReturns" member read as a
// float array, in one loop or element by element: the error, or the values.
std::pair<std::string, std::vector<double>> read_returns(std::string_view text, bool one_loop) {
  platform::json::Cursor cursor(text);
  std::vector<double> values;
  if (one_loop) {
    cursor.read_float_array(values, "a sequence", "f64");
  } else if (cursor.begin_array("a sequence")) {
    bool done = false;
    double value = 0.0;
    while (cursor.next_element(done) && cursor.read_float(value, "f64")) values.push_back(value);
  }
  return {cursor.error(), cursor.failed() ? std::vector<double>{} : values};
}

void require_same_returns_reading(std::string_view text) {
  constexpr std::string_view key = "\"alignedTrainingReturns\":";
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return;
  const std::string_view rest = text.substr(at + key.size());
  const auto one_loop = read_returns(rest, true);
  const auto element_wise = read_returns(rest, false);
  require(one_loop.first == element_wise.first);
  require(one_loop.second.size() == element_wise.second.size());
  for (std::size_t i = 0; i < one_loop.second.size(); ++i)
    require(std::memcmp(&one_loop.second[i], &element_wise.second[i], sizeof(double)) == 0);
}

// The canonical body as a value tree gives it.
std::string value_tree_body(const tt::AiSearchTrainingTraceReceipt& trace) {
  platform::json::Value body = tt::training_trace_to_value(trace);
  auto& members = body.as_object();
  members.insert_or_assign("receiptFingerprintSha256", platform::json::Value(std::string()));
  platform::json::Array texts;
  for (double r : trace.alignedTrainingReturns) texts.emplace_back(platform::numbers::fixed12(r));
  members.insert_or_assign("alignedTrainingReturns", platform::json::Value(std::move(texts)));
  members.insert_or_assign("innerEffectiveTrialCount",
                           trace.innerEffectiveTrialCount
                               ? platform::json::Value(platform::numbers::fixed12(*trace.innerEffectiveTrialCount))
                               : platform::json::Value());
  return platform::json::to_compact(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  require_same_returns_reading(text);
  auto trace = tt::read_ai_search_training_trace_receipt(text);
  if (!trace) {
    require(trace.error().find(" at line ") != std::string::npos);
    return 0;
  }

  const std::string printed = platform::json::to_compact(tt::training_trace_to_value(*trace));
  const auto again = tt::read_ai_search_training_trace_receipt(printed);
  require(again.has_value());
  require(platform::json::equal(*again, *trace));
  const std::string body = tt::trace_body_text(*trace);
  require(body == value_tree_body(*trace));
  require(tt::trace_body_fingerprint(*trace) == platform::sha256_hex(body));

  const std::string& stored = trace->receiptFingerprintSha256;
  require_verdict(*trace, is_lower_sha256(stored) ? std::string_view(stored) : kOtherFingerprint);
  require(!tt::verify_ai_search_training_trace(*trace, "not a fingerprint").has_value());

  trace->trainingReturnSeriesFingerprintSha256 = tt::return_series_fingerprint(trace->alignedTrainingReturns);
  trace->receiptFingerprintSha256 = tt::trace_body_fingerprint(*trace);
  require_verdict(*trace, trace->receiptFingerprintSha256);
  return 0;
}
