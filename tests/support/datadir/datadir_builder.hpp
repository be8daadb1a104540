#pragma once
// Builder of a complete valid data directory for tests and examples: the
// native design and lineage stores, one training trace per measured run and
// one research evidence mission per research mission, whose ledger declares,
// proposes, measures and selects every run with the metadata that binds its
// trace.
//
//   auto contents = velmora::test_support::build_data_directory(
//       {velmora::test_support::sample_design("alpha"), velmora::test_support::sample_design("beta", 3, 0)});
//   contents.traces[0].statement = "changed";   // edit what the test targets,
//   test_support::seal_training_trace(contents.traces[0]);  // re-seal it,
//   velmora::test_support::write_data_directory(directory, contents);
//
// Every design of the result compiles to a bundle with a minimum pair overlap
// of 3 to kTrainingObservations.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"
#include "engine/research_evidence/research_evidence.hpp"
#include "platform/json_value.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/evidence/mission_builder.hpp"

namespace velmora::test_support {

using kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt;
using kestrova::research_evidence::ResearchEvidenceLedger;

// Training observations of every generated run.
inline constexpr std::size_t kTrainingObservations = 24;

// Size knobs of a generated directory beyond its designs (used by the data
// directory generator); the defaults are what tests get.
struct DataDirectoryShape {
  std::size_t observations = kTrainingObservations;  // training returns per trace
  std::size_t eventsPerMission = 0;                  // ledgers padded up to this many events
  std::size_t commitsPerMission = 1;                 // commits publishing each mission's ledger
};

// What a data directory holds for a set of locked designs, in memory.
struct DataDirectoryContents {
  std::vector<NativeDesignSpec> designs;  // as given
  std::vector<Value> designRecords;       // sealed, ascending designId
  std::vector<Value> lineageRecords;      // sealed, ascending lineageReceiptId
  // One sealed trace per measured branch, designs and branches in the order given.
  std::vector<AiSearchTrainingTraceReceipt> traces;
  // One sealed ledger per research mission (the lineages' rustResearchMissionId).
  std::map<std::string, ResearchEvidenceLedger> ledgers;
};

// `count` returns drawn deterministically from the seed: a shared swing plus a
// branch-specific part, so different seeds give correlated, distinct series.
std::vector<double> training_returns_for(std::uint64_t seed, std::size_t count = kTrainingObservations);

// The ledger identities recorded for one run.
std::string ledger_branch_for(std::string_view run_id);      // "LB-" + run ID
std::string ledger_hypothesis_for(std::string_view run_id);  // "H-" + run ID

// The sealed trace that a measured branch's run left: the lineage's run,
// mission, proof key and evidence receipt, the design's dataset, native source.
AiSearchTrainingTraceReceipt measured_branch_trace(const NativeDesignSpec& design, const NativeBranchSpec& branch,
                                                   std::size_t observations = kTrainingObservations);

// The selection metadata that binds a trace.
kestrova::research_evidence::Metadata selection_metadata(const AiSearchTrainingTraceReceipt& trace);

// Appends the declaration, proposal, measurement and selection of the trace's run.
void record_selected_run(test_support::LedgerBuilder& ledger, const AiSearchTrainingTraceReceipt& trace);

// Appends `count` events of extra research the state machine accepts: rounds of
// a declared hypothesis whose branch is proposed and pruned, and declarations
// alone for a remainder under three. Identities are "H-pad-<n>" / "LB-pad-<n>".
void pad_ledger(test_support::LedgerBuilder& ledger, std::size_t count);

// Seals every record, trace and ledger for the designs (shape: observations
// and events per mission).
DataDirectoryContents build_data_directory(std::vector<NativeDesignSpec> designs,
                                           const DataDirectoryShape& shape = {});

// Rebuilds every ledger from the current traces (one per trace mission), so
// that a test may change and re-seal a trace and keep it bound. Earlier ledger
// edits are dropped. A ledger with fewer than `events_per_mission` events is
// padded up to it (pad_ledger).
void rebind_ledgers(DataDirectoryContents& contents, std::size_t events_per_mission = 0);

// Writes both native stores, every trace and every mission into the data
// directory, which must exist. Each mission's ledger is published by
// `commits_per_mission` commits (at most one per event) of evenly growing
// prefixes, the last one the whole ledger.
platform::Status<std::string> write_data_directory(const std::string& data_directory,
                                                   const DataDirectoryContents& contents,
                                                   std::size_t commits_per_mission = 1);

// The design store document and the lineage store document of the contents.
Value design_store_of(const DataDirectoryContents& contents);
Value lineage_store_of(const DataDirectoryContents& contents);

}  // namespace velmora::test_support
