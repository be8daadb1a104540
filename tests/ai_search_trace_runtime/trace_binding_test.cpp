// Locating, reading and binding one measured run's training trace.

#include "src/ai_search_trace_runtime/trace_binding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/assertions.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/evidence/mission_builder.hpp"
#include "tests/support/evidence/trace_builder.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

using velmora::test_support::value_or_fail;

using velmora::test_support::succeeded;

namespace research_evidence = kestrova::research_evidence;
using test_support::TemporaryDirectory;
using velmora::test_support::DataDirectoryContents;

// Published SHA-256 test vector of the three bytes "abc".
constexpr std::string_view kSha256OfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Indexes into the ledger that sample_design builds, whose events run declare, propose, measure,
// select: selection at 3, measurement at 2. The edits below depend on this order.
constexpr std::size_t kSelection = 3;  // declare, propose, measure, select
constexpr std::size_t kMeasurement = 2;

// One design, "alpha", gives a data directory with one ledger and one trace; ledger_of and bind
// rely on there being just one of each.
DataDirectoryContents one_run() { return test_support::build_data_directory({test_support::sample_design("alpha", 1, 0)}); }

research_evidence::ResearchEvidenceLedger& ledger_of(DataDirectoryContents& contents) {
  // Returns a reference, so an edit through it changes the contents that bind later writes.
  return contents.ledgers.begin()->second;
}

// Reads and binds the contents' only trace; the message, or "" on success.
std::string bind(const DataDirectoryContents& contents) {
  // Each call writes into a fresh directory that is removed on return, so cases never see one
  // another's files.
  TemporaryDirectory directory;
  EXPECT_TRUE(succeeded(test_support::write_data_directory(directory.path(), contents)));
  // A read failure returns its message before any binding is tried.
  auto trace = read_training_trace(directory.path(), contents.traces.front().runId);
  if (!trace) return trace.error();
  auto bound = verify_durable_ledger_binding(directory.path(), *trace);
  return bound ? std::string() : bound.error();
}

// The ledger is resealed after the edit so that its seals hold again; the reported failure then
// comes from the edited content and not from a broken seal.
std::string bind_with(const std::function<void(research_evidence::ResearchEvidenceLedger&)>& edit) {
  DataDirectoryContents contents = one_run();
  edit(ledger_of(contents));
  test_support::reseal(ledger_of(contents));
  return bind(contents);
}

TEST(TraceLookup, FileIsNamedByTheRunIdDigest) {
  // The file name is the hex SHA-256 of the run ID ("abc" here) plus ".json", inside the traces
  // subdirectory.
  EXPECT_EQ(trace_path("/data", "abc"), "/data/ai-search-training-traces-v1/" + std::string(kSha256OfAbc) + ".json");
}

TEST(TraceLookup, RunIdRule) {
  // Refused: a leading or trailing space, empty, whitespace only, a trailing no-break space
  // (U+00A0) and 2049 bytes. The ternary turns an unexpected success into "", so the comparison
  // fails and prints the size.
  for (const std::string& refused : {std::string(" run"), std::string("run "), std::string(""), std::string(" \t "),
                                     std::string("run\u00a0"), std::string(2049, 'r')})
    EXPECT_EQ(validate_run_id(refused).has_value() ? "" : validate_run_id(refused).error(),
              "AI search training trace Run ID is invalid.")
        << refused.size();
  // 2048 bytes is still accepted, so the length bound is inclusive; inner spaces are allowed too.
  EXPECT_TRUE(validate_run_id(std::string(2048, 'r')).has_value());
  EXPECT_TRUE(validate_run_id("run with inner space").has_value());
}

TEST(TraceBinding, ValidRunBinds) {
  EXPECT_EQ(bind(one_run()), "");
}

