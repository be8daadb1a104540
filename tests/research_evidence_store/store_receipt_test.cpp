// The store handle: mission identifier rule, read, inspect and the receipt.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "platform/json_record.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/evidence/mission_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

using velmora::test_support::value_or_fail;

using velmora::test_support::succeeded;

namespace test_support = velmora::test_support;

namespace fs = std::filesystem;
namespace research_evidence = kestrova::research_evidence;
namespace research_evidence_store = kestrova::research_evidence_store;
using test_support::LedgerBuilder;
using test_support::MissionWriter;

// Both entry points check the identifier before touching the disk. A store rooted at a path that
// does not exist therefore still yields the identifier error. read reports the bare message, while
// inspect's display puts a parse-error prefix in front of the same text.
TEST(StoreHandle, MissionIdentifierIsCheckedBeforeAnyFile) {
  const research_evidence_store::ResearchEvidenceStore store{"/nonexistent/research-evidence-v1"};
  // Whitespace-only identifiers count as empty, including a full-width space followed by a
  // newline. 2049 characters is one past the limit.
  for (const std::string& id : {std::string(), std::string("   "), std::string("\u3000\n"), std::string(2049, 'x')}) {
    auto ledger = store.read(id);
    auto receipt = store.inspect(id);
    ASSERT_FALSE(ledger.has_value());
    ASSERT_FALSE(receipt.has_value());
    EXPECT_EQ(ledger.error().message(), "Research evidence mission ID is empty or too long.");
    EXPECT_EQ(receipt.error().display(), "Kestrova parse error: Research evidence mission ID is empty or too long.");
  }
  // Exactly 2048 characters passes the identifier check, so the failure comes from the absent
  // mission directory instead. This shows the length limit is inclusive.
  auto at_bound = store.read(std::string(2048, 'x'));
  ASSERT_FALSE(at_bound.has_value());
  EXPECT_EQ(at_bound.error().message(), "Research evidence mission does not exist.");
}

// The directory name is "mission-" followed by the lowercase hex SHA-256 of the identifier bytes
// exactly as given. Trimming only decides whether an identifier counts as empty, so a leading
// space gives a different digest and therefore a different directory.
TEST(StoreHandle, MissionDirectoryNameHashesTheUntrimmedIdentifier) {
  // sha256("ARM-1") and sha256(" ARM-1"), computed with `printf %s | sha256sum`.
  EXPECT_EQ(research_evidence_store::mission_directory_name("ARM-1"),
            "mission-321d2bf40d387fd662ed5a95f3ea8ce4f5047d16e7ae47a68f7203e307c30c24");
  EXPECT_EQ(research_evidence_store::mission_directory_name(" ARM-1"),
            "mission-a78e4f80f852bb709e42d9a9c7bb5f308f14ca9fbdc69df3eca1a7758732e3eb");

  test_support::TemporaryDirectory temp;
  MissionWriter writer(temp.path(), "ARM-1");
  // The writer lays the mission out under the directory derived from "ARM-1", so only that exact
  // spelling finds it.
  EXPECT_TRUE(succeeded(writer.commit(LedgerBuilder("ARM-1").declare("H1").ledger())));
  const research_evidence_store::ResearchEvidenceStore store{temp.path()};
  EXPECT_TRUE(store.read("ARM-1").has_value());
  // " ARM-1" is a valid identifier that hashes to another, absent directory. The result is
  // therefore "does not exist" rather than an identifier error.
  auto padded = store.read(" ARM-1");
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(padded.error().message(), "Research evidence mission does not exist.");
}

