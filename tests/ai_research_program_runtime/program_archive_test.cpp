// The archive of every stored program and its verification.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/text.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/datadir/program_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

using velmora::test_support::succeeded;

namespace ai_research_program_runtime = velmora::ai_research_program_runtime;
namespace test_support = velmora::test_support;
using platform::json::Array;
using platform::json::Value;

std::string printed(const Value& value) { return platform::json::to_compact(value); }
template <class R>
std::string printed_record(const R& record) {
  return printed(platform::json::to_value(record));
}

// The self-fingerprint of a printed record: its own field emptied, hashed.
std::string self_fingerprint(Value printed_value, std::string_view key) {
  // The key is kept with an empty string rather than erased, so the hash covers the same key set
  // as the full record. The tests expect this to equal the record's own stored fingerprint, which
  // is how they check that each archive, entry and receipt fingerprint covers everything else in
  // its record.
  printed_value.as_object()[std::string(key)] = "";
  return platform::json::sha256_value(printed_value);
}

// Three programs over four generated designs: two designs, one, and one.
// `blocked` names the programs (by store position) whose stored design is
// made to differ from its native design.
class ArchiveDirectory {
 public:
  // Builds a four-design data directory and three program records over its stored designs. The
  // records are then optionally altered and written as the program store. The `blocked` indices
  // are applied here, before `write_store` sorts the records, so they refer to creation order (the
  // order of `groups`), not to final store position.
  explicit ArchiveDirectory(std::vector<std::size_t> blocked = {}) {
    contents_ = test_support::build_data_directory(test_support::program_design_specs(4));
    // A failed write is recorded as a test failure, but construction carries on, so later
    // expectations report the consequences.
    EXPECT_TRUE(succeeded(test_support::write_data_directory(dir_.path(), contents_)));
    const auto stored = test_support::stored_designs_of(contents_.designRecords);
    // Program 0 takes stored designs 0 and 1, program 1 takes design 2, and program 2 takes design
    // 3. This needs `stored` to hold at least four designs, matching the four specs above.
    const std::vector<std::vector<Value>> groups = {{stored[0], stored[1]}, {stored[2]}, {stored[3]}};
    for (std::size_t i = 0; i < groups.size(); ++i) {
      test_support::ProgramSpec spec;
      // Each program gets its own objective, so the three records differ in content.
      spec.objective = "archived program objective number " + std::to_string(i);
      records_.push_back(test_support::program_record(test_support::program_object(spec, groups[i])));
    }
    for (std::size_t index : blocked) {
      // `at_path` returns a reference into the record, so the edits below change `records_` in
      // place.
      Value& design = test_support::at_path(records_[index], "program.designs[0]");
      // Changing the first branch's seed makes this stored design differ from the design generated
      // into the data directory.
      test_support::at_path(design, "branches[0].seed") = Value::u64(99);
      // The design is resealed first and the record second, so the record's fingerprint covers the
      // design's new fingerprint. Both hashes stay self-consistent, and the program is blocked by
      // the design mismatch rather than by a broken record hash.
      test_support::seal_program_design(design);
      test_support::reseal_program_record(records_[index]);
      // The identifier is remembered because `write_store` reorders `records_`, so positions taken
      // now would no longer match store positions afterwards.
      blocked_ids_.insert(records_[index].find("researchProgramId")->as_string());
    }
    write_store();
  }
  // Writes the records in store order (ascending identifier).
  void write_store() {
    // The sort is done in place, so after construction `records()[i]` is the i-th stored record.
    // The tests pair it with `archive.programs[i]`, relying on the archive listing programs in the
    // same ascending-identifier order.
    std::sort(records_.begin(), records_.end(), [](const Value& a, const Value& b) {
      return a.find("researchProgramId")->as_string() < b.find("researchProgramId")->as_string();
    });
    // The store built here carries a `storeFingerprintSha256` field, which the tests overwrite to
    // make a store that fails its own check.
    EXPECT_TRUE(succeeded(test_support::write_program_store(dir_.path(), test_support::program_store(records_))));
  }
  // Whether the stored record at `index` was one of the `blocked` ones.
  bool is_blocked(std::size_t index) const { return blocked_ids_.count(records_[index].find("researchProgramId")->as_string()) > 0; }
  const std::string& root() const { return dir_.path(); }
  // Returned by non-const reference so a test can append a record and then call `write_store` to
  // rewrite the store.
  std::vector<Value>& records() { return records_; }

