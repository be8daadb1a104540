// Locked design branches and locked design records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/ai_search_trace_runtime/locked_lineage.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

using velmora::test_support::fails_with;
using velmora::test_support::succeeded;

namespace test_support = velmora::test_support;
using platform::json::Array;
using platform::json::Object;

// How much of a record is sealed again after an edit, so that the fault
// reaches exactly the check under test.
enum class Seal {
  // For edits that lie outside every fingerprint, or that test a fingerprint check itself.
  None,    // nothing
  Record,  // the record fingerprint
  Design,  // the design fingerprint and identifier, the record's copies of them, the record fingerprint
  // For edits inside a branch, whose own fingerprints would otherwise fail before the intended
  // check.
  All,     // every branch, then as Design
};

// Runs the reseal chain for a level. The later levels end with the record fingerprint because it
// covers everything resealed before it.
void seal(Value& record, Seal level) {
  switch (level) {
    case Seal::None:
      return;
    case Seal::Record:
      test_support::seal_design_record(record);
      return;
    // Order matters: the design fingerprint is recomputed first, then copied into the record, and
    // only then is the record fingerprint taken over those copies.
    case Seal::Design:
      test_support::seal_design(test_support::at_path(record, "design"));
      test_support::sync_design_record(record);
      test_support::seal_design_record(record);
      return;
    case Seal::All:
      // Reseals every branch first and then the design and record, so no stale branch fingerprint
      // remains.
      test_support::reseal_design_record(record);
      return;
  }
}

// The verifier reads stored documents; the cases are value trees read back as stored.
auto verify_design(const Value& record) {
  // Converts the value tree into a stored document and verifies its root, the same form a record
  // has when read back.
  return verify_locked_design_record(test_support::as_document(record).root());
}

// Design "alpha" with measured m1 and m2 and pruned p1; every record case starts from this.
Value sample_record() { return test_support::native_design_record(test_support::sample_design("alpha", 2, 1)); }

// Keeps the four-character prefix and lowercases the rest. For example, "ANR-0A1B" becomes
// "ANR-0a1b", a change only the identity and fingerprint checks can catch.
std::string lower_hex_id(std::string id) { return id.substr(0, 4) + platform::text::ascii_lower(id.substr(4)); }

// ---- Branches ---------------------------------------------------------------------

constexpr const char* kAsset = "EURUSD";
// The default design asset and timeframe. Both enter a branch's execution fingerprint.
constexpr const char* kTimeframe = "1h";

// Verifies one branch as if it belonged to a design of the given asset and timeframe.
auto verify_branch(const Value& branch, std::string_view asset = kAsset, std::string_view timeframe = kTimeframe) {
  return verify_locked_design_branch(test_support::as_document(branch).root(), asset, timeframe);
}

// The verified branch must reproduce every stored identity value plus the spec's seed, actor,
// disposition and prune texts.
TEST(LockedDesignBranch, VerifiedBranchCarriesItsLockedIdentity) {
  // A pruned branch with seed 9 placed under m1, so a parent key is carried through.
  test_support::NativeBranchSpec spec = test_support::pruned_branch("p1", 9);
  spec.parentBranchKey = "m1";
  const Value stored = test_support::native_branch_object(spec, kAsset, kTimeframe);
  auto branch = verify_branch(stored, kAsset, kTimeframe);
  ASSERT_TRUE(branch) << branch.error();
  EXPECT_EQ(branch->branchId, stored.find("branchId")->as_string());
  // Branch IDs are twenty characters, the same as the stored one.
  EXPECT_EQ(branch->branchId.size(), 20u);
  EXPECT_EQ(branch->branchKey, "p1");
  EXPECT_EQ(branch->parentBranchKey, std::optional<std::string>("m1"));
  EXPECT_EQ(branch->branchFingerprintSha256, stored.find("branchFingerprintSha256")->as_string());
  EXPECT_EQ(branch->seed, 9u);
  // The builder's pruned branch is a human's.
  EXPECT_EQ(branch->actor, AiSearchActor::Human);
  EXPECT_EQ(branch->disposition, AiSearchBranchDisposition::PruneBeforeBacktest);
  EXPECT_EQ(branch->pruneReason, spec.pruneReason);
  EXPECT_EQ(branch->pruneEvidence, spec.pruneEvidence);

  // Keys outside the branch fingerprint change nothing.
  Value extended = stored;
  // A member outside the branch fingerprint. Verification still passes and returns an equal
  // branch, so extra keys are ignored.
  test_support::at_path(extended, "note") = "free text";
  auto same = verify_branch(extended, kAsset, kTimeframe);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, *branch);
}

// One branch case. If reseal is true, the branch is resealed after the edit, so the edit reaches
// its own check. If false, the fingerprints stay stale, so the identity and fingerprint checks are
// the ones that fail.
struct BranchCase {
  const char* name;
  bool measured;
  std::function<void(Value&)> edit;
  bool reseal;
  std::string message;  // "<verified>" when the branch passes
};

