/*
 * Finds evidence case directories under each case root and runs a test branch on a private,
 * writable copy of each case. for_each_case lists the roots in order and sorts their
 * subdirectories. run_one parses each case's expected.json, skips cases lacking the branch's key,
 * copies the case, adds the listed empty directories and calls the branch with an EvidenceCase.
 * expect_error is the shared check branches use to compare an error's message and display text
 * against an expectation object.
 */
#include "tests/support/evidence_cases/evidence_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/json_reader.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::test_support {

namespace fs = std::filesystem;

namespace {

// EvidenceCase::branch returns this for an absent key, so callers always get a reference to a null
// value that lives as long as the program.
const platform::json::Value kNull;

// Reading in binary passes the bytes to the JSON parser unchanged; a file that cannot be opened
// gives empty text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Copies a case directory, keeping symbolic links as links and making the copy
// writable (the shipped files may be read-only).
bool copy_case(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // copy_symlinks copies a link as a link instead of copying its target, so a case can place links
  // for the code under test to meet.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    ADD_FAILURE() << "copying " << from << " failed: " << error.message();
    return false;
  }
  // Each entry that is not a link gains owner read and write, and each directory also gains owner
  // execute, so tests can change the copy and it can be removed. Links are skipped because
  // permission changes would act on their targets.
  for (auto it = fs::recursive_directory_iterator(to, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
    if (it->is_directory(error) && !it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_exec, fs::perm_options::add, error);
  }
  return true;
}

bool run_one(const fs::path& case_directory, std::string_view branch_key,
             const std::function<void(const EvidenceCase&)>& run, std::size_t& count) {
  const fs::path expected_path = case_directory / "expected.json";
  std::error_code error;
  // A directory with no expected.json, or whose expected.json lacks the branch key, is skipped
  // without a failure and is not counted; only JSON that does not parse is reported.
  if (!fs::is_regular_file(expected_path, error)) return false;
  auto expected = platform::json::parse(read_text(expected_path));
  if (!expected) {
    ADD_FAILURE() << expected_path << " is not JSON: " << expected.error();
    return false;
  }
  if (expected->find(branch_key) == nullptr) return false;

  const std::string name = case_directory.filename().string();
  SCOPED_TRACE("evidence case " + case_directory.string());
  TemporaryDirectory temp;
  if (temp.path().empty()) return false;
  const fs::path copy = fs::path(temp.path()) / name;
  if (!copy_case(case_directory, copy)) return false;
  // Each relative path listed, such as "research-evidence-v1/x/commits", is created inside the
  // copy, so a case can hold directories with no files in them.
  if (const auto* empties = expected->find("emptyDirectories"); empties && empties->is_array()) {
    for (const auto& relative : empties->as_array()) {
      fs::create_directories(copy / relative.as_string(), error);
      if (error) {
        ADD_FAILURE() << "cannot create " << relative.as_string() << ": " << error.message();
        return false;
      }
    }
  }
  EvidenceCase evidence_case{name, copy.string(), std::move(*expected)};
  run(evidence_case);
  // The count grows once the branch returns, so it includes cases whose assertions failed.
  ++count;
  return true;
}

}  // namespace

const platform::json::Value& EvidenceCase::branch(std::string_view key) const {
  const auto* found = expected.find(key);
  return found ? *found : kNull;
}

std::vector<std::string> case_roots() {
  std::vector<std::string> roots{std::string(VELMORA_TEST_DATA_DIR) + "/evidence"};
  // An empty variable is treated the same as an unset one.
  if (const char* extra = std::getenv("EVIDENCE_CASES_DIR"); extra != nullptr && *extra != '\0')
    roots.emplace_back(extra);
  return roots;
}

std::size_t for_each_case(std::string_view branch_key, const std::function<void(const EvidenceCase&)>& run) {
  std::size_t count = 0;
  for (const auto& root : case_roots()) {
    std::error_code error;
    std::vector<fs::path> cases;
    for (auto it = fs::directory_iterator(root, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      // Only subdirectories are cases; plain files at a root are ignored. A listing error is
      // reported and that root is skipped while the other roots still run.
      if (it->is_directory()) cases.push_back(it->path());
    }
    if (error) {
      ADD_FAILURE() << "cannot list evidence cases in " << root << ": " << error.message();
      continue;
    }
    // Sorting the paths gives a fixed name order within a root; every case of the shipped root
    // runs before any case of the extra root.
    std::sort(cases.begin(), cases.end());
    for (const auto& case_directory : cases) run_one(case_directory, branch_key, run, count);
  }
  return count;
}

void expect_error(const platform::json::Value& error, const std::string& message,
                  const std::string& display) {
  // An expectation that names nothing to compare would pass whatever the
  // error says: such a case is malformed, and so is a key that is not text.
  bool malformed = false;
  const auto text_of = [&](const char* key) -> const std::string* {
    const auto* found = error.find(key);
    if (found == nullptr) return nullptr;
    if (!found->is_string()) {
      ADD_FAILURE() << "malformed error expectation: \"" << key << "\" is not a string";
      malformed = true;
      return nullptr;
    }
    return &found->as_string();
  };
  // All four keys are read before anything is compared, so every key that is not text gets
  // reported, not only the first.
  const std::string* match = text_of("match");
  const std::string* expected_prefix = text_of("prefix");
  const std::string* expected_message = text_of("message");
  const std::string* expected_display = text_of("display");
  if (malformed) return;
  // Only "prefix" selects prefix matching; "exact", any other value or no "match" fall through to
  // exact comparison. With message "chain broken: x" and prefix "chain", the first 5 characters
  // are compared; a message shorter than the prefix compares whole and fails.
  if (match != nullptr && *match == "prefix") {
    if (expected_prefix == nullptr) {
      ADD_FAILURE() << "malformed error expectation: \"match\" is \"prefix\" but no \"prefix\" is given";
      return;
    }
    EXPECT_EQ(message.substr(0, expected_prefix->size()), *expected_prefix) << "message: " << message;
    return;
  }
  if (expected_message == nullptr && expected_display == nullptr) {
    ADD_FAILURE() << "malformed error expectation: no \"message\", \"display\" or \"prefix\" to compare";
    return;
  }
  // Message and display are checked independently, so an expectation that gives only one checks
  // only that one.
  if (expected_message != nullptr) {
    EXPECT_EQ(message, *expected_message);
  }
  if (expected_display != nullptr) {
    EXPECT_EQ(display, *expected_display);
  }
}

}  // namespace velmora::test_support