TEST(StoreHandle, ReadAndInspectAMultiCommitMission) {
  // Hand-counted: hypotheses H1, H2; B1 measured, selected, holdout opened;
  // B2 pruned; B3 measured and rejected; B4 proposed then canceled.
  test_support::TemporaryDirectory temp;
  // Three commits of one growing builder, each storing a snapshot of the whole ledger so far. The
  // last snapshot holds all 13 events: 3 in the first commit (declare H1, propose B1 and B2), 4 in
  // the second and 6 in the third.
  MissionWriter writer(temp.path(), "ARM-INSPECT");
  LedgerBuilder builder("ARM-INSPECT");
  builder.declare("H1").propose("H1", "B1").propose("H1", "B2");
  EXPECT_TRUE(succeeded(writer.commit(builder.ledger())));
  builder.prune("H1", "B2").measure("H1", "B1").declare("H2").propose("H2", "B3", "B1");
  EXPECT_TRUE(succeeded(writer.commit(builder.ledger())));
  builder.measure("H2", "B3").select("H1", "B1").open_holdout("H1", "B1").reject("H2", "B3");
  builder.propose("H2", "B4").cancel("H2", "B4");
  const auto latest = builder.ledger();
  // value_or_fail unwraps the commit result, whose fingerprints the receipt must echo.
  const auto last_commit = value_or_fail(writer.commit(latest));
  // The orphan snapshot sits beside the chain without being one of its commits. inspect counts it
  // apart from the three committed snapshots, and read ignores it.
  EXPECT_TRUE(succeeded(writer.write_orphan()));

  const research_evidence_store::ResearchEvidenceStore store{temp.path()};
  auto ledger = store.read("ARM-INSPECT");
  ASSERT_TRUE(ledger.has_value()) << ledger.error().message();
  // read yields the ledger of the latest commit, equal to what was committed last.
  EXPECT_TRUE(platform::json::equal(*ledger, latest));

  auto receipt = store.inspect("ARM-INSPECT");
  ASSERT_TRUE(receipt.has_value()) << receipt.error().message();
  EXPECT_EQ(receipt->schema, "velmora.research_evidence_store_receipt.v1");
  EXPECT_EQ(receipt->missionId, "ARM-INSPECT");
  EXPECT_EQ(receipt->headerFingerprintSha256, latest.headerFingerprintSha256);
  EXPECT_EQ(receipt->ledgerFingerprintSha256, latest.ledgerFingerprintSha256);
  EXPECT_EQ(receipt->latestCommitFingerprintSha256, last_commit.commitFingerprintSha256);
  EXPECT_EQ(receipt->latestSnapshotContentSha256, last_commit.snapshot.contentFingerprintSha256);
  EXPECT_EQ(receipt->eventCount, 13u);
  EXPECT_EQ(receipt->snapshotCount, 3u);
  EXPECT_EQ(receipt->orphanSnapshotCount, 1u);
  // rawTrialCount 4 counts every proposed branch, including the pruned B2 and the canceled B4.
  // measuredBranchCount 2 is B1 and B3.
  EXPECT_EQ(receipt->rawTrialCount, 4u);
  EXPECT_EQ(receipt->prunedBeforeBacktestCount, 1u);
  EXPECT_EQ(receipt->measuredBranchCount, 2u);
  EXPECT_EQ(receipt->selectedBranchCount, 1u);
  EXPECT_EQ(receipt->holdoutOpenedCount, 1u);
  EXPECT_EQ(receipt->integrityStatus, "verified");
  // Only the statement's length and the 64 hex digits of the receipt fingerprint are pinned here,
  // not their text.
  EXPECT_EQ(receipt->statement.size(), 176u);
  EXPECT_EQ(receipt->receiptFingerprintSha256.size(), 64u);

  // The ledger's own summary carries counts the receipt omits: H1 and H2, B3 rejected, B4
  // canceled, and no branch left unproposed.
  auto summary = ledger->summary();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->hypothesisCount, 2u);
  EXPECT_EQ(summary->rejectedBranchCount, 1u);
  EXPECT_EQ(summary->canceledBranchCount, 1u);
  EXPECT_EQ(summary->unproposedBranchCount, 0u);

  // Unchanged store: equal receipts. One more orphan: only the count and the
  // fingerprint move, and read returns the same ledger.
  auto again = store.inspect("ARM-INSPECT");
  ASSERT_TRUE(again.has_value());
  // Receipts are compared as whole JSON records, fingerprint included, so inspect must give the
  // same result over an unchanged store.
  EXPECT_TRUE(platform::json::equal(*receipt, *again));
  EXPECT_TRUE(succeeded(writer.write_orphan("{\"older\":true}")));
  auto with_orphan = store.inspect("ARM-INSPECT");
  ASSERT_TRUE(with_orphan.has_value());
  EXPECT_EQ(with_orphan->orphanSnapshotCount, 2u);
  // The receipt fingerprint covers the orphan count, so it moves even though both ledger
  // fingerprints stay put.
  EXPECT_NE(with_orphan->receiptFingerprintSha256, receipt->receiptFingerprintSha256);
  auto reread = store.read("ARM-INSPECT");
  ASSERT_TRUE(reread.has_value());
  EXPECT_TRUE(platform::json::equal(*reread, *ledger));
}