// The cases follow the verifier's check order, so each edit must pass every earlier check for its
// message to appear.
TEST(LockedDesignBranch, FaultsInCheckOrder) {
  const std::string threeByteFour = "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5";  // 4 characters, 12 bytes
  // Bounds fixed here: seed 2147483647 passes and 2147483648 fails. A 12-byte prune reason passes
  // and an 11-byte one fails. Four three-byte characters make 12 bytes and pass, so the minimum is
  // counted in bytes.
  const std::vector<BranchCase> cases = {
      {"schema", true, [](Value& b) { test_support::at_path(b, "schema") = "velmora.native_research_branch.v2"; }, true,
       "native design branch schema is unsupported."},
      {"branch key missing", true, [](Value& b) { test_support::erase_path(b, "branchKey"); }, false,
       "native design branch is missing branchKey."},
      {"parent key empty", true, [](Value& b) { test_support::at_path(b, "parentBranchKey") = ""; }, true,
       "native design branch.parentBranchKey must be null or a bounded string."},
      {"seed at its bound", true, [](Value& b) { test_support::at_path(b, "seed") = Value::u64(2147483647); }, true,
       "<verified>"},
      {"seed above its bound", true, [](Value& b) { test_support::at_path(b, "seed") = Value::u64(2147483648); }, true,
       "Native branch m1 seed is outside its bound."},
      {"seed as a float", true, [](Value& b) { test_support::at_path(b, "seed") = Value::f64(5.0); }, true,
       "native design branch.seed must be an unsigned integer."},
      {"negative seed", true, [](Value& b) { test_support::at_path(b, "seed") = Value::i64(-1); }, true,
       "native design branch.seed must be an unsigned integer."},
      {"falsifier padded", true, [](Value& b) { test_support::at_path(b, "falsifier") = "no edge "; }, true,
       "native design branch.falsifier must be a bounded non-empty string."},
      {"actor letter case", true, [](Value& b) { test_support::at_path(b, "actor") = "Agent"; }, true,
       "Native research actor Agent is unsupported."},
      {"disposition", true, [](Value& b) { test_support::at_path(b, "disposition") = "prune"; }, true,
       "Native research branch disposition prune is unsupported."},
      {"prune reason of 12 bytes", false, [](Value& b) { test_support::at_path(b, "pruneReason") = "twelve bytes"; },
       true, "<verified>"},
      {"prune reason of 4 three-byte characters", false,
       [threeByteFour](Value& b) { test_support::at_path(b, "pruneReason") = threeByteFour; }, true, "<verified>"},
      {"prune reason of 11 bytes", false, [](Value& b) { test_support::at_path(b, "pruneReason") = "eleven byte"; },
       true, "Pruned native branch p1 lacks contemporaneous evidence."},
      {"prune evidence of 11 bytes", false, [](Value& b) { test_support::at_path(b, "pruneEvidence") = "eleven byte"; },
       true, "Pruned native branch p1 lacks contemporaneous evidence."},
      {"prune reason null", false, [](Value& b) { test_support::at_path(b, "pruneReason") = nullptr; }, true,
       "Pruned native branch p1 lacks contemporaneous evidence."},
      {"measured with prune evidence", true,
       [](Value& b) { test_support::at_path(b, "pruneEvidence") = "screen report of the set"; }, true,
       "Measured native branch m1 carries prune evidence."},
      {"measured with an empty prune reason", true, [](Value& b) { test_support::at_path(b, "pruneReason") = ""; },
       true, "native design branch.pruneReason must be null or a bounded string."},
      {"prune reason key missing", true, [](Value& b) { test_support::erase_path(b, "pruneReason"); }, true,
       "native design branch is missing pruneReason."},
      {"hypothesis changed", true, [](Value& b) { test_support::at_path(b, "hypothesis") = "another idea"; }, false,
       "Native branch m1 hypothesis fingerprint is inconsistent."},
      {"hypothesis fingerprint upper case", true,
       [](Value& b) {
         // Edited in place through the reference. With no reseal, the lowercase check rejects the
         // digest before any fingerprint is compared.
         Value& digest = test_support::at_path(b, "hypothesisFingerprintSha256");
         digest = platform::text::ascii_upper(digest.as_string());
       },
       false, "AI search compiler native design branch.hypothesisFingerprintSha256 must be lowercase SHA-256."},
      {"family changed", true, [](Value& b) { test_support::at_path(b, "family") = "breakout"; }, false,
       "Native branch m1 execution fingerprint is inconsistent."},
      {"branch key changed", true, [](Value& b) { test_support::at_path(b, "branchKey") = "m9"; }, false,
       "Native branch m9 content-addressed identity is inconsistent."},
      {"branch id in lower case", true,
       [](Value& b) { test_support::at_path(b, "branchId") = lower_hex_id(b.find("branchId")->as_string()); }, false,
       "Native branch m1 content-addressed identity is inconsistent."},
      {"hypothesis id in lower case", true,
       [](Value& b) { test_support::at_path(b, "hypothesisId") = lower_hex_id(b.find("hypothesisId")->as_string()); },
       false, "Native branch m1 content-addressed identity is inconsistent."},
      {"hypothesis id with the branch prefix", true,
       [](Value& b) {
         // The same hex tail under the "NRB-" prefix. The identity check refuses a hypothesis ID
         // that carries the branch's prefix.
         test_support::at_path(b, "hypothesisId") = "NRB-" + b.find("hypothesisId")->as_string().substr(4);
       },
       false, "Native branch m1 content-addressed identity is inconsistent."},
      {"measured branch in the pruned state", true,
       [](Value& b) { test_support::at_path(b, "state") = "pruned_before_backtest"; }, false,
       "Native branch m1 state is inconsistent."},
      {"measured branch called measured", true, [](Value& b) { test_support::at_path(b, "state") = "measured"; }, false,
       "Native branch m1 state is inconsistent."},
      {"pruned branch proposed", false, [](Value& b) { test_support::at_path(b, "state") = "proposed"; }, false,
       "Native branch p1 state is inconsistent."},
      {"state missing", false, [](Value& b) { test_support::erase_path(b, "state"); }, false,
       "native design branch is missing state."},
  };
  for (const BranchCase& c : cases) {
    // Measured cases start from m1 with seed 5 and pruned cases from p1 with seed 6, hence the
    // keys in the messages.
    Value branch = c.measured
                       ? test_support::native_branch_object(test_support::measured_branch("m1", 5), kAsset, kTimeframe)
                       : test_support::native_branch_object(test_support::pruned_branch("p1", 6), kAsset, kTimeframe);
    c.edit(branch);
    // Resealed for the default asset and timeframe, the same ones verify_branch uses.
    if (c.reseal) test_support::seal_branch(branch, kAsset, kTimeframe);
    // "<verified>" marks cases that must pass; the name is streamed so a failing case can be
    // identified.
    EXPECT_TRUE(c.message == "<verified>" ? succeeded(verify_branch(branch))
                                          : fails_with(verify_branch(branch), c.message))
        << c.name;
  }
}

