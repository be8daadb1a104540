/*
 * Runs program register cases from the engine case files. program_register_input_from maps the
 * untyped JSON value tree field by field into an AiResearchProgramRegisterInput, reading each
 * design's child input and child report through the trial register readers. The report and the
 * attestation instead go through their typed readers. run_program_register_case builds or
 * verifies, collects the observed fields into a name-to-text map, and compares each expected field
 * against it, returning one text per difference. Every mapping step stops at the first error and
 * returns it as text, prefixed with where it arose.
 */
#include "tests/support/engine/program_cases.hpp"

#include <map>

#include "platform/json_record.hpp"

namespace velmora::test_support {

namespace ai_research_program = kestrova::ai_research_program;

namespace {

using platform::json::Value;
// Mapping results carry a plain error text rather than an engine error.
template <class T>
using Loaded = platform::Result<T, std::string>;

// Only the first failing field is recorded in error, so callers can read several fields in a row
// and check error once. A missing or non-string value yields an empty string.
std::string text_of(const Value* value, const std::string& key, std::string& error) {
  if (!value || !value->is_string()) {
    if (error.empty()) error = key + " must be a string";
    return {};
  }
  return value->as_string();
}

Loaded<ai_research_program::AiResearchProgramDesignInput> design_input_from(const Value& value) {
  if (!value.is_object()) return platform::fail(std::string("design must be an object"));
  std::string error;
  ai_research_program::AiResearchProgramDesignInput design;
  design.designId = text_of(value.find("designId"), "designId", error);
  design.designFingerprintSha256 = text_of(value.find("designFingerprintSha256"), "designFingerprintSha256", error);
  design.datasetFingerprintSha256 = text_of(value.find("datasetFingerprintSha256"), "datasetFingerprintSha256", error);
  design.proofContractFingerprintSha256 =
      text_of(value.find("proofContractFingerprintSha256"), "proofContractFingerprintSha256", error);
  if (!error.empty()) return platform::fail(error);
  const Value* child_input = value.find("trialRegisterInput");
  const Value* child_report = value.find("trialRegister");
  // Both halves of the child register are required and neither is derived from the other, so a
  // case can pair a child input with a report that does not match it.
  if (!child_input || !child_report) return platform::fail(std::string("design lacks its child register"));
  auto input = trial_register_input_from(*child_input);
  if (!input) return platform::fail("trialRegisterInput: " + input.error());
  auto report = trial_register_report_from(*child_report);
  if (!report) return platform::fail("trialRegister: " + report.error());
  design.trialRegisterInput = std::move(input).value();
  design.trialRegister = std::move(report).value();
  return design;
}

// There are three outcomes: a key the runner never produced, a non-string expected value, or
// unequal texts, shown expected first and then actual on indented lines. Equal texts add nothing.
void append_difference(std::vector<std::string>& differences, const std::string& key, const Value& expected,
                       const std::map<std::string, std::string>& actual) {
  const auto found = actual.find(key);
  if (found == actual.end()) {
    differences.push_back("expected field `" + key + "` is not checked by this runner");
  } else if (!expected.is_string()) {
    differences.push_back("expected field `" + key + "` is not a string");
  } else if (expected.as_string() != found->second) {
    differences.push_back(key + ": expected\n  " + expected.as_string() + "\nactual\n  " + found->second);
  }
}

std::map<std::string, std::string> report_fields(const ai_research_program::AiResearchProgramRegisterReport& report) {
  // The map offers both the pretty JSON and the compact text of the value tree, so a case can pin
  // either form.
  return {{"status", report.status},
          {"reportText", platform::json::to_json(report)},
          {"reportCanonicalText", platform::json::to_compact(platform::json::to_value(report))},
          {"receiptFingerprintSha256", report.receiptFingerprintSha256},
          {"inputContractFingerprintSha256", report.inputContractFingerprintSha256},
          {"designRegistryFingerprintSha256", report.designRegistryFingerprintSha256},
          {"branchRegistryFingerprintSha256", report.branchRegistryFingerprintSha256},
          {"measuredBranchMatrixFingerprintSha256", report.measuredBranchMatrixFingerprintSha256}};
}

}  // namespace

Loaded<ai_research_program::AiResearchProgramRegisterInput> program_register_input_from(const Value& value) {
  if (!value.is_object()) return platform::fail(std::string("program input must be an object"));
  std::string error;
  ai_research_program::AiResearchProgramRegisterInput input;
  input.schema = text_of(value.find("schema"), "schema", error);
  input.researchProgramId = text_of(value.find("researchProgramId"), "researchProgramId", error);
  input.objectiveFingerprintSha256 =
      text_of(value.find("objectiveFingerprintSha256"), "objectiveFingerprintSha256", error);
  // The first three fields are checked together. After them, the designs array, nomination,
  // overlap, attestation and holdout flag each fail on their own, in that order.
  if (!error.empty()) return platform::fail(error);
  const Value* designs = value.find("designs");
  if (!designs || !designs->is_array()) return platform::fail(std::string("designs must be an array"));
  for (const Value& design : designs->as_array()) {
    auto mapped = design_input_from(design);
    // One bad design fails the whole input; designs keep their order.
    if (!mapped) return platform::fail(std::move(mapped).error());
    input.designs.push_back(std::move(mapped).value());
  }
  // An absent or null nomination leaves reviewNomination unset, and any other non-object value is
  // an error.
  if (const Value* nomination = value.find("reviewNomination"); nomination && !nomination->is_null()) {
    if (!nomination->is_object()) return platform::fail(std::string("reviewNomination must be an object or null"));
    ai_research_program::AiResearchProgramReviewNomination mapped;
    mapped.designId = text_of(nomination->find("designId"), "reviewNomination.designId", error);
    mapped.branchKey = text_of(nomination->find("branchKey"), "reviewNomination.branchKey", error);
    if (!error.empty()) return platform::fail(error);
    input.reviewNomination = std::move(mapped);
  }
  const Value* overlap = value.find("minimumPairOverlap");
  // Only an unsigned integer value is accepted.
  if (!overlap || !overlap->is_u64()) return platform::fail(std::string("minimumPairOverlap must be an integer"));
  input.minimumPairOverlap = overlap->as_u64();
  const Value* attestation = value.find("completenessAttestation");
  if (!attestation) return platform::fail(std::string("completenessAttestation is missing"));
  // The attestation has a typed reader, so its value is turned back into compact text and read
  // through that reader rather than mapped by hand.
  auto read = platform::json::read_json<ai_research_program::AiResearchProgramCompletenessAttestation>(
      platform::json::to_compact(*attestation));
  if (!read) return platform::fail("completenessAttestation: " + read.error());
  input.completenessAttestation = *read;
  const Value* holdout = value.find("holdoutUsedForProgramSelection");
  if (!holdout || !holdout->is_bool())
    return platform::fail(std::string("holdoutUsedForProgramSelection must be a boolean"));
  input.holdoutUsedForProgramSelection = holdout->as_bool();
  return input;
}

Loaded<ai_research_program::AiResearchProgramRegisterReport> program_register_report_from(const Value& value) {
  // The report uses the same route: compact text of the value, then the report's typed reader.
  return platform::json::read_json<ai_research_program::AiResearchProgramRegisterReport>(
      platform::json::to_compact(value));
}

std::optional<std::vector<std::string>> run_program_register_case(const EngineCase& engine_case) {
  const bool build = engine_case.operation == "build_ai_research_program_register";
  // Any other operation yields nullopt.
  if (!build && engine_case.operation != "verify_ai_research_program_register") return std::nullopt;
  auto input = program_register_input_from(engine_case.input);
  // An unmappable input is reported as the only difference, and no expected field is compared.
  if (!input) return std::vector<std::string>{"cannot map input: " + input.error()};

  std::vector<std::string> differences;
  std::map<std::string, std::string> actual;
  bool succeeded = false;
  std::string error_message;
  if (build) {
    auto report = ai_research_program::build_ai_research_program_register(*input);
    if (report) {
      succeeded = true;
      actual = report_fields(*report);
      // A successful build is verified against its own input. A failing self-check becomes a
      // difference, but the case still counts as succeeded.
      auto receipt = ai_research_program::verify_ai_research_program_register(*input, *report);
      if (receipt) {
        actual["verificationText"] = platform::json::to_json(*receipt);
        actual["verificationReceiptFingerprintSha256"] = receipt->receiptFingerprintSha256;
      } else {
        differences.push_back("self-verification failed: " + receipt.error().message());
      }
    } else {
      error_message = report.error().message();
      // On failure, the compared fields are the error's message and display texts.
      actual = {{"message", report.error().message()}, {"display", report.error().display()}};
    }
  } else {
    // A verify case must supply the report to check. Without it, or if it cannot be read, that
    // problem alone is returned.
    if (!engine_case.expectedReport) return std::vector<std::string>{"verification case without expectedReport"};
    auto expected_report = program_register_report_from(*engine_case.expectedReport);
    if (!expected_report) return std::vector<std::string>{"cannot read expectedReport: " + expected_report.error()};
    auto receipt = ai_research_program::verify_ai_research_program_register(*input, *expected_report);
    if (receipt) {
      succeeded = true;
      actual = {{"status", receipt->status},
                {"verificationText", platform::json::to_json(*receipt)},
                {"verificationReceiptFingerprintSha256", receipt->receiptFingerprintSha256}};
    } else {
      error_message = receipt.error().message();
      actual = {{"message", receipt.error().message()}, {"display", receipt.error().display()}};
    }
  }
  // The expected object must carry ok as a boolean. A mismatch with the outcome is one difference,
  // and it includes the error message when an error was not expected.
  const bool expect_ok = engine_case.expected.find("ok")->as_bool();
  if (succeeded != expect_ok)
    differences.push_back(succeeded ? "expected an error, got a result" : "unexpected error: " + error_message);
  // Every other expected key is compared, so a case checks only the fields it names. Naming a
  // field the chosen path did not produce is itself a difference: a failing build produces only
  // message and display, so an expected status field is reported as not checked.
  for (const auto& [key, value] : engine_case.expected.as_object())
    if (key != "ok") append_difference(differences, key, value, actual);
  return differences;
}

}  // namespace velmora::test_support
