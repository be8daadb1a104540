// Ledger validation: text and digest rules, per-type identities, the hash
// chain and every seal, each fault with its exact message.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/research_evidence/research_evidence_internal.hpp"
#include "platform/text.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/evidence/mission_builder.hpp"

namespace {

using velmora::test_support::fails_with;
using velmora::test_support::succeeded;

namespace test_support = velmora::test_support;

namespace research_evidence = kestrova::research_evidence;
using test_support::LedgerBuilder;
using test_support::reseal;
using T = research_evidence::ResearchEventType;

// Declaration (event 0, with metadata), proposal of B1 (1), measurement (2).
research_evidence::ResearchEvidenceLedger base_ledger() {
  // Events 1 and 2 carry the candidate fingerprint, and event 2 also holds the run ID and proof
  // key that several cases below remove or change.
  LedgerBuilder builder("ARM-VALID");
  builder.declare("H1").propose("H1", "B1").measure("H1", "B1");
  return builder.ledger();
}

// One case edits a fresh base ledger. expected is either the literal ok or the exact message that
// validate must return.
struct Case {
  const char* name;
  std::function<void(research_evidence::ResearchEvidenceLedger&)> edit;
  bool seal;  // reseal after the edit (the fault is not a fingerprint fault)
  std::string expected;
};

// Uppercase hex still has the shape of a digest. It therefore separates the digest-format rule,
// which accepts it, from the exact seal comparisons in ChainAndSealFaults, which refuse it.
std::string upper(std::string s) { return platform::text::ascii_upper(s); }

TEST(LedgerValidation, TextDigestAndPerTypeRules) {
  // 2048 bytes is the longest text accepted; 2049 is one byte over.
  const std::string b2048(2048, 'x');
  const std::string b2049(2049, 'x');
  // Whitespace counts only toward emptiness: two spaces, a tab with a space, a newline or an
  // ideographic space are empty. A leading space is kept, and 2047 bytes plus two trailing spaces
  // is 2049 bytes, which is too long. Metadata keys allow 128 bytes, values may be empty, and an
  // entry may take 2048 bytes.
  const Case cases[] = {
      {"valid", [](auto&) {}, true, "ok"},
      {"mission id of two spaces", [](auto& l) { l.header.missionId = "  "; }, true,
       "Research ledger mission ID is empty or too long."},
      {"mission id with leading space", [](auto& l) { l.header.missionId = " ARM-1"; }, true, "ok"},
      {"objective of 2048 bytes", [&](auto& l) { l.header.objective = b2048; }, true, "ok"},
      {"objective of 2049 bytes ending in space",
       [&](auto& l) { l.header.objective = b2048.substr(1) + "  "; }, true,
       "Research ledger objective is empty or too long."},
      {"dataset of 63 digits", [](auto& l) { l.header.datasetFingerprintSha256.pop_back(); }, true,
       "Research ledger dataset fingerprint must be SHA-256."},
      {"dataset in upper case", [](auto& l) { l.header.datasetFingerprintSha256 = upper(l.header.datasetFingerprintSha256); },
       true, "ok"},
      {"protocol version blank", [](auto& l) { l.header.protocolVersion = "\u3000"; }, true,
       "Research ledger protocol version is empty or too long."},
      {"creation timestamp empty", [](auto& l) { l.header.createdAt = ""; }, true,
       "Research ledger creation timestamp is empty or too long."},
      {"event timestamp blank", [](auto& l) { l.events[1].occurredAt = " \t"; }, true,
       "Research ledger event timestamp is empty or too long."},
      {"metadata key of 128 bytes", [](auto& l) { l.events[0].metadata[std::string(128, 'k')] = "v"; }, true, "ok"},
      {"metadata key of 129 bytes", [](auto& l) { l.events[0].metadata[std::string(129, 'k')] = "v"; }, true,
       "A research event metadata key is empty or too long."},
      {"metadata key blank", [](auto& l) { l.events[0].metadata[" "] = "v"; }, true,
       "A research event metadata key is empty or too long."},
      {"metadata value empty", [](auto& l) { l.events[0].metadata["empty"] = ""; }, true, "ok"},
      {"metadata value of 2049 bytes", [&](auto& l) { l.events[0].metadata["long"] = b2049; }, true,
       "A research event metadata value is too long."},
      {"64 metadata entries",
       [](auto& l) {
         // Clearing first leaves exactly 64 entries, which is the limit and passes.
         l.events[0].metadata.clear();
         for (int i = 0; i < 64; ++i) l.events[0].metadata["k" + std::to_string(i)] = "v";
       },
       true, "ok"},
      {"65 metadata entries",
       [](auto& l) {
         // Event 0 already holds metadata, so adding 64 more keys goes past the limit.
         for (int i = 0; i < 64; ++i) l.events[0].metadata["k" + std::to_string(i)] = "v";
       },
       true, "A research event cannot contain more than 64 metadata fields."},
      {"candidate not hex", [](auto& l) { l.events[1].candidateFingerprintSha256->back() = 'g'; }, true,
       "Research ledger candidate fingerprint must be SHA-256."},
      {"candidate upper case throughout",
       [](auto& l) {
         // Both events carrying the candidate change together, so they still agree while showing
         // that uppercase hex passes the format rule.
         for (int i : {1, 2}) l.events[i].candidateFingerprintSha256 = upper(*l.events[i].candidateFingerprintSha256);
       },
       true, "ok"},
      {"hypothesis id empty", [](auto& l) { l.events[1].hypothesisId = ""; }, true,
       "Research ledger hypothesis ID is empty or too long."},
      {"branch id too long", [&](auto& l) { l.events[1].branchId = b2049; }, true,
       "Research ledger branch ID is empty or too long."},
      {"parent branch id blank", [](auto& l) { l.events[2].parentBranchId = "\n"; }, true,
       "Research ledger parent branch ID is empty or too long."},
      {"run id empty", [](auto& l) { l.events[2].runId = ""; }, true, "Research ledger Run ID is empty or too long."},
      {"proof key empty", [](auto& l) { l.events[2].proofKey = ""; }, true,
       "Research ledger ProofKey is empty or too long."},
      {"reason blank", [](auto& l) { l.events[0].reason = "  "; }, true, "Research ledger reason is empty or too long."},
      {"declaration with branch", [](auto& l) { l.events[0].branchId = "B0"; }, true,
       "A hypothesis declaration requires a hypothesis ID and no branch ID."},
      {"declaration without hypothesis", [](auto& l) { l.events[0].hypothesisId.reset(); }, true,
       "A hypothesis declaration requires a hypothesis ID and no branch ID."},
      {"declaration with parent, candidate and reason",
       [](auto& l) {
         // A declaration accepts parent, candidate and reason; only a branch ID, or a missing
         // hypothesis, is refused.
         l.events[0].parentBranchId = "P";
         l.events[0].candidateFingerprintSha256 = std::string(64, 'a');
         l.events[0].reason = "why";
       },
       true, "ok"},
      {"proposal without candidate", [](auto& l) { l.events[1].candidateFingerprintSha256.reset(); }, true,
       "A research branch event requires hypothesis, branch and candidate identities."},
      {"proposal claiming a run", [](auto& l) { l.events[1].runId = "run"; }, true,
       "A proposed branch cannot already claim a proof."},
      {"measurement without proof key", [](auto& l) { l.events[2].proofKey.reset(); }, true,
       "A measured branch requires both Run ID and ProofKey."},
      {"pruned without reason but with run",
       [](auto& l) {
         // The measurement becomes a pruning that keeps its run ID and has no reason. The missing
         // reason is reported, where the next case, with a reason and a proof key, gets the proof
         // message.
         l.events[2].eventType = T::BranchPrunedBeforeBacktest;
         l.events[2].proofKey.reset();
       },
       true, "A pruned branch requires an explicit reason."},
      {"pruned with reason and proof key",
       [](auto& l) {
         l.events[2].eventType = T::BranchPrunedBeforeBacktest;
         l.events[2].runId.reset();
         l.events[2].reason = "slow";
       },
       true, "A branch pruned before backtest cannot claim a proof."},
      {"canceled without reason", [](auto& l) { l.events[2].eventType = T::BranchCanceled; }, true,
       "A rejected or canceled branch requires an explicit reason."},
      {"selected without branch",
       [](auto& l) {
         // A selection without a branch ID fails the shared identity rule for branch events.
         l.events[2].eventType = T::BranchSelected;
         l.events[2].branchId.reset();
       },
       true, "A research branch event requires hypothesis, branch and candidate identities."},
  };
  // Each case starts from a fresh base ledger, so edits never build up from one case to the next.
  for (const auto& c : cases) {
    auto ledger = base_ledger();
    c.edit(ledger);
    // Resealing makes every seal match the edited content, so validate can only find the rule
    // under test.
    if (c.seal) reseal(ledger);
    EXPECT_TRUE(c.expected == "ok" ? succeeded(ledger.validate()) : fails_with(ledger.validate(), c.expected))
        << c.name;
  }
}

TEST(LedgerValidation, ChainAndSealFaults) {
  // None of these cases reseal, so any edit to sealed content shows up as a seal or chain fault.
  // Sequences must run 1, 2, 3: starting at 0, repeating 1 or jumping to 4 each break contiguity.
  // Uppercasing any stored digest is refused because seals are compared byte for byte.
  const Case cases[] = {
      {"schema", [](auto& l) { l.schema = "velmora.research_evidence_ledger.v2"; }, false,
       "Research evidence ledger schema is not supported."},
      {"header edited", [](auto& l) { l.header.objective = "another"; }, false,
       "Research evidence ledger header fingerprint mismatch."},
      {"header fingerprint upper case", [](auto& l) { l.headerFingerprintSha256 = upper(l.headerFingerprintSha256); },
       false, "Research evidence ledger header fingerprint mismatch."},
      {"first sequence 0", [](auto& l) { l.events[0].sequence = 0; }, false,
       "Research evidence ledger sequence is not contiguous."},
      {"second repeats sequence 1", [](auto& l) { l.events[1].sequence = 1; }, false,
       "Research evidence ledger sequence is not contiguous."},
      {"gap", [](auto& l) { l.events[2].sequence = 4; }, false, "Research evidence ledger sequence is not contiguous."},
      {"first predecessor not genesis", [](auto& l) { l.events[0].previousEventSha256 = std::string(64, '1'); }, false,
       "Research evidence ledger chain predecessor mismatch."},
      {"predecessor upper case",
       [](auto& l) { l.events[1].previousEventSha256 = upper(l.events[1].previousEventSha256); }, false,
       "Research evidence ledger chain predecessor mismatch."},
      {"payload edited", [](auto& l) { l.events[2].runId = "run-other"; }, false,
       "Research evidence ledger event payload fingerprint mismatch."},
      {"payload edited and payload fingerprint recomputed",
       [](auto& l) {
         // After the run ID is edited, the payload digest is recomputed, so the payload check
         // passes and the fault moves to the event fingerprint.
         l.events[2].runId = "run-other";
         l.events[2].payloadFingerprintSha256 =
             research_evidence::sha256_json(research_evidence::ResearchEventInput::from_event(l.events[2]));
       },
       false, "Research evidence ledger event fingerprint mismatch."},
      {"payload fingerprint upper case",
       [](auto& l) { l.events[0].payloadFingerprintSha256 = upper(l.events[0].payloadFingerprintSha256); }, false,
       "Research evidence ledger event payload fingerprint mismatch."},
      {"event fingerprint upper case",
       [](auto& l) { l.events[0].eventFingerprintSha256 = upper(l.events[0].eventFingerprintSha256); }, false,
       "Research evidence ledger event fingerprint mismatch."},
      {"head wrong", [](auto& l) { l.headEventSha256 = l.events[1].eventFingerprintSha256; }, false,
       "Research evidence ledger head fingerprint mismatch."},
      {"head upper case", [](auto& l) { l.headEventSha256 = upper(l.headEventSha256); }, false,
       "Research evidence ledger head fingerprint mismatch."},
      {"ledger seal wrong", [](auto& l) { l.ledgerFingerprintSha256 = std::string(64, 'a'); }, false,
       "Research evidence ledger fingerprint mismatch."},
      {"ledger seal upper case", [](auto& l) { l.ledgerFingerprintSha256 = upper(l.ledgerFingerprintSha256); }, false,
       "Research evidence ledger fingerprint mismatch."},
  };
  for (const auto& c : cases) {
    auto ledger = base_ledger();
    c.edit(ledger);
    EXPECT_TRUE(c.expected == "ok" ? succeeded(ledger.validate()) : fails_with(ledger.validate(), c.expected))
        << c.name;
  }
}

TEST(LedgerValidation, EmptyLedgerNeedsTheGenesisHead) {
  auto ledger = LedgerBuilder("ARM-EMPTY").ledger();
  // An empty ledger's head is the genesis value that the builder writes, and validation accepts
  // it.
  EXPECT_EQ(ledger.headEventSha256, std::string(64, '0'));
  EXPECT_TRUE(succeeded(ledger.validate()));
  ledger.headEventSha256 = std::string(64, 'f');
  // The ledger seal is recomputed after the head changes, leaving only the head fault. So even
  // with no events, the head must equal the genesis value.
  ledger.ledgerFingerprintSha256 = ledger.compute_ledger_fingerprint();
  EXPECT_TRUE(fails_with(ledger.validate(), "Research evidence ledger head fingerprint mismatch."));
}

TEST(LedgerValidation, StateMachineFaultsSurfaceThroughValidation) {
  auto ledger = base_ledger();
  // Event 2 becomes a selection of B1, which was only proposed, with run and proof removed. Each
  // event rule still passes, but the branch state machine refuses the move; resealing isolates
  // that fault.
  ledger.events[2].eventType = T::BranchSelected;
  ledger.events[2].runId.reset();
  ledger.events[2].proofKey.reset();
  reseal(ledger);
  EXPECT_TRUE(fails_with(ledger.validate(), "Research branch state transition is not allowed."));
  // Reading the same text also validates it, and the parse error wraps the same message behind the
  // reader's display prefix.
  auto read = research_evidence::ResearchEvidenceLedger::from_json(test_support::ledger_text(ledger));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().display(), "Kestrova parse error: Research branch state transition is not allowed.");
}