// A branch is bound to the market of its design, not only to its own content.
TEST(LockedDesignBranch, ExecutionFingerprintTakesTheDesignsAssetAndTimeframe) {
  const Value branch = test_support::native_branch_object(test_support::measured_branch("m1", 5), kAsset, kTimeframe);
  // Verifying for another asset or timeframe breaks the execution fingerprint, even though the
  // branch itself is unchanged.
  EXPECT_TRUE(fails_with(verify_branch(branch, "GBPUSD", kTimeframe),
                         "Native branch m1 execution fingerprint is inconsistent."));
  EXPECT_TRUE(
      fails_with(verify_branch(branch, kAsset, "4h"), "Native branch m1 execution fingerprint is inconsistent."));
  // The same branch sealed for another asset has other identities.
  const Value other = test_support::native_branch_object(test_support::measured_branch("m1", 5), "GBPUSD", kTimeframe);
  // Sealing for another asset changes the branch ID but not the hypothesis ID, so the hypothesis
  // ID does not depend on the asset.
  EXPECT_NE(other.find("branchId")->as_string(), branch.find("branchId")->as_string());
  EXPECT_EQ(other.find("hypothesisId")->as_string(), branch.find("hypothesisId")->as_string());
}

// ---- Branch graph and registry ------------------------------------------------------

LockedDesignBranch graph_branch(std::string key, std::optional<std::string> parent) {
  // Only identity fields are set, each derived from the key, so distinct keys give distinct
  // identities. The values are not digests, and the graph check accepts them as they are.
  LockedDesignBranch branch;
  branch.branchKey = key;
  branch.parentBranchKey = std::move(parent);
  branch.branchId = "NRB-" + key;
  branch.branchFingerprintSha256 = "branch:" + key;
  branch.executionFingerprintSha256 = "execution:" + key;
  // All branches share one hypothesis fingerprint and the valid chain below still passes, so
  // hypothesis fingerprints need not be unique.
  branch.hypothesisFingerprintSha256 = "shared hypothesis";
  return branch;
}

