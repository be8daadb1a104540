// Runs every case of a data-directory case set through the built command, one
// process per case: the request on standard input, the variable as the case
// says, and the response compared byte for byte or by its error prefix.
// Extra case sets in the same format run too when DATADIR_CASES_DIR is set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "command_runner.hpp"
#include "platform/json_reader.hpp"

namespace velmora::cli_test {
namespace {

namespace json = platform::json;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* m = v.find(key);
  return m ? *m : null;
}

void run_case_set(const std::string& dir) {
  auto manifest = json::parse(slurp(dir + "/manifest.json"));
  ASSERT_TRUE(manifest) << manifest.error();
  const auto& cases = member(*manifest, "cases").as_array();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string name = member(c, "name").as_string();
    SCOPED_TRACE("case " + name);
    CommandOptions options;
    const auto& env = member(c, "env");
    if (env.is_string() && env.as_string() == "data") options.data_dir = dir;
    else if (env.is_object()) options.data_dir = member(env, "value").as_string();
    const auto outcome = run_command(slurp(dir + "/" + member(c, "request").as_string()), options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::string expected = slurp(dir + "/" + member(c, "expected").as_string());
    if (member(c, "match").as_string() == "exact") {
      EXPECT_EQ(outcome.out, expected);
      continue;
    }
    auto got = json::parse(outcome.out);
    auto want = json::parse(expected);
    ASSERT_TRUE(got) << outcome.out;
    ASSERT_TRUE(want);
    EXPECT_EQ(member(*got, "ok"), member(*want, "ok"));
    EXPECT_EQ(member(*got, "operation"), member(*want, "operation"));
    const auto& got_error = member(member(*got, "payload"), "error");
    EXPECT_EQ(member(got_error, "code"), member(member(member(*want, "payload"), "error"), "code"));
    const std::string prefix = member(c, "messagePrefix").as_string();
    ASSERT_TRUE(member(got_error, "message").is_string());
    EXPECT_EQ(member(got_error, "message").as_string().substr(0, prefix.size()), prefix);
  }
}

TEST(DatadirCasesTest, ShippedCases) { run_case_set(std::string(VELMORA_TEST_DATA_DIR) + "/datadir"); }

TEST(DatadirCasesTest, ExtraCasesFromEnvironment) {
  const char* extra = std::getenv("DATADIR_CASES_DIR");
  if (extra == nullptr || *extra == '\0') GTEST_SKIP() << "DATADIR_CASES_DIR not set";
  run_case_set(extra);
}

}  // namespace
}  // namespace velmora::cli_test
