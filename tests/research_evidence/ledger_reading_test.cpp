// Reading ledgers from snapshot text: lenient keys, optional texts, metadata,
// enumerations, array forms and the reader's error wrapping.

#include <gtest/gtest.h>

#include <string>

#include "engine/research_evidence/research_evidence_internal.hpp"
#include "platform/json_record.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/evidence/mission_builder.hpp"

namespace {

using velmora::test_support::fails_with;
using velmora::test_support::fails_with_prefix;

namespace test_support = velmora::test_support;

namespace research_evidence = kestrova::research_evidence;
namespace json = platform::json;
using test_support::ledger_text;
using test_support::LedgerBuilder;
using test_support::reseal;

// H1/B1 goes through proposal, measurement and selection, so the text holds a declaration, branch
// events and the run and proof fields that the edits below rewrite.
research_evidence::ResearchEvidenceLedger sample_ledger() {
  LedgerBuilder builder("ARM-READ");
  builder.declare("H1").propose("H1", "B1").measure("H1", "B1").select("H1", "B1");
  return builder.ledger();
}

// Replaces the first occurrence of `from` in `text`.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  // When from is absent, EXPECT_NE fails the current test but the text is still returned
  // unchanged, so the caller's later checks run and report as well.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(LedgerReading, ValidTextReadsBackEqualAndValidatesTwice) {
  const auto ledger = sample_ledger();
  // Reading the same text twice and comparing both with the original shows that reading is
  // deterministic and round-trips. Calling validate twice shows that a second call still succeeds
  // on the read ledger.
  auto first = research_evidence::ResearchEvidenceLedger::from_json(ledger_text(ledger));
  auto second = research_evidence::ResearchEvidenceLedger::from_json(ledger_text(ledger));
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(json::equal(*first, *second));
  EXPECT_TRUE(json::equal(*first, ledger));
  EXPECT_TRUE(first->validate().has_value());
  EXPECT_TRUE(first->validate().has_value());
}

TEST(LedgerReading, UndeclaredKeysAtEveryLevelAreSkipped) {
  const auto ledger = sample_ledger();
  std::string text = ledger_text(ledger);
  // Unknown keys are spliced in before the first schema key, the first object opening with
  // missionId and the first sequence key. This covers the top level, the header and an event. The
  // extra value nests an array, an object and null, so whole values of any shape must be skipped.
  text = replace_once(text, "{\"schema\"", "{\"extra\":{\"deep\":[1,2,{\"x\":null}]},\"schema\"");
  text = replace_once(text, "{\"missionId\"", "{\"note\":\"ignored\",\"missionId\"");
  text = replace_once(text, "{\"sequence\"", "{\"comment\":[true],\"sequence\"");
  auto read = research_evidence::ResearchEvidenceLedger::from_json(text);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_TRUE(json::equal(*read, ledger));
}

TEST(LedgerReading, NullAndMissingOptionalTextReadTheSameEmptyIsPresent) {
  const auto ledger = sample_ledger();
  const std::string text = ledger_text(ledger);
  // The first event (a declaration) writes "branchId":null; drop the key.
  auto missing = research_evidence::ResearchEvidenceLedger::from_json(replace_once(text, "\"branchId\":null,", ""));
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_TRUE(json::equal(*missing, ledger));

  // An empty text is present and empty: the bounded-text rule refuses it.
  auto with_empty = ledger;
  // Resealing after the edit leaves the empty reason as the only fault. The reader therefore
  // reports the text rule's message, not a fingerprint mismatch.
  with_empty.events[0].reason = "";
  reseal(with_empty);
  EXPECT_TRUE(fails_with(research_evidence::ResearchEvidenceLedger::from_json(ledger_text(with_empty)),
                         "Research ledger reason is empty or too long."));
}

