// Store branch of the evidence case loader: open the store at the case's root,
// call inspect and read on the requested mission and compare every expected
// field given.

#include <gtest/gtest.h>

#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "platform/json_record.hpp"
#include "tests/support/evidence_cases/evidence_cases.hpp"

namespace velmora::test_support {

namespace research_evidence_store = kestrova::research_evidence_store;

namespace {

namespace json = platform::json;

// Every key of `expected` must be present in `actual` with an equal value.
void expect_fields(const json::Value& expected, const json::Value& actual, std::string_view what) {
  // ASSERT only leaves this helper, so the calling branch keeps running after a non-object
  // expectation.
  ASSERT_TRUE(expected.is_object()) << what;
  for (const auto& [key, value] : expected.as_object()) {
    const json::Value* found = actual.find(key);
    if (found == nullptr) {
      ADD_FAILURE() << what << "." << key << " is missing";
      continue;
    }
    // Values are compared as compact JSON text, so the string "1" and the number 1 differ. Keys
    // present in actual but absent from expected are ignored.
    EXPECT_EQ(json::to_compact(*found), json::to_compact(value)) << what << "." << key;
  }
}

}  // namespace

void run_store_case(const EvidenceCase& evidence_case) {
  const json::Value& store = evidence_case.branch("store");
  const json::Value* root = store.find("root");
  const json::Value* mission = store.find("missionId");
  const json::Value* result = store.find("result");
  ASSERT_TRUE(root && mission && result) << "store case lacks root, missionId or result";
  // The root is resolved inside the case's private copy, not the shipped directory.
  const research_evidence_store::ResearchEvidenceStore handle{evidence_case.directory + "/" + root->as_string()};
  const std::string& missionId = mission->as_string();

  if (const json::Value* directory = store.find("missionDirectory")) {
    EXPECT_EQ(research_evidence_store::mission_directory_name(missionId), directory->as_string());
  }

  // inspect and read are both called before any check: an error case requires both to fail and
  // checks the same expectation against each error, and an ok case requires both to succeed.
  auto receipt = handle.inspect(missionId);
  auto ledger = handle.read(missionId);

  if (result->as_string() == "error") {
    const json::Value* error = store.find("error");
    ASSERT_NE(error, nullptr);
    ASSERT_FALSE(receipt.has_value()) << "inspect succeeded";
    ASSERT_FALSE(ledger.has_value()) << "read succeeded";
    expect_error(*error, receipt.error().message(), receipt.error().display());
    expect_error(*error, ledger.error().message(), ledger.error().display());
    return;
  }

  ASSERT_EQ(result->as_string(), "ok");
  ASSERT_TRUE(receipt.has_value()) << "inspect failed: " << receipt.error().display();
  ASSERT_TRUE(ledger.has_value()) << "read failed: " << ledger.error().display();
  if (const json::Value* expected = store.find("receipt")) {
    expect_fields(*expected, json::to_value(*receipt), "receipt");
  }
  if (const json::Value* text = store.find("receiptBodyText")) {
    EXPECT_EQ(research_evidence_store::receipt_body_json(*receipt), text->as_string());
  }
  if (const json::Value* text = store.find("receiptText")) {
    EXPECT_EQ(json::to_json(*receipt), text->as_string());
  }
  // The ledger is not converted to a record here, so its five identity fields are gathered by
  // hand; only the keys the case lists are compared.
  if (const json::Value* expected = store.find("latestLedger")) {
    json::Object identity;
    identity.emplace("missionId", json::Value(ledger->header.missionId));
    identity.emplace("headerFingerprintSha256", json::Value(ledger->headerFingerprintSha256));
    identity.emplace("eventCount", json::Value::u64(ledger->events.size()));
    identity.emplace("headEventSha256", json::Value(ledger->headEventSha256));
    identity.emplace("ledgerFingerprintSha256", json::Value(ledger->ledgerFingerprintSha256));
    expect_fields(*expected, json::Value(std::move(identity)), "latestLedger");
  }
  if (const json::Value* expected = store.find("summary")) {
    // The summary is derived from the ledger read above and can itself fail, which stops the case.
    auto summary = ledger->summary();
    ASSERT_TRUE(summary.has_value()) << summary.error().display();
    expect_fields(*expected, json::to_value(*summary), "summary");
  }
}

}  // namespace velmora::test_support
