// Trace branch of the evidence case loader: reads the case's training-trace
// file with the strict reader, verifies it against the expected receipt
// fingerprint and compares the outcome with expected.json.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"
#include "platform/json_record.hpp"
#include "tests/support/evidence_cases/evidence_cases.hpp"

namespace velmora::test_support {

namespace ai_search_training_trace = kestrova::ai_search_training_trace;

namespace {

namespace json = platform::json;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// When the key is missing or not text, a non-fatal failure is recorded and a static empty string
// is returned, so the caller gets a reference that stays valid.
const std::string& text_of(const json::Value& object, std::string_view key) {
  static const std::string empty;
  const auto* found = object.find(key);
  EXPECT_TRUE(found != nullptr && found->is_string()) << "expected.json lacks text " << key;
  return found != nullptr && found->is_string() ? found->as_string() : empty;
}

}  // namespace

void run_trace_case(const EvidenceCase& evidence_case) {
  const json::Value& expected = evidence_case.branch("trace");
  ASSERT_TRUE(expected.is_object());
  const std::string& result = text_of(expected, "result");
  const std::filesystem::path path = std::filesystem::path(evidence_case.directory) / text_of(expected, "path");

  // The case's result picks where checking stops: "read_error" after the reader, "error" after
  // verification, and "ok" goes on to compare the verified receipt.
  auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(read_file(path));
  if (result == "read_error") {
    ASSERT_FALSE(read.has_value()) << "the reader accepted " << path;
    const auto* error = expected.find("error");
    ASSERT_NE(error, nullptr);
    // The reader's error is plain text, so it is passed as both message and display.
    expect_error(*error, read.error(), read.error());
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error();
  if (const auto* run_id = expected.find("runId")) {
    EXPECT_EQ(read->runId, run_id->as_string());
  }

  auto verified = ai_search_training_trace::verify_ai_search_training_trace(
      *read, text_of(expected, "expectedReceiptFingerprintSha256"));
  if (result == "error") {
    // The streamed message is built only when the assertion fails, that is when verification
    // succeeded, so *verified holds a value there.
    ASSERT_FALSE(verified.has_value()) << "verification succeeded: " << json::to_json(*verified);
    const auto* error = expected.find("error");
    ASSERT_NE(error, nullptr);
    expect_error(*error, verified.error().message(), verified.error().display());
    return;
  }
  ASSERT_EQ(result, "ok");
  ASSERT_TRUE(verified.has_value()) << verified.error().display();

  if (const auto* text = expected.find("receiptText")) {
    EXPECT_EQ(json::to_json(*verified), text->as_string());
  }
  if (const auto* body = expected.find("receiptBodyText")) {
    // The body text is the receipt on a copy with its verification fingerprint cleared, leaving
    // the verified receipt unchanged for the field comparison below.
    auto unsealed = *verified;
    unsealed.verificationFingerprintSha256.clear();
    EXPECT_EQ(json::to_json(unsealed), body->as_string());
  }
  if (const auto* receipt = expected.find("receipt"); receipt != nullptr && receipt->is_object()) {
    const json::Value ours = json::to_value(*verified);
    for (const auto& [key, value] : receipt->as_object()) {
      const auto* mine = ours.find(key);
      // Unlike the store branch, a missing field here is fatal and stops the case at the first
      // missing key.
      ASSERT_NE(mine, nullptr) << "receipt lacks " << key;
      EXPECT_EQ(json::to_compact(*mine), json::to_compact(value)) << "receipt field " << key;
    }
  }
}

}  // namespace velmora::test_support
