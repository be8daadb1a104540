/*
 * Turns one JSON request into one canonical JSON response envelope for the locked AI research
 * program operations. answer_request parses the request strictly and answers capabilities without
 * touching the data directory. For archive, verify_archive, compile and verify it checks the
 * required request fields and the data directory, builds a ProgramDataDirectoryView and calls the
 * runtime. response_text writes every envelope with its members in byte order of their keys and
 * the payload written in place, and finish turns a runtime result into either an error envelope
 * with a failure code or a success envelope holding the record under one key.
 */
#include "src/cli/cli.hpp"

#include <map>
#include <optional>

#include "platform/json_record.hpp"
#include "platform/process_io.hpp"
#include "platform/text.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"

namespace velmora::cli {
namespace {

namespace json = platform::json;

// Schema name written into every response envelope.
constexpr std::string_view kSchema = "velmora.locked_ai_research_program_compiler_cli_response.v1";
// Error messages are cut to at most this many Unicode scalars before they enter the envelope.
constexpr std::size_t kMessageScalars = 500;

// The request record: operation is required text, and each operation checks for whichever of the
// three optional fields it needs.
struct CliRequest {
  std::string operation;
  std::optional<std::string> researchProgramId;
  std::optional<ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt> expectedReceipt;
  std::optional<ai_research_program_runtime::LockedAiResearchProgramArchive> expectedArchive;

