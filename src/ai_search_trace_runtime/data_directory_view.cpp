/*
 * Keeps, for one request, everything the native design authority reads from the data directory.
 * The two native stores load once into optionals and stay until the view is destroyed. Missions
 * and traces go through keep_document into maps keyed by identifier, and bundles into a map keyed
 * by design and then overlap; each kept value has a node in the recency list that carries its
 * estimated bytes. A caller brackets each design's compilation with begin_bundle and end_bundle,
 * so the documents read in between can be released once the bundle is kept. enforce_budget runs
 * after every insertion: it first drops the texts of return series, then evicts the least recently
 * used entries.
 */
#include "src/ai_search_trace_runtime/data_directory_view.hpp"

#include <utility>

#include "platform/files.hpp"
#include "src/ai_search_trace_runtime/ai_search_trace_runtime.hpp"
#include "src/ai_search_trace_runtime/design_bundle.hpp"
#include "src/ai_search_trace_runtime/trace_binding.hpp"

namespace velmora::ai_search_trace_runtime {

namespace {

using kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt;
using kestrova::model::EngineError;
using kestrova::research_evidence::ResearchEvidenceLedger;
using kestrova::research_evidence_store::ResearchEvidenceStore;
using kestrova::research_evidence_store::ResearchEvidenceStoreReceipt;

// Rough sizes of what a kept value holds beyond its return series: they only
// need to be of the right order for the budget to bound memory.
constexpr std::size_t kEntryBytes = 256;
constexpr std::size_t kTraceBytes = 4096;
constexpr std::size_t kLedgerEventBytes = 2048;
constexpr std::size_t kCommitBytes = 1024;
constexpr std::size_t kBranchBytes = 4096;
constexpr std::size_t kBundleBytes = 16384;

// A kept failure costs the base entry plus its message: a string error is measured directly, any
// other error through display(). A 40-character message costs 256 + 40 = 296.
template <class T, class E>
std::size_t failure_bytes(const platform::Result<T, E>& outcome) {
  if constexpr (std::is_same_v<E, std::string>) return kEntryBytes + outcome.error().size();
  else return kEntryBytes + outcome.error().display().size();
}

// For example, a ledger of 10 events with 3 commits is estimated at 256 + 10·2048 + 3·1024 = 23808
// bytes.
std::size_t mission_bytes(const kestrova::research_evidence_store::LoadedMission& load) {
  return kEntryBytes + load.ledger.events.size() * kLedgerEventBytes + load.commits.size() * kCommitBytes;
}

std::size_t trace_bytes(const AiSearchTrainingTraceReceipt& trace) {
  return kTraceBytes + trace.alignedTrainingReturns.held_bytes();
}

// Unmeasured branches cost only kBranchBytes. Two branches, one holding 10000 bytes of returns,
// give 16384 + 2·4096 + 10000 = 34576.
std::size_t bundle_bytes(const LockedNativeAiSearchTrialRegisterBundle& bundle) {
  std::size_t bytes = kBundleBytes;
  for (const auto& branch : bundle.registerInput.branches) {
    bytes += kBranchBytes;
    if (branch.measuredTrainingReturns) bytes += branch.measuredTrainingReturns->held_bytes();
  }
  return bytes;
}

// The sum of what drop_text reports freed for each measured series; the series themselves stay in
// the bundle.
std::size_t drop_texts(const LockedNativeAiSearchTrialRegisterBundle& bundle) {
  std::size_t freed = 0;
  for (const auto& branch : bundle.registerInput.branches)
    if (branch.measuredTrainingReturns) freed += branch.measuredTrainingReturns->drop_text();
  return freed;
}

}  // namespace

DataDirectoryView::DataDirectoryView(std::string data_directory, std::size_t kept_bytes_budget)
    : data_directory_(std::move(data_directory)), budget_(kept_bytes_budget) {}

DataDirectoryView::~DataDirectoryView() = default;

platform::Result<const VerifiedDesignStore*, std::string> DataDirectoryView::design_store() {
  // A failed load is kept too, so every later call returns the same message without reading the
  // file again.
  if (!design_store_) design_store_.emplace(load_verified_design_store(data_directory_));
  return lend(*design_store_);
}

platform::Result<const VerifiedLineageStore*, std::string> DataDirectoryView::lineage_store() {
  if (!lineage_store_) {
    // A design store failure returns here before the lineage file is read, and lineage_store_
    // stays empty.
    ASSIGN_OR_RETURN(const VerifiedDesignStore* designs, design_store());
    lineage_store_.emplace(load_verified_lineage_store(data_directory_, *designs));
  }
  return lend(*lineage_store_);
}

// ---- Documents -----------------------------------------------------------------------

template <class Outcome, class Load>
Outcome DataDirectoryView::keep_document(std::map<std::string, Kept<Outcome>, std::less<>>& kept, Kind kind,
                                         std::string_view key, Load&& load) {
  // The read is recorded before the lookup, so a document answered from the map still counts as
  // read by the bundle being made and is considered for release at end_bundle.
  record_read(kind, key);
  if (auto found = kept.find(key); found != kept.end()) {
    touch(found->second.entry);
    return found->second.outcome;
  }
  Outcome outcome = load();
  // Every document entry is remembered with overlap 0; only bundles use that field.
  auto entry = remember(kind, std::string(key), 0, estimate_outcome(outcome));
  kept.emplace(std::string(key), Kept<Outcome>{outcome, entry});
  // Eviction may remove the entry just added if it alone passes the budget. The caller still gets
  // the value, because `outcome` is returned as its own shared pointer.
  enforce_budget();
  return outcome;
}

DataDirectoryView::MissionOutcome DataDirectoryView::mission(std::string_view mission_id) {
  return keep_document(missions_, Kind::Mission, mission_id, [&] {
    const ResearchEvidenceStore store{platform::files::join(data_directory_, kResearchEvidenceDirectory)};
    auto load = store.load(mission_id);
    // The Mission starts with no inspection; inspect_evidence fills it in on first use.
    return load ? MissionOutcome(std::make_shared<Mission>(Mission{std::move(load).value(), {}}))
                : MissionOutcome(platform::fail(std::move(load).error()));
  });
}

Lent<ResearchEvidenceStoreReceipt, EngineError> DataDirectoryView::inspect_evidence(std::string_view mission_id) {
  ASSIGN_OR_RETURN(std::shared_ptr<Mission> loaded, mission(mission_id));
  // The receipt is derived once per kept load, and a failed derivation is kept in the Mission as
  // well, so TRY returns the same error on every call.
  if (!loaded->inspection)
    loaded->inspection.emplace(kestrova::research_evidence_store::receipt_for_loaded(loaded->load));
  TRY(*loaded->inspection);
  // Aliasing pointer: it shares ownership of the whole Mission but points at its receipt, so
  // evicting the mission entry does not free a receipt a step still holds.
  return std::shared_ptr<const ResearchEvidenceStoreReceipt>(loaded, &loaded->inspection->value());
}

Lent<ResearchEvidenceLedger, EngineError> DataDirectoryView::read_evidence(std::string_view mission_id) {
  ASSIGN_OR_RETURN(std::shared_ptr<Mission> loaded, mission(mission_id));
  // The same aliasing for the ledger. Reading the ledger never derives the inspection.
  return std::shared_ptr<const ResearchEvidenceLedger>(loaded, &loaded->load.ledger);
}

Lent<AiSearchTrainingTraceReceipt, std::string> DataDirectoryView::training_trace(std::string_view run_id) {
  return keep_document(traces_, Kind::Trace, run_id, [&] {
    auto read = read_training_trace(data_directory_, run_id);
    return read ? TraceOutcome(std::make_shared<const AiSearchTrainingTraceReceipt>(std::move(read).value()))
                : TraceOutcome(platform::fail(std::move(read).error()));
  });
}

// ---- Bundles -------------------------------------------------------------------------

std::optional<DataDirectoryView::BundleOutcome> DataDirectoryView::kept_bundle(std::string_view design_id,
                                                                              std::uint64_t minimum_pair_overlap) {
  // Looking up a bundle records no read and loads nothing. A hit moves the entry to the most
  // recent end and marks it stale.
  const auto design = bundles_.find(design_id);
  if (design == bundles_.end()) return std::nullopt;
  const auto found = design->second.find(minimum_pair_overlap);
  if (found == design->second.end()) return std::nullopt;
  touch(found->second.entry);
  return found->second.outcome;
}

// Any read list not yet ended is discarded and a new, empty one starts.
void DataDirectoryView::begin_bundle(std::string_view) { bundle_reads_.emplace(); }

void DataDirectoryView::end_bundle(std::string_view design_id, std::uint64_t minimum_pair_overlap,
                                   const BundleOutcome& outcome, bool keep) {
  // The documents this design read: a success is released unless another
  // design names it; a failure stays, as its message.
  std::vector<Read> reads = bundle_reads_ ? std::move(*bundle_reads_) : std::vector<Read>{};
  bundle_reads_.reset();
  const auto release = [&](auto& kept, const Read& read) {
    const auto found = kept.find(read.key);
    // A read whose key is no longer kept (already evicted, or a repeated read already released) is
    // skipped. So is a kept failure, and a document another design of the lineage store names.
    if (found == kept.end() || !found->second.outcome || named_by_another_design(read.kind, read.key, design_id))
      return;
    forget(found->second.entry);
    kept.erase(found);
  };
  for (const Read& read : reads) {
    if (read.kind == Kind::Trace) release(traces_, read);
    else release(missions_, read);
  }
  if (!keep) return;
  auto& kept = bundles_[std::string(design_id)];
  // Any bundle already kept for this overlap is forgotten first, so its bytes are not counted
  // twice.
  if (auto old = kept.find(minimum_pair_overlap); old != kept.end()) {
    forget(old->second.entry);
    kept.erase(old);
  }
  auto entry = remember(Kind::Bundle, std::string(design_id), minimum_pair_overlap, estimate_outcome(outcome));
  kept.emplace(minimum_pair_overlap, Kept<BundleOutcome>{outcome, entry});
  enforce_budget();
}

// ---- Recency and the budget -------------------------------------------------------

void DataDirectoryView::record_read(Kind kind, std::string_view key) {
  if (bundle_reads_) bundle_reads_->push_back(Read{kind, std::string(key)});
}

DataDirectoryView::Recency::iterator DataDirectoryView::remember(Kind kind, std::string key, std::uint64_t overlap,
                                                                 std::size_t bytes) {
  // New entries go to the back, the most recent end. List iterators stay valid while other nodes
  // move or are erased, which is why Kept can store one.
  recency_.push_back(Entry{kind, std::move(key), overlap, bytes, false});
  kept_bytes_ += bytes;
  return std::prev(recency_.end());
}

void DataDirectoryView::touch(Recency::iterator entry) {
  // A bundle lent again may have its series' texts written again.
  if (entry->kind == Kind::Bundle) entry->stale = true;
  // splice moves the node to the back without invalidating the iterator held in Kept.
  recency_.splice(recency_.end(), recency_, entry);
}

void DataDirectoryView::forget(Recency::iterator entry) {
  kept_bytes_ -= entry->bytes;
  recency_.erase(entry);
}

std::size_t DataDirectoryView::estimate_outcome(const MissionOutcome& outcome) {
  return outcome ? mission_bytes((*outcome)->load) : failure_bytes(outcome);
}
std::size_t DataDirectoryView::estimate_outcome(const TraceOutcome& outcome) {
  return outcome ? trace_bytes(**outcome) : failure_bytes(outcome);
}
std::size_t DataDirectoryView::estimate_outcome(const BundleOutcome& outcome) {
  return outcome ? bundle_bytes(**outcome) : failure_bytes(outcome);
}

const DataDirectoryView::BundleOutcome& DataDirectoryView::bundle_of(const Entry& entry) const {
  // Assumes the entry is still kept in bundles_; callers only pass entries that are in the recency
  // list.
  return bundles_.find(entry.key)->second.find(entry.overlap)->second.outcome;
}

void DataDirectoryView::estimate_again(Entry& entry) {
  // Every Kind case overwrites this starting value.
  std::size_t bytes = kEntryBytes;
  switch (entry.kind) {
    case Kind::Trace: bytes = estimate_outcome(traces_.find(entry.key)->second.outcome); break;
    case Kind::Mission: bytes = estimate_outcome(missions_.find(entry.key)->second.outcome); break;
    case Kind::Bundle: bytes = estimate_outcome(bundle_of(entry)); break;
  }
  // The total moves by the difference between the new and old estimates.
  kept_bytes_ = kept_bytes_ - entry.bytes + bytes;
  entry.bytes = bytes;
  entry.stale = false;
}

std::size_t DataDirectoryView::kept_bytes() {
  // Stale bundle estimates are refreshed before the total is reported.
  for (Entry& entry : recency_)
    if (entry.stale) estimate_again(entry);
  return kept_bytes_;
}

void DataDirectoryView::enforce_budget() {
  // Pass one goes oldest to newest over the successful bundles only, dropping their texts and
  // re-estimating, and stops as soon as the total is within budget.
  if (kept_bytes() <= budget_) return;
  // Texts of return series first: cheap to write again, and often the larger part.
  for (Entry& entry : recency_) {
    if (kept_bytes_ <= budget_) return;
    if (entry.kind != Kind::Bundle) continue;
    const BundleOutcome& outcome = bundle_of(entry);
    if (!outcome) continue;
    drop_texts(**outcome);
    estimate_again(entry);
  }
  // Pass two evicts whole entries from the least recently used end until the total fits or nothing
  // is left.
  while (kept_bytes_ > budget_ && !recency_.empty()) {
    const Entry& oldest = recency_.front();
    switch (oldest.kind) {
      // The map entry is erased before forget, because `oldest` refers to the list node that
      // forget frees.
      case Kind::Trace: traces_.erase(oldest.key); break;
      case Kind::Mission: missions_.erase(oldest.key); break;
      case Kind::Bundle: {
        auto design = bundles_.find(oldest.key);
        design->second.erase(oldest.overlap);
        // A design left with no overlaps is removed entirely, so kept_bundle's first lookup
        // misses.
        if (design->second.empty()) bundles_.erase(design);
        break;
      }
    }
    forget(recency_.begin());
  }
}

bool DataDirectoryView::named_by_another_design(Kind kind, const std::string& key, std::string_view design_id) {
  // Documents are read only once the lineage store is verified, so it names
  // every design that may need one.
  if (!lineage_store_ || !lineage_store_->has_value()) return false;
  // The two indexes are built together, once, from the lineage store as it was at the first
  // release.
  if (!designs_by_run_) {
    designs_by_run_.emplace();
    designs_by_mission_.emplace();
    for (const VerifiedLockedLineage& lineage : lineage_store_->value().lineages) {
      for (const auto& [branch_key, branch] : lineage.branches) {
        if (branch.runId) (*designs_by_run_)[*branch.runId].push_back(lineage.designId);
        if (branch.rustResearchMissionId)
          (*designs_by_mission_)[*branch.rustResearchMissionId].push_back(lineage.designId);
      }
    }
  }
  const auto& index = kind == Kind::Trace ? *designs_by_run_ : *designs_by_mission_;
  const auto found = index.find(key);
  if (found == index.end()) return false;
  // True as soon as any design other than the one finishing names the run or mission. Repeated
  // names of the same design do not count.
  for (const std::string& design : found->second)
    if (design != design_id) return true;
  return false;
}

}  // namespace velmora::ai_search_trace_runtime