 private:
  test_support::TemporaryDirectory dir_;
  test_support::DataDirectoryContents contents_;
  std::vector<Value> records_;
  // Identifiers of the programs altered in the constructor, which stay valid however `records_` is
  // reordered.
  std::set<std::string> blocked_ids_;
};

// If compilation fails, the failure is recorded and a default-constructed archive is returned. The
// calling test keeps running, and its field expectations fail visibly instead of the test aborting
// here.
ai_research_program_runtime::LockedAiResearchProgramArchive archive_of(const std::string& root) {
  auto archive = ai_research_program_runtime::compile_locked_ai_research_program_archive(root);
  EXPECT_TRUE(archive.has_value()) << archive.error();
  return archive ? *archive : ai_research_program_runtime::LockedAiResearchProgramArchive{};
}

// Same pattern as `archive_of`: an error becomes a recorded failure plus a default receipt, whose
// empty status fails any later status check.
ai_research_program_runtime::LockedAiResearchProgramArchiveVerificationReceipt verify_archive(
    const std::string& root, const ai_research_program_runtime::LockedAiResearchProgramArchive& a) {
  auto receipt = ai_research_program_runtime::verify_locked_ai_research_program_archive_snapshot(root, a);
  EXPECT_TRUE(receipt.has_value()) << receipt.error();
  return receipt ? *receipt : ai_research_program_runtime::LockedAiResearchProgramArchiveVerificationReceipt{};
}

// Checks the fields that never depend on store contents: schema, engine and the capability flags.
// It then checks that the archive fingerprint is the hash of the archive body with that field
// emptied.
void expect_fixed_fields(const ai_research_program_runtime::LockedAiResearchProgramArchive& archive) {
  EXPECT_EQ(archive.schema, "velmora.locked_ai_research_program_archive.v1");
  EXPECT_EQ(archive.engine, "rust_locked_ai_research_program_authority_compiler_v1");
  EXPECT_TRUE(archive.readOnly && archive.trainingOnly && archive.metricsBlockedWhenIdentityIsUnverified);
  EXPECT_FALSE(archive.holdoutSelectionAllowed || archive.crossDesignPerformanceRankingAllowed);
  EXPECT_TRUE(archive.readsInputFiles);
  EXPECT_FALSE(archive.createsRun || archive.opensHoldout || archive.writesLedger || archive.writesClipboard ||
               archive.opensTradingView || archive.publishesReport || archive.placesOrders || archive.usesNetwork ||
               archive.writesFiles);
  EXPECT_EQ(archive.archiveFingerprintSha256,
            self_fingerprint(platform::json::to_value(archive), "archiveFingerprintSha256"));
}

// ---- Archive ---------------------------------------------------------------------------

TEST(ProgramArchive, NoStoreFileIsAnEmptyArchive) {
  // A fresh temporary directory contains no program store file, which the archive reports as
  // status "empty" rather than as an error.
  test_support::TemporaryDirectory dir;
  const auto archive = archive_of(dir.path());
  EXPECT_EQ(archive.status, "empty");
  EXPECT_EQ(archive.programCount, 0u);
  EXPECT_EQ(archive.verifiedProgramCount, 0u);
  EXPECT_EQ(archive.blockedProgramCount, 0u);
  EXPECT_TRUE(archive.programs.empty());
  expect_fixed_fields(archive);
  // And it verifies when supplied back.
  EXPECT_EQ(verify_archive(dir.path(), archive).status, "verified");
}

// Only the store-level fingerprint is replaced with a different well-formed digest. The records
// themselves are untouched, so the failure comes from the store check alone.
TEST(ProgramArchive, StoreThatDoesNotVerifyFailsTheOperation) {
  ArchiveDirectory directory;
  Value store = test_support::program_store(directory.records());
  store.as_object()["storeFingerprintSha256"] = test_support::digest_of("other");
  EXPECT_TRUE(succeeded(test_support::write_program_store(directory.root(), store)));
  auto archive = ai_research_program_runtime::compile_locked_ai_research_program_archive(directory.root());
  ASSERT_FALSE(archive.has_value());
  EXPECT_EQ(archive.error(), "AI research Program authority store fingerprint does not match its content.");
  auto verification =
      ai_research_program_runtime::verify_locked_ai_research_program_archive_snapshot(directory.root(), {});
  ASSERT_FALSE(verification.has_value());
  EXPECT_EQ(verification.error(), archive.error());
}

