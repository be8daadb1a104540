// The request's data-directory view: each document is read at the step that
// first needs it, and that outcome, success or failure, answers the rest of
// the request even when the file changes afterwards; what a made bundle read
// is released, and what is kept stays within the view's budget.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "src/ai_search_trace_runtime/ai_search_trace_runtime.hpp"
#include "src/ai_search_trace_runtime/trace_binding.hpp"
#include "src/store_documents/data_directory_layout.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/test_util.hpp"
#include "tests/support/datadir/datadir_builder.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirectoryContents;
using test_support::TemporaryDirectory;
using test_support::succeeded;

constexpr std::string_view kDesignStoreFile = velmora::store_documents::kNativeDesignStoreFile;
constexpr std::string_view kLineageStoreFile = velmora::store_documents::kNativeLineageStoreFile;

// Two designs, each with its own mission and two measured runs.
class TwoDesignDirectory {
 public:
  TwoDesignDirectory()
      : contents_(test_support::build_data_directory(
            {test_support::sample_design("alpha", 2, 0), test_support::sample_design("beta", 2, 1)})) {
    write();
  }
  // Rewrites every document as built, replacing whatever is there.
  void write() const {
    clear();
    EXPECT_TRUE(succeeded(test_support::write_data_directory(directory_.path(), contents_)));
  }
  void clear() const {
    for (const auto& entry : fs::directory_iterator(directory_.path())) fs::remove_all(entry.path());
  }
  void remove(std::string_view relative) const { fs::remove_all(fs::path(directory_.path()) / relative); }
  void spoil(std::string_view relative) const {
    fs::remove_all(fs::path(directory_.path()) / relative);
    std::FILE* file = std::fopen((fs::path(directory_.path()) / relative).c_str(), "w");
    std::fputs("{", file);
    std::fclose(file);
  }
  std::string trace_file(std::size_t index) const {
    return fs::relative(trace_path(directory_.path(), contents_.traces[index].runId), directory_.path()).string();
  }
  // The designId of the index-th design as given (its traces come first for index 0).
  std::string design_id(std::size_t index) const {
    return test_support::native_design_record(contents_.designs[index]).find("designId")->as_string();
  }
  const DataDirectoryContents& contents() const { return contents_; }
  const std::string& path() const { return directory_.path(); }

 private:
  TemporaryDirectory directory_;
  DataDirectoryContents contents_;
};

std::string outcome(const platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string>& bundle) {
  return bundle ? bundle->registerReceipt.receiptFingerprintSha256 : "failed: " + bundle.error();
}

std::string compile(DataDirectoryView& view, const std::string& design_id) {
  return outcome(compile_locked_native_ai_search_trial_register_bundle(view, {design_id, 3}));
}

std::string compile_fresh(const std::string& directory, const std::string& design_id) {
  return outcome(compile_locked_native_ai_search_trial_register_bundle(directory, {design_id, 3}));
}

TEST(DataDirectoryView, WhatWasReadAnswersTheRestOfTheRequest) {
  const TwoDesignDirectory directory;
  const std::string first = directory.design_id(0);
  const std::string second = directory.design_id(1);
  const std::string expected = compile_fresh(directory.path(), first);
  ASSERT_EQ(expected.rfind("failed", 0), std::string::npos) << expected;

  DataDirectoryView view(directory.path());
  EXPECT_EQ(compile(view, first), expected);
  // Every file gone: the first design's stores, traces and evidence were all
  // read once already, so it compiles to the same receipt again.
  directory.clear();
  EXPECT_EQ(compile(view, first), expected);
  // The second design is found in the kept stores, but its traces were never
  // read and are read now, at the step that needs them.
  EXPECT_EQ(compile(view, second).rfind("failed: AI search training trace read failed: ", 0), 0u);

  // Evidence: inspect and read of one mission answer from its one load.
  directory.write();
  DataDirectoryView evidence(directory.path());
  const std::string mission = directory.contents().traces[0].researchMissionId;
  auto inspected = evidence.inspect_evidence(mission);
  ASSERT_TRUE(inspected.has_value()) << inspected.error().display();
  directory.clear();
  auto ledger = evidence.read_evidence(mission);
  ASSERT_TRUE(ledger.has_value()) << ledger.error().display();
  EXPECT_EQ((*ledger)->header.missionId, mission);
  EXPECT_EQ((*inspected)->missionId, mission);
}

TEST(DataDirectoryView, LineageStoreIsReadOnlyOnceADesignIsFound) {
  const TwoDesignDirectory directory;
  const std::string first = compile_fresh(directory.path(), directory.design_id(0));
  const std::string second = compile_fresh(directory.path(), directory.design_id(1));
  DataDirectoryView view(directory.path());
  directory.remove(kLineageStoreFile);
  EXPECT_EQ(compile(view, "ANR-0000000000000000"),
            "failed: Locked native research design ANR-0000000000000000 was not found.");
  // The refusal neither read nor kept the lineage store: put back, it is read
  // by the next design found, and kept for the one after.
  directory.write();
  EXPECT_EQ(compile(view, directory.design_id(1)), second);
  directory.remove(kLineageStoreFile);
  EXPECT_EQ(compile(view, directory.design_id(0)), first);
}

