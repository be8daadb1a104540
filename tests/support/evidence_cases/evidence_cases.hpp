#pragma once
// Independent evidence cases: one directory per case holding expected.json and
// the files the case reads (a store root "research-evidence-v1/" and/or a
// training-trace file). The shipped set lives in tests/data/evidence; when the
// environment variable EVIDENCE_CASES_DIR names another directory of cases in
// the same format, those run as well.
//
// The loader is shared by two branches, each written next to the module it
// checks and called from that module's test executable:
//   - run_store_case (store_cases.cpp): ResearchEvidenceStore inspect / read.
//   - run_trace_case (trace_cases.cpp): training-trace read and verification.
// A case holding both keys runs in both executables, each checking its part.
//
//   TEST(StoreCases, AllCases) {
//     EXPECT_GT(for_each_case("store", run_store_case), 0u);
//   }

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.hpp"

namespace velmora::test_support {

struct EvidenceCase {
  std::string name;                // the case directory's name, e.g. "case-0007"
  std::string directory;           // the private copy the case runs from
  platform::json::Value expected;  // expected.json, parsed
  // expected["store"] or expected["trace"]: the branch's own object.
  const platform::json::Value& branch(std::string_view key) const;
};

// Case directories: the shipped set, then EVIDENCE_CASES_DIR when set.
std::vector<std::string> case_roots();

// For every case under the roots whose expected.json holds `branch_key`
// ("store" or "trace"), in name order: copies the case to a private temporary
// directory (symbolic links kept as links), creates its emptyDirectories, and
// calls `run` inside a SCOPED_TRACE naming the case. Returns how many ran.
// A case that cannot be prepared is reported with ADD_FAILURE.
std::size_t for_each_case(std::string_view branch_key, const std::function<void(const EvidenceCase&)>& run);

// Checks an error expectation {"message", "match": "exact"|"prefix",
// "prefix", "display"} against the message and display text produced.
void expect_error(const platform::json::Value& error, const std::string& message, const std::string& display);

// Branch of the research evidence store (store_cases.cpp).
void run_store_case(const EvidenceCase& evidence_case);
// Branch of the training trace (trace_cases.cpp, written with that module).
void run_trace_case(const EvidenceCase& evidence_case);

}  // namespace velmora::test_support
