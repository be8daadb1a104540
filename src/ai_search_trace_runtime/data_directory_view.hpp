#pragma once
// One request's read-only view of the data directory. Each document the native
// design authority reads (the two native stores, a mission's research evidence,
// a run's training trace) is loaded, hashed and verified the first time a step
// asks for it, and the outcome answers later steps of the same request.
// Without it one request would read and verify whole stores again for every
// design and program it touches.
//
// What the view keeps is bounded, so that a request's memory follows the
// stores and the program at hand, not the whole directory:
// - the two native stores are kept for the whole request;
// - a failure is kept as its message only, and answers every later step;
// - a design's bundle is kept once made; the traces and mission ledgers it
//   read are then released, unless another design of the lineage store names
//   the same run or mission (a later step may need them);
// - kept bundles and documents share a budget of estimated bytes: past it,
//   first the kept texts of return series are dropped (they are written again
//   when next needed), then the least recently used entries. A dropped
//   document or bundle is read or computed again from the files when asked
//   for again, and then sees the files as they are at that time.
//
// It lives here because this subsystem owns the native stores, the traces and
// the evidence binding; the program compiler extends it with the program store
// (ProgramDataDirectoryView), so the view travels down the calls in place of
// the bare path. The request owns it and drops it when it answers: nothing is
// kept between requests. Loading is lazy, so the order in which the steps ask
// decides which files are read, exactly as without the view. Kept values are
// lent as shared pointers, so dropping an entry never pulls a value from under
// a step that holds it. Not thread-safe: a request runs on one thread.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"
#include "engine/research_evidence_store/research_evidence_store.hpp"
#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/ai_search_trace_runtime/locked_lineage.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"

namespace velmora::ai_search_trace_runtime {

struct LockedNativeAiSearchTrialRegisterBundle;

// Every record of the design store verified, in ascending order, indexed by designId.
struct VerifiedDesignStore {
  std::unordered_map<std::string, VerifiedLockedDesign> designs;
  std::string storeFingerprintSha256;
};

// Every record of the lineage store verified against the design it names, in stored order.
struct VerifiedLineageStore {
  std::vector<VerifiedLockedLineage> lineages;
  std::string storeFingerprintSha256;
};

template <class T, class E>
using Lent = platform::Result<std::shared_ptr<const T>, E>;

class DataDirectoryView {
 public:
  // Estimated bytes of kept bundles and documents beyond the three stores.
  static constexpr std::size_t kKeptBytesBudget = std::size_t{128} << 20;

  explicit DataDirectoryView(std::string data_directory, std::size_t kept_bytes_budget = kKeptBytesBudget);
  virtual ~DataDirectoryView();
  DataDirectoryView(const DataDirectoryView&) = delete;
  DataDirectoryView& operator=(const DataDirectoryView&) = delete;

  const std::string& path() const { return data_directory_; }

  // The verified design store, or the first failure of its load or records.
  platform::Result<const VerifiedDesignStore*, std::string> design_store();
  // The verified lineage store, its records checked against the verified design
  // store (whose failure, if any, comes first). Ask only once the requested
  // design has been found: the lineage file is read at the first call.
  platform::Result<const VerifiedLineageStore*, std::string> lineage_store();

  // ResearchEvidenceStore::inspect and ::read of one mission, both answered
  // from one load of it (the identifier exactly as given, untrimmed, names the
  // load); a failed load is the same error for both. The inspection receipt
  // is derived from the load with receipt_for_loaded, once.
  Lent<kestrova::research_evidence_store::ResearchEvidenceStoreReceipt, kestrova::model::EngineError>
  inspect_evidence(std::string_view mission_id);
  Lent<kestrova::research_evidence::ResearchEvidenceLedger, kestrova::model::EngineError> read_evidence(
      std::string_view mission_id);

  // The run's training trace as read_training_trace reads it (Run ID rule,
  // bounded read, strict parse, Run ID check).
  Lent<kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt, std::string> training_trace(
      std::string_view run_id);