// A failure is kept with its message: repairing the file within the request
// changes nothing, while a new request sees the repair.
TEST(DataDirectoryView, FailuresAreKeptWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(const TwoDesignDirectory&)> spoil;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"design store", [](const TwoDesignDirectory& d) { d.spoil(kDesignStoreFile); },
       "failed: native research design store contains invalid JSON: "},
      {"lineage store", [](const TwoDesignDirectory& d) { d.remove(kLineageStoreFile); },
       "failed: Unable to inspect native research lineage store: "},
      {"trace", [](const TwoDesignDirectory& d) { d.remove(d.trace_file(0)); },
       "failed: AI search training trace read failed: "},
      {"evidence", [](const TwoDesignDirectory& d) { d.remove(kResearchEvidenceDirectory); },
       "failed: Kestrova parse error: Research evidence mission does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TwoDesignDirectory directory;
    const std::string design = directory.design_id(0);  // the first trace is one of its runs
    const std::string expected = compile_fresh(directory.path(), design);
    c.spoil(directory);
    DataDirectoryView view(directory.path());
    const std::string failure = compile(view, design);
    EXPECT_EQ(failure.rfind(c.message_start, 0), 0u) << failure;
    directory.write();
    EXPECT_EQ(compile(view, design), failure);
    EXPECT_EQ(compile_fresh(directory.path(), design), expected);
  }
}

// One bundle per design and minimum pair overlap: asked again, the view lends
// the kept one (equal to a fresh compilation); another overlap is its own.
TEST(DataDirectoryView, ABundleIsKeptPerDesignAndOverlap) {
  const TwoDesignDirectory directory;
  const std::string design = directory.design_id(0);
  DataDirectoryView view(directory.path());
  auto first = lend_locked_native_ai_search_trial_register_bundle(view, {design, 3});
  ASSERT_TRUE(succeeded(first));
  auto again = lend_locked_native_ai_search_trial_register_bundle(view, {design, 3});
  ASSERT_TRUE(succeeded(again));
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(compile(view, design), compile_fresh(directory.path(), design));

  auto wider = lend_locked_native_ai_search_trial_register_bundle(view, {design, 4});
  ASSERT_TRUE(succeeded(wider));
  EXPECT_NE(*wider, *first);
  EXPECT_EQ((*wider)->registerInput.minimumPairOverlap, 4u);
  EXPECT_EQ((*first)->registerInput.minimumPairOverlap, 3u);
}

// Once a design's bundle is made, the traces and ledger it read are released
// (no other design names them): asked for again, they are read from the files
// as they are then. The bundle itself is kept.
TEST(DataDirectoryView, WhatABundleReadIsReleasedOnceItIsMade) {
  const TwoDesignDirectory directory;
  const std::string design = directory.design_id(0);
  const std::string expected = compile_fresh(directory.path(), design);
  DataDirectoryView view(directory.path());
  EXPECT_EQ(compile(view, design), expected);
  const std::size_t with_bundle = view.kept_bytes();

  const auto& trace = directory.contents().traces[0];
  directory.remove(directory.trace_file(0));
  auto again = view.training_trace(trace.runId);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().rfind("AI search training trace read failed: ", 0), 0u) << again.error();
  directory.remove(kResearchEvidenceDirectory);
  EXPECT_FALSE(view.read_evidence(trace.researchMissionId).has_value());
  // The kept bundle still answers, without the files.
  EXPECT_EQ(compile(view, design), expected);
  // Only failures were added: a message each.
  EXPECT_LT(view.kept_bytes() - with_bundle, 2048u);
}

// Past its budget the view drops the least recently used bundle; asked for
// again, it is computed again from the files, with the same answer.
TEST(DataDirectoryView, KeptBundlesStayWithinTheBudget) {
  const TwoDesignDirectory directory;
  const std::string first = directory.design_id(0);
  const std::string second = directory.design_id(1);
  const std::string first_expected = compile_fresh(directory.path(), first);
  const std::string second_expected = compile_fresh(directory.path(), second);

  std::size_t one_bundle = 0;
  {
    DataDirectoryView unbounded(directory.path());
    EXPECT_EQ(compile(unbounded, first), first_expected);
    one_bundle = unbounded.kept_bytes();
  }
  DataDirectoryView view(directory.path(), one_bundle + one_bundle / 2);
  auto kept = lend_locked_native_ai_search_trial_register_bundle(view, {first, 3});
  ASSERT_TRUE(succeeded(kept));
  EXPECT_EQ(compile(view, second), second_expected);
  EXPECT_LE(view.kept_bytes(), view.kept_bytes_budget());
  // The first bundle was dropped, but the one lent is still whole.
  EXPECT_EQ((*kept)->registerReceipt.receiptFingerprintSha256, first_expected);
  auto recomputed = lend_locked_native_ai_search_trial_register_bundle(view, {first, 3});
  ASSERT_TRUE(succeeded(recomputed));
  EXPECT_NE(recomputed->get(), kept->get());
  EXPECT_EQ(platform::json::to_json((*recomputed)->registerReceipt), platform::json::to_json((*kept)->registerReceipt));
  // Computed again from the files: gone now, the design no longer compiles.
  directory.clear();
  EXPECT_EQ(compile(view, first), first_expected);  // kept since it was just made
  EXPECT_EQ(compile(view, second).rfind("failed: ", 0), 0u);

  // With no budget at all nothing is kept, and every answer is the same.
  directory.write();
  DataDirectoryView nothing_kept(directory.path(), 0);
  EXPECT_EQ(compile(nothing_kept, first), first_expected);
  EXPECT_EQ(compile(nothing_kept, second), second_expected);
  EXPECT_EQ(compile(nothing_kept, first), first_expected);
  EXPECT_EQ(nothing_kept.kept_bytes(), 0u);
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