// Digests computed independently with a one-off Python script (json.dumps with
// separators (",", ":") and ensure_ascii=False over the same records, then
// hashlib.sha256), not with this code.
TEST(LedgerValidation, GoldenLedgerDigests) {
  // Builds the six-event golden ledger. Every digest below must match byte for byte, so any change
  // to field order, spelling or serialization shows up here.
  const auto ledger = test_support::golden_ledger_builder(6).ledger();
  EXPECT_EQ(ledger.headerFingerprintSha256, "8a5204423df7824a7be36d28e3a031d1aa0904795456e6f8a09cbe172ff9f1d2");
  const char* payloads[] = {
      "356fff3800b216d916033ce501f9e211e411634fb8d93c9c9671bd5bbfb2209d",
      "95d3cf349d1d414573bdfcaa8de0d797442cb57ad17040ad4dec210dd595e499",
      "b5f6d628e2082dc1b80ef11d9c0c79a6f90b745d887dff4829cea8f21e6a0753",
      "0a722e0cdd64c916e8912c0b805d083d8bd7e99d4f6d9370f475a0385e6db700",
      "22b1788cb925714dcf646a08f2130d1fcf8ff90247256c7355720a12bafe0d83",
      "d6ded7defe9fa7e06d18802fae074be0537a2c06f2417c57e57516f19c065178",
  };
  const char* events[] = {
      "0d0fadbe09870f43af68d7c7e5ef056136471035482ddef55053bc098361a1fb",
      "e61c3c616aa5129eac4b4d78165ec8b85882d13ef1cf96bd73b160305c9635cc",
      "acebdaf72d3e1b8ccaad05e4b4484e7106c94eff7e3b0122e47378b766f48a4c",
      "97d8e995a0df08b061dac842e48c046dc83b4eb9c2952fb75f303125418ad6c0",
      "3e883e31e28f7fca8835625de0bebba142023a1152d487ec113efe7ecd692df4",
      "ba3cc6d3f3724bb0c1a92e22514acb6956de6f0e60ad118d4daca35acf92c6ae",
  };
  ASSERT_EQ(ledger.events.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ledger.events[i].payloadFingerprintSha256, payloads[i]) << i;
    EXPECT_EQ(ledger.events[i].eventFingerprintSha256, events[i]) << i;
  }
  // The head must equal the last event's fingerprint.
  EXPECT_EQ(ledger.headEventSha256, "ba3cc6d3f3724bb0c1a92e22514acb6956de6f0e60ad118d4daca35acf92c6ae");
  EXPECT_EQ(ledger.ledgerFingerprintSha256, "56a46b69551ad45406efd73e0c7127c854dc13785668643547643c7531c21c4e");
  // The golden ledger must also validate, so the builder's seals and validate's recomputation
  // agree with the independently computed digests.
  EXPECT_TRUE(succeeded(ledger.validate()));
}

}  // namespace