// Checks uniqueness, parent references and cycles, and which branch each message names.
TEST(LockedBranchGraph, UniquenessParentsAndCycles) {
  // A chain of c under b under a is accepted.
  EXPECT_TRUE(succeeded(
      validate_locked_branch_graph({graph_branch("a", std::nullopt), graph_branch("b", "a"), graph_branch("c", "b")})));
  // A branch that is its own parent counts as a cycle.
  EXPECT_TRUE(fails_with(validate_locked_branch_graph({graph_branch("a", "a")}),
                         "Native research design branch a contains a parent cycle."));
  // In a two-branch cycle, the first listed branch, a, is the one reported.
  EXPECT_TRUE(fails_with(validate_locked_branch_graph({graph_branch("a", "b"), graph_branch("b", "a")}),
                         "Native research design branch a contains a parent cycle."));
  // The walk from b1 meets the fault of c1 first.
  EXPECT_TRUE(fails_with(validate_locked_branch_graph({graph_branch("b1", "c1"), graph_branch("c1", "zz")}),
                         "Native research design branch b1 references unknown parent zz."));
  // A cycle further up a chain is reported for the first branch whose walk finds it.
  EXPECT_TRUE(
      fails_with(validate_locked_branch_graph({graph_branch("a", "b"), graph_branch("b", "c"), graph_branch("c", "b")}),
                 "Native research design branch a contains a parent cycle."));

  // One message shared by all four identity collisions below.
  const std::string notUnique = "Native research design branch identities are not unique.";
  // Builds two root branches a and b, then edits b so it collides with a in one identity.
  auto twice = [](std::function<void(LockedDesignBranch&)> edit) {
    std::vector<LockedDesignBranch> branches{graph_branch("a", std::nullopt), graph_branch("b", std::nullopt)};
    edit(branches[1]);
    return branches;
  };
  // The key, branch ID, branch fingerprint and execution fingerprint must each be unique.
  EXPECT_TRUE(
      fails_with(validate_locked_branch_graph(twice([](LockedDesignBranch& b) { b.branchKey = "a"; })), notUnique));
  EXPECT_TRUE(
      fails_with(validate_locked_branch_graph(twice([](LockedDesignBranch& b) { b.branchId = "NRB-a"; })), notUnique));
  EXPECT_TRUE(fails_with(
      validate_locked_branch_graph(twice([](LockedDesignBranch& b) { b.branchFingerprintSha256 = "branch:a"; })),
      notUnique));
  EXPECT_TRUE(fails_with(
      validate_locked_branch_graph(twice([](LockedDesignBranch& b) { b.executionFingerprintSha256 = "execution:a"; })),
      notUnique));
  // Uniqueness is tested before any parent walk.
  EXPECT_TRUE(
      fails_with(validate_locked_branch_graph({graph_branch("a", "zz"), graph_branch("a", std::nullopt)}), notUnique));
}

// The registry fingerprint hashes the ordered list of branches, so both content and order are
// bound.
TEST(LockedBranchRegistry, FingerprintBindsBranchesInOrder) {
  // Uses the verified sample design so the recomputed fingerprint can be compared with the stored
  // one.
  auto design = verify_design(sample_record());
  ASSERT_TRUE(design) << design.error();
  std::vector<LockedDesignBranch> branches = design->branches;
  auto inOrder = locked_program_branch_registry_fingerprint(branches);
  ASSERT_TRUE(inOrder);
  // The recomputed fingerprint matches the one stored in the design.
  EXPECT_EQ(*inOrder, design->branchRegistryFingerprintSha256);
  // Swapping m1 and m2 changes the digest, so order is part of what is hashed.
  std::swap(branches[0], branches[1]);
  EXPECT_NE(*locked_program_branch_registry_fingerprint(branches), *inOrder);

  // The registry is the array of ten-member entries, null for a root's parent
  // and the seed as an unsigned integer (built here by hand).
  Array registry;
  // Built in the verified order m1, m2, p1, with actor and disposition written as lower-case
  // strings.
  for (const LockedDesignBranch& b : design->branches)
    registry.push_back(Value(Object{
        {"branchId", b.branchId},
        {"branchKey", b.branchKey},
        {"parentBranchKey", b.parentBranchKey ? Value(*b.parentBranchKey) : Value(nullptr)},
        {"hypothesisFingerprintSha256", b.hypothesisFingerprintSha256},
        {"branchFingerprintSha256", b.branchFingerprintSha256},
        {"executionFingerprintSha256", b.executionFingerprintSha256},
        {"family", b.family},
        {"seed", Value::u64(b.seed)},
        {"actor", b.actor == AiSearchActor::Agent ? "agent" : "human"},
        {"disposition", b.disposition == AiSearchBranchDisposition::Measure ? "measure" : "prune_before_backtest"},
    }));
  // Hashing the hand-built array reproduces the fingerprint. This fixes the exact member set, the
  // null parent of root branches and the integer seed.
  EXPECT_EQ(platform::json::sha256_value(Value(registry)), *inOrder);
}

// ---- Design records -------------------------------------------------------------

TEST(LockedDesignRecord, VerifiedDesignCarriesTheLockedIdentity) {
  // The record is built from this spec, so each verified field can be compared with the spec's
  // value.
  const test_support::NativeDesignSpec spec = test_support::sample_design("alpha", 2, 1);
  const Value record = test_support::native_design_record(spec);
  auto design = verify_design(record);
  ASSERT_TRUE(design) << design.error();
  // The design object inside the record, the source of the stored identity values.
  const Value& stored = *record.find("design");
  EXPECT_EQ(design->designId, stored.find("designId")->as_string());
  // Design IDs carry the "ANR-" prefix.
  EXPECT_EQ(design->designId.substr(0, 4), "ANR-");
  EXPECT_EQ(design->designFingerprintSha256, stored.find("fingerprintSha256")->as_string());
  EXPECT_EQ(design->recordFingerprintSha256, record.find("recordFingerprintSha256")->as_string());
  // The lock time is the spec's creation time.
  EXPECT_EQ(design->lockedAt, spec.createdAt);
  EXPECT_EQ(design->catalogFingerprintSha256, spec.catalogFingerprintSha256);
  // The sample design's proof profile reads as "quick".
  EXPECT_EQ(design->proofProfile, "quick");
  EXPECT_EQ(design->asset, spec.asset);
  EXPECT_EQ(design->timeframe, spec.timeframe);
  EXPECT_EQ(design->barCount, spec.barCount);
  EXPECT_EQ(design->generator, spec.generator);
  EXPECT_EQ(design->proofContractSchema, "velmora.native_proof_contract.v1");
  EXPECT_EQ(design->proofContractFingerprintSha256, spec.proofContractFingerprintSha256);
  EXPECT_EQ(design->datasetId, spec.datasetId);
  EXPECT_EQ(design->datasetFingerprintSha256, spec.datasetFingerprintSha256);
  // Three raw attempts: two measured and one pruned before backtest.
  EXPECT_EQ(design->rawBranchAttemptCount, 3u);
  EXPECT_EQ(design->measuredBranchCount, 2u);
  EXPECT_EQ(design->prunedBeforeBacktestCount, 1u);
  ASSERT_EQ(design->branches.size(), 3u);
  // Branches come back sorted by key, m1 first and p1 last.
  EXPECT_EQ(design->branches[0].branchKey, "m1");
  EXPECT_EQ(design->branches[2].branchKey, "p1");
  EXPECT_TRUE(design->completenessAttestation.allConsideredBranchesDeclared);
  EXPECT_TRUE(design->completenessAttestation.allBranchesLockedBeforeFirstProof);
  EXPECT_EQ(design->completenessAttestation.attestedBy, AiSearchActor::Human);
}