// One request's view: the archive reads each document once, and every
// compilation inside it, like every later step of the request, answers from
// those loads, whatever happens to the files meanwhile.
TEST(ProgramArchive, OneViewAnswersTheWholeRequest) {
  ArchiveDirectory directory({1});
  // Reference results are compiled straight from the directory path before any view exists. Each
  // of these path-based calls reads the files afresh.
  const std::string expected = printed_record(archive_of(directory.root()));
  const std::string program_id = directory.records()[0].find("researchProgramId")->as_string();
  auto expected_receipt = ai_research_program_runtime::compile_locked_ai_research_program_register(directory.root(), program_id);
  ASSERT_TRUE(expected_receipt.has_value()) << expected_receipt.error();

  // The view is built while every file is still present. Later calls given the view answer from
  // what it loaded, not from disk.
  ai_research_program_runtime::ProgramDataDirectoryView view(directory.root());
  auto archive = ai_research_program_runtime::compile_locked_ai_research_program_archive(view);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  EXPECT_EQ(printed_record(*archive), expected);

  // Removes every entry inside the directory but keeps the directory itself. Any fresh read would
  // find no store and no data files.
  for (const auto& entry : std::filesystem::directory_iterator(directory.root()))
    std::filesystem::remove_all(entry.path());
  auto again = ai_research_program_runtime::compile_locked_ai_research_program_archive(view);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(printed_record(*again), expected);
  auto receipt = ai_research_program_runtime::compile_locked_ai_research_program_register(view, program_id);
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  // The register receipt from the emptied directory still prints identically to the one compiled
  // before deletion, so it also comes from the view's loads.
  EXPECT_EQ(printed_record(*receipt), printed_record(*expected_receipt));
  auto verification = ai_research_program_runtime::verify_locked_ai_research_program_archive_snapshot(view, *archive);
  ASSERT_TRUE(verification.has_value()) << verification.error();
  // Verification through the view compares the supplied archive with the archive recomputed from
  // the same loads, so it matches.
  EXPECT_EQ(verification->status, "verified");
  // A new request reads the directory as it now is: no store, no programs.
  EXPECT_EQ(archive_of(directory.root()).status, "empty");
}

TEST(ProgramArchive, ProgramStoreFailureIsKeptForTheRequest) {
  // Starts with a valid store, then overwrites it with a copy whose store fingerprint is wrong.
  ArchiveDirectory directory;
  Value store = test_support::program_store(directory.records());
  store.as_object()["storeFingerprintSha256"] = test_support::digest_of("other");
  ASSERT_TRUE(succeeded(test_support::write_program_store(directory.root(), store)));
  ai_research_program_runtime::ProgramDataDirectoryView view(directory.root());
  const std::string program_id = directory.records()[0].find("researchProgramId")->as_string();
  // This first request through the view loads the broken store and fails. The view keeps that
  // failure.
  auto failed = ai_research_program_runtime::compile_locked_ai_research_program_register(view, program_id);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "AI research Program authority store fingerprint does not match its content.");
  // `write_store` rewrites a correct store on disk, but the view does not reload it. The archive
  // compiled through the view below still fails with the first error.
  directory.write_store();
  auto archive = ai_research_program_runtime::compile_locked_ai_research_program_archive(view);
  ASSERT_FALSE(archive.has_value());
  EXPECT_EQ(archive.error(), failed.error());
  // A new path-based request reads the repaired store, in which every program is verified.
  EXPECT_EQ(archive_of(directory.root()).status, "verified");
}

