// The command as a process: envelope, request reading, dispatch order,
// environment, bounds and write failures.

#include <gtest/gtest.h>

#include <string>

#include "command_runner.hpp"
#include "platform/json_reader.hpp"

namespace velmora::cli_test {
namespace {

namespace json = platform::json;

// The fixed answer to "capabilities", byte for byte.
constexpr std::string_view kCapabilities =
    R"({"liveEvidenceBound":true,"ok":true,"operation":"capabilities","payload":{"callerSuppliedBranchesAllowed":false,"callerSuppliedDatasetAllowed":false,"callerSuppliedReturnsAllowed":false,"crossDesignPerformanceRankingAllowed":false,"engine":"rust_locked_ai_research_program_authority_compiler_v1","holdoutSelectionAllowed":false,"maxBranches":32,"maxDesigns":8,"operations":["archive","verify_archive","compile","verify"],"programIdOnly":true},"schema":"velmora.locked_ai_research_program_compiler_cli_response.v1","sideEffects":{"createsRun":false,"opensHoldout":false,"opensTradingView":false,"placesOrders":false,"publishesReport":false,"readsInputFiles":false,"usesNetwork":false,"writesClipboard":false,"writesFiles":false,"writesLedger":false},"standalone":true,"trainingOnly":true})";

// Runs the command as a process through run_command, with the request on standard input and an
// optional data directory, then checks the JSON response it writes. The tests cover the exact
// capabilities bytes, invalid_json reading faults, the order of operation, field and environment
// checks, VELMORA_APP_LOCAL_DATA_DIR validity, the 16 MiB input bound, the 500-scalar message cut,
// and exit status 101 when the response write fails. answer() expects exit 0, parseable JSON and
// no trailing newline. It extracts the operation, ok flag, error code and message, and the
// readsInputFiles side effect into an Answer.
struct Answer {
  std::string operation;
  bool ok = false;
  std::string code;
  std::string message;
  bool reads_input_files = false;
};

// A nullopt data_dir leaves the environment variable unset.
Answer answer(const std::string& request, std::optional<std::string> data_dir = std::nullopt) {
  const auto outcome = run_command(request, {std::move(data_dir), false});
  EXPECT_EQ(outcome.status, 0);
  auto parsed = json::parse(outcome.out);
  EXPECT_TRUE(parsed) << outcome.out;
  if (!parsed) return {};
  EXPECT_NE(outcome.out.back(), '\n');
  Answer a;
  a.operation = parsed->find("operation")->as_string();
  a.ok = parsed->find("ok")->as_bool();
  a.reads_input_files = parsed->find("sideEffects")->find("readsInputFiles")->as_bool();
  // The error object exists only in failed responses; on success, code and message stay empty.
  if (const auto* error = parsed->find("payload")->find("error")) {
    a.code = error->find("code")->as_string();
    a.message = error->find("message")->as_string();
  }
  return a;
}

TEST(CliTest, CapabilitiesIsFixedAndNeedsNoEnvironment) {
  // The length check catches any accidental edit to the expected text.
  EXPECT_EQ(kCapabilities.size(), 787u);
  const auto outcome = run_command(R"({"operation":"capabilities"})", {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kCapabilities);
  // The positional array form with four nulls, surrounded by whitespace and CRLF, must give the
  // same bytes.
  EXPECT_EQ(run_command(" \n\t[\"capabilities\",null,null,null]\r\n ", {}).out, kCapabilities);
}

TEST(CliTest, ReadingFaults) {
  struct Case {
    std::string request;
    std::string message_prefix;
  };
  // Each fault happens before an operation is known, so every response names the operation
  // "request".
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"operation\":\"capabilities\",\n\"operation\":\"compile\"}", "duplicate field `operation` at line 2 column 11"},
      {R"({"operation":"capabilities","programId":"x"})",
       "unknown field `programId`, expected one of `operation`, `researchProgramId`, `expectedReceipt`, "
       "`expectedArchive`"},
      {R"({"researchProgramId":"x"})", "missing field `operation`"},
      {R"({"operation":null})", "invalid type: null"},
      {R"(["compile"])", "invalid length 1, expected struct CliRequest with 4 elements"},
      {R"(["compile",null,null,null,null])", "trailing characters"},
      {R"({"operation":"capabilities"} {})", "trailing characters"},
      {R"({"operation":"capabilities","expectedReceipt":{}})", "missing field"},
  };
  for (const auto& c : cases) {
    const Answer a = answer(c.request);
    EXPECT_EQ(a.operation, "request") << c.request;
    EXPECT_EQ(a.code, "invalid_json") << c.request;
    EXPECT_EQ(a.message.substr(0, c.message_prefix.size()), c.message_prefix) << c.request;
    // readsInputFiles is reported true even when reading the request fails.
    EXPECT_TRUE(a.reads_input_files);
  }
}

TEST(CliTest, DispatchChecksRunBeforeTheEnvironment) {
  struct Case {
    std::string request;
    std::string operation, code, message;
  };
  // Names are matched exactly, without case folding or trimming. Missing fields are reported
  // before the environment, and archive needs only the environment.
  const Case cases[] = {
      {R"({"operation":"Compile"})", "Compile", "unsupported_operation",
       "operation must be capabilities, archive, verify_archive, compile or verify."},
      {R"({"operation":" compile"})", " compile", "unsupported_operation",
       "operation must be capabilities, archive, verify_archive, compile or verify."},
      {R"({"operation":"compile"})", "compile", "invalid_request", "researchProgramId is required."},
      {R"({"operation":"compile","researchProgramId":null})", "compile", "invalid_request",
       "researchProgramId is required."},
      {R"({"operation":"verify"})", "verify", "invalid_request", "expectedReceipt is required."},
      {R"({"operation":"verify_archive"})", "verify_archive", "invalid_request", "expectedArchive is required."},
      {R"({"operation":"archive"})", "archive", "invalid_environment", "VELMORA_APP_LOCAL_DATA_DIR is required."},
      {R"({"operation":"compile","researchProgramId":"ARP-0000000000000000"})", "compile", "invalid_environment",
       "VELMORA_APP_LOCAL_DATA_DIR is required."},
  };
  for (const auto& c : cases) {
    const Answer a = answer(c.request);  // variable unset
    EXPECT_EQ(a.operation, c.operation) << c.request;
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.code, c.code) << c.request;
    EXPECT_EQ(a.message, c.message) << c.request;
    EXPECT_TRUE(a.reads_input_files);
  }
}

