// Research evidence: validating a ledger and inspecting a stored mission.
// Throughput is reported in snapshot bytes per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/research_evidence/research_evidence_internal.hpp"
#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"

namespace {

namespace re = kestrova::research_evidence;
namespace res = kestrova::research_evidence_store;

// One hypothesis, then `branches` branches each proposed and measured.
re::ResearchEvidenceLedger make_ledger(int branches) {
  re::ResearchEvidenceLedger ledger;
  ledger.schema = re::kLedgerSchema;
  ledger.header = {"ARM-BENCH", "Benchmark mission", std::string(64, 'a'), "1", "2026-01-01T00:00:00Z",
                   re::ResearchActor::Human};
  ledger.headerFingerprintSha256 = re::sha256_json(ledger.header);
  std::string predecessor(re::kGenesisPredecessor);
  const auto add = [&](re::ResearchEventInput payload) {
    re::ResearchLedgerEvent e;
    e.sequence = ledger.events.size() + 1;
    e.previousEventSha256 = predecessor;
    e.payloadFingerprintSha256 = re::sha256_json(payload);
    e.eventFingerprintSha256 = re::sha256_json(
        re::ResearchEventEnvelope{std::string(re::kLedgerSchema), e.sequence, predecessor, e.payloadFingerprintSha256, payload});
    e.eventType = payload.eventType;
    e.occurredAt = payload.occurredAt;
    e.actor = payload.actor;
    e.hypothesisId = payload.hypothesisId;
    e.branchId = payload.branchId;
    e.candidateFingerprintSha256 = payload.candidateFingerprintSha256;
    e.runId = payload.runId;
    e.proofKey = payload.proofKey;
    e.metadata = payload.metadata;
    predecessor = e.eventFingerprintSha256;
    ledger.events.push_back(std::move(e));
  };
  re::ResearchEventInput declared;
  declared.eventType = re::ResearchEventType::HypothesisDeclared;
  declared.occurredAt = "2026-01-01T00:00:01Z";
  declared.hypothesisId = "H1";
  add(declared);
  for (int i = 0; i < branches; ++i) {
    re::ResearchEventInput p;
    p.eventType = re::ResearchEventType::BranchProposed;
    p.occurredAt = "2026-01-01T00:00:02Z";
    p.actor = re::ResearchActor::Agent;
    p.hypothesisId = "H1";
    p.branchId = "B" + std::to_string(i);
    p.candidateFingerprintSha256 = platform::sha256_hex(*p.branchId);
    p.metadata = {{"family", "trend"}, {"seed", std::to_string(i)}};
    add(p);
    p.eventType = re::ResearchEventType::BranchMeasured;
    p.runId = "run-" + *p.branchId;
    p.proofKey = "proof-" + *p.branchId;
    add(p);
  }
  ledger.headEventSha256 = predecessor;
  ledger.ledgerFingerprintSha256 = ledger.compute_ledger_fingerprint();
  return ledger;
}

void BM_LedgerFromJson(benchmark::State& state) {
  const std::string text = platform::json::to_json(make_ledger(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto ledger = re::ResearchEvidenceLedger::from_json(text);
    if (!ledger) state.SkipWithError(ledger.error().message().c_str());
    benchmark::DoNotOptimize(ledger);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LedgerFromJson)->Arg(16)->Arg(1024);

void BM_StoreInspect(benchmark::State& state) {
  char pattern[] = "/tmp/evidence-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string root = pattern;
  const auto ledger = make_ledger(static_cast<int>(state.range(0)));
  const std::string text = platform::json::to_json(ledger);
  const std::string mission = root + "/" + res::mission_directory_name("ARM-BENCH");
  std::filesystem::create_directories(mission + "/commits");
  std::filesystem::create_directories(mission + "/snapshots");
  const std::string content = platform::sha256_hex(text);
  std::ofstream(mission + "/snapshots/" + content + ".json", std::ios::binary) << text;
  res::StoreCommit commit{std::string(res::kCommitSchema), res::kCommitVersion, 0, "ARM-BENCH",
                          ledger.headerFingerprintSha256, std::string(re::kGenesisPredecessor),
                          res::SnapshotPointer{0, ledger.events.size(), ledger.ledgerFingerprintSha256, content}, ""};
  commit.commitFingerprintSha256 = res::commit_fingerprint(commit);
  std::ofstream(mission + "/commits/000000000000-" + commit.commitFingerprintSha256 + ".json", std::ios::binary)
      << platform::json::to_json(commit);

  const res::ResearchEvidenceStore store{root};
  for (auto _ : state) {
    auto receipt = store.inspect("ARM-BENCH");
    if (!receipt) state.SkipWithError(receipt.error().message().c_str());
    benchmark::DoNotOptimize(receipt);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_StoreInspect)->Arg(1024);

}  // namespace
