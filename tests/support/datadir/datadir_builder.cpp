/*
 * Builds deterministic data directory contents for tests and writes them to disk.
 * `build_data_directory` seals a design and lineage record per design and one training trace per
 * measured branch, then `rebind_ledgers` gives each mission a ledger recording every trace's run.
 * A run's selection event copies fingerprints from its trace, so a trace edited later must be
 * re-sealed and rebound. `write_data_directory` writes the stores and traces, then publishes each
 * ledger as a series of growing prefixes.
 */
#include "tests/support/datadir/datadir_builder.hpp"

#include <algorithm>
#include <utility>

#include "platform/files.hpp"
#include "tests/support/evidence/trace_builder.hpp"
#include "src/store_documents/data_directory_layout.hpp"

namespace velmora::test_support {

namespace research_evidence = kestrova::research_evidence;

namespace {

// Exact binary fractions from integers, so every series is the same on any machine.
double scaled(std::uint64_t units) { return static_cast<double>(units) / 65536.0; }

// Fields shared by a run's proposal, measurement and selection. Hypothesis and branch IDs come
// from the run ID, and the candidate is the trace's selected candidate; callers add run, proof
// key, actor or metadata.
research_evidence::ResearchEventInput run_event(research_evidence::ResearchEventType type,
                                                const AiSearchTrainingTraceReceipt& trace) {
  research_evidence::ResearchEventInput event;
  event.eventType = type;
  event.actor = research_evidence::ResearchActor::Agent;
  event.hypothesisId = ledger_hypothesis_for(trace.runId);
  event.branchId = ledger_branch_for(trace.runId);
  event.candidateFingerprintSha256 = trace.selectedCandidateFingerprintSha256;
  return event;
}

}  // namespace

std::vector<double> training_returns_for(std::uint64_t seed, std::size_t count) {
  std::vector<double> returns;
  returns.reserve(count);
  // Each step advances the 64-bit state with a multiply-add that wraps modulo 2^64, so a seed
  // always yields the same series.
  std::uint64_t state = seed * 2654435761ull + 97;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shared swing depends only on i and is the same for every seed. (i*7)%11 runs over 0..10,
    // so it spans -5..5 units: i=1 gives +2 and i=2 gives -2.
    const double shared_swing = scaled((i * 7) % 11) - scaled(5);
    // The seed-specific part takes state bits from 40 up, modulo 9, giving -4..4 units.
    const double own_part = scaled((state >> 40) % 9) - scaled(4);
    // Dividing by 512 is exact, so each return is a multiple of 1/2^25 with magnitude at most
    // 9/2^25.
    returns.push_back((shared_swing + own_part) / 512.0);
  }
  return returns;
}

std::string ledger_branch_for(std::string_view run_id) { return "LB-" + std::string(run_id); }
std::string ledger_hypothesis_for(std::string_view run_id) { return "H-" + std::string(run_id); }

AiSearchTrainingTraceReceipt measured_branch_trace(const NativeDesignSpec& design, const NativeBranchSpec& branch,
                                                   std::size_t observations) {
  // Starts from the golden trace and overrides every field tied to this design and branch. The
  // selected candidate comes from the same "LB-" identity the ledger uses.
  AiSearchTrainingTraceReceipt trace = test_support::golden_training_trace();
  trace.researchMissionId = branch.rustResearchMissionId;
  trace.runId = branch.runId;
  trace.proofKey = branch.runFingerprint;
  trace.sourceKind = "native";
  trace.strategyName = branch.family + " " + branch.branchKey;
  trace.proofDatasetFingerprintSha256 = design.datasetFingerprintSha256;
  trace.trainingScopeFingerprintSha256 = digest_of("training scope:" + design.tag);
  trace.candidateUniverseFingerprintSha256 = digest_of("candidate universe:" + branch.runId);
  trace.selectedCandidateFingerprintSha256 = test_support::candidate_for(ledger_branch_for(branch.runId));
  trace.researchEvidenceReceiptSha256 = branch.researchEvidenceReceiptSha256;
  test_support::set_training_returns(trace, training_returns_for(branch.seed, observations));
  // Sealed last, after the returns are set, as the header's edit-then-reseal usage requires.
  test_support::seal_training_trace(trace);
  return trace;
}

research_evidence::Metadata selection_metadata(const AiSearchTrainingTraceReceipt& trace) {
  // Observation count is carried as decimal text, since metadata values are strings.
  return {
      {"aiSearchTrainingTraceReceiptSha256", trace.receiptFingerprintSha256},
      {"researchEvidenceReceiptSha256", trace.researchEvidenceReceiptSha256},
      {"candidateUniverseFingerprintSha256", trace.candidateUniverseFingerprintSha256},
      {"aiSearchProofDatasetFingerprintSha256", trace.proofDatasetFingerprintSha256},
      {"aiSearchTrainingScopeFingerprintSha256", trace.trainingScopeFingerprintSha256},
      {"aiSearchTrainingReturnSeriesFingerprintSha256", trace.trainingReturnSeriesFingerprintSha256},
      {"aiSearchTrainingObservationCount", std::to_string(trace.observationCount)},
  };
}

