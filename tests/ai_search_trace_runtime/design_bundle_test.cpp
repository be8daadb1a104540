// The locked design bundle: request checks, the walk over both native stores
// and the bundle compiled from a generated data directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "src/ai_search_trace_runtime/ai_search_trace_runtime.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

using velmora::test_support::fails_with;

using velmora::test_support::succeeded;

using platform::json::Value;
using test_support::DataDirectoryContents;
using test_support::NativeDesignSpec;
using test_support::TemporaryDirectory;

// Dereferences the lookup directly, so the key must exist and hold a string. Callers pass only
// keys the builder writes.
const std::string& text(const Value& object, std::string_view key) { return object.find(key)->as_string(); }

// Branches a (measured), b (pruned, child of a), c (measured).
NativeDesignSpec three_branch_design(std::string_view tag) {
  // The counts checked later (3 raw, 2 measured, 1 pruned) assume the base spec brings no branches
  // of its own, only the three appended here.
  NativeDesignSpec spec = test_support::sample_design(tag, 0, 0);
  spec.branches.push_back(test_support::measured_branch("a", 11, tag));
  spec.branches.push_back(test_support::pruned_branch("b", 12, tag));
  // The parent is set on the branch just pushed, so b names a by key. The register input later
  // turns that key into a's branchId.
  spec.branches.back().parentBranchKey = "a";
  spec.branches.push_back(test_support::measured_branch("c", 13, tag));
  return spec;
}

// The default overlap of 3 is the smallest one the request check accepts; 2 is refused.
platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string> compile_in(const std::string& directory,
                                                                                  const std::string& design_id,
                                                                                  std::uint64_t overlap = 3) {
  return compile_locked_native_ai_search_trial_register_bundle(directory, {design_id, overlap});
}

// The designId of the record whose design was built from `spec`.
std::string design_id_for(const DataDirectoryContents& contents, const NativeDesignSpec& spec) {
  // Rebuilds the record the spec would produce and returns its designId only if that ID is among
  // the written records. "<absent>" does not fit the ANR- ID format, so it would be refused as an
  // invalid ID.
  const Value record = test_support::native_design_record(spec);
  for (const Value& stored : contents.designRecords)
    if (text(stored, "designId") == text(record, "designId")) return text(stored, "designId");
  return "<absent>";
}