// The writer accepts the faulty second commit. The break is found only when the chain is loaded,
// and read and inspect report it with one message.
TEST(StoreHandle, ASecondCommitFaultFailsBothOperations) {
  test_support::TemporaryDirectory temp;
  MissionWriter writer(temp.path(), "ARM-FAULT");
  LedgerBuilder builder("ARM-FAULT");
  EXPECT_TRUE(succeeded(writer.commit(builder.declare("H1").ledger())));
  auto ledger = builder.propose("H1", "B1").ledger();
  // The header is edited after the first commit and the ledger is then resealed. The expected
  // failure is therefore the append check against the predecessor, not a fingerprint mismatch.
  ledger.header.objective = "changed";
  test_support::reseal(ledger);
  EXPECT_TRUE(succeeded(writer.commit(ledger)));
  const research_evidence_store::ResearchEvidenceStore store{temp.path()};
  auto read = store.read("ARM-FAULT");
  auto inspect = store.inspect("ARM-FAULT");
  ASSERT_FALSE(read.has_value());
  ASSERT_FALSE(inspect.has_value());
  EXPECT_EQ(read.error().message(), "Research evidence snapshot does not append to its immutable predecessor.");
  EXPECT_EQ(inspect.error().message(), read.error().message());
}

// inspect is receipt_for_loaded over load_mission; the receipt validates the
// loaded ledger again (through its summary) and passes that failure up unchanged.
TEST(StoreHandle, ReceiptForALoadedMission) {
  test_support::TemporaryDirectory temp;
  MissionWriter writer(temp.path(), "ARM-LOADED");
  LedgerBuilder builder("ARM-LOADED");
  ASSERT_TRUE(succeeded(writer.commit(builder.declare("H1").propose("H1", "B1").ledger())));
  ASSERT_TRUE(succeeded(writer.commit(builder.measure("H1", "B1").ledger())));
  // load_mission takes the mission directory itself, skipping the identifier check and directory
  // naming that inspect applies.
  auto mission = research_evidence_store::load_mission(writer.directory());
  ASSERT_TRUE(mission.has_value()) << mission.error().message();

  auto receipt = research_evidence_store::receipt_for_loaded(*mission);
  auto inspected = research_evidence_store::ResearchEvidenceStore{temp.path()}.inspect("ARM-LOADED");
  ASSERT_TRUE(receipt.has_value()) << receipt.error().message();
  ASSERT_TRUE(inspected.has_value()) << inspected.error().message();
  // The receipt built from the loaded mission equals inspect's receipt, field for field.
  EXPECT_TRUE(platform::json::equal(*receipt, *inspected));
  EXPECT_EQ(receipt->snapshotCount, 2u);
  EXPECT_EQ(receipt->measuredBranchCount, 1u);

  // Corrupting the ledger fingerprint in memory makes summary fail. receipt_for_loaded must then
  // return that very error instead of building a receipt.
  mission->ledger.ledgerFingerprintSha256 = std::string(64, 'a');
  const auto invalid = mission->ledger.summary();
  ASSERT_FALSE(invalid.has_value());
  auto refused = research_evidence_store::receipt_for_loaded(*mission);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), invalid.error().display());
}