TEST(ProgramArchive, OneProgramOfThreeBlocked) {
  ArchiveDirectory directory({1});
  const auto archive = archive_of(directory.root());
  EXPECT_EQ(archive.status, "blocked");
  EXPECT_EQ(archive.programCount, 3u);
  // With one of three programs blocked, the counts split 2 verified and 1 blocked. The archive
  // status is "blocked" as soon as any program is blocked.
  EXPECT_EQ(archive.verifiedProgramCount, 2u);
  EXPECT_EQ(archive.blockedProgramCount, 1u);
  expect_fixed_fields(archive);
  ASSERT_EQ(archive.programs.size(), 3u);
  // Each entry mirrors the identifier, program fingerprint and lock time of the stored record at
  // the same position. Each also carries its own self-fingerprint.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& entry = archive.programs[i];
    const Value& record = directory.records()[i];
    EXPECT_EQ(entry.schema, "velmora.locked_ai_research_program_archive_entry.v1");
    EXPECT_EQ(entry.researchProgramId, record.find("researchProgramId")->as_string());
    EXPECT_EQ(entry.programFingerprintSha256, record.find("programFingerprintSha256")->as_string());
    EXPECT_EQ(entry.lockedAt, record.find("lockedAt")->as_string());
    EXPECT_EQ(entry.entryFingerprintSha256,
              self_fingerprint(platform::json::to_value(entry), "entryFingerprintSha256"));
  }
  // The blocked program's store position is found by identifier, because sorting decided where it
  // landed.
  std::size_t blocked_index = 0;
  while (blocked_index < 3 && !directory.is_blocked(blocked_index)) ++blocked_index;
  ASSERT_LT(blocked_index, 3u);
  const auto& blocked = archive.programs[blocked_index];
  EXPECT_EQ(blocked.status, "blocked");
  EXPECT_EQ(blocked.identityStatus, "blocked");
  // A blocked entry marks its accounting as unsafe to read, carries no receipt, and gives a fixed
  // reason.
  EXPECT_FALSE(blocked.accountingSafeToRead);
  EXPECT_FALSE(blocked.receipt.has_value());
  EXPECT_EQ(blocked.blockedReason,
            std::optional<std::string>(
                "Program evidence is incomplete or inconsistent. Accounting and metrics are blocked."));
  // With exactly one blocked entry, any other index holds a verified one. Index 1 is taken when
  // index 0 is the blocked one.
  const auto& verified = archive.programs[blocked_index == 0 ? 1 : 0];
  EXPECT_EQ(verified.identityStatus, "verified");
  EXPECT_TRUE(verified.accountingSafeToRead);
  EXPECT_FALSE(verified.blockedReason.has_value());
  ASSERT_TRUE(verified.receipt.has_value());
  // A verified entry's status is copied from its embedded register receipt.
  EXPECT_EQ(verified.status, verified.receipt->status);
  auto compiled = ai_research_program_runtime::compile_locked_ai_research_program_register(directory.root(),
                                                                                           verified.researchProgramId);
  ASSERT_TRUE(compiled.has_value());
  // The embedded receipt prints exactly like a standalone register compilation for the same
  // program.
  EXPECT_EQ(printed_record(*verified.receipt), printed_record(*compiled));
  // Two archives over unchanged stores print identically.
  EXPECT_EQ(printed_record(archive), printed_record(archive_of(directory.root())));
}

TEST(ProgramArchive, EveryProgramBlockedOrEveryProgramVerified) {
  // Blocking all three programs in creation order blocks every program, whatever their store
  // order.
  ArchiveDirectory all_blocked({0, 1, 2});
  const auto blocked = archive_of(all_blocked.root());
  EXPECT_EQ(blocked.status, "blocked");
  EXPECT_EQ(blocked.verifiedProgramCount, 0u);
  EXPECT_EQ(blocked.blockedProgramCount, 3u);

  ArchiveDirectory all_verified;
  const auto verified = archive_of(all_verified.root());
  EXPECT_EQ(verified.status, "verified");
  EXPECT_EQ(verified.verifiedProgramCount, 3u);
  EXPECT_EQ(verified.blockedProgramCount, 0u);
}

// ---- Archive verification -----------------------------------------------------------------