TEST(DesignBundle, CompilesFromGeneratedDataDirectory) {
  const NativeDesignSpec spec = three_branch_design("gamma");
  const NativeDesignSpec other = test_support::sample_design("delta", 2, 1);
  // A second design in the same stores shows that the compile picks out the requested record
  // rather than the only one.
  const DataDirectoryContents contents = test_support::build_data_directory({spec, other});
  TemporaryDirectory directory;
  EXPECT_TRUE(succeeded(test_support::write_data_directory(directory.path(), contents)));
  const std::string design_id = design_id_for(contents, spec);

  auto bundle = compile_in(directory.path(), design_id);
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  const Value record = test_support::native_design_record(spec);
  // The stored branch array is in design order, and the authority is compared with it index by
  // index.
  const Value& stored_branches = *record.find("design")->find("branches");

  // Current authority: the stored design's identity, branch by branch in design order.
  const auto& authority = bundle->nativeDesignAuthority;
  EXPECT_EQ(authority.designId, design_id);
  EXPECT_EQ(authority.designFingerprintSha256, text(record, "designFingerprintSha256"));
  EXPECT_EQ(authority.catalogFingerprintSha256, spec.catalogFingerprintSha256);
  EXPECT_EQ(authority.proofProfile, "quick");
  EXPECT_EQ(authority.datasetId, spec.datasetId);
  EXPECT_EQ(authority.datasetFingerprintSha256, spec.datasetFingerprintSha256);
  EXPECT_EQ(authority.asset, spec.asset);
  EXPECT_EQ(authority.timeframe, spec.timeframe);
  EXPECT_EQ(authority.barCount, spec.barCount);
  EXPECT_EQ(authority.generator, spec.generator);
  EXPECT_EQ(authority.proofContractFingerprintSha256, spec.proofContractFingerprintSha256);
  // 3 raw attempts are a, b and c; 2 measured are a and c; 1 pruned is b.
  EXPECT_EQ(authority.rawBranchAttemptCount, 3u);
  EXPECT_EQ(authority.measuredBranchCount, 2u);
  EXPECT_EQ(authority.prunedBeforeBacktestCount, 1u);
  ASSERT_EQ(authority.branches.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Value& stored = stored_branches.as_array()[i];
    const auto& branch = authority.branches[i];
    EXPECT_EQ(branch.branchId, text(stored, "branchId"));
    EXPECT_EQ(branch.branchKey, text(stored, "branchKey"));
    EXPECT_EQ(branch.branchFingerprintSha256, text(stored, "branchFingerprintSha256"));
    EXPECT_EQ(branch.hypothesisFingerprintSha256, text(stored, "hypothesisFingerprintSha256"));
    EXPECT_EQ(branch.executionFingerprintSha256, text(stored, "executionFingerprintSha256"));
    EXPECT_EQ(branch.seed, stored.find("seed")->as_u64());
  }
  EXPECT_EQ(authority.branches[1].parentBranchKey, "a");
  EXPECT_EQ(authority.branches[1].disposition, AiSearchBranchDisposition::PruneBeforeBacktest);
  EXPECT_EQ(authority.branches[1].actor, AiSearchActor::Human);
  EXPECT_EQ(bundle->designLockedAt, spec.createdAt);
  EXPECT_EQ(bundle->lineageRecordedAt, spec.recordedAt);

  // The durable receipt names both stores and the lineage it was derived from.
  const auto& receipt = bundle->registerReceipt;
  ASSERT_TRUE(receipt.designAuthority.has_value());
  const auto& durable = *receipt.designAuthority;
  // The lineage record is rebuilt from the same spec and design record, so its IDs and
  // fingerprints can be compared field by field.
  const Value lineage = test_support::native_lineage_record(spec, record);
  EXPECT_EQ(durable.designId, design_id);
  EXPECT_EQ(durable.designRecordFingerprintSha256, text(record, "recordFingerprintSha256"));
  EXPECT_EQ(durable.designStoreFingerprintSha256, text(test_support::design_store_of(contents), "storeFingerprintSha256"));
  EXPECT_EQ(durable.lineageReceiptId, text(lineage, "lineageReceiptId"));
  EXPECT_EQ(durable.lineageFingerprintSha256, text(lineage, "lineageFingerprintSha256"));
  EXPECT_EQ(durable.lineageRecordFingerprintSha256, text(lineage, "recordFingerprintSha256"));
  EXPECT_EQ(durable.lineageStoreFingerprintSha256,
            text(test_support::lineage_store_of(contents), "storeFingerprintSha256"));
  EXPECT_EQ(durable.plannerMissionId, spec.missionId);
  EXPECT_EQ(durable.plannerMissionFingerprintSha256, spec.missionFingerprintSha256);
  EXPECT_EQ(durable.proofContractFingerprintSha256, spec.proofContractFingerprintSha256);

  // The register input: the planner's mission, the design's branches in order,
  // the pruned branch's parent by branch ID; the traces carry the run's mission.
  const auto& input = bundle->registerInput;
  // The register input carries the planner's mission, while each trace below carries the mission
  // of its own run.
  EXPECT_EQ(input.researchMissionId, spec.missionId);
  EXPECT_EQ(receipt.researchMissionId, spec.missionId);
  EXPECT_EQ(input.designFingerprintSha256, authority.designFingerprintSha256);
  ASSERT_EQ(input.branches.size(), 3u);
  EXPECT_EQ(input.branches[0].branchKey, "a");
  EXPECT_EQ(input.branches[1].branchKey, "b");
  // b's parent key "a" is resolved to a's branchId; a has no parent, so its parentBranchId stays
  // empty.
  EXPECT_EQ(input.branches[1].parentBranchId, authority.branches[0].branchId);
  EXPECT_EQ(input.branches[1].pruneReason, spec.branches[1].pruneReason);
  EXPECT_FALSE(input.branches[0].parentBranchId.has_value());
  EXPECT_EQ(input.completenessAttestation.attestedBy, AiSearchActor::Human);
  // Only measured branches leave traces, so trace 0 belongs to branch 0 (a) and trace 1 to branch
  // 2 (c); pruned b has none.
  ASSERT_EQ(receipt.measuredTraces.size(), 2u);
  EXPECT_EQ(receipt.measuredTraces[0].runId, spec.branches[0].runId);
  EXPECT_EQ(receipt.measuredTraces[1].runId, spec.branches[2].runId);
  EXPECT_EQ(receipt.measuredTraces[0].traceResearchMissionId, spec.branches[0].rustResearchMissionId);
  EXPECT_EQ(receipt.trialRegister.prunedBeforeBacktestCount, 1u);

  // Any design of the store compiles; the same stores give the same receipt again.
  auto other_bundle = compile_in(directory.path(), design_id_for(contents, other), test_support::kTrainingObservations);
  ASSERT_TRUE(other_bundle.has_value()) << other_bundle.error();
  EXPECT_EQ(other_bundle->registerInput.minimumPairOverlap, test_support::kTrainingObservations);
  // An overlap beyond the series is the engine's refusal, passed on as its display text.
  EXPECT_TRUE(fails_with(compile_in(directory.path(), design_id, test_support::kTrainingObservations + 1),
                         "Kestrova parse error: Measured AI search return series must satisfy the declared overlap and "
                         "10,000-observation bound."));
  // Compiling the same stores again must give the same receipt fingerprint.
  auto again = compile_in(directory.path(), design_id);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->registerReceipt.receiptFingerprintSha256, receipt.receiptFingerprintSha256);
}

