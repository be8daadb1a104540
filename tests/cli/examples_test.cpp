// The shipped examples: every request of examples/requests answered from
// examples/data by the built command, and the generator reproducing both
// directories byte for byte (so the examples never go stale).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_runner.hpp"
#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::cli_test {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;

const fs::path kExamples = fs::path(VELMORA_TEST_DATA_DIR).parent_path().parent_path() / "examples";

// The generator options that produced examples/ (also given in the README).
const std::vector<std::string> kExampleOptions = {"--programs", "2", "--failing", "1"};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kGenerator = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-generate-datadir";
const std::string kRunScript = (kExamples.parent_path() / "scripts" / "run").string();
const std::string kRoundTripScript = (kExamples / "round-trip").string();
const fs::path kReadme = kExamples.parent_path() / "README.md";

// The payload of the answer to one request of `root`/requests over `root`/data;
// the envelope must be a result.
json::Value answer(const std::string& request_name, const fs::path& root = kExamples) {
  CommandOptions options;
  options.data_dir = (root / "data").string();
  const auto outcome = run_command(slurp(root / "requests" / request_name), options);
  EXPECT_EQ(outcome.status, 0);
  auto response = json::parse(outcome.out);
  if (!response) {
    ADD_FAILURE() << request_name << ": " << outcome.out;
    return {};
  }
  EXPECT_EQ(*response->find("ok"), json::Value(true)) << outcome.out.substr(0, 500);
  const json::Value* payload = response->find("payload");
  return payload != nullptr ? *payload : json::Value();
}

std::string text_at(const json::Value& value, const std::vector<std::string_view>& path) {
  const json::Value* at = &value;
  for (std::string_view key : path) {
    at = at->find(key);
    if (at == nullptr) return "<absent>";
  }
  return at->is_string() ? at->as_string() : json::to_compact(*at);
}

// Every file below a directory, by relative path, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.emplace(fs::relative(entry.path(), root).string(), slurp(entry.path()));
  return files;
}

TEST(Examples, CapabilitiesListTheFourDataOperations) {
  EXPECT_EQ(text_at(answer("capabilities.json"), {"operations"}), R"(["archive","verify_archive","compile","verify"])");
}

TEST(Examples, CompileAnswersTheReceiptOfTheRequestedProgram) {
  const std::string request = slurp(kExamples / "requests" / "compile.json");
  const json::Value payload = answer("compile.json");
  const std::string id = text_at(payload, {"receipt", "researchProgramId"});
  EXPECT_NE(request.find("\"" + id + "\""), std::string::npos) << id;
  EXPECT_EQ(text_at(payload, {"receipt", "authorityVerified"}), "true");
}

TEST(Examples, VerifyRecomputesTheEmbeddedReceipt) {
  EXPECT_EQ(text_at(answer("verify.json"), {"verification", "status"}), "verified");
}

TEST(Examples, ArchiveHoldsOneBlockedProgram) {
  const json::Value payload = answer("archive.json");
  EXPECT_EQ(text_at(payload, {"archive", "status"}), "blocked");
  EXPECT_EQ(text_at(payload, {"archive", "programCount"}), "2");
  EXPECT_EQ(text_at(payload, {"archive", "blockedProgramCount"}), "1");
  std::size_t blocked = 0;
  for (const json::Value& entry : payload.find("archive")->find("programs")->as_array())
    blocked += text_at(entry, {"identityStatus"}) == "blocked" ? 1 : 0;
  EXPECT_EQ(blocked, 1u);
}

TEST(Examples, VerifyArchiveRecomputesTheEmbeddedArchive) {
  const json::Value payload = answer("verify_archive.json");
  EXPECT_EQ(text_at(payload, {"verification", "status"}), "verified");
  EXPECT_EQ(text_at(payload, {"verification", "archiveMatchesCurrentStore"}), "true");
}

