// The command as a process at the edges of its input: closed or vanishing
// standard streams, an endless request, and a data directory whose files are
// of the wrong type, too large or symbolic-link loops. Every case must end
// (the runner kills a command that hangs) with its documented answer.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "command_runner.hpp"
#include "engine/research_evidence_store/research_evidence_store.hpp"
#include "tests/support/assertions.hpp"
#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "platform/json_reader.hpp"
#include "src/store_documents/data_directory_layout.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/datadir/program_store_builder.hpp"
#include "tests/support/evidence/trace_builder.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::cli_test {
namespace {

using velmora::test_support::succeeded;

namespace fs = std::filesystem;
namespace json = platform::json;
namespace test_support = velmora::test_support;
namespace layout = velmora::store_documents;

// Each case ends well within this; a hang is killed and fails.
constexpr int kCaseTimeoutSeconds = 30;
// 64 MiB, 67108864 bytes; files one byte past it are the oversized cases.
constexpr std::uintmax_t kFileBound = 64ull * 1024 * 1024;

// A valid data directory holding one program of one design (two measured
// branches, one pruned), whose compilation reads every kind of stored file.
class EdgeDirectory {
 public:
  // EXPECT rather than ASSERT, as a constructor cannot return on a fatal failure; a failed step
  // shows up in the case that uses the directory.
  EdgeDirectory() {
    // One design spec; its contents supply the design records, the traces and the evidence paths
    // used below.
    const auto contents = test_support::build_data_directory(test_support::program_design_specs(1));
    EXPECT_TRUE(succeeded(test_support::write_data_directory(root(), contents)));
    json::Value program = test_support::program_object(test_support::ProgramSpec{},
                                                       test_support::stored_designs_of(contents.designRecords));
    json::Value record = test_support::program_record(std::move(program));
    // The record's own id is kept so the compile request names the stored program.
    program_id_ = record.find("researchProgramId")->as_string();
    EXPECT_TRUE(succeeded(test_support::write_program_store(root(), test_support::program_store({std::move(record)}))));
    // Every spoiled path is taken from the first trace only.
    trace_ = in_root(layout::kTrainingTraceDirectory) + "/" +
             test_support::training_trace_file_name(contents.traces.front().runId);
    const std::string mission = in_root(layout::kResearchEvidenceDirectory) + "/" +
                                kestrova::research_evidence_store::mission_directory_name(
                                    contents.traces.front().researchMissionId);
    // The mission holds exactly one snapshot and one commit; only_file_in checks that.
    snapshot_ = only_file_in(mission + "/snapshots");
    commit_ = only_file_in(mission + "/commits");
  }

  const std::string& root() const { return dir_.path(); }
  const std::string& program_id() const { return program_id_; }
  std::string in_root(std::string_view name) const { return root() + "/" + std::string(name); }
  std::string program_store() const { return in_root(layout::kProgramStoreFile); }
  std::string design_store() const { return in_root(layout::kNativeDesignStoreFile); }
  std::string lineage_store() const { return in_root(layout::kNativeLineageStoreFile); }
  const std::string& trace() const { return trace_; }
  const std::string& snapshot() const { return snapshot_; }
  const std::string& commit() const { return commit_; }

 private:
  // A count other than one fails the test but still returns a path; with none it is
  // "<directory>/none", which does not exist. directory_iterator throws if the directory is
  // missing.
  static std::string only_file_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().string());
    EXPECT_EQ(names.size(), 1u) << directory;
    return names.empty() ? directory + "/none" : names.front();
  }

  test_support::TemporaryDirectory dir_;
  std::string program_id_;
  std::string trace_, snapshot_, commit_;
};

// ---- Ways to spoil one path -----------------------------------------------------

void make_fifo(const std::string& path) {
  // mkfifo fails on an existing path, so the regular file is removed first.
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// 64 MiB and one byte, sparse: the file keeps its first bytes and grows by a hole.
void make_oversized(const std::string& path) { fs::resize_file(path, kFileBound + 1); }

// The path becomes a link to a second link that points back at the first.
void make_link_loop(const std::string& path) {
  // The partner sits next to the path, so spoiling one store leaves the others untouched.
  const std::string partner = path + ".loop";
  // remove_all also handles a path that is a directory or does not exist yet, as in the looped
  // data directory case.
  fs::remove_all(path);
  // create_symlink takes the target first: path points to partner, which does not exist until the
  // next line.
  fs::create_symlink(partner, path);
  fs::create_symlink(path, partner);
}

// The program id is inserted without JSON escaping, so it must contain no quote or backslash.
std::string compile_request(const EdgeDirectory& directory) {
  return R"({"operation":"compile","researchProgramId":")" + directory.program_id() + "\"}";
}

