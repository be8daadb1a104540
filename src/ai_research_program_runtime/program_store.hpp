#pragma once
// The program authority store: the store file of the data directory, its
// document and each record, and the request's view that loads it once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/ai_research_program_runtime/program_designs.hpp"
#include "src/ai_search_trace_runtime/data_directory_view.hpp"

namespace velmora::ai_research_program_runtime {

// ---- Program authority store -------------------------------------------------------

// One verified stored program.
struct StoredProgramAuthority {
  std::string researchProgramId;
  std::string programFingerprintSha256;
  std::string recordFingerprintSha256;
  std::string designStoreFingerprintSha256AtLock;
  std::string lineageStoreFingerprintSha256AtLock;
  std::string lockedAt;
  std::string objectiveFingerprintSha256;
  AiSearchActor actor = AiSearchActor::Agent;
  std::uint64_t minimumPairOverlap = 0;
  std::optional<AiResearchProgramReviewNomination> reviewNomination;
  std::string datasetFingerprintSha256;
  std::string proofContractFingerprintSha256;
  std::uint64_t rawBranchAttemptCount = 0;
  std::uint64_t measuredBranchCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::vector<StoredProgramDesignAuthority> designs;
};

// One element of the store's `records`.
Result<StoredProgramAuthority> verify_program_record(const platform::json::Node& record);
// A parsed store document: the sensitive-key scan, the store object, its
// fingerprint and every record in order.
Result<std::vector<StoredProgramAuthority>> verify_program_store_document(const platform::json::Node& document);
// The verified records in store order; a data directory without a store file
// holds no programs. One bad record makes the whole store unusable.
Result<std::vector<StoredProgramAuthority>> load_program_authorities(const std::string& data_root);

// One request's view of the data directory: the native design authority's
// view (native stores, evidence, traces) with the program store added, loaded
// by load_program_authorities the first time a step asks for it and kept,
// success or failure, until the request answers. The archive and every
// compilation inside it thus see one load of each document.
class ProgramDataDirectoryView : public velmora::ai_search_trace_runtime::DataDirectoryView {
 public:
  using DataDirectoryView::DataDirectoryView;

  Result<const std::vector<StoredProgramAuthority>*> program_authorities();

 private:
  std::optional<Result<std::vector<StoredProgramAuthority>>> programs_;
};

}  // namespace velmora::ai_research_program_runtime
