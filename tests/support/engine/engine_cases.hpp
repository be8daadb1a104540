#pragma once
// Test-only reader of the engine case files (format "velmora-engine-case.v1"):
// one JSON file per case holding an operation, its input with the records'
// own keys, and the exact expected texts, fingerprints or messages.
// The register inputs have no JSON form in the system, so they are mapped
// from the untyped value tree here.

#include <optional>
#include <string>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "engine/research_statistics/research_statistics.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"

namespace velmora::test_support {

struct EngineCase {
  std::string file;  // path of the case file
  std::string caseId;
  std::string operation;
  std::string family;
  platform::json::Value input;
  std::optional<platform::json::Value> expectedReport;
  platform::json::Value expected;
};

// The shipped case directory (tests/data/engine).
std::string shipped_engine_cases_dir();
// The shipped directory, followed by $ENGINE_CASES_DIR when it is set.
std::vector<std::string> engine_case_dirs();
// Every *.json case of a directory, in file-name order; a file that cannot be
// read or lacks a required key is an error naming it.
platform::Result<std::vector<EngineCase>, std::string> load_engine_cases(const std::string& dir);

// A float of a case: any JSON number, or "NaN", "Infinity", "-Infinity".
platform::Result<double, std::string> case_float(const platform::json::Value& value);

platform::Result<kestrova::research_statistics::EffectiveTrialInput, std::string> effective_trial_input_from(
    const platform::json::Value& value);
platform::Result<kestrova::ai_search_trials::AiSearchTrialBranchInput, std::string> trial_branch_input_from(
    const platform::json::Value& value);
platform::Result<kestrova::ai_search_trials::AiSearchTrialRegisterInput, std::string> trial_register_input_from(
    const platform::json::Value& value);
// Through the report's own reader (compact text of the value).
platform::Result<kestrova::ai_search_trials::AiSearchTrialRegisterReport, std::string> trial_register_report_from(
    const platform::json::Value& value);

// Runs one case of estimate_effective_trials, build_ai_search_trial_register
// or verify_ai_search_trial_register and compares every expected field given.
// Returns the differences found (empty when the case passes); nullopt when the
// operation is not one of these three.
std::optional<std::vector<std::string>> run_trial_accounting_case(const EngineCase& engine_case,
                                                                  std::size_t processor_count);

}  // namespace velmora::test_support
