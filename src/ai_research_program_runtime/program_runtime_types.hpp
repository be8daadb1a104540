/*
 * Defines the result and status types used across the program compiler and brings the engine and
 * native-authority record types into this namespace, so the other files name them unqualified.
 */
#pragma once
// The result types of the program compiler and the engine and native-authority
// names its records use.

#include <string>

#include "engine/ai_research_program/ai_research_program.hpp"
#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/ai_search_trace_runtime.hpp"

namespace velmora::ai_research_program_runtime {

// Failures carry a plain message string, supplied by the fail calls in the readers.
template <class T>
using Result = platform::Result<T, std::string>;
using Status = platform::Status<std::string>;
using platform::json::Value;

using kestrova::ai_research_program::AiResearchProgramRegisterReport;
using kestrova::ai_research_program::AiResearchProgramRegisterVerificationReceipt;
using kestrova::ai_research_program::AiResearchProgramReviewNomination;
using kestrova::ai_search_trials::AiSearchActor;
using kestrova::ai_search_trials::AiSearchBranchDisposition;
using velmora::ai_search_trace_runtime::LockedNativeProgramBranchAuthority;
using velmora::ai_search_trace_runtime::LockedNativeProgramDesignAuthority;

}  // namespace velmora::ai_research_program_runtime