class ArchiveVerification : public ::testing::Test {
 protected:
  // The directory and archive are built once for the whole suite, with the program created third
  // blocked. They are heap-allocated through static pointers so they live across tests. They are
  // freed in `TearDownTestSuite`, the archive before the directory it was made from.
  static void SetUpTestSuite() {
    directory_ = new ArchiveDirectory({2});
    archive_ = new ai_research_program_runtime::LockedAiResearchProgramArchive(archive_of(directory_->root()));
  }
  static void TearDownTestSuite() {
    delete archive_;
    delete directory_;
  }
  static ai_research_program_runtime::LockedAiResearchProgramArchiveVerificationReceipt verify(
      const ai_research_program_runtime::LockedAiResearchProgramArchive& a) {
    return verify_archive(directory_->root(), a);
  }
  // Produces a supplied archive whose fingerprint agrees with its altered body. Verification then
  // passes the body check, and only the comparison with the current store catches the change.
  static ai_research_program_runtime::LockedAiResearchProgramArchive refingerprinted(
      ai_research_program_runtime::LockedAiResearchProgramArchive a) {
    // The field is cleared before hashing, so the new fingerprint is computed over the body with
    // an empty fingerprint field, the same form `self_fingerprint` hashes.
    a.archiveFingerprintSha256.clear();
    a.archiveFingerprintSha256 = ai_research_program_runtime::fingerprint_serializable(a).value();
    return a;
  }
  static ArchiveDirectory* directory_;
  static ai_research_program_runtime::LockedAiResearchProgramArchive* archive_;
};
ArchiveDirectory* ArchiveVerification::directory_ = nullptr;
ai_research_program_runtime::LockedAiResearchProgramArchive* ArchiveVerification::archive_ = nullptr;

TEST_F(ArchiveVerification, OwnArchiveReadBackVerifies) {
  // Round-tripping through compact JSON text gives an archive equal to the original, so every
  // field survives serialization.
  auto read_back =
      platform::json::read_json<ai_research_program_runtime::LockedAiResearchProgramArchive>(printed_record(*archive_));
  ASSERT_TRUE(read_back.has_value()) << read_back.error();
  EXPECT_TRUE(*read_back == *archive_);
  const auto v = verify(*read_back);
  EXPECT_EQ(v.schema, "velmora.locked_ai_research_program_archive_verification.v1");
  EXPECT_EQ(v.engine, "rust_recompute_locked_ai_research_program_archive_v1");
  EXPECT_EQ(v.status, "verified");
  EXPECT_TRUE(v.verified && v.safeToRenderRedactedArchive && v.expectedArchiveFingerprintMatchesBody &&
              v.archiveMatchesCurrentStore && v.readsInputFiles);
  // For an unaltered archive, the supplied, recomputed and current fingerprints all equal the
  // archive's own fingerprint.
  EXPECT_EQ(v.expectedArchiveFingerprintSha256, archive_->archiveFingerprintSha256);
  EXPECT_EQ(v.recomputedExpectedArchiveFingerprintSha256, archive_->archiveFingerprintSha256);
  EXPECT_EQ(v.currentArchiveFingerprintSha256, archive_->archiveFingerprintSha256);
  // The receipt repeats the archive's status and counts: "blocked", with 3 programs, 2 verified
  // and 1 blocked.
  EXPECT_EQ(v.archiveStatus, "blocked");
  EXPECT_EQ(v.programCount, 3u);
  EXPECT_EQ(v.verifiedProgramCount, 2u);
  EXPECT_EQ(v.blockedProgramCount, 1u);
  EXPECT_EQ(v.receiptFingerprintSha256, self_fingerprint(platform::json::to_value(v), "receiptFingerprintSha256"));

  // The array form of 23 values, and keys in another order, give the same receipt.
  const Value tree = platform::json::parse(printed_record(*archive_)).value();
  Array values;
  // Values are collected in `json_spec` field order, which is the position order the array form of
  // the archive is read in.
  for (const auto& f : ai_research_program_runtime::LockedAiResearchProgramArchive::json_spec().fields())
    values.push_back(*tree.find(f.name));
  auto from_array =
      platform::json::read_json<ai_research_program_runtime::LockedAiResearchProgramArchive>(printed(Value(values)));
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  // Reading the archive from its array form yields a verification receipt that prints identically
  // to the one from the object form.
  EXPECT_EQ(printed_record(verify(*from_array)), printed_record(v));
}

