/*
 * Loads engine case files, turns each case's untyped JSON input into the typed engine inputs, runs
 * the named engine operation and lists how its results differ from the case's expected strings.
 * engine_case_dirs supplies the directories and load_engine_cases reads them into EngineCase
 * values. run_trial_accounting_case then picks an operation by name, maps the input through the
 * *_from helpers, collects the actual results as strings keyed by field name, and hands them to
 * compare_fields. The helpers read keys through Fields, which keeps the first failure as a message
 * naming the object and key.
 */
#include "tests/support/engine/engine_cases.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "platform/json_record.hpp"

namespace velmora::test_support {

namespace ai_search_trials = kestrova::ai_search_trials;
namespace research_statistics = kestrova::research_statistics;

namespace {

using platform::json::Value;
// Result alias used by the file-local readers, with a plain message as the error.
template <class T>
using Loaded = platform::Result<T, std::string>;

// ok is taken from the stream right after opening, so it only says whether the file could be
// opened; callers must test it before trusting the returned text.
std::string read_whole_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Small typed accessors over an object of the case; each names the key it
// wanted when the value is not there or has the wrong kind.
class Fields {
 public:
  // Holds the object by reference, so the object must outlive the Fields. where_ is the prefix of
  // every message, as in "innerTrialEvidence.rawTrialCount must be an unsigned integer".
  Fields(const Value& object, std::string where) : object_(object), where_(std::move(where)) {}

