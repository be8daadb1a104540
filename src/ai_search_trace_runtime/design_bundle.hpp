#pragma once
// Loading the locked native design authority: the whole design store and,
// once the requested design is found, the whole lineage store, every record
// verified, and the requested design's one lineage picked out.

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/native_stores.hpp"

namespace velmora::ai_search_trace_runtime {

// The requested design, its one verified lineage and the two stores' fingerprints.
struct LockedNativeDesignAuthority {
  VerifiedLockedDesign design;
  VerifiedLockedLineage lineage;
  std::string designStoreFingerprintSha256;
  std::string lineageStoreFingerprintSha256;
};

platform::Result<LockedNativeDesignAuthority, std::string> load_locked_native_design_authority(
    const std::string& data_directory, std::string_view design_id);

}  // namespace velmora::ai_search_trace_runtime