TEST(CliTest, EnvironmentMustBeAnAbsoluteUnicodePath) {
  const std::string archive = R"({"operation":"archive"})";
  // An empty value is treated as not absolute rather than as missing.
  EXPECT_EQ(answer(archive, std::string("")).message, "VELMORA_APP_LOCAL_DATA_DIR must be absolute.");
  EXPECT_EQ(answer(archive, std::string("relative/dir")).message, "VELMORA_APP_LOCAL_DATA_DIR must be absolute.");
  // A path that is not valid UTF-8 is treated as if the variable were unset.
  EXPECT_EQ(answer(archive, std::string("/tmp/\xff")).message, "VELMORA_APP_LOCAL_DATA_DIR is required.");
  // A missing directory is the operation's concern, not the environment's.
  EXPECT_NE(answer(archive, std::string("/nonexistent/velmora")).code, "invalid_environment");
}

TEST(CliTest, StandardInputBound) {
  const std::string request = R"({"operation":"capabilities"})";
  // Pads to exactly 16 MiB, which is accepted; one more byte gives input_too_large.
  std::string exact = request + std::string(16 * 1024 * 1024 - request.size(), ' ');
  EXPECT_EQ(run_command(exact, {}).out, kCapabilities);
  const Answer over = answer(exact + " ");
  EXPECT_EQ(over.code, "input_too_large");
  EXPECT_EQ(over.message, "JSON request exceeds 16 MiB.");
  EXPECT_EQ(over.operation, "request");
}

TEST(CliTest, MessagesAreCutToFiveHundredScalarValues) {
  // An unsupported operation's name is not in the message; an unknown key is.
  const std::string key(600, 'k');
  // A 600-character ASCII key inside the unknown-field message is cut to 500 bytes, since each
  // ASCII scalar is one byte.
  const Answer a = answer("{\"" + key + "\":1}");
  EXPECT_EQ(a.code, "invalid_json");
  EXPECT_EQ(a.message.size(), 500u);
  std::string e_acute;
  // Each é is two UTF-8 bytes, so the cut counts scalar values, not bytes.
  for (int i = 0; i < 600; ++i) e_acute += "\xc3\xa9";
  const Answer b = answer("{\"" + e_acute + "\":1}");
  // "unknown field `" is 15 ASCII scalars; the rest of the 500 are two bytes each.
  EXPECT_EQ(b.message.size(), 15u + 2u * 485u);
}

TEST(CliTest, WriteFailureEndsWithStatus101) {
  // Covers both a request that needs no environment and one that does; both must fail the write
  // with status 101.
  for (const std::string request : {R"({"operation":"capabilities"})", R"({"operation":"archive"})"}) {
    const auto outcome = run_command(request, {std::string("/nonexistent/velmora"), true});
    EXPECT_EQ(outcome.status, 101) << request;
    EXPECT_NE(outcome.err.find("write CLI response"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora::cli_test