TEST(LedgerReading, MetadataMissingOrEmptyGivesTheSamePayload) {
  LedgerBuilder builder("ARM-META");
  research_evidence::ResearchEventInput declared;
  declared.eventType = research_evidence::ResearchEventType::HypothesisDeclared;
  declared.hypothesisId = "H1";
  builder.append(declared);
  const auto ledger = builder.ledger();
  const std::string text = ledger_text(ledger);
  // Asserting that the empty metadata object is present ensures that the removal below really
  // changes the text.
  ASSERT_NE(text.find(",\"metadata\":{}"), std::string::npos);
  auto missing = research_evidence::ResearchEvidenceLedger::from_json(replace_once(text, ",\"metadata\":{}", ""));
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_TRUE(missing->events[0].metadata.empty());
  // The payload digest recomputed from the read event must equal the stored one, so absent
  // metadata hashes the same as {}.
  EXPECT_EQ(research_evidence::sha256_json(research_evidence::ResearchEventInput::from_event(missing->events[0])),
            ledger.events[0].payloadFingerprintSha256);
}

TEST(LedgerReading, MetadataRepeatedKeyKeepsLastAndWritesInKeyOrder) {
  research_evidence::ResearchEventInput payload;
  payload.eventType = research_evidence::ResearchEventType::HypothesisDeclared;
  payload.occurredAt = "t";
  payload.actor = research_evidence::ResearchActor::Agent;
  payload.hypothesisId = "H1";
  payload.metadata = {{"a", "1"}, {"b", "3"}};
  LedgerBuilder builder("ARM-META");
  builder.append(payload);
  const auto ledger = builder.ledger();
  // Stored in descending order with "b" repeated: reads as {"a":"1","b":"3"}.
  const std::string text =
      replace_once(ledger_text(ledger), "\"metadata\":{\"a\":\"1\",\"b\":\"3\"}",
                   "\"metadata\":{\"b\":\"2\",\"a\":\"1\",\"b\":\"3\"}");
  auto read = research_evidence::ResearchEvidenceLedger::from_json(text);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_TRUE(json::equal(*read, ledger));
  // Writing the read event back orders metadata keys a then b and spells every absent optional
  // field as null rather than dropping it.
  EXPECT_EQ(json::to_json(research_evidence::ResearchEventInput::from_event(read->events[0])),
            "{\"eventType\":\"hypothesis_declared\",\"occurredAt\":\"t\",\"actor\":\"agent\","
            "\"hypothesisId\":\"H1\",\"branchId\":null,\"parentBranchId\":null,"
            "\"candidateFingerprintSha256\":null,\"runId\":null,\"proofKey\":null,\"reason\":null,"
            "\"metadata\":{\"a\":\"1\",\"b\":\"3\"}}");
}

TEST(LedgerReading, EnumerationsAcceptTheirStringOrOneKeyObjectOnly) {
  const auto ledger = sample_ledger();
  const std::string text = ledger_text(ledger);
  auto object_form = research_evidence::ResearchEvidenceLedger::from_json(
      replace_once(text, "\"eventType\":\"branch_proposed\"", "\"eventType\":{\"branch_proposed\":null}"));
  ASSERT_TRUE(object_form.has_value()) << object_form.error().message();
  EXPECT_TRUE(json::equal(*object_form, ledger));

  // Variant names are case-sensitive: Agent is refused, and the message lists the three accepted
  // spellings.
  EXPECT_TRUE(fails_with_prefix(
      research_evidence::ResearchEvidenceLedger::from_json(
          replace_once(text, "\"actor\":\"agent\"", "\"actor\":\"Agent\"")),
      "Research ledger JSON failed: unknown variant `Agent`, expected one of `human`, `agent`, `system` at line 1 "
      "column "));
}

