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
using kestrova::research_evidence_store::LoadedMission;
using kestrova::research_evidence_store::ResearchEvidenceStoreReceipt;
using kestrova::research_evidence_store::ResearchEvidenceStore;

}  // namespace

DataDirectoryView::DataDirectoryView(std::string data_directory) : data_directory_(std::move(data_directory)) {}

DataDirectoryView::~DataDirectoryView() = default;

platform::Result<const VerifiedDesignStore*, std::string> DataDirectoryView::design_store() {
  if (!design_store_) design_store_.emplace(load_verified_design_store(data_directory_));
  return lend(*design_store_);
}

platform::Result<const VerifiedLineageStore*, std::string> DataDirectoryView::lineage_store() {
  if (!lineage_store_) {
    ASSIGN_OR_RETURN(const VerifiedDesignStore* designs, design_store());
    lineage_store_.emplace(load_verified_lineage_store(data_directory_, *designs));
  }
  return lend(*lineage_store_);
}

DataDirectoryView::Mission& DataDirectoryView::mission(std::string_view mission_id) {
  auto found = missions_.find(mission_id);
  if (found == missions_.end()) {
    const ResearchEvidenceStore store{platform::files::join(data_directory_, kResearchEvidenceDirectory)};
    found = missions_.emplace(std::string(mission_id), Mission{store.load(mission_id), std::nullopt}).first;
  }
  return found->second;
}

platform::Result<const ResearchEvidenceStoreReceipt*, EngineError> DataDirectoryView::inspect_evidence(
    std::string_view mission_id) {
  Mission& loaded = mission(mission_id);
  if (!loaded.inspection) {
    ASSIGN_OR_RETURN(const LoadedMission* load, lend(loaded.load));
    loaded.inspection.emplace(kestrova::research_evidence_store::receipt_for_loaded(*load));
  }
  return lend(*loaded.inspection);
}

platform::Result<const ResearchEvidenceLedger*, EngineError> DataDirectoryView::read_evidence(
    std::string_view mission_id) {
  ASSIGN_OR_RETURN(const LoadedMission* load, lend(mission(mission_id).load));
  return &load->ledger;
}

platform::Result<const AiSearchTrainingTraceReceipt*, std::string> DataDirectoryView::training_trace(
    std::string_view run_id) {
  auto found = traces_.find(run_id);
  if (found == traces_.end())
    found = traces_.emplace(std::string(run_id), read_training_trace(data_directory_, run_id)).first;
  return lend(found->second);
}

const DataDirectoryView::BundleOutcome* DataDirectoryView::kept_bundle(std::string_view design_id,
                                                                      std::uint64_t minimum_pair_overlap) const {
  const auto design = bundles_.find(design_id);
  if (design == bundles_.end()) return nullptr;
  const auto found = design->second.find(minimum_pair_overlap);
  return found == design->second.end() ? nullptr : found->second.get();
}

const DataDirectoryView::BundleOutcome& DataDirectoryView::keep_bundle(std::string_view design_id,
                                                                       std::uint64_t minimum_pair_overlap,
                                                                       BundleOutcome outcome) {
  auto design = bundles_.find(design_id);
  if (design == bundles_.end()) design = bundles_.emplace(std::string(design_id), BundleOutcomes{}).first;
  std::unique_ptr<BundleOutcome>& kept = design->second[minimum_pair_overlap];
  kept = std::make_unique<BundleOutcome>(std::move(outcome));
  return *kept;
}

}  // namespace velmora::ai_search_trace_runtime