// Each case puts something at the real run's trace path and expects the exact read message.
TEST(TraceRead, FileFaults) {
  const DataDirectoryContents contents = one_run();
  const auto& trace = contents.traces.front();
  const std::string run = trace.runId;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> place;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, "AI search training trace read failed: No such file or directory"},
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "AI search training trace read failed: not a regular file"},
      {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       "AI search training trace read failed: not a regular file"},
      {"over 64 MiB",
       [](const std::string& path) {
         // An empty file is extended to one byte past 64 MiB, which trips the size check without
         // writing any data.
         std::ofstream(path).close();
         std::filesystem::resize_file(path, 64ull * 1024 * 1024 + 1);
       },
       "AI search training trace read failed: file exceeds the 64 MiB bound"},
      {"dangling link", [](const std::string& path) { std::filesystem::create_symlink("nowhere.json", path); },
       "AI search training trace read failed: No such file or directory"},
      {"link to a fifo",
       [](const std::string& path) {
         // The fifo sits beside the trace path and the link points to it; the link is followed,
         // and its target is refused as not a regular file.
         ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(path + ".fifo", path);
       },
       "AI search training trace read failed: not a regular file"},
      {"another run's trace",
       [&](const std::string& path) {
         // A correctly sealed trace for another run, stored under this run's path, parses but
         // fails the check of the Run ID against the path.
         auto other = trace;
         other.runId = "run-other";
         test_support::seal_training_trace(other);
         EXPECT_TRUE(succeeded(test_support::write_file(path, test_support::training_trace_file_text(other))));
       },
       "AI search training trace Run ID does not match its path."},
      {"empty file", [](const std::string& path) { EXPECT_TRUE(succeeded(test_support::write_file(path, ""))); },
       "AI search training trace is invalid: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    // The traces subdirectory is made first so that each case can create its entry at the trace
    // path.
    std::filesystem::create_directories(directory.path() + "/ai-search-training-traces-v1");
    c.place(trace_path(directory.path(), run));
    auto read = read_training_trace(directory.path(), run);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(TraceRead, FileOfExactly64MiBIsRead) {
  TemporaryDirectory directory;
  std::filesystem::create_directories(directory.path() + "/ai-search-training-traces-v1");
  const std::string path = trace_path(directory.path(), "run-large");
  std::ofstream(path).close();
  // Exactly 64 MiB of zero bytes passes the size bound, so the failure has to come from the JSON
  // reader.
  std::filesystem::resize_file(path, 64ull * 1024 * 1024);
  auto read = read_training_trace(directory.path(), "run-large");
  ASSERT_FALSE(read.has_value());
  // Within the bound, so the bytes reach the reader (which refuses the zero bytes).
  EXPECT_EQ(read.error().rfind("AI search training trace is invalid: ", 0), 0u) << read.error();
}

TEST(TraceRead, StrictReaderAndLinks) {
  const DataDirectoryContents contents = one_run();
  const auto& trace = contents.traces.front();
  TemporaryDirectory directory;
  const std::string path = value_or_fail(test_support::write_training_trace(directory.path(), trace));

  // One undeclared key is refused with the reader's own text.
  std::string text = test_support::training_trace_file_text(trace);
  // Drops the closing brace and appends a member, keeping the JSON well formed so that the
  // unknown-field check is what refuses it.
  EXPECT_TRUE(succeeded(test_support::write_file(path, text.substr(0, text.size() - 1) + ",\"extra\":1}")));
  auto extra = read_training_trace(directory.path(), trace.runId);
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(extra.error().rfind("AI search training trace is invalid: unknown field `extra`, expected one of `schema`", 0),
            0u)
      << extra.error();

  // A symbolic link to a regular file is followed; no inner effective count reads as absent.
  auto incomplete = trace;
  // The trace is written without innerEffectiveTrialCount, and the read is expected to report the
  // count as absent.
  incomplete.innerEffectiveTrialCount.reset();
  EXPECT_TRUE(
      succeeded(test_support::write_file(path + ".target", test_support::training_trace_file_text(incomplete))));
  std::filesystem::remove(path);
  // The trace file is replaced by a link to the .target file, so the successful read shows that
  // the link is followed.
  std::filesystem::create_symlink(path + ".target", path);
  auto linked = read_training_trace(directory.path(), trace.runId);
  ASSERT_TRUE(linked.has_value()) << linked.error();
  EXPECT_FALSE(linked->innerEffectiveTrialCount.has_value());

  // The Run ID is checked before the file is looked up, so a padded ID is refused outright.
  auto padded = read_training_trace(directory.path(), " " + trace.runId);
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(padded.error(), "AI search training trace Run ID is invalid.");
}

// Each case edits the one-run ledger through bind_with, which reseals it, and expects the exact
// binding message.
TEST(TraceBinding, LedgerFaults) {
  const DataDirectoryContents reference = one_run();
  const auto& trace = reference.traces.front();
  const std::string run = trace.runId;
  auto metadata = [](research_evidence::ResearchEvidenceLedger& ledger) -> research_evidence::Metadata& {
    // The selected event's metadata holds the binding fields that the cases edit.
    return ledger.events[kSelection].metadata;
  };
  struct Case {
    const char* name;
    std::function<void(research_evidence::ResearchEvidenceLedger&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no selection", [](auto& l) { l.events.pop_back(); },
       "AI search training trace requires exactly one durable selected branch."},
      {"selection without runId is none", [](auto& l) { l.events[kSelection].runId.reset(); },
       "AI search training trace requires exactly one durable selected branch."},
      {"two selections", [&](auto& l) {
         // Copies events 1 to 3 (propose, measure, select) under another branch id, giving a
         // second complete selected branch; two selections are refused with the same text as none.
         for (std::size_t i = 1; i <= kSelection; ++i) {
           auto copy = l.events[i];
           copy.branchId = "LB-second";
           l.events.push_back(copy);
         }
       },
       "AI search training trace requires exactly one durable selected branch."},
      {"not bound", [&](auto& l) { metadata(l).erase("aiSearchTrainingTraceReceiptSha256"); },
       "AI search training trace is not bound by the selected ledger branch."},
      {"binding in upper case", [&](auto& l) {
         auto& bound = metadata(l)["aiSearchTrainingTraceReceiptSha256"];
         // Uppercasing breaks the lowercase SHA-256 format, so the value is refused while being
         // parsed, with the Kestrova parse error prefix, before any comparison.
         for (auto& c : bound) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "Kestrova parse error: AI search training trace expected training trace receipt must be lowercase SHA-256."},
      {"binding of another trace", [&](auto& l) {
         // A well-formed but different digest reaches the comparison. Its message lists the
         // expected value, the observed and body receipt fingerprints, and the stored and
         // canonical return fingerprints; here only the expected value differs.
         metadata(l)["aiSearchTrainingTraceReceiptSha256"] = std::string(64, 'a');
       },
       "AI search training trace verification failed: durable_ledger_receipt_binding; expected=" + std::string(64, 'a') +
           ", observed=" + trace.receiptFingerprintSha256 + ", body=" + trace.receiptFingerprintSha256 +
           ", stored_returns=" + trace.trainingReturnSeriesFingerprintSha256 +
           ", canonical_returns=" + trace.trainingReturnSeriesFingerprintSha256 + "."},
      {"selection without proof key", [](auto& l) { l.events[kSelection].proofKey.reset(); },
       "AI search training trace fields differ from the selected ledger branch."},
      {"selection of another proof key", [](auto& l) { l.events[kSelection].proofKey = "proof-other"; },
       "AI search training trace fields differ from the selected ledger branch."},
      {"candidate recorded in upper case", [](auto& l) {
         // The candidate fingerprint is uppercased in all three events, so the branch still forms
         // but no longer equals the trace's field.
         for (std::size_t i = 1; i <= kSelection; ++i)
           for (auto& c : *l.events[i].candidateFingerprintSha256)
             c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "AI search training trace fields differ from the selected ledger branch."},
      {"scope missing", [&](auto& l) { metadata(l).erase("aiSearchTrainingScopeFingerprintSha256"); },
       "AI search training trace fields differ from the selected ledger branch."},
      {"evidence receipt differs", [&](auto& l) { metadata(l)["researchEvidenceReceiptSha256"] = std::string(64, 'b'); },
       "AI search training trace fields differ from the selected ledger branch."},
      {"measured under another run", [](auto& l) { l.events[kMeasurement].runId = "run-elsewhere"; },
       "AI search training trace selected branch lacks one exact measured event."},
      {"measured under another proof key", [](auto& l) { l.events[kMeasurement].proofKey = "proof-elsewhere"; },
       "AI search training trace selected branch lacks one exact measured event."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bind_with(c.edit), c.message);
  }
}

TEST(TraceBinding, ObservationCountText) {
  // The trace holds 24 observations.
  for (const char* equal : {"24", "+24", "024", "+0000024"}) {
    SCOPED_TRACE(equal);
    EXPECT_EQ(bind_with([&](auto& l) { l.events[kSelection].metadata["aiSearchTrainingObservationCount"] = std::string(equal); }),
              "");
  }
  // Refused: a minus sign, surrounding spaces, a decimal, empty text, a lone or doubled plus,
  // another value, hex, and numbers above the u64 range. 18446744073709551640 is 2^64 + 24, so
  // reading it modulo 2^64 would wrongly give 24.
  for (const char* differing : {"-24", " 24", "24 ", "24.0", "", "+", "++24", "25", "0x18",
                                       "18446744073709551640", "99999999999999999999999"}) {
    SCOPED_TRACE(differing);
    EXPECT_EQ(
        bind_with([&](auto& l) { l.events[kSelection].metadata["aiSearchTrainingObservationCount"] = differing; }),
        "AI search training trace fields differ from the selected ledger branch.");
  }
}

TEST(TraceBinding, StoreFaultsPassThroughAsDisplayText) {
  DataDirectoryContents contents = one_run();
  // With no ledger written at all, the store's own error passes through with the Kestrova parse
  // error prefix.
  contents.ledgers.clear();
  const std::string missing = bind(contents);
  EXPECT_EQ(missing.rfind("Kestrova parse error: ", 0), 0u) << missing;

  // The ledger found under the trace's mission names another mission.
  contents = one_run();
  TemporaryDirectory directory;
  // Writes the directory with the first and last members left empty, and so with no ledgers, so
  // that the foreign ledger can be committed separately below.
  EXPECT_TRUE(succeeded(test_support::write_data_directory(
      directory.path(),
      DataDirectoryContents{{}, contents.designRecords, contents.lineageRecords, contents.traces, {}})));
  research_evidence::ResearchEvidenceLedger foreign = ledger_of(contents);
  foreign.header.missionId = "mission elsewhere";
  test_support::reseal(foreign);
  // The writer files the foreign ledger under the trace's mission ID, so the lookup finds it, but
  // its header names another mission.
  test_support::MissionWriter writer(directory.path() + "/research-evidence-v1",
                                     contents.traces.front().researchMissionId);
  EXPECT_TRUE(succeeded(writer.commit(foreign)));
  auto trace = read_training_trace(directory.path(), contents.traces.front().runId);
  ASSERT_TRUE(trace.has_value()) << trace.error();
  auto bound = verify_durable_ledger_binding(directory.path(), *trace);
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error(), "AI search training trace mission identity is inconsistent.");

  auto bad_run = *trace;
  // The binding checks the Run ID itself as well, not only when the trace is read.
  bad_run.runId = "";
  auto refused = verify_durable_ledger_binding(directory.path(), bad_run);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "AI search training trace Run ID is invalid.");
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