  const Value* get(const std::string& key) const { return object_.find(key); }
  // Each accessor writes out only on success and returns false otherwise, so callers can chain
  // them with || and stop at the first bad key.
  bool text(const std::string& key, std::string& out) {
    const Value* v = get(key);
    if (!v || !v->is_string()) return fault(key, "a string");
    out = v->as_string();
    return true;
  }
  // A missing key and an explicit null both give an empty optional, so this field is never
  // required.
  bool optional_text(const std::string& key, std::optional<std::string>& out) {
    const Value* v = get(key);
    if (!v || v->is_null()) {
      out.reset();
      return true;
    }
    if (!v->is_string()) return fault(key, "a string or null");
    out = v->as_string();
    return true;
  }
  // Only an unsigned JSON integer passes; -1 or 2.0 is reported as a fault.
  bool u64(const std::string& key, std::uint64_t& out) {
    const Value* v = get(key);
    if (!v || !v->is_u64()) return fault(key, "an unsigned integer");
    out = v->as_u64();
    return true;
  }
  bool boolean(const std::string& key, bool& out) {
    const Value* v = get(key);
    if (!v || !v->is_bool()) return fault(key, "a boolean");
    out = v->as_bool();
    return true;
  }
  // Goes through case_float, so 3, -2, 0.5 and the strings "NaN", "Infinity" and "-Infinity" are
  // all accepted.
  bool number(const std::string& key, double& out) {
    const Value* v = get(key);
    if (!v) return fault(key, "a float");
    auto f = case_float(*v);
    if (!f) return fault(key, "a float");
    out = *f;
    return true;
  }
  // Takes the array value itself; key is used only in the message. out is cleared first, so on
  // failure it may hold the items read before the bad one.
  bool floats(const Value& array, std::vector<double>& out, const std::string& key) {
    if (!array.is_array()) return fault(key, "an array of floats");
    out.clear();
    out.reserve(array.as_array().size());
    for (const Value& item : array.as_array()) {
      auto f = case_float(item);
      if (!f) return fault(key, "an array of floats");
      out.push_back(*f);
    }
    return true;
  }
  // A non-string and an unknown name give different messages, so a case file shows which of the
  // two went wrong.
  template <class E>
  bool enumeration(const std::string& key, E& out) {
    const Value* v = get(key);
    if (!v || !v->is_string()) return fault(key, "an enumeration string");
    auto e = platform::json::enum_from_name<E>(v->as_string());
    if (!e) return fault(key, "a known enumeration value");
    out = *e;
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  // Only the first fault is kept. A later failing call on the same Fields still returns false but
  // leaves the message unchanged.
  bool fault(const std::string& key, const std::string& what) {
    if (error_.empty()) error_ = where_ + "." + key + " must be " + what;
    return false;
  }
  const Value& object_;
  std::string where_;
  std::string error_;
};

// rawTrialCount is read into a local and assigned only after every other key has been read
// successfully.
Loaded<ai_search_trials::AiSearchInnerTrialEvidence> inner_evidence_from(const Value& value) {
  if (!value.is_object()) return platform::fail(std::string("innerTrialEvidence must be an object"));
  Fields f(value, "innerTrialEvidence");
  ai_search_trials::AiSearchInnerTrialEvidence e;
  std::uint64_t raw = 0;
  if (!f.u64("rawTrialCount", raw) || !f.number("effectiveTrialCount", e.effectiveTrialCount) ||
      !f.text("effectiveTrialCountStatus", e.effectiveTrialCountStatus) ||
      !f.text("effectiveTrialCountMethod", e.effectiveTrialCountMethod) ||
      !f.text("researchEvidenceReceiptSha256", e.researchEvidenceReceiptSha256))
    return platform::fail(f.error());
  e.rawTrialCount = raw;
  return e;
}

// Records nothing when the strings match; otherwise puts expected and actual on their own indented
// lines, so long JSON texts can be compared by eye.
void append_difference(std::vector<std::string>& differences, const std::string& key, const std::string& expected,
                       const std::string& actual) {
  if (expected == actual) return;
  differences.push_back(key + ": expected\n  " + expected + "\nactual\n  " + actual);
}

// Compares every key of `expected` except "ok" with what `actual` gives for it.
void compare_fields(const Value& expected, const std::map<std::string, std::string>& actual,
                    std::vector<std::string>& differences) {
  // A key in expected that this runner does not produce is reported as a difference, not skipped,
  // so a case cannot assert a field that no one checks. Keys present only in actual are ignored.
  // Non-string expected values are also differences.
  for (const auto& [key, value] : expected.as_object()) {
    if (key == "ok") continue;
    auto found = actual.find(key);
    if (found == actual.end()) {
      differences.push_back("expected field `" + key + "` is not checked by this runner");
      continue;
    }
    if (!value.is_string()) {
      differences.push_back("expected field `" + key + "` is not a string");
      continue;
    }
    append_difference(differences, key, value.as_string(), found->second);
  }
}

// On an error only message and display can be compared. An expected status or fingerprint in a
// failing case therefore shows up as "not checked by this runner".
std::map<std::string, std::string> error_fields(const kestrova::model::EngineError& error) {
  return {{"message", error.message()}, {"display", error.display()}};
}

}  // namespace

// VELMORA_TEST_DATA_DIR must be defined when this file is compiled.
std::string shipped_engine_cases_dir() { return std::string(VELMORA_TEST_DATA_DIR) + "/engine"; }

std::vector<std::string> engine_case_dirs() {
  std::vector<std::string> dirs{shipped_engine_cases_dir()};
  // An unset or empty ENGINE_CASES_DIR adds nothing. The shipped directory always comes first.
  if (const char* extra = std::getenv("ENGINE_CASES_DIR"); extra && *extra) dirs.emplace_back(extra);
  return dirs;
}

platform::Result<std::vector<EngineCase>, std::string> load_engine_cases(const std::string& dir) {
  std::error_code ec;
  std::vector<std::string> files;
  // With the error_code overload, a directory that cannot be opened gives an empty loop, and ec is
  // checked afterwards. Only the .json extension is matched, so "a.JSON" is skipped.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  if (ec) return platform::fail("cannot list " + dir + ": " + ec.message());
  // Sorting by full path makes the case order the same on every run, whatever order the directory
  // listing returns.
  std::sort(files.begin(), files.end());

  std::vector<EngineCase> cases;
  for (const auto& file : files) {
    bool ok = false;
    const std::string text = read_whole_file(file, ok);
    if (!ok) return platform::fail("cannot read " + file);
    auto document = platform::json::parse(text);
    if (!document) return platform::fail(file + ": " + document.error());
    if (!document->is_object()) return platform::fail(file + ": not an object");
    // The file path is the message prefix, so a missing caseId reads "<path>.caseId must be a
    // string".
    Fields f(*document, file);
    EngineCase c;
    c.file = file;
    std::string format;
    if (!f.text("format", format) || !f.text("caseId", c.caseId) || !f.text("operation", c.operation))
      return platform::fail(f.error());
    // Any other format string rejects the whole directory, not just this file.
    if (format != "velmora-engine-case.v1") return platform::fail(file + ": unknown format " + format);
    // family is optional. An absent or non-string value leaves it empty without an error.
    if (const Value* family = document->find("family"); family && family->is_string()) c.family = family->as_string();
    const Value* input = document->find("input");
    const Value* expected = document->find("expected");
    // This guarantees expected.ok is a boolean, which run_trial_accounting_case reads without
    // checking. input itself may be any JSON kind; its shape is checked only when the case runs.
    if (!input || !expected || !expected->is_object() || !expected->find("ok") || !expected->find("ok")->is_bool())
      return platform::fail(file + ": input or expected missing");
    c.input = *input;
    c.expected = *expected;
    // expectedReport is optional here; only verification cases require it.
    if (const Value* report = document->find("expectedReport")) c.expectedReport = *report;
    cases.push_back(std::move(c));
  }
  return cases;
}

// Example: the integer 3 gives 3.0, the string "NaN" gives a quiet NaN, and "nan" or "1.5" as
// strings are errors. A u64 above 2^53 is rounded to the nearest double.
platform::Result<double, std::string> case_float(const Value& value) {
  if (value.is_f64()) return value.as_f64();
  if (value.is_u64()) return static_cast<double>(value.as_u64());
  if (value.is_i64()) return static_cast<double>(value.as_i64());
  if (value.is_string()) {
    const std::string& s = value.as_string();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  return platform::fail(std::string("not a float: ") + platform::json::describe(value));
}

// Each element of candidates must itself be an array of floats; an empty candidates array gives no
// series. Errors inside a series are reported as "input.candidates must be an array of floats",
// without the index.
platform::Result<research_statistics::EffectiveTrialInput, std::string> effective_trial_input_from(
    const Value& value) {
  if (!value.is_object()) return platform::fail(std::string("input must be an object"));
  Fields f(value, "input");
  research_statistics::EffectiveTrialInput input;
  const Value* candidates = value.find("candidates");
  if (!candidates || !candidates->is_array()) return platform::fail(std::string("input.candidates must be an array"));
  for (const Value& series : candidates->as_array()) {
    std::vector<double> values;
    if (!f.floats(series, values, "candidates")) return platform::fail(f.error());
    input.candidates.push_back(std::move(values));
  }
  std::uint64_t overlap = 0;
  if (!f.optional_text("inputFingerprintSha256", input.inputFingerprintSha256) || !f.u64("minimumPairOverlap", overlap))
    return platform::fail(f.error());
  input.minimumPairOverlap = overlap;
  return input;
}

// Every listed key is required except the optional_text ones. measuredTrainingReturns and
// innerTrialEvidence keep their defaults when absent or null.
platform::Result<ai_search_trials::AiSearchTrialBranchInput, std::string> trial_branch_input_from(const Value& value) {
  if (!value.is_object()) return platform::fail(std::string("branch must be an object"));
  Fields f(value, "branch");
  ai_search_trials::AiSearchTrialBranchInput b;
  if (!f.text("branchId", b.branchId) || !f.text("branchKey", b.branchKey) ||
      !f.optional_text("parentBranchId", b.parentBranchId) ||
      !f.text("hypothesisFingerprintSha256", b.hypothesisFingerprintSha256) ||
      !f.text("executionFingerprintSha256", b.executionFingerprintSha256) || !f.text("family", b.family) ||
      !f.u64("seed", b.seed) || !f.enumeration("actor", b.actor) || !f.enumeration("disposition", b.disposition) ||
      !f.optional_text("pruneReason", b.pruneReason) || !f.optional_text("pruneEvidence", b.pruneEvidence) ||
      !f.optional_text("proofReceiptSha256", b.proofReceiptSha256) ||
      !f.boolean("holdoutUsedForSelection", b.holdoutUsedForSelection))
    return platform::fail(f.error());
  if (const Value* returns = value.find("measuredTrainingReturns"); returns && !returns->is_null()) {
    std::vector<double> values;
    if (!f.floats(*returns, values, "measuredTrainingReturns")) return platform::fail(f.error());
    b.measuredTrainingReturns = std::move(values);
  }
  if (const Value* inner = value.find("innerTrialEvidence"); inner && !inner->is_null()) {
    auto evidence = inner_evidence_from(*inner);
    if (!evidence) return platform::fail(evidence.error());
    b.innerTrialEvidence = std::move(*evidence);
  }
  return b;
}

// The attestation gets its own Fields, so its messages start with "completenessAttestation.".
// Branch errors come from trial_branch_input_from with the prefix "branch." and no position in the
// array.
platform::Result<ai_search_trials::AiSearchTrialRegisterInput, std::string> trial_register_input_from(
    const Value& value) {
  if (!value.is_object()) return platform::fail(std::string("register input must be an object"));
  Fields f(value, "registerInput");
  ai_search_trials::AiSearchTrialRegisterInput input;
  std::uint64_t overlap = 0;
  if (!f.text("schema", input.schema) || !f.text("researchMissionId", input.researchMissionId) ||
      !f.text("designFingerprintSha256", input.designFingerprintSha256) || !f.u64("minimumPairOverlap", overlap))
    return platform::fail(f.error());
  input.minimumPairOverlap = overlap;
  const Value* attestation = value.find("completenessAttestation");
  if (!attestation || !attestation->is_object())
    return platform::fail(std::string("registerInput.completenessAttestation must be an object"));
  Fields a(*attestation, "completenessAttestation");
  if (!a.boolean("allConsideredBranchesDeclared", input.completenessAttestation.allConsideredBranchesDeclared) ||
      !a.boolean("allBranchesLockedBeforeFirstProof", input.completenessAttestation.allBranchesLockedBeforeFirstProof) ||
      !a.enumeration("attestedBy", input.completenessAttestation.attestedBy))
    return platform::fail(a.error());
  const Value* branches = value.find("branches");
  if (!branches || !branches->is_array()) return platform::fail(std::string("registerInput.branches must be an array"));
  for (const Value& item : branches->as_array()) {
    auto branch = trial_branch_input_from(item);
    if (!branch) return platform::fail(branch.error());
    input.branches.push_back(std::move(*branch));
  }
  return input;
}

// Round-trips the value through compact JSON text, so the report type's own reader decides what is
// valid.
platform::Result<ai_search_trials::AiSearchTrialRegisterReport, std::string> trial_register_report_from(
    const Value& value) {
  return platform::json::read_json<ai_search_trials::AiSearchTrialRegisterReport>(platform::json::to_compact(value));
}

std::optional<std::vector<std::string>> run_trial_accounting_case(const EngineCase& engine_case,
                                                                  std::size_t processor_count) {
  std::vector<std::string> differences;
  // Safe without a check only because load_engine_cases rejected cases whose expected.ok is not a
  // boolean.
  const bool expect_ok = engine_case.expected.find("ok")->as_bool();
  std::map<std::string, std::string> actual;

  if (engine_case.operation == "estimate_effective_trials") {
    auto input = effective_trial_input_from(engine_case.input);
    // A mapping failure returns one difference at once and skips the field comparison.
    if (!input) return std::vector<std::string>{"cannot map input: " + input.error()};
    auto report = research_statistics::estimate_effective_trials(*input, processor_count);
    if (report) {
      // Both the formatted JSON and the canonical compact text of the report are offered, so a
      // case can pin either form.
      actual = {{"status", report->status},
                {"reportText", platform::json::to_json(*report)},
                {"reportCanonicalText", platform::json::to_compact(platform::json::to_value(*report))},
                {"receiptFingerprintSha256", report->receiptFingerprintSha256},
                {"candidateMatrixFingerprintSha256", report->candidateMatrixFingerprintSha256}};
    } else {
      actual = error_fields(report.error());
    }
    // A mismatch in ok is recorded, but the comparison still runs, so differing fields are listed
    // as well.
    if (report.has_value() != expect_ok)
      differences.push_back(report ? "expected an error, got a report" : "unexpected error: " + report.error().message());
  } else if (engine_case.operation == "build_ai_search_trial_register") {
    auto input = trial_register_input_from(engine_case.input);
    if (!input) return std::vector<std::string>{"cannot map input: " + input.error()};
    auto report = ai_search_trials::build_ai_search_trial_register(*input, processor_count);
    if (report) {
      actual = {{"status", report->status},
                {"reportText", platform::json::to_json(*report)},
                {"reportCanonicalText", platform::json::to_compact(platform::json::to_value(*report))},
                {"receiptFingerprintSha256", report->receiptFingerprintSha256},
                {"inputContractFingerprintSha256", report->inputContractFingerprintSha256},
                {"branchRegistryFingerprintSha256", report->branchRegistryFingerprintSha256},
                {"measuredBranchMatrixFingerprintSha256", report->measuredBranchMatrixFingerprintSha256}};
      // Every report that is built is checked again by the verifier on the same input. The
      // verification keys exist in actual only when this succeeds, so after a failure an expected
      // verificationText is reported as not checked.
      auto receipt = ai_search_trials::verify_ai_search_trial_register(*input, *report, processor_count);
      if (receipt) {
        actual["verificationText"] = platform::json::to_json(*receipt);
        actual["verificationReceiptFingerprintSha256"] = receipt->receiptFingerprintSha256;
      } else {
        differences.push_back("self-verification failed: " + receipt.error().message());
      }
    } else {
      actual = error_fields(report.error());
    }
    if (report.has_value() != expect_ok)
      differences.push_back(report ? "expected an error, got a report" : "unexpected error: " + report.error().message());
  } else if (engine_case.operation == "verify_ai_search_trial_register") {
    auto input = trial_register_input_from(engine_case.input);
    if (!input) return std::vector<std::string>{"cannot map input: " + input.error()};
    // A verification case needs the stored report to check against. Without it the case fails
    // before the engine is called.
    if (!engine_case.expectedReport) return std::vector<std::string>{"verification case without expectedReport"};
    auto expected_report = trial_register_report_from(*engine_case.expectedReport);
    if (!expected_report) return std::vector<std::string>{"cannot read expectedReport: " + expected_report.error()};
    auto receipt = ai_search_trials::verify_ai_search_trial_register(*input, *expected_report, processor_count);
    if (receipt) {
      actual = {{"status", receipt->status},
                {"verificationText", platform::json::to_json(*receipt)},
                {"verificationReceiptFingerprintSha256", receipt->receiptFingerprintSha256}};
    } else {
      actual = error_fields(receipt.error());
    }
    if (receipt.has_value() != expect_ok)
      differences.push_back(receipt ? "expected an error, got a receipt" : "unexpected error: " + receipt.error().message());
  } else {
    // Returning nullopt, not a difference, lets the caller tell "not this runner's operation"
    // apart from a failed case.
    return std::nullopt;
  }
  // Runs for success and error alike, against whichever set of actual fields was filled above.
  compare_fields(engine_case.expected, actual, differences);
  return differences;
}

}  // namespace velmora::test_support
