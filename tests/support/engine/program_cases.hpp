#pragma once
// The program register branch of the engine case runner: maps a case's
// program register input (which has no JSON form in the system) from the
// untyped value tree and runs build_ai_research_program_register and
// verify_ai_research_program_register cases.

#include <optional>
#include <string>
#include <vector>

#include "engine/ai_research_program/ai_research_program.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "tests/support/engine/engine_cases.hpp"

namespace velmora::test_support {

platform::Result<kestrova::ai_research_program::AiResearchProgramRegisterInput, std::string>
program_register_input_from(const platform::json::Value& value);
// Through the report's own reader (compact text of the value).
platform::Result<kestrova::ai_research_program::AiResearchProgramRegisterReport, std::string>
program_register_report_from(const platform::json::Value& value);

// Runs one program register case and compares every expected field given.
// Returns the differences found (empty when the case passes); nullopt when
// the operation is not a program register operation.
std::optional<std::vector<std::string>> run_program_register_case(const EngineCase& engine_case);

}  // namespace velmora::test_support
