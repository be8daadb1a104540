// Loading one mission: layout, commit chain, snapshots, append-only history,
// and the bounded, non-blocking reads.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/text.hpp"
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
using test_support::write_file;

// Mission ID used by every writer and builder. The commit's missionId and the ledger's mission
// must agree, and the "mission differs from the ledger" case changes one of them.
constexpr const char* kMission = "ARM-STORE";

// Fixed sentences match exactly; a message ending in operating-system text
// (expected written without a final full stop) matches by prefix.
bool matches(const std::string& message, const std::string& expected) {
  // An expected message that ends in a full stop is a fixed sentence and must match whole, e.g.
  // "Research evidence mission does not exist.".
  if (!expected.empty() && expected.back() == '.') return message == expected;
  // Any other expected message is a prefix. rfind from position 0 returns 0 only when the message
  // starts with it, so "Research snapshot read failed: No such file or directory" matches whatever
  // follows that text.
  return message.rfind(expected, 0) == 0;
}

// Fixture for tests that grow one mission step by step: commits written through writer_ carry the
// ledger that builder_ has accumulated so far.
class StoreLoading : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so temp_ exists before root_ is built from its
  // path; writer_ and builder_ both use kMission.
  StoreLoading() : root_(temp_.path() + "/research-evidence-v1"), writer_(root_, kMission), builder_(kMission) {}

  // Commit 0: declaration and proposal (2 events).
  void first_commit() {
    // builder_ keeps its events, so second_ledger appends to this ledger rather than starting
    // over.
    builder_.declare("H1").propose("H1", "B1");
    EXPECT_TRUE(succeeded(writer_.commit(builder_.ledger())));
  }
  // Commit 1: measurement and selection (4 events), as a ledger not yet committed.
  research_evidence::ResearchEvidenceLedger second_ledger() {
    // Returns all four events so far, extending the two that first_commit committed.
    builder_.measure("H1", "B1").select("H1", "B1");
    return builder_.ledger();
  }
  // Writes commit 1 after `edit` changed it (resealed when `seal`).
  void second_commit_with(const std::function<void(research_evidence_store::StoreCommit&)>& edit, bool seal = true) {
    const auto ledger = second_ledger();
    const std::string content = value_or_fail(writer_.write_snapshot(test_support::ledger_text(ledger)));
    auto commit = writer_.next_commit(ledger, content);
    edit(commit);
    if (seal) test_support::reseal(commit);
    EXPECT_TRUE(succeeded(writer_.write_commit(commit)));
  }

  // Reduces a load to one string, either "ok" or the error message, so each test compares a single
  // value.
  std::string load_message() {
    auto mission = research_evidence_store::load_mission(writer_.directory());
    return mission ? std::string("ok") : mission.error().message();
  }

  test_support::TemporaryDirectory temp_;
  std::string root_;
  MissionWriter writer_;
  LedgerBuilder builder_;
};

// Three commits plus a snapshot file that no commit names; the load still succeeds and counts that
// file.
TEST_F(StoreLoading, ValidChainOfThreeCommitsWithAnOrphan) {
  first_commit();
  const auto second = value_or_fail(writer_.commit(second_ledger()));
  // A rejection after selection makes the ledger of commit 2 five events long.
  builder_.reject("H1", "B1");
  const auto third_ledger = builder_.ledger();
  const auto third = value_or_fail(writer_.commit(third_ledger));
  EXPECT_TRUE(succeeded(writer_.write_orphan()));

  auto mission = research_evidence_store::load_mission(writer_.directory());
  ASSERT_TRUE(mission.has_value()) << mission.error().message();
  // The loaded ledger is the one from the last commit, not the first.
  EXPECT_TRUE(platform::json::equal(mission->ledger, third_ledger));
  ASSERT_EQ(mission->commits.size(), 3u);
  // Commits come back in chain order, with ordinals 0, 1 and 2.
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(mission->commits[i].ordinal, i);
  EXPECT_TRUE(platform::json::equal(mission->commits[1], second));
  EXPECT_TRUE(platform::json::equal(mission->commits[2], third));
  // Each commit names its predecessor's fingerprint, which links the chain.
  EXPECT_EQ(mission->commits[1].previousCommitFingerprintSha256, mission->commits[0].commitFingerprintSha256);
  EXPECT_EQ(mission->orphanSnapshotCount, 1u);
}

