// Research evidence: validating a ledger and inspecting a stored mission.
// Throughput is reported in snapshot bytes per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/research_evidence/research_evidence_internal.hpp"
#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"
#include "tests/support/evidence/mission_builder.hpp"

namespace {

namespace research_evidence = kestrova::research_evidence;
namespace research_evidence_store = kestrova::research_evidence_store;

// One hypothesis, then `branches` branches each proposed and measured.
research_evidence::ResearchEvidenceLedger make_ledger(int branches) {
  // The ledger holds one declared event plus two per branch, so 2 × branches + 1 events: 33 for 16
  // branches and 2,049 for 1,024.
  research_evidence::ResearchEvidenceLedger ledger;
  ledger.schema = research_evidence::kLedgerSchema;
  ledger.header = {"ARM-BENCH", "Benchmark mission", std::string(64, 'a'), "1", "2026-01-01T00:00:00Z",
                   research_evidence::ResearchActor::Human};
  ledger.headerFingerprintSha256 = research_evidence::sha256_json(ledger.header);
  // The chain starts from the genesis predecessor. Each event then links to the fingerprint of the
  // event before it.
  std::string predecessor(research_evidence::kGenesisPredecessor);
  const auto add = [&](research_evidence::ResearchEventInput payload) {
    research_evidence::ResearchLedgerEvent e;
    // Sequences start at 1, because the size is read before the push.
    e.sequence = ledger.events.size() + 1;
    e.previousEventSha256 = predecessor;
    e.payloadFingerprintSha256 = research_evidence::sha256_json(payload);
    // The event fingerprint covers the schema, sequence, predecessor, payload fingerprint and
    // payload. Changing any earlier event would therefore change every later fingerprint.
    e.eventFingerprintSha256 = research_evidence::sha256_json(research_evidence::ResearchEventEnvelope{
        std::string(research_evidence::kLedgerSchema), e.sequence, predecessor, e.payloadFingerprintSha256, payload});
    e.eventType = payload.eventType;
    e.occurredAt = payload.occurredAt;
    e.actor = payload.actor;
    e.hypothesisId = payload.hypothesisId;
    e.branchId = payload.branchId;
    e.candidateFingerprintSha256 = payload.candidateFingerprintSha256;
    e.runId = payload.runId;
    e.proofKey = payload.proofKey;
    e.metadata = payload.metadata;
    // The predecessor advances only after this event's fingerprint is computed, so the next event
    // chains onto it.
    predecessor = e.eventFingerprintSha256;
    ledger.events.push_back(std::move(e));
  };
  research_evidence::ResearchEventInput declared;
  declared.eventType = research_evidence::ResearchEventType::HypothesisDeclared;
  declared.occurredAt = "2026-01-01T00:00:01Z";
  declared.hypothesisId = "H1";
  add(declared);
  for (int i = 0; i < branches; ++i) {
    research_evidence::ResearchEventInput p;
    p.eventType = research_evidence::ResearchEventType::BranchProposed;
    p.occurredAt = "2026-01-01T00:00:02Z";
    p.actor = research_evidence::ResearchActor::Agent;
    p.hypothesisId = "H1";
    p.branchId = "B" + std::to_string(i);
    p.candidateFingerprintSha256 = platform::sha256_hex(*p.branchId);
    p.metadata = {{"family", "trend"}, {"seed", std::to_string(i)}};
    add(p);
    // The same payload is reused, keeping its branch identifier, candidate fingerprint and
    // metadata. Only the type, run identifier and proof key are added for the measured event.
    p.eventType = research_evidence::ResearchEventType::BranchMeasured;
    p.runId = "run-" + *p.branchId;
    p.proofKey = "proof-" + *p.branchId;
    add(p);
  }
  // The head is the last event's fingerprint. With zero branches, it is the declared event's.
  ledger.headEventSha256 = predecessor;
  // The ledger fingerprint is computed last, after every other field is set.
  ledger.ledgerFingerprintSha256 = ledger.compute_ledger_fingerprint();
  return ledger;
}

void BM_LedgerFromJson(benchmark::State& state) {
  // The argument is the branch count, so the text grows with 2 × range + 1 events.
  const std::string text = platform::json::to_json(make_ledger(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto ledger = research_evidence::ResearchEvidenceLedger::from_json(text);
    if (!ledger) state.SkipWithError(ledger.error().message().c_str());
    benchmark::DoNotOptimize(ledger);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LedgerFromJson)->Arg(16)->Arg(1024);

void BM_StoreInspect(benchmark::State& state) {
  const velmora::test_support::TemporaryDirectory root;
  const auto ledger = make_ledger(static_cast<int>(state.range(0)));
  // The text is used only to size the throughput, while the mission itself is committed from the
  // ledger object.
  const std::string text = platform::json::to_json(ledger);
  velmora::test_support::MissionWriter mission(root.path(), "ARM-BENCH");
  if (auto committed = mission.commit(ledger); !committed) {
    state.SkipWithError(committed.error().c_str());
    return;
  }

  // The store is opened once, and every iteration inspects the same committed mission.
  const research_evidence_store::ResearchEvidenceStore store{root.path()};
  for (auto _ : state) {
    auto receipt = store.inspect("ARM-BENCH");
    if (!receipt) state.SkipWithError(receipt.error().message().c_str());
    benchmark::DoNotOptimize(receipt);
  }
  // Bytes are counted as the ledger's JSON text size, iterations times that length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StoreInspect)->Arg(1024);

}  // namespace
