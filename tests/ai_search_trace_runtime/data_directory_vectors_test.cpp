// Every design of the programs that compile in the independent example data
// directory yields a bundle whose durable receipt, register fingerprints,
// timestamps and design authority are the ones the expected responses and the
// program authority store record.

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/json_reader.hpp"
#include "src/ai_search_trace_runtime/ai_search_trace_runtime.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

using platform::json::Value;

// Root of the shared example data directory, built from a macro that must be defined when this
// test is compiled; every document below is read relative to it.
const std::string kDataDirectory = std::string(VELMORA_TEST_DATA_DIR) + "/datadir";

// Reads the whole file as bytes and parses it as JSON. A parse failure is recorded as a non-fatal
// failure naming the path, and a default Value is returned, so the test keeps going and later
// lookups fall back to placeholders.
Value read_document(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto value = platform::json::parse(text.str());
  EXPECT_TRUE(value.has_value()) << path;
  return value ? *value : Value();
}

// Returns a function-local static default Value when the key is absent, so the returned reference
// always stays valid and calls like member(member(x, "a"), "b") need no null checks.
const Value& member(const Value& object, std::string_view key) {
  static const Value null;
  const Value* found = object.find(key);
  return found ? *found : null;
}

// A missing or non-string member yields a placeholder such as "<missing designId>" instead of
// throwing, so a gap in a document shows up as a visible mismatch in the EXPECT_EQ that uses it.
std::string text(const Value& object, std::string_view key) {
  const Value& value = member(object, key);
  return value.is_string() ? value.as_string() : std::string("<missing ") + std::string(key) + ">";
}

// ~0ull (the largest uint64) marks an absent or non-u64 member, so it cannot quietly equal a real
// small count.
std::uint64_t count(const Value& object, std::string_view key) {
  const Value& value = member(object, key);
  return value.is_u64() ? value.as_u64() : ~0ull;
}

// The authority a program stored for one of its designs, read key by key.
LockedNativeProgramDesignAuthority stored_authority(const Value& design) {
  LockedNativeProgramDesignAuthority authority;
  authority.designId = text(design, "designId");
  authority.designFingerprintSha256 = text(design, "designFingerprintSha256");
  authority.catalogFingerprintSha256 = text(design, "catalogFingerprintSha256");
  authority.proofProfile = text(design, "proofProfile");
  // The dataset fields sit in a nested object, and its "fingerprintSha256" key maps to
  // datasetFingerprintSha256.
  const Value& dataset = member(design, "dataset");
  authority.datasetId = text(dataset, "datasetId");
  authority.datasetFingerprintSha256 = text(dataset, "fingerprintSha256");
  authority.asset = text(dataset, "asset");
  authority.timeframe = text(dataset, "timeframe");
  authority.barCount = count(dataset, "barCount");
  authority.generator = text(dataset, "generator");
  // The proof contract is also nested; both of its fields come from the same sub-object.
  authority.proofContractSchema = text(member(design, "proofContract"), "schema");
  authority.proofContractFingerprintSha256 = text(member(design, "proofContract"), "fingerprintSha256");
  authority.rawBranchAttemptCount = count(design, "rawBranchAttemptCount");
  authority.measuredBranchCount = count(design, "measuredBranchCount");
  authority.prunedBeforeBacktestCount = count(design, "prunedBeforeBacktestCount");
  authority.branchRegistryFingerprintSha256 = text(design, "branchRegistryFingerprintSha256");
  // Branches are pushed in the order they appear in the stored array.
  for (const Value& branch : member(design, "branches").as_array()) {
    LockedNativeProgramBranchAuthority b;
    b.branchId = text(branch, "branchId");
    b.branchKey = text(branch, "branchKey");
    // parentBranchKey is set only when the stored value is a string; an absent or null parent
    // leaves the field at its default.
    if (member(branch, "parentBranchKey").is_string()) b.parentBranchKey = text(branch, "parentBranchKey");
    b.hypothesisFingerprintSha256 = text(branch, "hypothesisFingerprintSha256");
    b.branchFingerprintSha256 = text(branch, "branchFingerprintSha256");
    b.executionFingerprintSha256 = text(branch, "executionFingerprintSha256");
    b.family = text(branch, "family");
    b.seed = count(branch, "seed");
    const std::string actor = text(branch, "actor");
    // Any actor other than "agent" or "human", including the "<missing actor>" placeholder,
    // becomes DeterministicSystemRule.
    b.actor = actor == "agent" ? AiSearchActor::Agent
              : actor == "human" ? AiSearchActor::Human
                                 : AiSearchActor::DeterministicSystemRule;
    // Any disposition other than "measure" becomes PruneBeforeBacktest.
    b.disposition = text(branch, "disposition") == "measure" ? AiSearchBranchDisposition::Measure
                                                             : AiSearchBranchDisposition::PruneBeforeBacktest;
    authority.branches.push_back(std::move(b));
  }
  return authority;
}

