// The native stores of the independent data directory case set verify record
// by record, with the identities their own writer computed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/ai_search_trace_runtime/locked_lineage.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

// The data directory root comes from the build-time VELMORA_TEST_DATA_DIR definition, so every
// store and archive below is read from one fixed, prebuilt tree and nothing is written.
const std::string kDataDirectory = std::string(VELMORA_TEST_DATA_DIR) + "/datadir";

// Runs three passes in order: verify and index every design record, verify each lineage record
// against the design it names, then compare the program authority store's stored design fields
// with the verified values. The later passes look designs up in byId, which only the first pass
// fills.
TEST(NativeVectorStores, EveryDesignAndLineageRecordVerifies) {
  auto designs = load_native_store(kDataDirectory, NativeStoreKind::Design);
  ASSERT_TRUE(designs) << designs.error();
  auto lineages = load_native_store(kDataDirectory, NativeStoreKind::Lineage);
  ASSERT_TRUE(lineages) << lineages.error();
  // The fingerprint the loader reports must equal the one written at the store's root.
  EXPECT_EQ(designs->storeFingerprintSha256, designs->document.root().find("storeFingerprintSha256")->as_string());

  std::map<std::string, VerifiedLockedDesign> byId;
  for (const Node& record : designs->records()) {
    // Verification recomputes the design's identities, so the comparisons below check that they
    // match the values the writer stored in the record.
    auto design = verify_locked_design_record(record);
    ASSERT_TRUE(design) << design.error();
    EXPECT_EQ(design->designId, record.find("designId")->as_string());
    EXPECT_EQ(design->recordFingerprintSha256, record.find("recordFingerprintSha256")->as_string());
    // Every raw branch attempt must appear as a verified branch, so the attempt count equals the
    // branch list length.
    EXPECT_EQ(design->rawBranchAttemptCount, design->branches.size());
    // std::map::emplace keeps the first entry, so a repeated designId would not replace the design
    // already indexed.
    byId.emplace(design->designId, *design);
  }
  // Stops the test here, because an empty design store would let the lineage and program checks
  // pass without checking anything.
  ASSERT_FALSE(byId.empty());

  std::size_t lineageCount = 0;
  for (const Node& record : lineages->records()) {
    const std::string designId(record.find("designId")->as_string());
    // A map count is 0 or 1, so this asserts that the named design was loaded and prints the
    // missing id if not.
    ASSERT_EQ(byId.count(designId), 1u) << designId;
    const VerifiedLockedDesign& design = byId.at(designId);
    // The design is passed in because the lineage is verified against that design; its branch
    // count must then match the design's.
    auto lineage = verify_locked_lineage_record(record, design);
    ASSERT_TRUE(lineage) << lineage.error();
    EXPECT_EQ(lineage->lineageReceiptId, record.find("lineageReceiptId")->as_string());
    EXPECT_EQ(lineage->recordFingerprintSha256, record.find("recordFingerprintSha256")->as_string());
    EXPECT_EQ(lineage->branches.size(), design.branches.size());
    ++lineageCount;
  }
  EXPECT_GT(lineageCount, 0u);

  // The program authority store locks each design's identity as its own writer
  // computed it: the branch registry fingerprint and the design fields agree.
  // Blocked programs (the manifest lists them) hold a tampered design on purpose.
  auto manifest = read_bounded_json_archive(kDataDirectory + "/manifest.json", "manifest");
  ASSERT_TRUE(manifest) << manifest.error();
  std::set<std::string> blocked;
  // Program ids listed under blockedPrograms in the manifest are collected for skipping below.
  for (const Node& id : manifest->root().find("blockedPrograms")->children()) blocked.insert(std::string(id.as_string()));
  auto programs = read_bounded_json_archive(kDataDirectory + "/ai-research-program-authority-v1-store.json", "programs");
  ASSERT_TRUE(programs) << programs.error();
  std::size_t compared = 0;
  for (const Node& record : programs->root().find("records")->children()) {
    // Blocked programs hold a design altered on purpose, so comparing them would fail by design.
    if (blocked.count(std::string(record.find("researchProgramId")->as_string())) != 0) continue;
    for (const Node& stored : record.find("program")->find("designs")->children()) {
      const auto found = byId.find(std::string(stored.find("designId")->as_string()));
      // Only designs verified in the first pass can be compared; any others are skipped.
      if (found == byId.end()) continue;
      const VerifiedLockedDesign& design = found->second;
      // The design id is streamed after each expectation so a mismatch names its design.
      const std::string label = design.designId;
      EXPECT_EQ(stored.find("branchRegistryFingerprintSha256")->as_string(), design.branchRegistryFingerprintSha256)
          << label;
      EXPECT_EQ(stored.find("designFingerprintSha256")->as_string(), design.designFingerprintSha256) << label;
      EXPECT_EQ(stored.find("catalogFingerprintSha256")->as_string(), design.catalogFingerprintSha256) << label;
      EXPECT_EQ(stored.find("proofProfile")->as_string(), design.proofProfile) << label;
      EXPECT_EQ(stored.find("dataset")->find("barCount")->as_u64(), design.barCount) << label;
      EXPECT_EQ(stored.find("measuredBranchCount")->as_u64(), design.measuredBranchCount) << label;
      EXPECT_EQ(stored.find("branches")->children().size(), design.branches.size()) << label;
      ++compared;
    }
  }
  // Fails if every program was blocked or matched no verified design, which would leave the
  // comparisons unexercised.
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