// An empty ledger is accepted as commit 0, and a one-event ledger then appends to it.
TEST_F(StoreLoading, ZeroEventLedgerIsAValidFirstCommit) {
  EXPECT_TRUE(succeeded(writer_.commit(builder_.ledger())));
  builder_.declare("H1");
  EXPECT_TRUE(succeeded(writer_.commit(builder_.ledger())));
  auto mission = research_evidence_store::load_mission(writer_.directory());
  ASSERT_TRUE(mission.has_value()) << mission.error().message();
  EXPECT_EQ(mission->ledger.events.size(), 1u);
}

// The commits directory may itself be a symbolic link to a real directory, whereas links to files
// inside it are refused (see LayoutFaults).
TEST_F(StoreLoading, CommitsDirectoryReachedThroughASymlinkIsFollowed) {
  first_commit();
  const std::string real = temp_.path() + "/real-commits";
  fs::rename(writer_.commits_directory(), real);
  fs::create_directory_symlink(real, writer_.commits_directory());
  EXPECT_EQ(load_message(), "ok");
}

// edit receives the fixture and a writer whose mission already holds one valid commit; expected is
// compared through matches.
struct LayoutCase {
  const char* name;
  std::function<void(StoreLoading&, const MissionWriter&)> edit;
  std::string expected;
};

TEST_F(StoreLoading, LayoutFaults) {
  const std::string non_file = "Research evidence directory contains a non-file entry.";
  const std::string unexpected = "Research evidence directory contains an unexpected file.";
  const LayoutCase cases[] = {
      {"mission missing", [](auto&, const MissionWriter& w) { fs::remove_all(w.directory()); },
       "Research evidence mission does not exist."},
      {"mission is a file",
       [](auto&, const MissionWriter& w) {
         // A plain file where the mission directory should be gives the same message as no mission
         // at all.
         fs::remove_all(w.directory());
         EXPECT_TRUE(succeeded(write_file(w.directory(), "{}")));
       },
       "Research evidence mission does not exist."},
      {"no commits", [](auto&, const MissionWriter& w) { fs::remove_all(w.commits_directory()); },
       "Research evidence store directory is missing."},
      {"commits is a file",
       [](auto&, const MissionWriter& w) {
         // In the same way, a file in place of the commits directory reads as missing.
         fs::remove_all(w.commits_directory());
         EXPECT_TRUE(succeeded(write_file(w.commits_directory(), "{}")));
       },
       "Research evidence store directory is missing."},
      {"empty commits",
       [](auto&, const MissionWriter& w) {
         // An existing but empty commits directory has its own message, distinct from a missing
         // one.
         fs::remove_all(w.commits_directory());
         fs::create_directory(w.commits_directory());
       },
       "Research evidence mission has no committed snapshot."},
      {"no snapshots", [](auto&, const MissionWriter& w) { fs::remove_all(w.snapshots_directory()); },
       "Research snapshot read failed: No such file or directory"},
      {"subdirectory in commits",
       [](auto&, const MissionWriter& w) { fs::create_directory(w.commits_directory() + "/z.json"); }, non_file},
      {"symlink to a valid commit in commits",
       [](auto&, const MissionWriter& w) {
         // Each commit file is moved into the mission directory and replaced by a symbolic link to
         // it. The content stays valid, yet the link is refused as a non-file entry.
         for (const auto& e : fs::directory_iterator(w.commits_directory())) {
           const auto moved = w.directory() + "/" + e.path().filename().string();
           fs::rename(e.path(), moved);
           fs::create_symlink(moved, e.path());
         }
       },
       non_file},
      {"notes.txt in commits",
       [](auto&, const MissionWriter& w) {
         EXPECT_TRUE(succeeded(write_file(w.commits_directory() + "/notes.txt", "")));
       },
       unexpected},
      {"x.JSON in commits",
       [](auto&, const MissionWriter& w) {
         EXPECT_TRUE(succeeded(write_file(w.commits_directory() + "/x.JSON", "{}")));
       },
       unexpected},
      {".json in commits",
       [](auto&, const MissionWriter& w) {
         EXPECT_TRUE(succeeded(write_file(w.commits_directory() + "/.json", "{}")));
       },
       unexpected},
      {"name without extension in commits",
       [](auto&, const MissionWriter& w) { EXPECT_TRUE(succeeded(write_file(w.commits_directory() + "/README", ""))); },
       unexpected},
      {"subdirectory in snapshots",
       [](auto&, const MissionWriter& w) { fs::create_directory(w.snapshots_directory() + "/old"); }, non_file},
      {"x.JSON in snapshots",
       [](auto&, const MissionWriter& w) {
         EXPECT_TRUE(succeeded(write_file(w.snapshots_directory() + "/x.JSON", "{}")));
       },
       unexpected},
  };
  // Each case builds a fresh mission with one commit (H1 declared), so the edit from one case
  // cannot leak into another.
  for (const auto& c : cases) {
    test_support::TemporaryDirectory temp;
    MissionWriter writer(temp.path(), kMission);
    LedgerBuilder builder(kMission);
    EXPECT_TRUE(succeeded(writer.commit(builder.declare("H1").ledger())));
    c.edit(*this, writer);
    auto mission = research_evidence_store::load_mission(writer.directory());
    const std::string message = mission ? "ok" : mission.error().message();
    // The case name and the actual message are printed when a case fails.
    EXPECT_TRUE(matches(message, c.expected)) << c.name << ": " << message;
  }
}