// A directory with no files shows that bad IDs and overlaps are refused before any store is
// opened.
TEST(DesignBundle, RequestChecksComeBeforeAnyFile) {
  TemporaryDirectory empty;
  // The refused IDs are lowercase hex, 15 digits, 17 digits, the wrong prefix, a lowercase prefix,
  // and a non-hex G. Only "ANR-" followed by 16 uppercase hex digits passes.
  for (const char* refused : {"ANR-0123456789abcdef", "ANR-0123456789ABCDE", "ANR-0123456789ABCDEF0",
                                     "NRB-0123456789ABCDEF", "anr-0123456789ABCDEF", "ANR-0123456789ABCDEG"}) {
    SCOPED_TRACE(refused);
    EXPECT_TRUE(fails_with(compile_in(empty.path(), refused), "Locked native AI search design ID is invalid."));
  }
  // 0 and 2 fall below the lowest accepted overlap, and 10001 lies above the highest.
  for (std::uint64_t overlap : {0ull, 2ull, 10001ull}) {
    SCOPED_TRACE(overlap);
    EXPECT_TRUE(fails_with(compile_in(empty.path(), "ANR-0123456789ABCDEF", overlap),
                           "Locked native AI search minimum pair overlap is invalid."));
  }
  // Both ends of the range 3..10000 pass the request check and reach the first file read, which
  // fails because the design store is missing.
  for (std::uint64_t overlap : {3ull, 10000ull})
    EXPECT_TRUE(fails_with(compile_in(empty.path(), "ANR-0123456789ABCDEF", overlap),
                           "Unable to inspect native research design store: No such file or directory"));
}

