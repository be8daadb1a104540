// The operations against the independent golden data directory: each result
// must print exactly as the `payload` of the expected response.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/json_record.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"

namespace {

namespace ai_research_program_runtime = velmora::ai_research_program_runtime;
using platform::json::Value;

// VELMORA_TEST_DATA_DIR comes from the build, and the golden files sit in its "datadir" subfolder,
// with requests and expected responses beside the stores.
const std::string kDataDir = std::string(VELMORA_TEST_DATA_DIR) + "/datadir";

// Reads the whole file in binary mode. A missing file gives an empty string, which the JSON parse
// below then fails on and reports.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

Value read_document(const std::string& relative) {
  // A parse failure is recorded with the relative path. A default Value is returned, so the
  // lookups after it find nothing instead of crashing.
  auto value = platform::json::parse(read_text(kDataDir + "/" + relative));
  EXPECT_TRUE(value.has_value()) << relative;
  return value ? *value : Value();
}

// The expected payload member (receipt, archive or verification) as printed.
std::string expected_payload(const std::string& name, std::string_view key) {
  const Value response = read_document("expected/" + name + ".json");
  const Value* payload = response.find("payload");
  const Value* member = payload ? payload->find(key) : nullptr;
  // A missing payload or member prints as "<missing>", so the equality check fails with a readable
  // value instead of dereferencing null.
  return member ? platform::json::to_compact(*member) : std::string("<missing>");
}

// A request member from the object form, or from its place in the array form.
template <class R>
R read_request_member(const std::string& name, std::string_view key, std::size_t index) {
  const Value request = read_document("requests/" + name + ".json");
  // A request may be an array of arguments, taken by position, or an object, taken by key. An
  // array too short for the index falls back to the key lookup.
  const Value* member = request.is_array() && request.as_array().size() > index ? &request.as_array()[index]
                                                                              : request.find(key);
  if (!member) {
    ADD_FAILURE() << name << " has no " << key;
    return R{};
  }
  // The member is printed back to compact text so the strict record reader parses it the way it
  // would parse a file.
  auto record = platform::json::read_json<R>(platform::json::to_compact(*member));
  EXPECT_TRUE(record.has_value()) << (record ? "" : record.error());
  return record ? *record : R{};
}

std::string request_program_id(const std::string& name) {
  // The id member is dereferenced without a check, so every compile request file must hold a
  // string researchProgramId.
  return read_document("requests/" + name + ".json").find("researchProgramId")->as_string();
}

TEST(GoldenDataDirectory, CompileMatchesEveryExpectedReceipt) {
  // Each compile request's program is compiled from the data directory, and the compact print of
  // the receipt must equal the stored payload byte for byte.
  for (const std::string name : {"compile-00", "compile-01", "compile-02", "compile-03", "compile-04", "compile-05"}) {
    auto receipt =
        ai_research_program_runtime::compile_locked_ai_research_program_register(kDataDir, request_program_id(name));
    ASSERT_TRUE(receipt.has_value()) << name << ": " << receipt.error();
    EXPECT_EQ(platform::json::to_compact(platform::json::to_value(*receipt)), expected_payload(name, "receipt"))
        << name;
  }
}

TEST(GoldenDataDirectory, CompileOfTheBlockedProgramFailsWithItsMessage) {
  auto receipt =
      ai_research_program_runtime::compile_locked_ai_research_program_register(kDataDir, "ARP-88BAF00D56D48C24");
  ASSERT_FALSE(receipt.has_value());
  // The refusal message names the child design whose stored copy no longer agrees with its locked
  // authority.
  EXPECT_EQ(receipt.error(), "AI research Program child Design ANR-111FE53639F52C01 differs from its current locked authority.");
}

TEST(GoldenDataDirectory, VerifyMatchesEveryExpectedVerification) {
  for (const std::string name : {"verify-00", "verify-01", "verify-02", "verify-03", "verify-04", "verify-05",
                                 "verify-mismatch-fingerprint", "verify-mismatch-report"}) {
    // In the array form of a verify request, the supplied receipt is the third element.
    const auto supplied = read_request_member<ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt>(
        name, "expectedReceipt", 2);
    auto verification = ai_research_program_runtime::verify_locked_ai_research_program_register(kDataDir, supplied);
    ASSERT_TRUE(verification.has_value()) << name << ": " << verification.error();
    EXPECT_EQ(platform::json::to_compact(platform::json::to_value(*verification)),
              expected_payload(name, "verification"))
        << name;
  }
}

TEST(GoldenDataDirectory, ArchiveMatchesTheExpectedArchive) {
  // The archive covers the whole data directory, so it takes no program id.
  auto archive = ai_research_program_runtime::compile_locked_ai_research_program_archive(kDataDir);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  EXPECT_EQ(platform::json::to_compact(platform::json::to_value(*archive)), expected_payload("archive", "archive"));
}

TEST(GoldenDataDirectory, VerifyArchiveMatchesEveryExpectedVerification) {
  // The mismatch cases are successful verifications whose payload records the mismatch. They share
  // one comparison with the intact cases.
  for (const std::string name : {"verify_archive", "verify_archive-array", "verify_archive-mismatch-entry",
                                 "verify_archive-mismatch-upper"}) {
    // In the array form of an archive verification request, the supplied archive is the fourth
    // element.
    const auto supplied =
        read_request_member<ai_research_program_runtime::LockedAiResearchProgramArchive>(name, "expectedArchive", 3);
    auto verification =
        ai_research_program_runtime::verify_locked_ai_research_program_archive_snapshot(kDataDir, supplied);
    ASSERT_TRUE(verification.has_value()) << name << ": " << verification.error();
    EXPECT_EQ(platform::json::to_compact(platform::json::to_value(*verification)),
              expected_payload(name, "verification"))
        << name;
  }
}

}  // namespace
