#pragma once
// The designs stored inside a program authority: each design's locked identity
// and its branches, parsed from one element of a program's `designs`.

#include <string>

#include "platform/json_document.hpp"
#include "src/ai_research_program_runtime/program_runtime_types.hpp"

namespace velmora::ai_research_program_runtime {

// ---- Stored program designs ----------------------------------------------------

// One parsed stored design: its lock time as stored and its locked identity in
// the record the native design authority also produces.
struct StoredProgramDesignAuthority {
  std::string designLockedAt;
  LockedNativeProgramDesignAuthority authority;
};

// One element of a design's `branches`.
Result<LockedNativeProgramBranchAuthority> parse_program_branch(const platform::json::Node& branch);
// One element of a program's `designs`.
Result<StoredProgramDesignAuthority> parse_program_design(const platform::json::Node& design);

}  // namespace velmora::ai_research_program_runtime
