#pragma once
// One request's read-only view of the data directory. Each document the native
// design authority reads (the two native stores, a mission's research evidence,
// a run's training trace) is loaded, hashed and verified the first time a step
// asks for it, and the outcome, success or failure, answers every later step of
// the same request. Without it one request would read and verify whole stores
// again for every design and program it touches.
//
// It lives here because this subsystem owns the native stores, the traces and
// the evidence binding; the program compiler extends it with the program store
// (ProgramDataDirectoryView), so the view travels down the calls in place of
// the bare path. The request owns it and drops it when it answers: nothing is
// kept between requests. Loading is lazy, so the order in which the steps ask
// decides which files are read, exactly as without the view. Not thread-safe:
// a request runs on one thread.

#include <cstdint>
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

class DataDirectoryView {
 public:
  explicit DataDirectoryView(std::string data_directory);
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
  platform::Result<const kestrova::research_evidence_store::ResearchEvidenceStoreReceipt*, kestrova::model::EngineError>
  inspect_evidence(std::string_view mission_id);
  platform::Result<const kestrova::research_evidence::ResearchEvidenceLedger*, kestrova::model::EngineError>
  read_evidence(std::string_view mission_id);

  // The run's training trace as read_training_trace reads it (Run ID rule,
  // bounded read, strict parse, Run ID check).
  platform::Result<const kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt*, std::string>
  training_trace(std::string_view run_id);

  // A design's compiled bundle for one minimum pair overlap: a pure function
  // of the documents above, so once computed it answers every later step that
  // asks for the same design and overlap (it reads no file, so the order of
  // reads is unchanged). nullptr until kept.
  using BundleOutcome = platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string>;
  const BundleOutcome* kept_bundle(std::string_view design_id, std::uint64_t minimum_pair_overlap) const;
  const BundleOutcome& keep_bundle(std::string_view design_id, std::uint64_t minimum_pair_overlap,
                                   BundleOutcome outcome);

 protected:
  // A kept outcome: its value lent to the caller, its failure copied.
  template <class T, class E>
  static platform::Result<const T*, E> lend(const platform::Result<T, E>& outcome) {
    TRY(outcome);
    return &outcome.value();
  }

 private:
  std::string data_directory_;
  std::optional<platform::Result<VerifiedDesignStore, std::string>> design_store_;
  std::optional<platform::Result<VerifiedLineageStore, std::string>> lineage_store_;
  struct Mission {
    platform::Result<kestrova::research_evidence_store::LoadedMission, kestrova::model::EngineError> load;
    std::optional<platform::Result<kestrova::research_evidence_store::ResearchEvidenceStoreReceipt,
                                   kestrova::model::EngineError>>
        inspection;
  };
  Mission& mission(std::string_view mission_id);

  std::map<std::string, Mission, std::less<>> missions_;
  std::map<std::string, platform::Result<kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt, std::string>,
           std::less<>>
      traces_;
  // By design identifier, then minimum pair overlap.
  using BundleOutcomes = std::map<std::uint64_t, std::unique_ptr<BundleOutcome>>;
  std::map<std::string, BundleOutcomes, std::less<>> bundles_;
};

}  // namespace velmora::ai_search_trace_runtime