TEST(DesignBundle, StoreWalkFaults) {
  const NativeDesignSpec alpha = test_support::sample_design("alpha", 2, 1);
  const NativeDesignSpec beta = test_support::sample_design("beta", 1, 0);
  const DataDirectoryContents contents = test_support::build_data_directory({alpha, beta});
  // Records in store order (ascending designId): `first` and `second`.
  const std::vector<Value>& designs = contents.designRecords;
  ASSERT_EQ(designs.size(), 2u);
  // Which spec sorts first depends on the generated IDs, so it is worked out at runtime.
  const bool alpha_first = text(designs[0], "designId") == design_id_for(contents, alpha);
  const NativeDesignSpec& first_spec = alpha_first ? alpha : beta;
  const std::string first_id = text(designs[0], "designId");
  const std::string second_id = text(designs[1], "designId");
  auto lineage_of = [&](const std::string& design_id) {
    for (const Value& lineage : contents.lineageRecords)
      if (text(lineage, "designId") == design_id) return lineage;
    return Value();
  };
  const Value first_lineage = lineage_of(first_id);
  const Value second_lineage = lineage_of(second_id);
  // A second, distinct lineage of the first design (another planner mission).
  NativeDesignSpec replanned = first_spec;
  // A different planner mission yields a second lineage for the same design, distinct from the
  // first.
  replanned.missionId = "ARM-" + std::string(16, 'E');
  const Value extra_lineage = test_support::native_lineage_record(replanned, designs[0]);

  // Both record fingerprints are overwritten so they no longer match their records, which makes
  // verification of that record fail.
  Value broken_design = designs[1];
  test_support::at_path(broken_design, "recordFingerprintSha256") = std::string(64, '0');
  Value broken_lineage = second_lineage;
  test_support::at_path(broken_lineage, "recordFingerprintSha256") = std::string(64, '0');
  Value orphan = extra_lineage;
  // The orphan is moved to a design absent from the store and then resealed, so its own
  // fingerprint is consistent and only the missing design is left to report.
  test_support::at_path(orphan, "designId") = "ANR-FFFFFFFFFFFFFFFF";
  test_support::seal_lineage_record(orphan);
  Value anonymous_orphan = orphan;
  // With its receipt ID erased, the orphan is named "(unknown)" in the message.
  test_support::erase_path(anonymous_orphan, "lineageReceiptId");

  struct Case {
    const char* name;
    std::string requested;
    std::vector<Value> designRecords;
    std::optional<std::vector<Value>> lineageRecords;  // absent: no lineage store file
    std::string message;
  };
  // The cases show that the requested design is found before the lineage store is read, and that
  // both stores are verified whole: a broken record or lineage of another design still fails the
  // request.
  const std::vector<Case> cases = {
      {"design absent, lineage store not read", second_id, {designs[0]}, std::nullopt,
       "Locked native research design " + second_id + " was not found."},
      {"designs descending", first_id, {designs[1], designs[0]}, contents.lineageRecords,
       "Native research design store records are duplicated or unsorted."},
      {"design twice", first_id, {designs[0], designs[0], designs[1]}, contents.lineageRecords,
       "Native research design store records are duplicated or unsorted."},
      {"invalid record of another design", first_id, {designs[0], broken_design}, contents.lineageRecords,
       "Native research design record fingerprint is inconsistent."},
      {"no lineage", first_id, designs, std::vector<Value>{second_lineage},
       "Locked native research design " + first_id + " requires exactly one durable lineage receipt; found 0."},
      {"invalid lineage of another design", first_id, designs,
       test_support::sorted_by({first_lineage, broken_lineage}, "lineageReceiptId"),
       "Native research lineage record fingerprint is inconsistent."},
      {"lineages descending", first_id, designs,
       std::vector<Value>{contents.lineageRecords[1], contents.lineageRecords[0]},
       "Native research lineage store records are duplicated or unsorted."},
      {"lineage of an absent design", first_id, designs, std::vector<Value>{orphan},
       "Native research lineage " + text(orphan, "lineageReceiptId") +
           " references a design absent from the verified design store."},
      {"anonymous lineage of an absent design", first_id, designs, std::vector<Value>{anonymous_orphan},
       "Native research lineage (unknown) references a design absent from the verified design store."},
      {"two lineages", first_id, designs,
       test_support::sorted_by({first_lineage, second_lineage, extra_lineage}, "lineageReceiptId"),
       "Locked native research design " + first_id + " requires exactly one durable lineage receipt; found 2."},
  };
  // Each case writes the full directory, then overwrites the design store, and either overwrites
  // the lineage store or deletes it to leave no lineage file.
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    TemporaryDirectory directory;
    EXPECT_TRUE(succeeded(test_support::write_data_directory(directory.path(), contents)));
    EXPECT_TRUE(succeeded(test_support::write_json_file(directory.path() + "/native-research-design-v1-store.json",
                                                        test_support::native_design_store(test_case.designRecords))));
    if (test_case.lineageRecords)
      EXPECT_TRUE(
          succeeded(test_support::write_json_file(directory.path() + "/native-research-lineage-v1-store.json",
                                                  test_support::native_lineage_store(*test_case.lineageRecords))));
    else
      std::filesystem::remove(directory.path() + "/native-research-lineage-v1-store.json");
    EXPECT_TRUE(fails_with(compile_in(directory.path(), test_case.requested), test_case.message));
  }
}

// A missing trace for a measured branch is reported with the trace reader's own message,
// unchanged.
TEST(DesignBundle, DurableRegisterFailurePassesUnchanged) {
  const NativeDesignSpec spec = three_branch_design("epsilon");
  DataDirectoryContents contents = test_support::build_data_directory({spec});
  // The last trace is c's run, so c is measured but leaves no trace file.
  contents.traces.pop_back();  // the run of branch c left no trace
  TemporaryDirectory directory;
  EXPECT_TRUE(succeeded(test_support::write_data_directory(directory.path(), contents)));
  EXPECT_TRUE(fails_with(compile_in(directory.path(), design_id_for(contents, spec)),
                         "AI search training trace read failed: No such file or directory"));
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