// Only the three fields compared in the tests; for a response without payload.error, code and
// message stay empty and the comparisons fail.
struct Expected {
  std::string operation;
  std::string code;
  std::string message;
};

// A response that does not parse fails the test and yields empty fields.
Expected error_of(const std::string& response) {
  auto parsed = json::parse(response);
  EXPECT_TRUE(parsed) << response;
  if (!parsed) return {};
  Expected got;
  got.operation = parsed->find("operation")->as_string();
  if (const auto* error = parsed->find("payload")->find("error")) {
    got.code = error->find("code")->as_string();
    got.message = error->find("message")->as_string();
  }
  return got;
}

// ---- Data directories that are not what they should be ---------------------------

struct FileCase {
  // Shown by SCOPED_TRACE so a failure names its case.
  std::string name;
  // Spoils the directory; returns the value of VELMORA_APP_LOCAL_DATA_DIR.
  std::function<std::string(const EdgeDirectory&)> spoil;
  // An "archive" case sends a request without a program id; any other value sends the compile
  // request.
  std::string operation;  // "compile" or "archive"
  Expected expected;
};

TEST(EdgeCasesTest, SpoiledDataDirectoriesEndWithTheirAnswer) {
  // The same text is expected for a FIFO snapshot, a FIFO commit and a snapshot link loop.
  const std::string fifo_snapshot = "Kestrova parse error: Research evidence directory contains a non-file entry.";
  const std::string oversized_evidence = "Kestrova parse error: Research evidence file exceeds the 64 MiB bound.";
  // The system's text for ELOOP, appended to each loop case's prefix.
  const std::string loop_text = "Too many levels of symbolic links";
  // The first two cases pass the design store file itself as the data directory, so opening the
  // Program store inside it fails with ENOTDIR.
  const std::vector<FileCase> cases = {
      {"data directory is a regular file",
       [](const EdgeDirectory& d) { return d.design_store(); }, "compile",
       {"compile", "compile_failed_closed", "Unable to inspect Program store: Not a directory"}},
      {"data directory is a regular file (archive)",
       [](const EdgeDirectory& d) { return d.design_store(); }, "archive",
       {"archive", "archive_failed_closed", "Unable to inspect Program store: Not a directory"}},
      {"FIFO as program store",
       [](const EdgeDirectory& d) { make_fifo(d.program_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "AI research Program authority store is missing or exceeds its bound."}},
      {"FIFO as design store",
       [](const EdgeDirectory& d) { make_fifo(d.design_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "native research design store is missing or exceeds its size bound."}},
      {"FIFO as lineage store",
       [](const EdgeDirectory& d) { make_fifo(d.lineage_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "native research lineage store is missing or exceeds its size bound."}},
      {"FIFO as training trace",
       [](const EdgeDirectory& d) { make_fifo(d.trace()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "AI search training trace read failed: not a regular file"}},
      {"FIFO as referenced snapshot",
       [](const EdgeDirectory& d) { make_fifo(d.snapshot()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", fifo_snapshot}},
      {"FIFO as commit",
       [](const EdgeDirectory& d) { make_fifo(d.commit()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", fifo_snapshot}},
      {"program store of 64 MiB + 1 byte",
       [](const EdgeDirectory& d) { make_oversized(d.program_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "AI research Program authority store is missing or exceeds its bound."}},
      {"program store of 64 MiB + 1 byte (archive)",
       [](const EdgeDirectory& d) { make_oversized(d.program_store()); return d.root(); }, "archive",
       {"archive", "archive_failed_closed", "AI research Program authority store is missing or exceeds its bound."}},
      {"design store of 64 MiB + 1 byte",
       [](const EdgeDirectory& d) { make_oversized(d.design_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "native research design store is missing or exceeds its size bound."}},
      {"lineage store of 64 MiB + 1 byte",
       [](const EdgeDirectory& d) { make_oversized(d.lineage_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "native research lineage store is missing or exceeds its size bound."}},
      {"training trace of 64 MiB + 1 byte",
       [](const EdgeDirectory& d) { make_oversized(d.trace()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "AI search training trace read failed: file exceeds the 64 MiB bound"}},
      {"snapshot of 64 MiB + 1 byte",
       [](const EdgeDirectory& d) { make_oversized(d.snapshot()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", oversized_evidence}},
      {"commit of 64 MiB + 1 byte",
       [](const EdgeDirectory& d) { make_oversized(d.commit()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", oversized_evidence}},
      {"data directory is a symbolic-link loop",
       [](const EdgeDirectory& d) { make_link_loop(d.root() + "/looped"); return d.root() + "/looped"; }, "compile",
       {"compile", "compile_failed_closed", "Unable to inspect Program store: " + loop_text}},
      {"program store is a symbolic-link loop",
       [](const EdgeDirectory& d) { make_link_loop(d.program_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "Unable to inspect Program store: " + loop_text}},
      {"design store is a symbolic-link loop",
       [](const EdgeDirectory& d) { make_link_loop(d.design_store()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "Unable to inspect native research design store: " + loop_text}},
      {"training trace is a symbolic-link loop",
       [](const EdgeDirectory& d) { make_link_loop(d.trace()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", "AI search training trace read failed: " + loop_text}},
      {"snapshot is a symbolic-link loop",
       [](const EdgeDirectory& d) { make_link_loop(d.snapshot()); return d.root(); }, "compile",
       {"compile", "compile_failed_closed", fifo_snapshot}},
  };
  // A fresh directory for each case, so only one path is spoiled at a time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeDirectory directory;
    CommandOptions options;
    // The spoiling runs before the command starts, and its return value becomes the data-directory
    // variable.
    options.data_dir = c.spoil(directory);
    options.timeout_seconds = kCaseTimeoutSeconds;
    const std::string request =
        c.operation == "archive" ? std::string(R"({"operation":"archive"})") : compile_request(directory);
    const auto outcome = run_command(request, options);
    EXPECT_FALSE(outcome.timed_out);
    // A spoiled directory is an answered request: status 0, empty standard error, and the error
    // inside the JSON response.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const Expected got = error_of(outcome.out);
    EXPECT_EQ(got.operation, c.expected.operation);
    EXPECT_EQ(got.code, c.expected.code);
    EXPECT_EQ(got.message, c.expected.message);
  }
}

// ---- Standard streams ----------------------------------------------------------

TEST(EdgeCasesTest, StandardStreams) {
  // The unspoiled directory serves every stream case below.
  EdgeDirectory directory;
  const std::string request = compile_request(directory);
  CommandOptions base;
  base.data_dir = directory.root();
  base.timeout_seconds = kCaseTimeoutSeconds;

  // The full answer serves as the reference for the truncation case.
  const auto answered = run_command(request, base);
  ASSERT_EQ(answered.status, 0);
  // rfind at position 0 returning 0 means the response starts with this text.
  ASSERT_EQ(answered.out.rfind(R"({"liveEvidenceBound":true,"ok":true,"operation":"compile")", 0), 0u)
      << answered.out.substr(0, 500);
  // The mid-response case below needs more than two small pipe buffers of answer.
  ASSERT_GT(answered.out.size(), 3u * 4096u);

  {
    SCOPED_TRACE("closed standard input reads as an empty request");
    CommandOptions options = base;
    // The child's descriptor 0 is closed at start, so it reads no bytes and parses an empty
    // request.
    options.close_stdin = true;
    const auto outcome = run_command(request, options);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const Expected got = error_of(outcome.out);
    EXPECT_EQ(got.operation, "request");
    EXPECT_EQ(got.code, "invalid_json");
    EXPECT_EQ(got.message, "EOF while parsing a value at line 1 column 0");
  }
  {
    SCOPED_TRACE("closed standard output discards the response");
    CommandOptions options = base;
    options.close_stdout = true;
    // With descriptor 1 closed the response goes nowhere; status 0 shows the command still ends
    // normally.
    const auto outcome = run_command(request, options);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
  }
  {
    SCOPED_TRACE("reader gone before a whole receipt is written");
    CommandOptions options = base;
    // The read end is closed before the child writes anything, so its first write fails.
    options.close_stdout_reader = true;
    const auto outcome = run_command(request, options);
    EXPECT_FALSE(outcome.timed_out);
    // 101 rather than -1 shows the command survived SIGPIPE, which it starts with at the default
    // action.
    EXPECT_EQ(outcome.status, 101);
    EXPECT_NE(outcome.err.find("write CLI response"), std::string::npos) << outcome.err;
  }
  {
    SCOPED_TRACE("reader gone mid-response");
    // A one-page pipe: the reader takes the first page and goes away while
    // the rest of the receipt is still to be written.
    CommandOptions options = base;
    // The pipe holds 4096 bytes; the answer is longer than 12288 bytes, so writing blocks until
    // the reader has gone.
    options.stdout_pipe_size = 4096;
    // The first read reaches this limit whatever its size, so the reader closes after one read.
    options.stdout_read_limit = 1;
    const auto outcome = run_command(request, options);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 101);
    EXPECT_NE(outcome.err.find("write CLI response"), std::string::npos) << outcome.err;
    EXPECT_FALSE(outcome.out.empty());
    EXPECT_LT(outcome.out.size(), answered.out.size());
    // What arrived is an exact prefix of the full answer.
    EXPECT_EQ(answered.out.compare(0, outcome.out.size(), outcome.out), 0);
  }
  {
    SCOPED_TRACE("endless input stops being read past the bound");
    // 32 MiB offered: the command reads 16 MiB and one byte, answers and ends;
    // the writer sees the pipe close.
    const std::string endless = R"({"operation":"capabilities"})" + std::string(32u << 20, ' ');
    // The runner keeps writing until the pipe closes; with SIGPIPE ignored it sees EPIPE, closes
    // its end and goes on reading the answer.
    const auto outcome = run_command(endless, base);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 0);
    const Expected got = error_of(outcome.out);
    EXPECT_EQ(got.operation, "request");
    EXPECT_EQ(got.code, "input_too_large");
    EXPECT_EQ(got.message, "JSON request exceeds 16 MiB.");
  }
}

// ---- Internal faults ---------------------------------------------------------------

// Memory running out on the request path is an internal fault: a report on
// standard error, no response, status 101. AddressSanitizer reserves far more
// address space than the limit allows, so the sanitizer build skips this.
TEST(EdgeCasesTest, ExhaustedMemoryEndsWithStatus101AndNoResponse) {
#ifdef VELMORA_SANITIZE_BUILD
  GTEST_SKIP() << "an address-space limit breaks AddressSanitizer";
#endif
  CommandOptions options;
  options.timeout_seconds = kCaseTimeoutSeconds;
  // 60000 KiB, about 58.6 MiB of address space for the whole process.
  options.address_space_kib = 60000;
  // Both fill the 16 MiB bound: one string to copy, and an array of millions
  // of values to build.
  const std::string long_string = R"({"operation":")" + std::string((16u << 20) - 40, 'a') + R"("})";
  // Grows by three bytes from 3 until it reaches 16777212, i.e. 5592403 more elements; the closing
  // bracket makes 16777213 bytes and 5592404 empty arrays.
  std::string many_values = "[[]";
  while (many_values.size() < (16u << 20) - 4) many_values += ",[]";
  many_values += "]";
  // Pointers avoid copying the two 16 MiB strings.
  const std::string* const requests[] = {&long_string, &many_values};
  for (const std::string* request : requests) {
    const auto outcome = run_command(*request, options);
    EXPECT_FALSE(outcome.timed_out);
    // An internal fault: status 101, nothing on standard output.
    EXPECT_EQ(outcome.status, 101);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("internal fault"), std::string::npos) << outcome.err;
  }
}

// The runner's kill timeout: a command that never ends fails instead of
// blocking the suite (a stand-in that sleeps far longer than the timeout).
TEST(EdgeCasesTest, RunnerKillsAHangingCommand) {
  CommandOptions options;
  // One second of deadline against a 600-second sleep, so the kill path always runs.
  options.timeout_seconds = 1;
  const auto outcome = run_program("/bin/sleep", {"600"}, options);
  EXPECT_TRUE(outcome.timed_out);
  // A timed-out command reports -1 whatever its wait status.
  EXPECT_EQ(outcome.status, -1);
}

}  // namespace
}  // namespace velmora::cli_test
