#pragma once
// Loading the locked native design authority: the whole design store and,
// once the requested design is found, the whole lineage store, every record
// verified, and the requested design's one lineage picked out.

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/data_directory_view.hpp"
#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/ai_search_trace_runtime/locked_lineage.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"

namespace velmora::ai_search_trace_runtime {

// The requested design, its one verified lineage and the two stores' fingerprints.
struct LockedNativeDesignAuthority {
  VerifiedLockedDesign design;
  VerifiedLockedLineage lineage;
  std::string designStoreFingerprintSha256;
  std::string lineageStoreFingerprintSha256;
};

// Reads the design store and verifies every record and their order.
platform::Result<VerifiedDesignStore, std::string> load_verified_design_store(const std::string& data_directory);
// Reads the lineage store and verifies every record, against the design it
// names, and their order.
platform::Result<VerifiedLineageStore, std::string> load_verified_lineage_store(const std::string& data_directory,
                                                                                const VerifiedDesignStore& designs);

// The stores come from the request's view; the lookup and the lineage count
// are made for this design.
platform::Result<LockedNativeDesignAuthority, std::string> load_locked_native_design_authority(
    DataDirectoryView& view, std::string_view design_id);
platform::Result<LockedNativeDesignAuthority, std::string> load_locked_native_design_authority(
    const std::string& data_directory, std::string_view design_id);

}  // namespace velmora::ai_search_trace_runtime
