#pragma once
// Names of the files and folders directly under a data directory. They are
// part of the stored format: fixed, never derived from a request.

#include <string_view>

namespace velmora::store_documents {

// The program authority store (a missing file holds no programs).
inline constexpr std::string_view kProgramStoreFile = "ai-research-program-authority-v1-store.json";
// The native research design and lineage stores.
inline constexpr std::string_view kNativeDesignStoreFile = "native-research-design-v1-store.json";
inline constexpr std::string_view kNativeLineageStoreFile = "native-research-lineage-v1-store.json";
// One training trace per Run: <folder>/<lowercase SHA-256 hex of the Run ID>.json
inline constexpr std::string_view kTrainingTraceDirectory = "ai-search-training-traces-v1";
// The research evidence store root (one folder per mission).
inline constexpr std::string_view kResearchEvidenceDirectory = "research-evidence-v1";

}  // namespace velmora::store_documents