TEST_F(ArchiveVerification, Mismatches) {
  struct Case {
    std::string name;
    ai_research_program_runtime::LockedAiResearchProgramArchive supplied;
    bool matchesBody;
  };
  auto entry_changed = *archive_;
  entry_changed.programs[0].lockedAt = "2026-01-02T12:00:00+00:00";
  auto status_changed = *archive_;
  status_changed.status = "verified";
  status_changed.verifiedProgramCount = 3;
  status_changed.blockedProgramCount = 0;
  auto upper = *archive_;
  // Upper-casing keeps the hex digits' value but changes the string. The fingerprint is compared
  // as an exact string, so it no longer matches the body.
  upper.archiveFingerprintSha256 = platform::text::ascii_upper(upper.archiveFingerprintSha256);
  auto dropped = *archive_;
  dropped.programs.pop_back();
  auto receipt_changed = *archive_;
  // Only verified entries carry a receipt. In each of them, a space is appended to the first child
  // receipt's lock time, which needs `childReceipts` to be non-empty there.
  for (auto& entry : receipt_changed.programs)
    if (entry.receipt) entry.receipt->childReceipts[0].designLockedAt += " ";
  // `matchesBody` is true exactly for the cases that were refingerprinted. The two cases that keep
  // a stale or re-cased fingerprint fail the body check.
  const std::vector<Case> cases = {
      {"entry field changed, archive fingerprint recomputed", refingerprinted(entry_changed), true},
      {"entry field changed, fingerprint left", entry_changed, false},
      {"only the fingerprint upper-cased", upper, false},
      {"status and counts wrong, fingerprint recomputed", refingerprinted(status_changed), true},
      {"an entry dropped", refingerprinted(dropped), true},
      {"a nested receipt changed", refingerprinted(receipt_changed), true},
  };
  for (const auto& c : cases) {
    const auto v = verify(c.supplied);
    EXPECT_EQ(v.status, "identity_mismatch") << c.name;
    EXPECT_FALSE(v.verified || v.safeToRenderRedactedArchive) << c.name;
    // Every case is an identity mismatch, whether or not the body check passes, because none
    // equals the archive recomputed from the unchanged store.
    EXPECT_EQ(v.expectedArchiveFingerprintMatchesBody, c.matchesBody) << c.name;
    EXPECT_FALSE(v.archiveMatchesCurrentStore) << c.name;
    EXPECT_EQ(v.expectedArchiveFingerprintSha256, c.supplied.archiveFingerprintSha256) << c.name;
    // The current fingerprint is recomputed from the store on disk, so it stays the fixture
    // archive's fingerprint in every case.
    EXPECT_EQ(v.currentArchiveFingerprintSha256, archive_->archiveFingerprintSha256) << c.name;
    // The supplied status and counts are repeated as they are.
    EXPECT_EQ(v.archiveStatus, c.supplied.status) << c.name;
    EXPECT_EQ(v.verifiedProgramCount, c.supplied.verifiedProgramCount) << c.name;
    EXPECT_EQ(v.blockedProgramCount, c.supplied.blockedProgramCount) << c.name;
  }
}

TEST(ArchiveVerificationStores, StoresChangedSinceTheArchiveWasMade) {
  // Uses its own directory, not the suite fixture, because this test rewrites the store.
  ArchiveDirectory directory({1});
  const auto before = archive_of(directory.root());
  EXPECT_EQ(verify_archive(directory.root(), before).status, "verified");
  // A program is added to the store.
  test_support::ProgramSpec spec;
  spec.objective = "a program locked after the archive";
  // The added program reuses the first stored record's first design, so the store now holds four
  // programs.
  directory.records().push_back(test_support::program_record(
      test_support::program_object(spec, {test_support::at_path(directory.records()[0], "program.designs[0]")})));
  directory.write_store();
  const auto after = verify_archive(directory.root(), before);
  // The old archive still matches its own body, but it no longer matches the archive recomputed
  // from the grown store.
  EXPECT_EQ(after.status, "identity_mismatch");
  EXPECT_TRUE(after.expectedArchiveFingerprintMatchesBody);
  EXPECT_FALSE(after.archiveMatchesCurrentStore);
  // The program count is taken from the supplied archive, 3, not from the store's current 4
  // programs.
  EXPECT_EQ(after.programCount, 3u);
}

// ---- Archive reading -------------------------------------------------------------------