  // The spec is built once as a function-local static and shared by every read.
  static const json::RecordSpec<CliRequest>& json_spec() {
    static const json::RecordSpec<CliRequest> spec("CliRequest", json::Strictness::Strict,
                                                   {
                                                       json::field<&CliRequest::operation>("operation"),
                                                       json::field<&CliRequest::researchProgramId>("researchProgramId"),
                                                       json::field<&CliRequest::expectedReceipt>("expectedReceipt"),
                                                       json::field<&CliRequest::expectedArchive>("expectedArchive"),
                                                   });
    return spec;
  }
};

// Every listed side effect is reported false; only readsInputFiles varies with the caller's
// argument.
json::Value side_effects(bool reads_input_files) {
  json::Object flags;
  for (const char* key : {"createsRun", "opensHoldout", "writesLedger", "writesClipboard", "opensTradingView",
                          "publishesReport", "placesOrders", "usesNetwork", "writesFiles"})
    flags.emplace(key, json::Value(false));
  flags.emplace("readsInputFiles", json::Value(reads_input_files));
  return json::Value(std::move(flags));
}

// The envelope's canonical text, its payload written in place by
// `write_payload(out)` (a large record's text is written once, straight into
// the response, rather than built as a tree first).
template <class WritePayload>
std::string response_text(std::string_view operation, bool ok, const WritePayload& write_payload,
                          bool reads_input_files) {
  // std::map orders the keys by bytes, so the members come out as liveEvidenceBound, ok,
  // operation, payload, schema, sideEffects, standalone, trainingOnly; the keys are string
  // literals, so the views stay valid.
  std::map<std::string_view, std::string> members;  // canonical text of each member, keys in byte order
  members.emplace("schema", json::to_compact(json::Value(kSchema)));
  members.emplace("ok", json::to_compact(json::Value(ok)));
  members.emplace("operation", json::to_compact(json::Value(operation)));
  members.emplace("standalone", json::to_compact(json::Value(true)));
  members.emplace("liveEvidenceBound", json::to_compact(json::Value(true)));
  members.emplace("trainingOnly", json::to_compact(json::Value(true)));
  // The empty placeholder only fixes the payload's place in the key order; its text is never
  // written.
  members.emplace("payload", std::string());  // written in place
  members.emplace("sideEffects", json::to_compact(side_effects(reads_input_files)));
  std::string out;
  out += '{';
  bool first = true;
  for (const auto& [key, text] : members) {
    if (!first) out += ',';
    first = false;
    json::write_string(out, key);
    out += ':';
    // write_payload appends straight to out, so the payload's text is never built in a separate
    // buffer and copied in.
    if (key == "payload") write_payload(out);
    else out += text;
  }
  out += '}';
  return out;
}

// Response for a payload already built as a JSON value tree.
std::string response(std::string_view operation, bool ok, const json::Value& payload, bool reads_input_files) {
  return response_text(
      operation, ok, [&](std::string& out) { json::write_value(out, payload); }, reads_input_files);
}

std::string error_response(std::string_view operation, std::string_view code, std::string_view message) {
  json::Object error;
  error.emplace("code", json::Value(code));
  error.emplace("message", json::Value(platform::text::cut_scalars(message, kMessageScalars)));
  json::Object payload;
  payload.emplace("error", json::Value(std::move(error)));
  // Error envelopes report readsInputFiles true for every operation except capabilities, including
  // the request-level errors named "request".
  return response(operation, false, json::Value(std::move(payload)), operation != "capabilities");
}

template <class Record>
std::string result_response(std::string_view operation, std::string_view key, const Record& record) {
  // The response buffer is moved into a CanonicalSink, {key: record} is appended, and the text is
  // moved back, so the buffer is reused rather than copied.
  const auto write_payload = [&](std::string& out) {
    json::CanonicalSink payload(std::move(out));
    payload.out() += '{';
    json::write_string(payload.out(), key);
    payload.out() += ':';
    json::write_canonical(payload, record);
    payload.out() += '}';
    out = payload.take_text();
  };
  return response_text(operation, true, write_payload, true);
}

// Fixed capabilities payload; the limits of 8 designs and 32 branches are only reported here, not
// checked in this file.
json::Value capabilities() {
  json::Object c;
  c.emplace("engine", json::Value("rust_locked_ai_research_program_authority_compiler_v1"));
  c.emplace("operations", json::Value(json::Array{json::Value("archive"), json::Value("verify_archive"),
                                                  json::Value("compile"), json::Value("verify")}));
  c.emplace("maxDesigns", json::Value::u64(8));
  c.emplace("maxBranches", json::Value::u64(32));
  c.emplace("programIdOnly", json::Value(true));
  for (const char* key : {"callerSuppliedReturnsAllowed", "callerSuppliedBranchesAllowed",
                          "callerSuppliedDatasetAllowed", "holdoutSelectionAllowed",
                          "crossDesignPerformanceRankingAllowed"})
    c.emplace(key, json::Value(false));
  return json::Value(std::move(c));
}

// The data directory: set, valid Unicode and absolute; passed on as set.
platform::Result<std::string, std::string> app_local_data_root(const char* data_dir) {
  // An unset or non-UTF-8 variable gets the "required" message; only a set, valid value is then
  // checked for being absolute.
  if (data_dir == nullptr || !platform::text::is_valid_utf8(data_dir))
    return platform::fail("VELMORA_APP_LOCAL_DATA_DIR is required.");
  const std::string root(data_dir);
  // Absolute means starting with '/'; the path is returned unchanged, not normalised.
  if (root.empty() || root.front() != '/')
    return platform::fail("VELMORA_APP_LOCAL_DATA_DIR must be absolute.");
  return root;
}

template <class Record>
std::string finish(std::string_view operation, std::string_view key, std::string_view failure_code,
                   const platform::Result<Record, std::string>& result) {
  // Any runtime failure becomes an error envelope under the operation's failure code, e.g.
  // compile_failed_closed.
  if (!result) return error_response(operation, failure_code, result.error());
  return result_response(operation, key, *result);
}

// The same for a record whose canonical text was written when it was
// fingerprinted: the envelope is written around that text, in its own buffer.
template <class Record>
std::string finish(std::string_view operation, std::string_view key, std::string_view failure_code,
                   platform::Result<ai_research_program_runtime::WithCanonicalText<Record>, std::string> result) {
  // The record's text already exists, so it is not serialised again: the envelope is rendered with
  // an empty payload object and spliced around that text.
  if (!result) return error_response(operation, failure_code, result.error());
  // The envelope with an empty payload object, cut where the payload's member goes.
  std::size_t payload_at = 0;
  const std::string envelope = response_text(
      operation, true,
      [&](std::string& out) {
        out += '{';
        // payload_at records the offset just after the payload's opening brace, which is where the
        // key and the record text go.
        payload_at = out.size();
        out += '}';
      },
      true);
  std::string prefix = envelope.substr(0, payload_at);
  json::write_string(prefix, key);
  prefix += ':';
  // The result is taken by value, so its canonical text is moved out and the prefix inserted in
  // front of it without copying the record text.
  std::string text = std::move(result->canonicalText);
  text.insert(0, prefix);
  // The tail from payload_at onward holds the payload's closing brace and the envelope members
  // that follow payload.
  text.append(envelope, payload_at, std::string::npos);
  return text;
}

}  // namespace

std::string read_failed_response(const std::string& os_error_text) {
  return error_response("request", "read_failed", os_error_text);
}

std::string answer_request(std::string_view input, const char* data_dir) {
  // Oversized input is refused before parsing; the message states the stdin limit as 16 MiB.
  if (input.size() > platform::process_io::kStdinLimit)
    return error_response("request", "input_too_large", "JSON request exceeds 16 MiB.");
  // Parse failures are reported under the operation name "request", since no operation is known
  // yet.
  auto parsed = json::read_json<CliRequest>(input);
  if (!parsed) return error_response("request", "invalid_json", parsed.error());
  const CliRequest& request = *parsed;
  const std::string& operation = request.operation;

  // capabilities needs no data directory, so an unset environment variable does not affect it.
  if (operation == "capabilities") {
    json::Object payload = capabilities().as_object();
    return response(operation, true, json::Value(std::move(payload)), false);
  }
  if (operation == "archive") {
    auto root = app_local_data_root(data_dir);
    if (!root) return error_response(operation, "invalid_environment", root.error());
    ai_research_program_runtime::ProgramDataDirectoryView view(*root);
    return finish(operation, "archive", "archive_failed_closed",
                  ai_research_program_runtime::compile_locked_ai_research_program_archive_text(view));
  }
  if (operation == "verify_archive") {
    // Required request fields are checked before the environment, so a request missing both gets
    // invalid_request.
    if (!request.expectedArchive) return error_response(operation, "invalid_request", "expectedArchive is required.");
    auto root = app_local_data_root(data_dir);
    if (!root) return error_response(operation, "invalid_environment", root.error());
    ai_research_program_runtime::ProgramDataDirectoryView view(*root);
    return finish(operation, "verification", "verification_failed_closed",
                  ai_research_program_runtime::verify_locked_ai_research_program_archive_snapshot(view, *request.expectedArchive));
  }
  if (operation == "compile") {
    if (!request.researchProgramId)
      return error_response(operation, "invalid_request", "researchProgramId is required.");
    auto root = app_local_data_root(data_dir);
    if (!root) return error_response(operation, "invalid_environment", root.error());
    ai_research_program_runtime::ProgramDataDirectoryView view(*root);
    return finish(operation, "receipt", "compile_failed_closed",
                  ai_research_program_runtime::compile_locked_ai_research_program_register_text(view, *request.researchProgramId));
  }
  if (operation == "verify") {
    if (!request.expectedReceipt) return error_response(operation, "invalid_request", "expectedReceipt is required.");
    // researchProgramId is optional for verify, but when given it must equal the receipt's program
    // ID.
    if (request.researchProgramId && *request.researchProgramId != request.expectedReceipt->researchProgramId)
      return error_response(operation, "identity_mismatch", "researchProgramId differs from expectedReceipt.");
    auto root = app_local_data_root(data_dir);
    if (!root) return error_response(operation, "invalid_environment", root.error());
    ai_research_program_runtime::ProgramDataDirectoryView view(*root);
    return finish(operation, "verification", "verification_failed_closed",
                  ai_research_program_runtime::verify_locked_ai_research_program_register(view, *request.expectedReceipt));
  }
  // An unknown operation name is echoed back in the envelope's operation member.
  return error_response(operation, "unsupported_operation",
                        "operation must be capabilities, archive, verify_archive, compile or verify.");
}

}  // namespace velmora::cli