// One record case; the seal field chooses how much is resealed after the edit.
struct RecordCase {
  const char* name;
  std::function<void(Value&)> edit;
  Seal seal;
  std::string message;  // "<verified>" when the record passes
};

// Record edits that verification must still accept, plus a profile edit that moves only the record
// fingerprint.
TEST(LockedDesignRecord, AcceptedVariants) {
  // Each variant passes. A proof profile of null, true or a number needs only a record reseal, so
  // the profile lies outside the design fingerprint. The extra member needs no reseal at all.
  const std::vector<RecordCase> cases = {
      {"no proof profile", [](Value&) {}, Seal::None, "<verified>"},
      {"proof profile null", [](Value& r) { test_support::at_path(r, "design.proofProfile") = nullptr; }, Seal::Record,
       "<verified>"},
      {"proof profile true", [](Value& r) { test_support::at_path(r, "design.proofProfile") = true; }, Seal::Record,
       "<verified>"},
      {"proof profile a number", [](Value& r) { test_support::at_path(r, "design.proofProfile") = Value::u64(2); },
       Seal::Record, "<verified>"},
      {"holdout use absent",
       [](Value& r) { test_support::erase_path(r, "design.proofContract.protocol.holdoutUsedForSelection"); },
       Seal::Design, "<verified>"},
      {"objective null", [](Value& r) { test_support::at_path(r, "design.objective") = nullptr; }, Seal::Design,
       "<verified>"},
      {"extra record member", [](Value& r) { test_support::at_path(r, "note") = "outside both fingerprints"; },
       Seal::None, "<verified>"},
  };
  // Each case starts from a fresh sample record.
  for (const RecordCase& c : cases) {
    Value record = sample_record();
    c.edit(record);
    seal(record, c.seal);
    EXPECT_TRUE(c.message == "<verified>" ? succeeded(verify_design(record))
                                          : fails_with(verify_design(record), c.message))
        << c.name;
  }
  // The deep profile is kept; it lies outside the design fingerprint but inside the record's.
  Value deep = sample_record();
  // The fingerprints are captured before the edit so they can be compared after resealing.
  const std::string designFingerprint = deep.find("designFingerprintSha256")->as_string();
  const std::string recordFingerprint = deep.find("recordFingerprintSha256")->as_string();
  test_support::at_path(deep, "design.proofProfile") = "native_deep_v2";
  // A design-level reseal leaves the design fingerprint unchanged because the profile lies outside
  // it; only the record fingerprint moves.
  seal(deep, Seal::Design);
  auto design = verify_design(deep);
  ASSERT_TRUE(design) << design.error();
  EXPECT_EQ(design->proofProfile, "native_deep_v2");
  EXPECT_EQ(design->designFingerprintSha256, designFingerprint);
  EXPECT_NE(design->recordFingerprintSha256, recordFingerprint);
}

// The accepted branch count runs from 1 to 32.
TEST(LockedDesignRecord, BranchCountBounds) {
  // 31 measured and one pruned make 32 branches, the largest count accepted.
  test_support::NativeDesignSpec spec = test_support::sample_design("wide", 31, 1);
  ASSERT_EQ(spec.branches.size(), 32u);
  EXPECT_TRUE(succeeded(verify_design(test_support::native_design_record(spec))));
  // A 33rd branch is refused.
  spec.branches.push_back(test_support::measured_branch("m99", 999, "wide"));
  EXPECT_TRUE(fails_with(verify_design(test_support::native_design_record(spec)),
                         "Native research design branch count is outside its bound."));
  // An empty branch array fails with the same message once the design is resealed.
  Value empty = sample_record();
  test_support::at_path(empty, "design.branches") = Value(Array{});
  seal(empty, Seal::Design);
  EXPECT_TRUE(
      fails_with(verify_design(empty), "Native research design branch count is outside its bound."));
}