// Entries are judged in the order the operating system lists them, not by
// name. Both creation orders are tried, so on any file system at least one of
// them lists the two offenders out of name order; the expected message is
// taken from the listing order read back from the directory itself.
TEST_F(StoreLoading, FirstOffendingEntryInListingOrderDecides) {
  // Both creation orders are tried inside one test, and SCOPED_TRACE tells which one failed.
  for (const bool directory_first : {true, false}) {
    SCOPED_TRACE(directory_first ? "directory created first" : "file created first");
    test_support::TemporaryDirectory temp;
    MissionWriter writer(temp.path(), kMission);
    LedgerBuilder builder(kMission);
    ASSERT_TRUE(succeeded(writer.commit(builder.declare("H1").ledger())));
    const std::string commits = writer.commits_directory();
    // By name, aa_2.txt sorts before zz_dir, so a loader that sorted entries would always report
    // the unexpected file; only listing order can make the directory come first.
    const auto make_directory = [&] { fs::create_directory(commits + "/zz_dir"); };
    const auto make_file = [&] { EXPECT_TRUE(succeeded(write_file(commits + "/aa_2.txt", ""))); };
    if (directory_first) {
      make_directory();
      make_file();
    } else {
      make_file();
      make_directory();
    }
    std::string first_offender;
    // Finds which of the two offenders the operating system lists first; that one decides the
    // expected message.
    for (const auto& entry : fs::directory_iterator(commits)) {
      const std::string name = entry.path().filename().string();
      if (name == "zz_dir" || name == "aa_2.txt") {
        first_offender = name;
        break;
      }
    }
    auto mission = research_evidence_store::load_mission(writer.directory());
    ASSERT_FALSE(mission.has_value());
    EXPECT_EQ(mission.error().message(), first_offender == "zz_dir"
                                             ? "Research evidence directory contains a non-file entry."
                                             : "Research evidence directory contains an unexpected file.");
  }
}

// An entry whose type cannot be read (here: the listing may be read but not
// searched) fails with the operating system's text at its place in the pass.
TEST_F(StoreLoading, EntryWhoseTypeCannotBeReadGivesTheMetadataMessage) {
  if (::geteuid() == 0) GTEST_SKIP() << "root searches every directory";
  first_commit();
  fs::permissions(writer_.commits_directory(), fs::perms::owner_read);
  EXPECT_EQ(load_message(), "Research evidence metadata failed: Permission denied");
}