// The golden mission: two commits (2 and 6 events) and one orphan. Every
// digest below was computed independently with a one-off Python script
// (json.dumps(..., separators=(",", ":"), ensure_ascii=False) over the same
// records and hashlib.sha256), not with this code.
TEST(StoreHandle, GoldenMission) {
  test_support::TemporaryDirectory temp;
  // The identifier keeps its leading space, and the expected directory name is the hash of the
  // padded text.
  MissionWriter writer(temp.path(), " ARM-GOLDEN");
  EXPECT_EQ(fs::path(writer.directory()).filename().string(),
            "mission-d6ea6dc2c04b0cc3c04b44556fcbf68f2fd64376925b1677fa971a175bb83671");
  // Each commit's snapshot content fingerprint and commit fingerprint are pinned to independently
  // computed values.
  const auto first = value_or_fail(writer.commit(test_support::golden_ledger_builder(2).ledger()));
  const auto second = value_or_fail(writer.commit(test_support::golden_ledger_builder(6).ledger()));
  EXPECT_TRUE(succeeded(writer.write_orphan()));
  EXPECT_EQ(first.snapshot.contentFingerprintSha256, "243794525dd959c86fbce1c2a68735d0f811e064b2d72a398ce0b4bcd77caa75");
  EXPECT_EQ(first.commitFingerprintSha256, "7b534d4727a2b27d492afb67ae48c199005fff98bc8975677f97e165ef875194");
  EXPECT_EQ(second.snapshot.contentFingerprintSha256, "428a36ce9ac87426f1bcc649c6ebce7889d1d68ae36e496f9bc3b2b24891ab59");
  EXPECT_EQ(second.commitFingerprintSha256, "5da41f531f3355a11f100a1aa6e9ac9bf666d1e13dce0b600f372325987757da");

  const research_evidence_store::ResearchEvidenceStore store{temp.path()};
  auto receipt = store.inspect(" ARM-GOLDEN");
  ASSERT_TRUE(receipt.has_value()) << receipt.error().message();
  // The receipt echoes the identifier with its leading space intact.
  EXPECT_EQ(receipt->missionId, " ARM-GOLDEN");
  EXPECT_EQ(receipt->headerFingerprintSha256, "8a5204423df7824a7be36d28e3a031d1aa0904795456e6f8a09cbe172ff9f1d2");
  EXPECT_EQ(receipt->ledgerFingerprintSha256, "56a46b69551ad45406efd73e0c7127c854dc13785668643547643c7531c21c4e");
  EXPECT_EQ(receipt->rawTrialCount, 2u);
  EXPECT_EQ(receipt->prunedBeforeBacktestCount, 1u);
  EXPECT_EQ(receipt->measuredBranchCount, 1u);
  EXPECT_EQ(receipt->selectedBranchCount, 1u);
  EXPECT_EQ(receipt->orphanSnapshotCount, 1u);
  EXPECT_EQ(receipt->receiptFingerprintSha256, "afff859128617091abc9f77395e44aebd7f69200db0ad9e95c58a9cd2db256e0");
  // The serialized receipt is the body JSON with its closing brace dropped and the receipt
  // fingerprint appended as the final key. The body is thus the receipt without that one field.
  EXPECT_EQ(platform::json::to_json(*receipt),
            research_evidence_store::receipt_body_json(*receipt).substr(
                0, research_evidence_store::receipt_body_json(*receipt).size() - 1) +
                ",\"receiptFingerprintSha256\":\"afff859128617091abc9f77395e44aebd7f69200db0ad9e95c58a9cd2db256e0\"}");
}

}  // namespace