TEST_F(ArchiveVerification, StrictReaderOfArchiveAndEntry) {
  const Value tree = platform::json::parse(printed_record(*archive_)).value();
  std::size_t blocked = 0;
  while (archive_->programs[blocked].identityStatus != "blocked") ++blocked;
  auto read = [](const Value& v) {
    return platform::json::read_json<ai_research_program_runtime::LockedAiResearchProgramArchive>(printed(v));
  };
  // Returns a reference into whichever tree is passed in, so each edit changes that copy and
  // leaves `tree` intact.
  auto entry_path = [&](Value& v) -> platform::json::Object& {
    return v.as_object()["programs"].as_array()[blocked].as_object();
  };
  // A blocked entry without `receipt` and `blockedReason` reads as with both null.
  Value omitted = tree;
  entry_path(omitted).erase("receipt");
  auto without = read(omitted);
  ASSERT_TRUE(without.has_value()) << without.error();
  // The blocked entry's receipt is already empty, so dropping the key reads back equal to the
  // whole archive.
  EXPECT_TRUE(*without == *archive_);
  entry_path(omitted).erase("blockedReason");
  auto without_both = read(omitted);
  ASSERT_TRUE(without_both.has_value()) << without_both.error();
  // With `blockedReason` also dropped, the entry reads with no reason at all. The strict reader
  // still accepts the omission of both optional fields.
  EXPECT_FALSE(without_both->programs[blocked].blockedReason.has_value());

  // Each edit must be refused, and the error must begin with the listed text. `rfind(prefix, 0) ==
  // 0` tests for a prefix, so the reader may add details after it.
  const std::vector<std::pair<std::string, std::function<void(Value&)>>> refused = {
      {"unknown field `note`", [&](Value& v) { entry_path(v)["note"] = "x"; }},
      {"missing field `entryFingerprintSha256`", [&](Value& v) { entry_path(v).erase("entryFingerprintSha256"); }},
      {"invalid type: string \"3\", expected u64", [](Value& v) { v.as_object()["programCount"] = "3"; }},
      {"invalid type: string \"x\", expected struct LockedAiResearchProgramArchiveEntry",
       [](Value& v) { v.as_object()["programs"].as_array()[0] = "x"; }},
  };
  for (const auto& [prefix, edit] : refused) {
    Value changed = tree;
    edit(changed);
    auto result = read(changed);
    ASSERT_FALSE(result.has_value()) << prefix;
    EXPECT_EQ(result.error().rfind(prefix, 0), 0u) << result.error();
  }

  // Array forms: no position may be left out.
  Array entry_values;
  // An entry in array form is read field by field in `json_spec` order. A full array reads back
  // equal to the original archive.
  for (const auto& f : ai_research_program_runtime::LockedAiResearchProgramArchiveEntry::json_spec().fields())
    entry_values.push_back(*tree.find("programs")->as_array()[blocked].find(f.name));
  Value entry_as_array = tree;
  entry_as_array.as_object()["programs"].as_array()[blocked] = Value(entry_values);
  auto from_entry_array = read(entry_as_array);
  ASSERT_TRUE(from_entry_array.has_value()) << from_entry_array.error();
  EXPECT_TRUE(*from_entry_array == *archive_);
  // Dropping the last value leaves 9 of the entry's 10 positions, and the reader refuses the short
  // array rather than defaulting the missing field.
  entry_values.pop_back();
  entry_as_array.as_object()["programs"].as_array()[blocked] = Value(entry_values);
  auto short_entry = read(entry_as_array);
  ASSERT_FALSE(short_entry.has_value());
  EXPECT_EQ(short_entry.error().rfind(
                "invalid length 9, expected struct LockedAiResearchProgramArchiveEntry with 10 elements", 0),
            0u)
      << short_entry.error();

  Array archive_values;
  for (const auto& f : ai_research_program_runtime::LockedAiResearchProgramArchive::json_spec().fields())
    archive_values.push_back(*tree.find(f.name));
  // A 24th value is appended to the 23-value archive array. The reader rejects the extra element
  // as trailing input.
  archive_values.push_back(Value());
  auto long_archive = read(Value(archive_values));
  ASSERT_FALSE(long_archive.has_value());
  EXPECT_EQ(long_archive.error().rfind("trailing characters", 0), 0u) << long_archive.error();
  archive_values.pop_back();
  // Two values are popped: the extra one and the last real field. That leaves 22 positions, one
  // short.
  archive_values.pop_back();
  auto short_archive = read(Value(archive_values));
  ASSERT_FALSE(short_archive.has_value());
  EXPECT_EQ(short_archive.error().rfind(
                "invalid length 22, expected struct LockedAiResearchProgramArchive with 23 elements", 0),
            0u)
      << short_archive.error();

  // A repeated key is refused.
  const std::string text = printed_record(*archive_);
  auto duplicate = platform::json::read_json<ai_research_program_runtime::LockedAiResearchProgramArchive>(
      "{\"status\":\"x\"," + text.substr(1));
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().rfind("duplicate field `status`", 0), 0u) << duplicate.error();
}

}  // namespace