TEST(Examples, GeneratorReproducesTheExamplesByteForByte) {
  test_support::TemporaryDirectory temp;
  std::vector<std::string> arguments = {"--out", temp.path() + "/data", "--requests", temp.path() + "/requests"};
  arguments.insert(arguments.end(), kExampleOptions.begin(), kExampleOptions.end());
  const auto outcome = run_program(kGenerator, arguments);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (const char* directory : {"data", "requests"}) {
    SCOPED_TRACE(directory);
    const auto shipped = files_below(kExamples / directory);
    const auto generated = files_below(fs::path(temp.path()) / directory);
    ASSERT_FALSE(shipped.empty());
    for (const auto& [name, bytes] : generated) {
      const auto found = shipped.find(name);
      EXPECT_TRUE(found != shipped.end() && found->second == bytes) << name << " differs from examples/";
    }
    for (const auto& [name, bytes] : shipped) EXPECT_TRUE(generated.count(name)) << name << " is not generated";
  }
}

// Every size knob at once: longer series, padded ledgers published over several
// commits, and a failing program; the directory still verifies end to end.
TEST(Examples, GeneratorSizeOptionsGiveAValidDirectory) {
  test_support::TemporaryDirectory temp;
  const fs::path root = temp.path();
  const auto outcome =
      run_program(kGenerator, {"--out", (root / "data").string(), "--requests", (root / "requests").string(),
                               "--programs", "3", "--designs", "2", "--branches", "8", "--returns", "40", "--events",
                               "25", "--commits", "3", "--failing", "1"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(" files to "), std::string::npos) << outcome.out;

  std::size_t missions = 0;
  for (const auto& mission : fs::directory_iterator(root / "data" / "research-evidence-v1")) {
    ++missions;
    const auto commits = files_below(mission.path() / "commits");
    ASSERT_EQ(commits.size(), 3u);
    auto last = json::parse(commits.rbegin()->second);  // the highest ordinal publishes the whole ledger
    ASSERT_TRUE(last);
    EXPECT_EQ(text_at(*last, {"snapshot", "eventCount"}), "25");
  }
  EXPECT_EQ(missions, 6u);  // one per design, none shared below 256 designs
  EXPECT_EQ(text_at(answer("verify.json", root), {"verification", "status"}), "verified");
  const json::Value archive = answer("verify_archive.json", root);
  EXPECT_EQ(text_at(archive, {"verification", "status"}), "verified");
  EXPECT_EQ(text_at(archive, {"verification", "programCount"}), "3");
  EXPECT_EQ(text_at(archive, {"verification", "blockedProgramCount"}), "1");
}

TEST(Examples, GeneratorRefusesBadOptionsAndNonEmptyDirectories) {
  test_support::TemporaryDirectory temp;
  EXPECT_EQ(run_program(kGenerator, {"--out", temp.path() + "/a", "--designs", "9"}).status, 2);
  EXPECT_EQ(run_program(kGenerator, {"--out", temp.path() + "/a", "--commits", "99"}).status, 2);
  EXPECT_EQ(run_program(kGenerator, {"--out", temp.path() + "/a", "--programs", "x"}).status, 2);
  EXPECT_FALSE(fs::exists(temp.path() + "/a"));
  std::ofstream(temp.path() + "/kept") << "x";
  EXPECT_EQ(run_program(kGenerator, {"--out", temp.path()}).status, 1);
  EXPECT_EQ(slurp(temp.path() + "/kept"), "x");
}

// scripts/run with the already built command (setup and build skipped): its
// standard output is exactly one envelope, whatever directory it is called from,
// so `scripts/run - < request | jq .` keeps working.
TEST(Examples, RunScriptPrintsOnlyTheEnvelope) {
  test_support::TemporaryDirectory caller;  // the calling directory; an empty data directory too
  std::ofstream(caller.path() + "/request.json") << slurp(kExamples / "requests" / "capabilities.json");
  const std::string archive = slurp(kExamples / "requests" / "archive.json");
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    std::optional<std::string> data_dir;  // nullopt: unset, so examples/data answers
    std::vector<std::pair<std::vector<std::string_view>, std::string>> expected;
  };
  const Case cases[] = {
      {"no data directory set: the examples", {"-"}, archive, std::nullopt, {{{"operation"}, "archive"},
                                                                            {{"payload", "archive", "status"}, "blocked"}}},
      {"the caller's data directory", {"-"}, archive, caller.path(), {{{"payload", "archive", "status"}, "empty"}}},
      {"a request file relative to the caller", {"request.json"}, "", std::nullopt, {{{"operation"}, "capabilities"}}},
      {"the error envelope of a relative data directory", {"-"}, archive, "examples/data",
       {{{"payload", "error", "code"}, "invalid_environment"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandOptions options;
    options.data_dir = c.data_dir;
    options.environment = {"VELMORA_RUN_BINARY=" + command_path()};
    options.working_directory = caller.path();
    const auto outcome = run_program(kRunScript, c.arguments, options, c.input);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    auto envelope = json::parse(outcome.out);  // one value, then only whitespace
    ASSERT_TRUE(envelope) << outcome.out;
    EXPECT_EQ(outcome.out.back(), '\n');
    for (const auto& [path, value] : c.expected) EXPECT_EQ(text_at(*envelope, path), value);
  }
}

TEST(Examples, RunScriptPassesOnFailures) {
  CommandOptions options;
  options.environment = {"VELMORA_RUN_BINARY=/bin/false"};
  const auto failed = run_program(kRunScript, {"-"}, options, "{}");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");  // no newline after a command that answered nothing
  options.environment = {"VELMORA_RUN_BINARY=" + command_path()};
  const auto missing = run_program(kRunScript, {"no-such-request.json"}, options);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("no-such-request.json"), std::string::npos) << missing.err;
}

// The README's round trip, run by examples/round-trip from an unrelated
// directory: each answer sent back unchanged, through jq and through python3
// (both rewrite numbers in their own way), must verify.
TEST(Examples, RoundTripVerifiesTheAnswersSentBack) {
  for (const char* tool : {"jq", "python3"}) {
    SCOPED_TRACE(tool);
    test_support::TemporaryDirectory caller;  // the calling directory and TMPDIR of the shell
    CommandOptions options;                   // data directory unset: scripts/run answers from examples/data
    options.environment = {"VELMORA_RUN_BINARY=" + command_path(), "TMPDIR=" + caller.path()};
    options.working_directory = caller.path();
    const auto outcome = run_program(kRoundTripScript, {tool}, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err << "(jq and python3 come with scripts/setup test)";
    EXPECT_EQ(outcome.out, "verified\nverified\n") << outcome.err;
  }
}

// The README shows the round trip's lines as they are run: every line of the
// script's jq and python3 branches stands, whole, on a line of the README.
TEST(Examples, ReadmeShowsTheRoundTripAsRun) {
  const std::string readme = "\n" + slurp(kReadme);
  std::istringstream script(slurp(kRoundTripScript));
  std::map<std::string, std::vector<std::string>> branches;
  std::vector<std::string>* lines = nullptr;
  for (std::string line; std::getline(script, line);) {
    line.erase(0, line.find_first_not_of(' '));
    if (line == "jq)" || line == "python3)") {
      lines = &branches[line];
      continue;
    }
    if (line == ";;") lines = nullptr;
    if (lines != nullptr && !line.empty()) lines->push_back(line);
  }
  ASSERT_EQ(branches.size(), 2u);
  for (const auto& [name, body] : branches) {
    SCOPED_TRACE(name);
    EXPECT_GE(body.size(), 4u);  // two requests made, two sent back
    for (const std::string& line : body)
      EXPECT_NE(readme.find("\n" + line + "\n"), std::string::npos) << "not in the README: " << line;
  }
}

}  // namespace
}  // namespace velmora::cli_test