// A design whose branches are all pruned is refused, even when its counts agree with them.
TEST(LockedDesignRecord, AllPrunedDesignFailsItsTrialAccounting) {
  // Counts that agree with the branches (3 raw, 0 planned, 3 pruned) still fail.
  const Value record = test_support::native_design_record(test_support::sample_design("pruned", 0, 3));
  // The stored pruned count, 3, matches the branches, so the refusal below does not come from a
  // count mismatch.
  EXPECT_EQ(record.find("design")->find("trialAccounting")->find("prunedBeforeBacktestCount")->as_u64(), 3u);
  EXPECT_TRUE(
      fails_with(verify_design(record), "Native research design trial accounting is inconsistent."));
}

// Each record edit is paired with the seal level that lets it pass every earlier check.
TEST(LockedDesignRecord, FaultsInCheckOrder) {
  // Listed in check order. Each edit and seal level lets the earlier checks pass, so the message
  // shows which check runs next; for example, a record that is not an object is reported as
  // missing its schema.
  const std::vector<RecordCase> cases = {
      {"record schema",
       [](Value& r) { test_support::at_path(r, "schema") = "velmora.native_research_design_record.v2"; }, Seal::Record,
       "design record schema is unsupported."},
      {"record not an object", [](Value& r) { r = Value(Array{}); }, Seal::None, "design record is missing schema."},
      {"design missing", [](Value& r) { test_support::erase_path(r, "design"); }, Seal::None,
       "design record is missing design."},
      {"design schema",
       [](Value& r) { test_support::at_path(r, "design.schema") = "velmora.native_research_design.v2"; }, Seal::Design,
       "native design schema is unsupported."},
      {"objective missing before the fingerprint is read",
       [](Value& r) {
         // Both members are removed and objective is reported, so the design's members are read
         // before its fingerprint.
         test_support::erase_path(r, "design.objective");
         test_support::erase_path(r, "design.fingerprintSha256");
       },
       Seal::None, "native design is missing objective."},
      {"first absent key in pick order",
       [](Value& r) {
         // Both members are removed and selectionRule is reported, so it is read before policy.
         test_support::erase_path(r, "design.policy");
         test_support::erase_path(r, "design.selectionRule");
       },
       Seal::None, "native design is missing selectionRule."},
      {"design changed", [](Value& r) { test_support::at_path(r, "design.budget.maxRuns") = Value::u64(49); },
       Seal::Record, "Native research design fingerprint does not match its content."},
      {"design id in lower case",
       [](Value& r) {
         // With only the record resealed, a lowercased design ID fails the design fingerprint, so
         // the ID lies inside that fingerprint.
         test_support::at_path(r, "design.designId") = lower_hex_id(r.find("design")->find("designId")->as_string());
       },
       Seal::Record, "Native research design fingerprint does not match its content."},
      {"design fingerprint in upper case",
       [](Value& r) {
         // The lowercase check runs before the fingerprint comparison, so an upper-case digest is
         // reported by that check.
         Value& digest = test_support::at_path(r, "design.fingerprintSha256");
         digest = platform::text::ascii_upper(digest.as_string());
       },
       Seal::Record, "AI search compiler native design.fingerprintSha256 must be lowercase SHA-256."},
      {"actor", [](Value& r) { test_support::at_path(r, "design.actor") = "robot"; }, Seal::Design,
       "Native research actor robot is unsupported."},
      {"asset padded", [](Value& r) { test_support::at_path(r, "design.asset") = "EURUSD "; }, Seal::All,
       "native design.asset must be a bounded non-empty string."},
      {"catalog fingerprint missing", [](Value& r) { test_support::erase_path(r, "design.catalog.fingerprintSha256"); },
       Seal::Design, "native design catalog is missing fingerprintSha256."},
      {"catalog not an object", [](Value& r) { test_support::at_path(r, "design.catalog") = "catalog"; }, Seal::Design,
       "native design catalog is missing fingerprintSha256."},
      {"proof profile in upper case", [](Value& r) { test_support::at_path(r, "design.proofProfile") = "QUICK"; },
       Seal::Record, "Native research Design proof profile is unsupported."},
      {"proof profile padded", [](Value& r) { test_support::at_path(r, "design.proofProfile") = "quick "; },
       Seal::Record, "Native research Design proof profile is unsupported."},
      {"proof profile of another version",
       [](Value& r) { test_support::at_path(r, "design.proofProfile") = "native_deep_v1"; }, Seal::Record,
       "Native research Design proof profile is unsupported."},
      {"branches not all declared",
       [](Value& r) {
         // The attestation must declare every considered branch.
         test_support::at_path(r, "design.completenessAttestation.allConsideredBranchesDeclared") = false;
       },
       Seal::Design, "Native research design does not attest every considered branch."},
      {"completeness actor",
       [](Value& r) { test_support::at_path(r, "design.completenessAttestation.attestedBy") = "agent"; }, Seal::Design,
       "Native research design completeness actor is inconsistent."},
      {"completeness actor unsupported",
       [](Value& r) { test_support::at_path(r, "design.completenessAttestation.attestedBy") = "Human"; }, Seal::Design,
       "Native research actor Human is unsupported."},
      {"policy designOnly", [](Value& r) { test_support::at_path(r, "design.policy.designOnly") = false; },
       Seal::Design, "Native research design policy designOnly must be true."},
      {"policy prunedBranchesCannotBeExecuted",
       [](Value& r) { test_support::at_path(r, "design.policy.prunedBranchesCannotBeExecuted") = false; }, Seal::Design,
       "Native research design policy prunedBranchesCannotBeExecuted must be true."},
      {"policy createsRun", [](Value& r) { test_support::at_path(r, "design.policy.createsRun") = true; }, Seal::Design,
       "Native research design policy createsRun must be false."},
      {"policy brokerActionsEnabled",
       [](Value& r) { test_support::at_path(r, "design.policy.brokerActionsEnabled") = true; }, Seal::Design,
       "Native research design policy brokerActionsEnabled must be false."},
      {"policy flags in order",
       [](Value& r) {
         // Both flags are set and holdoutUsedForSelection is reported, so it is checked before
         // brokerActionsEnabled.
         test_support::at_path(r, "design.policy.brokerActionsEnabled") = true;
         test_support::at_path(r, "design.policy.holdoutUsedForSelection") = true;
       },
       Seal::Design, "Native research design policy holdoutUsedForSelection must be false."},
      {"policy flag missing after earlier flags pass",
       [](Value& r) { test_support::erase_path(r, "design.policy.exportEnabled"); }, Seal::Design,
       "native design policy is missing exportEnabled."},
      {"policy flag null", [](Value& r) { test_support::at_path(r, "design.policy.publishEnabled") = nullptr; },
       Seal::Design, "native design policy.publishEnabled must be boolean."},
      {"proof contract schema missing", [](Value& r) { test_support::erase_path(r, "design.proofContract.schema"); },
       Seal::Design, "native proof contract is missing schema."},
      {"proof contract draft", [](Value& r) { test_support::at_path(r, "design.proofContract.status") = "draft"; },
       Seal::Design, "Native research proof contract is not execution-bound."},
      {"proof contract external",
       [](Value& r) { test_support::at_path(r, "design.proofContract.sourceKind") = "external"; }, Seal::Design,
       "Native research proof contract is not execution-bound."},
      {"proof contract not ready",
       [](Value& r) { test_support::at_path(r, "design.proofContract.executionReady") = false; }, Seal::Design,
       "Native research proof contract is not execution-bound."},
      {"proof contract opens the holdout",
       [](Value& r) { test_support::at_path(r, "design.proofContract.opensHoldout") = true; }, Seal::Design,
       "Native research proof contract opensHoldout must be false."},
      {"proof contract writes the ledger",
       [](Value& r) { test_support::at_path(r, "design.proofContract.writesLedger") = true; }, Seal::Design,
       "Native research proof contract writesLedger must be false."},
      {"proof contract fingerprint in upper case",
       [](Value& r) {
         // The contract fingerprint is upper-cased and the design resealed; the lowercase check
         // refuses it.
         Value& digest = test_support::at_path(r, "design.proofContract.proofContractFingerprintSha256");
         digest = platform::text::ascii_upper(digest.as_string());
       },
       Seal::Design,
       "AI search compiler native proof contract.proofContractFingerprintSha256 must be lowercase SHA-256."},
      {"dataset bar count negative",
       [](Value& r) { test_support::at_path(r, "design.proofContract.dataset.barCount") = Value::i64(-1); },
       Seal::Design, "native proof dataset.barCount must be an unsigned integer."},
      {"dataset generator missing",
       [](Value& r) { test_support::erase_path(r, "design.proofContract.dataset.generator"); }, Seal::Design,
       "native proof dataset is missing generator."},
      {"dataset asset differs",
       [](Value& r) { test_support::at_path(r, "design.proofContract.dataset.asset") = "GBPUSD"; }, Seal::Design,
       "Native research design dataset identity is inconsistent."},
      {"dataset timeframe differs",
       [](Value& r) { test_support::at_path(r, "design.proofContract.dataset.timeframe") = "4h"; }, Seal::Design,
       "Native research design dataset identity is inconsistent."},
      {"holdout not sealed",
       [](Value& r) { test_support::at_path(r, "design.proofContract.protocol.holdoutSealedUntilSelection") = false; },
       Seal::Design, "Native research proof holdout is not sealed."},
      {"holdout used for selection",
       [](Value& r) { test_support::at_path(r, "design.proofContract.protocol.holdoutUsedForSelection") = true; },
       Seal::Design, "Native research proof uses holdout for selection."},
      {"holdout use null",
       [](Value& r) { test_support::at_path(r, "design.proofContract.protocol.holdoutUsedForSelection") = nullptr; },
       Seal::Design, "Native research proof uses holdout for selection."},
      {"holdout use as text",
       [](Value& r) { test_support::at_path(r, "design.proofContract.protocol.holdoutUsedForSelection") = "false"; },
       Seal::Design, "Native research proof uses holdout for selection."},
      {"branches not an array", [](Value& r) { test_support::at_path(r, "design.branches") = Value(Object{}); },
       Seal::Design, "native design.branches must be an array."},
      {"33 branches, counted before any is read",
       [](Value& r) { test_support::at_path(r, "design.branches") = Value(Array(33, Value(Object{}))); }, Seal::Design,
       "Native research design branch count is outside its bound."},
      {"branch fault passes through",
       [](Value& r) { test_support::at_path(r, "design.branches[1].seed") = Value::u64(1u << 31); }, Seal::All,
       "Native branch m2 seed is outside its bound."},
      {"branch sealed for another asset",
       [](Value& r) { test_support::seal_branch(test_support::at_path(r, "design.branches[0]"), "GBPUSD", "1h"); },
       Seal::Design, "Native branch m1 execution fingerprint is inconsistent."},
      {"branches unsorted",
       [](Value& r) {
         // Swapping m1 and m2 leaves the branches unsorted by key.
         Array& branches = test_support::at_path(r, "design.branches").as_array();
         std::swap(branches[0], branches[1]);
       },
       Seal::Design, "Native research design branches are duplicated or unsorted."},
      {"branch key repeated", [](Value& r) { test_support::at_path(r, "design.branches[1].branchKey") = "m1"; },
       Seal::All, "Native research design branches are duplicated or unsorted."},
      {"upper-case key sorts first", [](Value& r) { test_support::at_path(r, "design.branches[1].branchKey") = "B"; },
       Seal::All, "Native research design branches are duplicated or unsorted."},
      {"same family and seed",
       [](Value& r) {
         // With the family the same, copying m1's seed to m2 makes two branch identities collide.
         test_support::at_path(r, "design.branches[1].seed") =
             *r.find("design")->find("branches")->as_array()[0].find("seed");
       },
       Seal::All, "Native research design branch identities are not unique."},
      {"unknown parent", [](Value& r) { test_support::at_path(r, "design.branches[2].parentBranchKey") = "zz"; },
       Seal::All, "Native research design branch p1 references unknown parent zz."},
      {"parent cycle", [](Value& r) { test_support::at_path(r, "design.branches[0].parentBranchKey") = "p1"; },
       Seal::All, "Native research design branch m1 contains a parent cycle."},
      {"raw trial count",
       [](Value& r) { test_support::at_path(r, "design.trialAccounting.rawTrialCount") = Value::u64(4); }, Seal::Design,
       "Native research design trial accounting is inconsistent."},
      {"planned measurement count",
       [](Value& r) { test_support::at_path(r, "design.trialAccounting.plannedMeasurementCount") = Value::u64(3); },
       Seal::Design, "Native research design trial accounting is inconsistent."},
      {"pruned count",
       [](Value& r) { test_support::at_path(r, "design.trialAccounting.prunedBeforeBacktestCount") = Value::u64(0); },
       Seal::Design, "Native research design trial accounting is inconsistent."},
      {"pruned count as a float",
       [](Value& r) { test_support::at_path(r, "design.trialAccounting.prunedBeforeBacktestCount") = Value::f64(1.0); },
       Seal::Design, "native trial accounting.prunedBeforeBacktestCount must be an unsigned integer."},
      {"record design id missing", [](Value& r) { test_support::erase_path(r, "designId"); }, Seal::None,
       "design record is missing designId."},
      {"created at missing after the record's members",
       [](Value& r) { test_support::erase_path(r, "design.createdAt"); }, Seal::None,
       "native design is missing createdAt."},
      {"record design id differs", [](Value& r) { test_support::at_path(r, "designId") = "ANR-0000000000000000"; },
       Seal::Record, "Native research design record identity is inconsistent."},
      {"record design fingerprint differs",
       [](Value& r) { test_support::at_path(r, "designFingerprintSha256") = test_support::digest_of("other"); },
       Seal::Record, "Native research design record identity is inconsistent."},
      {"record catalog fingerprint differs",
       [](Value& r) { test_support::at_path(r, "catalogFingerprintSha256") = test_support::digest_of("other"); },
       Seal::Record, "Native research design record identity is inconsistent."},
      {"lock time written with another offset form",
       [](Value& r) { test_support::at_path(r, "lockedAt") = "2026-01-02T03:04:05+00:00"; }, Seal::Record,
       "Native research design record identity is inconsistent."},
      {"record fingerprint differs",
       [](Value& r) { test_support::at_path(r, "recordFingerprintSha256") = test_support::digest_of("other"); },
       Seal::None, "Native research design record fingerprint is inconsistent."},
      {"design member added after sealing", [](Value& r) { test_support::at_path(r, "design.note") = "late"; },
       Seal::None, "Native research design record fingerprint is inconsistent."},
      {"proof profile changed after sealing",
       [](Value& r) { test_support::at_path(r, "design.proofProfile") = "quick"; }, Seal::None,
       "Native research design record fingerprint is inconsistent."},
  };
  // Each case takes a fresh sample record, applies its edit, then reseals at its chosen level.
  for (const RecordCase& c : cases) {
    // Built anew per case, so an edit never reaches a later case.
    Value record = sample_record();
    c.edit(record);
    seal(record, c.seal);
    EXPECT_TRUE(c.message == "<verified>" ? succeeded(verify_design(record))
                                          : fails_with(verify_design(record), c.message))
        << c.name;
  }
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
