#pragma once
// Measured trace ledger binding: where a Run's training trace lives, how it is
// read, and the proof that the research mission's evidence ledger selected and
// measured exactly that trace. The reads go through the request's view.

#include <string>
#include <string_view>

#include "engine/ai_search_training_trace/ai_search_training_trace.hpp"
#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/data_directory_view.hpp"
#include "src/store_documents/data_directory_layout.hpp"

namespace velmora::ai_search_trace_runtime {

using kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt;

// Directories directly under the data directory.
using velmora::store_documents::kResearchEvidenceDirectory;
using velmora::store_documents::kTrainingTraceDirectory;

// A Run ID is non-empty after trimming, unpadded and at most 2048 bytes.
platform::Status<std::string> validate_run_id(std::string_view run_id);

// <data>/ai-search-training-traces-v1/<lowercase SHA-256 hex of the Run ID>.json
std::string trace_path(const std::string& data_directory, std::string_view run_id);

// Reads the Run's trace file (a regular file of at most 64 MiB, symbolic links
// followed) with the strict trace reader, and checks that it names the Run.
platform::Result<AiSearchTrainingTraceReceipt, std::string> read_training_trace(const std::string& data_directory,
                                                                               std::string_view run_id);

// Binds the trace to its mission's verified evidence ledger: exactly one
// selection of the Run that binds the trace's receipt fingerprint and repeats
// its identity, and exactly one matching measurement event. The mission's
// evidence comes from the request's view.
platform::Status<std::string> verify_durable_ledger_binding(DataDirectoryView& view,
                                                           const AiSearchTrainingTraceReceipt& trace);
// The same over a fresh view of the directory.
platform::Status<std::string> verify_durable_ledger_binding(const std::string& data_directory,
                                                           const AiSearchTrainingTraceReceipt& trace);

}  // namespace velmora::ai_search_trace_runtime