TEST(LedgerReading, EventArrayFormTakesFourteenOrFifteenValues) {
  LedgerBuilder builder("ARM-ARRAY");
  builder.declare("H1");
  auto ledger = builder.ledger();
  // Metadata is cleared and the ledger resealed so that one event can be written out by hand as a
  // positional array.
  ledger.events[0].metadata.clear();
  reseal(ledger);
  const auto& e = ledger.events[0];
  // The fields come in order: sequence, the previous, payload and event fingerprints, type, time,
  // actor and hypothesis. Five nulls follow for branch, parent, candidate, run and proof key,
  // giving 13 values.
  const std::string head = "[1,\"" + e.previousEventSha256 + "\",\"" + e.payloadFingerprintSha256 + "\",\"" +
                           e.eventFingerprintSha256 + "\",\"hypothesis_declared\",\"" + e.occurredAt +
                           "\",\"human\",\"H1\",null,null,null,null,null";
  const std::string text = ledger_text(ledger);
  // The offset 10 is the length of "events":[, so start points just past the opening bracket. end
  // points at the array's closing bracket, so with_event swaps the whole array content for one
  // hand-written event.
  const auto start = text.find("\"events\":[") + 10;
  const auto end = text.find("],\"headEventSha256\"");
  const auto with_event = [&](const std::string& event) {
    return text.substr(0, start) + event + text.substr(end);
  };

  // Fourteen values add a null reason and leave metadata out, which reads as empty. Fifteen also
  // supply {}. Both must equal the cleared ledger.
  auto fourteen = research_evidence::ResearchEvidenceLedger::from_json(with_event(head + ",null]"));
  ASSERT_TRUE(fourteen.has_value()) << fourteen.error().message();
  EXPECT_TRUE(json::equal(*fourteen, ledger));
  auto fifteen = research_evidence::ResearchEvidenceLedger::from_json(with_event(head + ",null,{}]"));
  ASSERT_TRUE(fifteen.has_value()) << fifteen.error().message();
  EXPECT_TRUE(json::equal(*fifteen, ledger));

  // Thirteen values fail with a length message that names 15 elements. A sixteenth value is
  // refused with a trailing-characters message instead.
  EXPECT_TRUE(
      fails_with_prefix(research_evidence::ResearchEvidenceLedger::from_json(with_event(head + "]")),
                        "Research ledger JSON failed: invalid length 13, expected struct ResearchLedgerEvent with 15 "
                        "elements at line 1 column "));
  EXPECT_TRUE(fails_with_prefix(research_evidence::ResearchEvidenceLedger::from_json(with_event(head + ",null,{},1]")),
                                "Research ledger JSON failed: trailing characters at line 1 column "));
}

TEST(LedgerReading, RecordFaultsCarryTheReaderText) {
  const std::string text = ledger_text(sample_ledger());
  struct Case {
    std::string text;
    std::string prefix;
  };
  // Each case breaks one record rule: a duplicate key, a renamed required field, a bare string or
  // one-element array as the whole ledger, a negative or fractional sequence, a number for a text,
  // or null for a metadata value. Only prefixes are compared because the column number depends on
  // where the edit lands.
  const Case cases[] = {
      {replace_once(text, "\"objective\":", "\"objective\":\"x\",\"objective\":"),
       "Research ledger JSON failed: duplicate field `objective` at line 1 column "},
      {replace_once(text, "\"createdAt\":", "\"createdAt_\":"),
       "Research ledger JSON failed: missing field `createdAt` at line 1 column "},
      {"\"ledger\"", "Research ledger JSON failed: invalid type: string \"ledger\", expected struct "
                     "ResearchEvidenceLedger at line 1 column "},
      {"[\"velmora.research_evidence_ledger.v1\"]",
       "Research ledger JSON failed: invalid length 1, expected struct ResearchEvidenceLedger with 6 elements"},
      {replace_once(text, "\"sequence\":1", "\"sequence\":-1"), "Research ledger JSON failed: invalid value: "},
      {replace_once(text, "\"sequence\":1", "\"sequence\":1.0"), "Research ledger JSON failed: invalid type: "},
      {replace_once(text, "\"reason\":null", "\"reason\":5"), "Research ledger JSON failed: invalid type: integer 5"},
      {replace_once(text, "\"metadata\":{\"source\":\"planner\"}", "\"metadata\":{\"source\":null}"),
       "Research ledger JSON failed: invalid type: null"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(fails_with_prefix(research_evidence::ResearchEvidenceLedger::from_json(c.text), c.prefix));
  }
}

TEST(LedgerReading, EventEqualityCoversMetadata) {
  const auto ledger = sample_ledger();
  auto a = ledger.events[0];
  auto b = a;
  // Changing one metadata value, or setting the parent branch to an empty string, must each break
  // equality. So == compares metadata and tells an empty text from the original value.
  EXPECT_TRUE(a == b);
  b.metadata["source"] = "planner2";
  EXPECT_FALSE(a == b);
  b = a;
  b.parentBranchId = "";
  EXPECT_FALSE(a == b);
}

}  // namespace