// Each design named by an ok compile-* case's child receipts is compiled from the data directory
// and checked against the receipt's fingerprints and timestamps and against the design authority
// the program store holds for it.
TEST(DataDirectoryVectors, EveryDesignOfACompilingProgramYieldsItsRecordedBundle) {
  const Value store = read_document(kDataDirectory + "/ai-research-program-authority-v1-store.json");
  // The pointers point into `store`, which lives until the end of the test, so they stay valid
  // throughout.
  std::map<std::string, const Value*> programs;
  for (const Value& record : member(store, "records").as_array())
    programs[text(record, "researchProgramId")] = &member(record, "program");

  const Value manifest = read_document(kDataDirectory + "/manifest.json");
  std::size_t designs_checked = 0;
  for (const Value& program_case : member(manifest, "cases").as_array()) {
    const std::string name = text(program_case, "name");
    // rfind with position 0 is a prefix test: only cases whose name starts with "compile-" are
    // checked.
    if (name.rfind("compile-", 0) != 0) continue;
    const Value expected = read_document(kDataDirectory + "/" + text(program_case, "expected"));
    // Expected responses that are not ok:true are skipped; they hold no receipt to compare
    // against.
    if (!member(expected, "ok").is_bool() || !member(expected, "ok").as_bool()) continue;
    const Value& receipt = member(member(expected, "payload"), "receipt");
    // The program is looked up by the receipt's researchProgramId. ASSERT ends the test if the
    // store has no such program.
    const auto program = programs.find(text(receipt, "researchProgramId"));
    ASSERT_NE(program, programs.end()) << name;
    const Value& program_object = *program->second;
    std::map<std::string, const Value*> stored_designs;
    for (const Value& design : member(program_object, "designs").as_array())
      stored_designs[text(design, "designId")] = &design;

    for (const Value& child : member(receipt, "childReceipts").as_array()) {
      const std::string design_id = text(child, "designId");
      SCOPED_TRACE(name + " " + design_id);
      // The pair overlap comes from the stored program, so each bundle is compiled with the
      // overlap its program declared.
      auto bundle = compile_locked_native_ai_search_trial_register_bundle(
          kDataDirectory, {design_id, count(program_object, "minimumPairOverlap")});
      ASSERT_TRUE(bundle.has_value()) << bundle.error();
      ++designs_checked;
      const auto& durable = bundle->registerReceipt;
      EXPECT_EQ(durable.receiptFingerprintSha256, text(child, "childRegisterReceiptSha256"));
      EXPECT_EQ(durable.trialRegister.receiptFingerprintSha256, text(child, "childTrialRegisterReceiptSha256"));
      EXPECT_EQ(durable.trialRegisterVerification.receiptFingerprintSha256,
                text(child, "childVerificationReceiptSha256"));
      ASSERT_TRUE(durable.designAuthority.has_value());
      EXPECT_EQ(durable.designAuthority->lineageReceiptId, text(child, "lineageReceiptId"));
      EXPECT_EQ(durable.designAuthority->lineageRecordFingerprintSha256, text(child, "lineageRecordFingerprintSha256"));
      EXPECT_EQ(bundle->designLockedAt, text(child, "designLockedAt"));
      EXPECT_EQ(bundle->lineageRecordedAt, text(child, "lineageRecordedAt"));
      EXPECT_EQ(bundle->registerInput.designFingerprintSha256, text(child, "designFingerprintSha256"));
      ASSERT_TRUE(stored_designs.count(design_id));
      EXPECT_TRUE(bundle->nativeDesignAuthority == stored_authority(*stored_designs[design_id]));
      // Recomputes the fingerprint from the durable receipt's body. It must equal the fingerprint
      // the receipt carries, so the receipt agrees with itself as well as with the recorded one.
      auto again = compiled_register_body_fingerprint(durable);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, durable.receiptFingerprintSha256);
    }
  }
  // Six compiling programs hold 33 designs (manifest.json, "designs").
  EXPECT_EQ(designs_checked, count(manifest, "designs"));
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