// Each case changes one field of commit 1 in a two-commit mission and expects the message of the
// check that catches it.
TEST_F(StoreLoading, CommitFaultsInOrder) {
  struct Case {
    const char* name;
    std::function<void(research_evidence_store::StoreCommit&)> edit;
    bool seal;
    std::string expected;
  };
  // Upper-casing keeps 64 hexadecimal digits, so the form checks accept the result while the exact
  // comparisons that follow fail, as the upper-case predecessor, commit and ledger cases show.
  const auto upper = [](const std::string& s) { return platform::text::ascii_upper(s); };
  // Worth noting: a 63-digit predecessor fails on form, but 64 zeros fail only as a mismatch. With
  // seal false the commit keeps the fingerprint it had before the edit, so "edited after sealing"
  // reports a fingerprint mismatch rather than the wrong event count. "ARM-OTHER" passes the form
  // check and fails only against the ledger.
  const Case cases[] = {
      {"schema", [](auto& c) { c.schema = "velmora.research_evidence_store_commit.v2"; }, true,
       "Research evidence store commit sequence is invalid."},
      {"version 2", [](auto& c) { c.version = 2; }, true, "Research evidence store commit sequence is invalid."},
      {"ordinal 2", [](auto& c) { c.ordinal = 2; }, true, "Research evidence store commit sequence is invalid."},
      {"snapshot ordinal 0", [](auto& c) { c.snapshot.ordinal = 0; }, true,
       "Research evidence store commit sequence is invalid."},
      {"mission blank", [](auto& c) { c.missionId = "\u2028 "; }, true, "Research evidence mission ID is empty or too long."},
      {"mission of 2049 bytes", [](auto& c) { c.missionId = std::string(2049, 'm'); }, true,
       "Research evidence mission ID is empty or too long."},
      {"header fingerprint form", [](auto& c) { c.headerFingerprintSha256 += "0"; }, true,
       "Research evidence store header fingerprint must be SHA-256."},
      {"predecessor of 63 digits", [](auto& c) { c.previousCommitFingerprintSha256.pop_back(); }, true,
       "Research evidence previous commit fingerprint must be SHA-256."},
      {"snapshot ledger fingerprint form", [](auto& c) { c.snapshot.ledgerFingerprintSha256[5] = 'x'; }, true,
       "Research evidence snapshot ledger fingerprint must be SHA-256."},
      {"snapshot content fingerprint form", [](auto& c) { c.snapshot.contentFingerprintSha256 = "../x"; }, true,
       "Research evidence snapshot content fingerprint must be SHA-256."},
      {"commit fingerprint form", [](auto& c) { c.commitFingerprintSha256 = "00"; }, false,
       "Research evidence commit fingerprint must be SHA-256."},
      {"predecessor other digits", [](auto& c) { c.previousCommitFingerprintSha256 = std::string(64, '0'); }, true,
       "Research evidence commit predecessor mismatch."},
      {"predecessor upper case", [&](auto& c) { c.previousCommitFingerprintSha256 = upper(c.previousCommitFingerprintSha256); },
       true, "Research evidence commit predecessor mismatch."},
      {"commit fingerprint upper case", [&](auto& c) { c.commitFingerprintSha256 = upper(c.commitFingerprintSha256); },
       false, "Research evidence commit fingerprint mismatch."},
      {"edited after sealing", [](auto& c) { c.snapshot.eventCount = 7; }, false,
       "Research evidence commit fingerprint mismatch."},
      {"snapshot ledger fingerprint upper case",
       [&](auto& c) { c.snapshot.ledgerFingerprintSha256 = upper(c.snapshot.ledgerFingerprintSha256); }, true,
       "Research evidence snapshot identity does not match its store commit."},
      {"header fingerprint of another header", [](auto& c) { c.headerFingerprintSha256 = std::string(64, 'a'); }, true,
       "Research evidence snapshot identity does not match its store commit."},
      {"event count", [](auto& c) { c.snapshot.eventCount = 5; }, true,
       "Research evidence snapshot identity does not match its store commit."},
      {"mission differs from the ledger", [](auto& c) { c.missionId = "ARM-OTHER"; }, true,
       "Research evidence snapshot identity does not match its store commit."},
      {"content names a missing file", [](auto& c) { c.snapshot.contentFingerprintSha256 = std::string(64, 'e'); }, true,
       "Research snapshot read failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    test_support::TemporaryDirectory temp;
    MissionWriter writer(temp.path(), kMission);
    LedgerBuilder builder(kMission);
    // Commit 0 holds the declaration and the proposal.
    EXPECT_TRUE(succeeded(writer.commit(builder.declare("H1").propose("H1", "B1").ledger())));
    // The ledger of commit 1 adds a measurement, three events in all, so an eventCount of 5 is a
    // mismatch.
    const auto ledger = builder.measure("H1", "B1").ledger();
    // The snapshot file is written first because the commit names it by the content fingerprint
    // that write_snapshot returns.
    auto commit = writer.next_commit(ledger, value_or_fail(writer.write_snapshot(test_support::ledger_text(ledger))));
    c.edit(commit);
    // Resealing after the edit lets the commit fingerprint agree with the edited fields, so the
    // load reaches the check that the edit targets.
    if (c.seal) test_support::reseal(commit);
    // The file name is built from ordinal 1 and the commit's current fingerprint, so the name
    // matches the commit as edited.
    EXPECT_TRUE(
        succeeded(writer.write_commit(commit, MissionWriter::commit_file_name(1, commit.commitFingerprintSha256))));
    auto mission = research_evidence_store::load_mission(writer.directory());
    const std::string message = mission ? "ok" : mission.error().message();
    EXPECT_TRUE(matches(message, c.expected)) << c.name << ": " << message;
  }
}

TEST_F(StoreLoading, CommitFileNameMustCarryTheZeroFilledOrdinal) {
  builder_.declare("H1");
  const auto ledger = builder_.ledger();
  const auto commit =
      writer_.next_commit(ledger, value_or_fail(writer_.write_snapshot(test_support::ledger_text(ledger))));
  // "0-" is ordinal 0 without zero filling, while commit_file_name gives the expected form, so
  // this file is refused by its name.
  EXPECT_TRUE(succeeded(writer_.write_commit(commit, "0-" + commit.commitFingerprintSha256 + ".json")));
  EXPECT_EQ(load_message(), "Research evidence commit filename mismatch.");
}

TEST_F(StoreLoading, ForkedOrGappedChainsAreRefused) {
  first_commit();
  // A second file with ordinal 0 sorts after the first one.
  const auto ledger = second_ledger();
  const std::string content = value_or_fail(writer_.write_snapshot(test_support::ledger_text(ledger)));
  // A second writer on the same mission that has not committed yet, used to place another commit
  // at ordinal 0.
  MissionWriter fork(root_, kMission);
  auto forked = fork.next_commit(ledger, content);
  // The fingerprint in the file name (64 f) differs from the commit's own, yet the expected
  // message is the sequence one.
  EXPECT_TRUE(succeeded(fork.write_commit(forked, MissionWriter::commit_file_name(0, std::string(64, 'f')))));
  EXPECT_EQ(load_message(), "Research evidence store commit sequence is invalid.");

  test_support::TemporaryDirectory temp;
  // A separate mission in its own directory for the gap case.
  MissionWriter gapped(temp.path(), kMission);
  LedgerBuilder builder(kMission);
  EXPECT_TRUE(succeeded(gapped.commit(builder.declare("H1").ledger())));
  const auto next = builder.propose("H1", "B1").ledger();
  auto commit = gapped.next_commit(next, value_or_fail(gapped.write_snapshot(test_support::ledger_text(next))));
  // Both ordinals jump to 2 and the commit is resealed, so the gap between 0 and 2 is the only
  // fault.
  commit.ordinal = commit.snapshot.ordinal = 2;
  test_support::reseal(commit);
  EXPECT_TRUE(
      succeeded(gapped.write_commit(commit, MissionWriter::commit_file_name(2, commit.commitFingerprintSha256))));
  auto mission = research_evidence_store::load_mission(gapped.directory());
  ASSERT_FALSE(mission.has_value());
  EXPECT_EQ(mission.error().message(), "Research evidence store commit sequence is invalid.");
}

TEST_F(StoreLoading, CommitTextRules) {
  builder_.declare("H1");
  const auto ledger = builder_.ledger();
  const auto commit =
      writer_.next_commit(ledger, value_or_fail(writer_.write_snapshot(test_support::ledger_text(ledger))));
  // text is the object form of a valid commit 0; each variant below is written to the same path
  // and loaded.
  const std::string text = test_support::commit_text(commit);
  const std::string path = writer_.commits_directory() + "/" +
                           MissionWriter::commit_file_name(0, commit.commitFingerprintSha256);
  const auto with_text = [&](const std::string& t) {
    EXPECT_TRUE(succeeded(write_file(path, t)));
    return load_message();
  };
  // An extra key at either level is skipped and not fingerprinted.
  std::string extra = text;
  // Index 1 is just past the opening brace, so the unknown key becomes the first member.
  extra.insert(1, "\"note\":[1,{\"a\":null}],");
  // 12 is the length of "snapshot":{ including its quotes, so the key lands first inside the
  // snapshot object.
  extra.insert(extra.find("\"snapshot\":{") + 12, "\"x\":true,");
  EXPECT_EQ(with_text(extra), "ok");
  // The array form of eight values.
  const auto& s = commit.snapshot;
  // The order is schema, version, ordinal, mission, header fingerprint, previous fingerprint, the
  // snapshot as [ordinal, event count, ledger fingerprint, content fingerprint], and the commit
  // fingerprint.
  EXPECT_EQ(with_text("[\"" + commit.schema + "\",1,0,\"" + commit.missionId + "\",\"" + commit.headerFingerprintSha256 +
                      "\",\"" + commit.previousCommitFingerprintSha256 + "\",[0," + std::to_string(s.eventCount) +
                      ",\"" + s.ledgerFingerprintSha256 + "\",\"" + s.contentFingerprintSha256 + "\"],\"" +
                      commit.commitFingerprintSha256 + "\"]"),
            "ok");
  std::string repeated = text;
  // A second missionId comes before the real one, and the loader reports the duplicate rather than
  // taking either value.
  repeated.insert(1, "\"missionId\":\"x\",");
  EXPECT_EQ(with_text(repeated).rfind("Research commit parse failed: duplicate field `missionId` at line 1 column ", 0),
            0u);
  std::string wide = text;
  // 11 is the length of "version":1. The value 4294967296 is 2^32, one past what fits in 32 bits,
  // and is refused at parse time.
  wide.replace(wide.find("\"version\":1"), 11, "\"version\":4294967296");
  EXPECT_EQ(with_text(wide).rfind("Research commit parse failed: ", 0), 0u);
  std::string missing = text;
  // Removes exactly "ordinal":0, (12 characters), so the object stays well-formed but lacks the
  // field.
  missing.replace(missing.find("\"ordinal\":0,"), 12, "");
  EXPECT_EQ(with_text(missing).rfind("Research commit parse failed: missing field `ordinal`", 0), 0u);
  // A 0xff byte cannot appear in UTF-8; it is reported as a read failure, before any JSON parse.
  EXPECT_EQ(with_text(text.substr(0, 10) + "\xff" + text.substr(10)).rfind("Research commit read failed: ", 0), 0u);
  // Rewriting the untouched text loads again, so each failure above came from its edit alone.
  EXPECT_EQ(with_text(text), "ok");
}

TEST_F(StoreLoading, SnapshotFaults) {
  first_commit();
  const auto ledger = second_ledger();
  // Each call builds a fresh mission whose commit 0 repeats the declaration and proposal, then
  // stores bytes as the snapshot of commit 1 under the name write_snapshot returns, so that name
  // agrees with the bytes.
  const auto write_second = [&](const std::string& bytes) {
    test_support::TemporaryDirectory temp;
    // Rebuild the first commit in a fresh mission each time.
    MissionWriter writer(temp.path(), kMission);
    LedgerBuilder first(kMission);
    EXPECT_TRUE(succeeded(writer.commit(first.declare("H1").propose("H1", "B1").ledger())));
    const std::string content = value_or_fail(writer.write_snapshot(bytes));
    EXPECT_TRUE(succeeded(writer.write_commit(writer.next_commit(ledger, content))));
    auto mission = research_evidence_store::load_mission(writer.directory());
    return mission ? std::string("ok") : mission.error().message();
  };
  const std::string text = test_support::ledger_text(ledger);
  EXPECT_EQ(write_second(text), "ok");

  // Invalid UTF-8 whose content fingerprint matches.
  EXPECT_EQ(write_second(text + "\xc3").rfind("Research snapshot UTF-8 failed: ", 0), 0u);
  // A ledger fault is returned unchanged.
  auto broken = ledger;
  // events[3] is the selection. An empty reason is a ledger fault, and resealing keeps the
  // ledger's own fingerprint consistent so that the reason check is reached.
  broken.events[3].reason = "";
  test_support::reseal(broken);
  EXPECT_EQ(write_second(test_support::ledger_text(broken)), "Research ledger reason is empty or too long.");
  // An empty array is valid JSON and valid UTF-8, but it is not a ledger.
  EXPECT_EQ(write_second("[]").rfind("Research ledger JSON failed: invalid length 0", 0), 0u);

  // Re-indented bytes: same JSON value, another content fingerprint.
  const std::string content = value_or_fail(writer_.write_snapshot(text));
  EXPECT_TRUE(succeeded(writer_.write_commit(writer_.next_commit(ledger, content))));
  // The same file is rewritten with a trailing newline. It is still the same JSON value, but its
  // bytes no longer give the fingerprint in the file's name.
  EXPECT_TRUE(succeeded(write_file(writer_.snapshots_directory() + "/" + content + ".json", text + "\n")));
  EXPECT_EQ(load_message(), "Research evidence snapshot content fingerprint mismatch.");
}

TEST_F(StoreLoading, AppendOnlyHistory) {
  struct Case {
    const char* name;
    std::function<void(research_evidence::ResearchEvidenceLedger&)> edit;
  };
  // Commit 0 holds two events (declaration and proposal). Each edit to the ledger of commit 1
  // either fails to grow past those two or changes the header or an earlier event, and all are
  // refused the same way.
  const Case cases[] = {
      {"same number of events", [](auto& l) { l.events.resize(2); }},
      {"fewer events", [](auto& l) { l.events.resize(1); }},
      {"objective changed", [](auto& l) { l.header.objective = "Another objective"; }},
      {"creation actor changed", [](auto& l) { l.header.actor = research_evidence::ResearchActor::System; }},
      {"earlier metadata altered", [](auto& l) { l.events[0].metadata["source"] = "edited"; }},
      {"earlier event timestamp altered", [](auto& l) { l.events[1].occurredAt = "2026-02-01T00:00:00Z"; }},
  };
  for (const auto& c : cases) {
    test_support::TemporaryDirectory temp;
    MissionWriter writer(temp.path(), kMission);
    LedgerBuilder builder(kMission);
    EXPECT_TRUE(succeeded(writer.commit(builder.declare("H1").propose("H1", "B1").ledger())));
    auto ledger = builder.measure("H1", "B1").ledger();
    c.edit(ledger);
    // Resealing keeps the edited ledger consistent in itself, so the append-only rule is the one
    // that is broken.
    test_support::reseal(ledger);
    EXPECT_TRUE(succeeded(writer.commit(ledger)));
    auto mission = research_evidence_store::load_mission(writer.directory());
    ASSERT_FALSE(mission.has_value()) << c.name;
    EXPECT_EQ(mission.error().message(), "Research evidence snapshot does not append to its immutable predecessor.")
        << c.name;
  }
}

TEST_F(StoreLoading, OrphanSnapshotsAreCountedByStem) {
  first_commit();
  EXPECT_TRUE(succeeded(writer_.commit(second_ledger())));
  // A 64-character stem counts even though its content is not JSON, because files are counted by
  // name only.
  EXPECT_TRUE(
      succeeded(write_file(writer_.snapshots_directory() + "/" + std::string(64, 'a') + ".json", "not json at all")));
  // A valid UTF-8 stem that is not a fingerprint counts too.
  EXPECT_TRUE(succeeded(write_file(writer_.snapshots_directory() + "/\xc3\xbc-old.json", "{}")));
  EXPECT_TRUE(
      succeeded(write_file(writer_.snapshots_directory() + "/\xff-bad.json", "{}")));  // stem not UTF-8: not counted
  auto mission = research_evidence_store::load_mission(writer_.directory());
  ASSERT_TRUE(mission.has_value()) << mission.error().message();
  // Two are counted: the 64-character stem and the UTF-8 one.
  EXPECT_EQ(mission->orphanSnapshotCount, 2u);
}

// The read rule for store files: no blocking, no links, at most 64 MiB.
TEST_F(StoreLoading, SnapshotThatIsAFifoALinkOrADirectoryIsANonFileEntry) {
  builder_.declare("H1");
  const auto ledger = builder_.ledger();
  const std::string text = test_support::ledger_text(ledger);
  // A one-event commit with a valid snapshot, which each step below replaces at the same path.
  const std::string content = value_or_fail(writer_.write_snapshot(text));
  EXPECT_TRUE(succeeded(writer_.write_commit(writer_.next_commit(ledger, content))));
  const std::string snapshot = writer_.snapshots_directory() + "/" + content + ".json";
  const std::string non_file = "Research evidence directory contains a non-file entry.";

  // A link to the valid snapshot.
  const std::string elsewhere = temp_.path() + "/elsewhere.json";
  EXPECT_TRUE(succeeded(write_file(elsewhere, text)));
  fs::remove(snapshot);
  // The link target holds the correct bytes, so only the link itself is refused.
  fs::create_symlink(elsewhere, snapshot);
  EXPECT_EQ(load_message(), non_file);

  // A FIFO: must fail at once, not wait for a writer.
  fs::remove(snapshot);
  // Opening a FIFO for reading can wait for a writer; the expected non-file message shows that the
  // load returns without that wait.
  ASSERT_EQ(::mkfifo(snapshot.c_str(), 0600), 0);
  EXPECT_EQ(load_message(), non_file);

  fs::remove(snapshot);
  // A directory under the snapshot's name is refused in the same way.
  fs::create_directory(snapshot);
  EXPECT_EQ(load_message(), non_file);
}

TEST_F(StoreLoading, FilesAboveTheBoundAreRefused) {
  const std::uintmax_t bound = 64ull * 1024 * 1024;
  builder_.declare("H1");
  const auto ledger = builder_.ledger();
  // A fingerprint-shaped name not derived from any bytes; the snapshot file is created directly at
  // that path.
  const std::string content = std::string(64, 'b');
  const auto commit = writer_.next_commit(ledger, content);
  const std::string commit_path = value_or_fail(writer_.write_commit(commit));
  const std::string snapshot = writer_.snapshots_directory() + "/" + content + ".json";
  EXPECT_TRUE(succeeded(write_file(snapshot, "")));
  fs::resize_file(snapshot, bound + 1);  // sparse: no 64 MiB written
  EXPECT_EQ(load_message(), "Research evidence file exceeds the 64 MiB bound.");
  fs::resize_file(snapshot, bound);  // exactly the bound is read (and fails its fingerprint)
  EXPECT_EQ(load_message(), "Research evidence snapshot content fingerprint mismatch.");

  // The commit file above the bound gets the same message.
  fs::resize_file(commit_path, bound + 1);
  EXPECT_EQ(load_message(), "Research evidence file exceeds the 64 MiB bound.");
}

TEST_F(StoreLoading, UnreadableCommitGivesTheOperatingSystemText) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  first_commit();
  // Every commit file loses all permission bits, so opening it fails with the operating system's
  // text.
  for (const auto& e : fs::directory_iterator(writer_.commits_directory())) fs::permissions(e.path(), fs::perms::none);
  EXPECT_EQ(load_message(), "Research commit read failed: Permission denied");
}

}  // namespace
