// The research evidence ledger over one snapshot text: the reader and the full
// validation. Invariants: nothing crashes; every refusal is a non-empty
// message; an accepted ledger summarises, prints and reads back equal. A
// ledger that reads is also resealed (every fingerprint recomputed from its
// fields) and validated again, so mutated events reach the bounds checks and
// the branch state machine behind the fingerprints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/research_evidence/research_evidence_internal.hpp"
#include "fuzz/require.hpp"
#include "platform/json_record.hpp"

namespace {

namespace re = kestrova::research_evidence;

void require_summary(const re::ResearchEvidenceLedger& ledger) {
  const auto summary = ledger.summary();
  require(summary.has_value());
  require(summary->eventCount == ledger.events.size());
  require(summary->rawTrialCount == summary->proposedBranchCount);
  require(summary->headEventSha256 == ledger.headEventSha256);
}

void reseal(re::ResearchEvidenceLedger& ledger) {
  ledger.headerFingerprintSha256 = re::sha256_json(ledger.header);
  std::string predecessor(re::kGenesisPredecessor);
  std::uint64_t position = 0;
  for (auto& event : ledger.events) {
    event.sequence = ++position;
    event.previousEventSha256 = predecessor;
    re::ResearchEventInput payload = re::ResearchEventInput::from_event(event);
    event.payloadFingerprintSha256 = re::sha256_json(payload);
    const re::ResearchEventEnvelope envelope{std::string(re::kLedgerSchema), position, event.previousEventSha256,
                                             event.payloadFingerprintSha256, std::move(payload)};
    event.eventFingerprintSha256 = re::sha256_json(envelope);
    predecessor = event.eventFingerprintSha256;
  }
  ledger.headEventSha256 = predecessor;
  ledger.ledgerFingerprintSha256 = ledger.compute_ledger_fingerprint();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ledger = re::ResearchEvidenceLedger::from_json(text);
  if (ledger) {
    require_summary(*ledger);
    const std::string printed = platform::json::to_json(*ledger);
    const auto again = re::ResearchEvidenceLedger::from_json(printed);
    require(again.has_value());
    require(platform::json::equal(*again, *ledger));
  } else {
    require(!ledger.error().message().empty());
  }

  auto record = platform::json::read_json<re::ResearchEvidenceLedger>(text);
  if (!record) return 0;
  reseal(*record);
  if (const auto status = record->validate(); status) {
    require_summary(*record);
  } else {
    require(!status.error().message().empty());
  }
  return 0;
}