// Four events per run in a fixed order: declared by a human, proposed by the agent, measured by
// the system and selected by the agent. Only the last two carry run ID and proof key.
void record_selected_run(test_support::LedgerBuilder& ledger, const AiSearchTrainingTraceReceipt& trace) {
  research_evidence::ResearchEventInput declared;
  declared.eventType = research_evidence::ResearchEventType::HypothesisDeclared;
  declared.actor = research_evidence::ResearchActor::Human;
  declared.hypothesisId = ledger_hypothesis_for(trace.runId);
  ledger.append(std::move(declared));
  ledger.append(run_event(research_evidence::ResearchEventType::BranchProposed, trace));
  research_evidence::ResearchEventInput measured =
      run_event(research_evidence::ResearchEventType::BranchMeasured, trace);
  measured.runId = trace.runId;
  measured.proofKey = trace.proofKey;
  measured.actor = research_evidence::ResearchActor::System;
  ledger.append(std::move(measured));
  research_evidence::ResearchEventInput selected =
      run_event(research_evidence::ResearchEventType::BranchSelected, trace);
  selected.runId = trace.runId;
  selected.proofKey = trace.proofKey;
  selected.metadata = selection_metadata(trace);
  ledger.append(std::move(selected));
}

void pad_ledger(test_support::LedgerBuilder& ledger, std::size_t count) {
  // Example: count 7 gives two propose-and-prune rounds of three events, then a lone declaration,
  // which is 7 events over H-pad-0..2.
  for (std::size_t n = 0; count > 0; ++n) {
    const std::string hypothesis = "H-pad-" + std::to_string(n);
    const std::string branch = "LB-pad-" + std::to_string(n);
    ledger.declare(hypothesis);
    if (count < 3) {
      --count;
      continue;
    }
    ledger.propose(hypothesis, branch).prune(hypothesis, branch);
    count -= 3;
  }
}

void rebind_ledgers(DataDirectoryContents& contents, std::size_t events_per_mission) {
  std::map<std::string, test_support::LedgerBuilder> ledgers;
  for (const auto& trace : contents.traces) {
    // The map orders missions, and try_emplace creates a mission's builder only for its first
    // trace. Later traces of that mission append to the same ledger in trace order.
    auto ledger = ledgers.try_emplace(trace.researchMissionId, trace.researchMissionId).first;
    record_selected_run(ledger->second, trace);
  }
  // Old ledgers are discarded, including any mission no trace names any more.
  contents.ledgers.clear();
  for (auto& [mission, ledger] : ledgers) {
    // Example: one trace records 4 events, so 10 per mission pads 6, which is two full rounds.
    if (ledger.event_count() < events_per_mission) pad_ledger(ledger, events_per_mission - ledger.event_count());
    contents.ledgers.emplace(mission, ledger.ledger());
  }
}

DataDirectoryContents build_data_directory(std::vector<NativeDesignSpec> designs, const DataDirectoryShape& shape) {
  DataDirectoryContents contents;
  for (const auto& design : designs) {
    // The lineage record is built from the design record, so the record is moved only afterwards.
    Value record = native_design_record(design);
    contents.lineageRecords.push_back(native_lineage_record(design, record));
    contents.designRecords.push_back(std::move(record));
    for (const auto& branch : design.branches)
      if (branch.measured) contents.traces.push_back(measured_branch_trace(design, branch, shape.observations));
  }
  contents.designRecords = sorted_by(std::move(contents.designRecords), "designId");
  contents.lineageRecords = sorted_by(std::move(contents.lineageRecords), "lineageReceiptId");
  rebind_ledgers(contents, shape.eventsPerMission);
  // `designs` is moved only after the loop has finished reading it.
  contents.designs = std::move(designs);
  return contents;
}

Value design_store_of(const DataDirectoryContents& contents) { return native_design_store(contents.designRecords); }
Value lineage_store_of(const DataDirectoryContents& contents) { return native_lineage_store(contents.lineageRecords); }

platform::Status<std::string> write_data_directory(const std::string& data_directory,
                                                   const DataDirectoryContents& contents,
                                                   std::size_t commits_per_mission) {
  // TRY returns at the first failure, leaving whatever was written so far in place.
  TRY(write_native_stores(data_directory, design_store_of(contents), lineage_store_of(contents)));
  for (const auto& trace : contents.traces) TRY(write_training_trace(data_directory, trace));
  for (const auto& [mission, ledger] : contents.ledgers) {
    test_support::MissionWriter writer(platform::files::join(data_directory, store_documents::kResearchEvidenceDirectory),
                                       mission);
    // Every commit must add at least one event to the one before it.
    const std::size_t events = ledger.events.size();
    // A request of 0 becomes one commit, and the count never exceeds the events. Example: 3
    // commits over 10 events publish prefixes of 3, then 6, then the whole ledger.
    const std::size_t commits = std::clamp<std::size_t>(commits_per_mission, 1, std::max<std::size_t>(events, 1));
    for (std::size_t k = 1; k < commits; ++k) TRY(writer.commit(ledger_prefix(ledger, k * events / commits)));
    TRY(writer.commit(ledger));
  }
  return platform::ok();
}

}  // namespace velmora::test_support