  // A design's compiled bundle for one minimum pair overlap: a pure function
  // of the documents above, so once computed it answers every later step that
  // asks for the same design and overlap (it reads no file, so the order of
  // reads is unchanged). Nothing when never kept, or dropped.
  using BundleOutcome = Lent<LockedNativeAiSearchTrialRegisterBundle, std::string>;
  std::optional<BundleOutcome> kept_bundle(std::string_view design_id, std::uint64_t minimum_pair_overlap);
  // Starts a design's compilation: the traces and missions read from now on
  // are the ones keep_bundle releases.
  void begin_bundle(std::string_view design_id);
  // Keeps the outcome of the bundle begun last (and releases what it read);
  // `keep` false releases only, for an outcome that belongs to its call alone.
  void end_bundle(std::string_view design_id, std::uint64_t minimum_pair_overlap, const BundleOutcome& outcome,
                  bool keep = true);

  // Estimated bytes kept now beyond the three stores, and the budget.
  std::size_t kept_bytes();
  std::size_t kept_bytes_budget() const { return budget_; }

 protected:
  // A store kept for the whole request: its value lent to the caller, its failure copied.
  template <class T, class E>
  static platform::Result<const T*, E> lend(const platform::Result<T, E>& outcome) {
    TRY(outcome);
    return &outcome.value();
  }

 private:
  struct Mission {
    kestrova::research_evidence_store::LoadedMission load;
    std::optional<platform::Result<kestrova::research_evidence_store::ResearchEvidenceStoreReceipt,
                                   kestrova::model::EngineError>>
        inspection;
  };
  // The inspection is derived when first asked for, so the load is not const.
  using MissionOutcome = platform::Result<std::shared_ptr<Mission>, kestrova::model::EngineError>;
  using TraceOutcome = Lent<kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt, std::string>;

  enum class Kind { Trace, Mission, Bundle };
  // One kept entry in recency order; `bytes` is re-estimated when `stale`.
  struct Entry {
    Kind kind;
    std::string key;
    std::uint64_t overlap = 0;
    std::size_t bytes = 0;
    bool stale = false;
  };
  using Recency = std::list<Entry>;  // front: least recently used

  template <class Outcome>
  struct Kept {
    Outcome outcome;
    Recency::iterator entry;
  };

  MissionOutcome mission(std::string_view mission_id);
  // The kept outcome of a document under `key`, else `load()` kept: one read
  // of each document, recorded for the bundle being made.
  template <class Outcome, class Load>
  Outcome keep_document(std::map<std::string, Kept<Outcome>, std::less<>>& kept, Kind kind, std::string_view key,
                        Load&& load);
  void record_read(Kind kind, std::string_view key);
  Recency::iterator remember(Kind kind, std::string key, std::uint64_t overlap, std::size_t bytes);
  void touch(Recency::iterator entry);
  void forget(Recency::iterator entry);
  static std::size_t estimate_outcome(const MissionOutcome& outcome);
  static std::size_t estimate_outcome(const TraceOutcome& outcome);
  static std::size_t estimate_outcome(const BundleOutcome& outcome);
  const BundleOutcome& bundle_of(const Entry& entry) const;
  // Estimates the entry's bytes again (its value may have written or dropped texts).
  void estimate_again(Entry& entry);
  void enforce_budget();
  bool named_by_another_design(Kind kind, const std::string& key, std::string_view design_id);

  std::string data_directory_;
  std::size_t budget_;
  std::optional<platform::Result<VerifiedDesignStore, std::string>> design_store_;
  std::optional<platform::Result<VerifiedLineageStore, std::string>> lineage_store_;

  Recency recency_;
  std::size_t kept_bytes_ = 0;
  std::map<std::string, Kept<MissionOutcome>, std::less<>> missions_;
  std::map<std::string, Kept<TraceOutcome>, std::less<>> traces_;
  // By design identifier, then minimum pair overlap.
  std::map<std::string, std::map<std::uint64_t, Kept<BundleOutcome>>, std::less<>> bundles_;

  // The documents read since begin_bundle, for end_bundle to release.
  struct Read {
    Kind kind;
    std::string key;
  };
  std::optional<std::vector<Read>> bundle_reads_;
  // The designs of the lineage store that name each run and mission; built
  // at the first release.
  std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> designs_by_run_;
  std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> designs_by_mission_;
};

}  // namespace velmora::ai_search_trace_runtime
