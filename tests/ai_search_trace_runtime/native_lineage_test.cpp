// Locked lineage records, verified against the design they name.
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

using velmora::test_support::succeeded;

using velmora::test_support::fails_with;

namespace test_support = velmora::test_support;
using platform::json::Array;
using platform::json::Object;

enum class Seal {
  // How far a case re-seals the record after its edit. A stale fingerprint fails that fingerprint
  // check. A fresh one lets the edit reach the later content check that the case is aimed at.
  None,     // nothing
  Record,   // the record fingerprint
  Receipt,  // the receipt fingerprint and identifier, the record's copies, the record fingerprint
  All,      // every proof verification fingerprint, then as Receipt
};

// The helpers run in dependency order. For Receipt, the receipt is sealed first, then the record's
// copies of receipt fields are synced from it, and only then is the record fingerprint computed,
// so every value it covers is already final.
void seal(Value& record, Seal level) {
  switch (level) {
    case Seal::None:
      return;
    case Seal::Record:
      test_support::seal_lineage_record(record);
      return;
    case Seal::Receipt:
      test_support::seal_lineage_receipt(test_support::at_path(record, "receipt"));
      test_support::sync_lineage_record(record);
      test_support::seal_lineage_record(record);
      return;
    case Seal::All:
      // A single helper covers the whole chain named on Seal::All, including the proof
      // verification fingerprints inside each branch.
      test_support::reseal_lineage_record(record);
      return;
  }
}

// The verifier reads stored documents; the cases are value trees read back as stored.
auto verify_lineage(const Value& record, const VerifiedLockedDesign& design) {
  // A fresh stored document is built from the value tree on every call, so edits made to the tree
  // after an earlier verification are always seen.
  return verify_locked_lineage_record(test_support::as_document(record).root(), design);
}

// A design of branches m1, m2 (measured) and p1 (pruned, parent m1), and its lineage.
struct Sample {
  // Members initialise in declaration order: spec feeds designRecord, and both feed lineageRecord,
  // so reordering these fields would read members not yet built.
  test_support::NativeDesignSpec spec = test_support::sample_design("alpha", 2, 1);
  Value designRecord = test_support::native_design_record(spec);
  Value lineageRecord = test_support::native_lineage_record(spec, designRecord);
  // Left default-constructed when the design fails to verify; the test that uses it then fails on
  // its own checks.
  VerifiedLockedDesign design;

  Sample() {
    // The design is verified through the same stored-document path as the lineage, so every case
    // runs against a design the verifier accepted.
    auto verified = verify_locked_design_record(test_support::as_document(designRecord).root());
    // EXPECT lets the constructor finish after a failure, with the verifier's message attached.
    EXPECT_TRUE(verified) << verified.error();
    if (verified) design = *verified;
  }
};

// Returns an owned string, so a caller can read a node and then overwrite that same node, as the
// lower-case id and reused-run cases do.
std::string text_at(Value& record, std::string_view path) { return test_support::at_path(record, path).as_string(); }

// A verified lineage must echo the receipt's identifiers and fingerprints, the spec's mission and
// time, and the design's ids. It must also give one outcome per branch key.
TEST(LockedLineageRecord, VerifiedLineageCarriesItsIdentityAndBranchOutcomes) {
  Sample sample;
  auto lineage = verify_lineage(sample.lineageRecord, sample.design);
  ASSERT_TRUE(lineage) << lineage.error();
  const Value& receipt = *sample.lineageRecord.find("receipt");
  EXPECT_EQ(lineage->lineageReceiptId, receipt.find("lineageReceiptId")->as_string());
  // The receipt id is asserted to start with the four-character prefix; only the remainder varies
  // per design.
  EXPECT_EQ(lineage->lineageReceiptId.substr(0, 4), "NRL-");
  EXPECT_EQ(lineage->lineageFingerprintSha256, receipt.find("fingerprintSha256")->as_string());
  // The record-level fingerprint is a separate field on the record, not on the receipt.
  EXPECT_EQ(lineage->recordFingerprintSha256, sample.lineageRecord.find("recordFingerprintSha256")->as_string());
  EXPECT_EQ(lineage->recordedAt, sample.spec.recordedAt);
  EXPECT_EQ(lineage->designId, sample.design.designId);
  EXPECT_EQ(lineage->designFingerprintSha256, sample.design.designFingerprintSha256);
  EXPECT_EQ(lineage->missionId, sample.spec.missionId);
  EXPECT_EQ(lineage->missionFingerprintSha256, sample.spec.missionFingerprintSha256);
  EXPECT_EQ(lineage->proofContractFingerprintSha256, sample.design.proofContractFingerprintSha256);
  EXPECT_EQ(lineage->datasetId, sample.design.datasetId);
  EXPECT_EQ(lineage->datasetFingerprintSha256, sample.design.datasetFingerprintSha256);
  // Three outcomes: measured m1 and m2 and pruned p1, keyed by branch key.
  ASSERT_EQ(lineage->branches.size(), 3u);

  // The spec lists branches in the same order as the receipt, so index 0 is m1.
  const test_support::NativeBranchSpec& m1 = sample.spec.branches[0];
  // A measured branch reports the run, dataset and research identifiers from its spec, with both
  // verification flags set; fields not set here must stay at their defaults.
  LockedLineageBranch measured;
  measured.state = "completed";
  measured.runId = m1.runId;
  measured.datasetId = sample.spec.datasetId;
  measured.datasetFingerprintSha256 = sample.spec.datasetFingerprintSha256;
  measured.researchEvidenceReceiptSha256 = m1.researchEvidenceReceiptSha256;
  measured.rustResearchMissionId = m1.rustResearchMissionId;
  measured.runFingerprint = m1.runFingerprint;
  measured.identityVerified = true;
  measured.proofReceiptVerified = true;
  // at() throws if the key is absent, so a missing m1 fails the test rather than reading past the
  // map.
  EXPECT_EQ(lineage->branches.at("m1"), measured);
  // A pruned branch carries only its state; every run, dataset and verification field must be
  // default, i.e. empty or false.
  LockedLineageBranch pruned;
  pruned.state = "pruned_before_backtest";
  EXPECT_EQ(lineage->branches.at("p1"), pruned);
}

// One edit of a valid lineage record, the sealing applied after it, and the outcome expected from
// verification.
struct LineageCase {
  const char* name;
  std::function<void(Value&)> edit;
  Seal seal;
  std::string message;  // "<verified>" when the record passes
};

// Each case gets a fresh Sample, so no edit leaks into the next case. The edit always runs before
// sealing, so the seal level decides whether fingerprints reflect the edit.
void run_cases(const std::vector<LineageCase>& cases) {
  // The case name is streamed into the expectation, so a failure names the case that broke.
  for (const LineageCase& c : cases) {
    Sample sample;
    c.edit(sample.lineageRecord);
    seal(sample.lineageRecord, c.seal);
    // The sentinel text "<verified>" selects the success check. Any other message must match the
    // verifier's error exactly.
    EXPECT_TRUE(c.message == "<verified>"
                    ? succeeded(verify_lineage(sample.lineageRecord, sample.design))
                    : fails_with(verify_lineage(sample.lineageRecord, sample.design), c.message))
        << c.name;
  }
}

// Variants the verifier accepts. Text after the mission prefix is free, and recordedAt is only
// checked for presence. Unknown keys pass at every level, and a record-level key needs no re-seal.
// A null planner receipt fingerprint and a numeric conclusion also pass.
TEST(LockedLineageRecord, AcceptedVariants) {
  run_cases({
      {"mission id with any text after ARM-",
       [](Value& r) { test_support::at_path(r, "receipt.missionId") = "ARM-anything at all"; }, Seal::Receipt,
       "<verified>"},
      {"recorded at is not parsed", [](Value& r) { test_support::at_path(r, "recordedAt") = "sometime on Tuesday"; },
       Seal::Record, "<verified>"},
      {"extra keys anywhere, sealed",
       [](Value& r) {
         // Unknown keys are placed at branch, receipt and record level. Seal::All recomputes every
         // fingerprint, so only the presence of unknown keys is under test.
         test_support::at_path(r, "receipt.branches[0].note") = "extra";
         test_support::at_path(r, "receipt.note") = "extra";
         test_support::at_path(r, "note") = "extra";
       },
       Seal::All, "<verified>"},
      {"extra record key outside the record fingerprint", [](Value& r) { test_support::at_path(r, "note") = "extra"; },
       Seal::None, "<verified>"},
      {"planner receipt and conclusion of any kind",
       [](Value& r) {
         // Null here and a number for the conclusion both pass, so neither value's type is checked
         // beyond the key being present.
         test_support::at_path(r, "receipt.plannerReceiptFingerprintSha256") = nullptr;
         test_support::at_path(r, "receipt.conclusion") = Value::u64(3);
       },
       Seal::Receipt, "<verified>"},
  });
}

// Cases follow the verifier's order of checks. Where one edit could trip two checks, the expected
// message shows which check runs first. Cases that erase a key and use Seal::None show the missing
// key is reported before any fingerprint comparison.
TEST(LockedLineageRecord, RecordAndReceiptFaultsInCheckOrder) {
  run_cases({
      {"record schema",
       [](Value& r) { test_support::at_path(r, "schema") = "velmora.native_research_lineage_record.v2"; }, Seal::Record,
       "lineage record schema is unsupported."},
      {"receipt missing", [](Value& r) { test_support::erase_path(r, "receipt"); }, Seal::None,
       "lineage record is missing receipt."},
      {"receipt schema",
       [](Value& r) { test_support::at_path(r, "receipt.schema") = "velmora.native_research_lineage_receipt.v1"; },
       Seal::Receipt, "lineage receipt schema is unsupported."},
      {"first absent picked key",
       [](Value& r) {
         // Three receipt keys are erased, yet only plannerReceiptFingerprintSha256 is named, so it
         // is looked up before policy and conclusion.
         test_support::erase_path(r, "receipt.policy");
         test_support::erase_path(r, "receipt.conclusion");
         test_support::erase_path(r, "receipt.plannerReceiptFingerprintSha256");
       },
       Seal::None, "lineage receipt is missing plannerReceiptFingerprintSha256."},
      {"receipt changed deep inside",
       [](Value& r) { test_support::at_path(r, "receipt.branches[2].pruneReason") = "another prune reason"; },
       Seal::Record, "Native research lineage fingerprint does not match its content."},
      {"receipt id in lower case",
       [](Value& r) {
         // The id is copied first because the next statement overwrites the node it came from.
         const std::string id = text_at(r, "receipt.lineageReceiptId");
         // The first four characters are kept and the rest is lower-cased. With only the record
         // re-sealed, the stale receipt fingerprint fails, so the id's exact letter case is part
         // of the receipt fingerprint's content.
         test_support::at_path(r, "receipt.lineageReceiptId") =
             id.substr(0, 4) + platform::text::ascii_lower(id.substr(4));
       },
       Seal::Record, "Native research lineage fingerprint does not match its content."},
      {"receipt fingerprint missing", [](Value& r) { test_support::erase_path(r, "receipt.fingerprintSha256"); },
       Seal::None, "lineage receipt is missing fingerprintSha256."},
      {"key added to the receipt after sealing", [](Value& r) { test_support::at_path(r, "receipt.note") = "late"; },
       Seal::None, "Native research lineage record fingerprint is inconsistent."},
      {"foreign design id", [](Value& r) { test_support::at_path(r, "receipt.designId") = "ANR-0000000000000000"; },
       Seal::Receipt, "Native research lineage references a foreign design."},
      {"foreign design fingerprint",
       [](Value& r) { test_support::at_path(r, "receipt.designFingerprintSha256") = test_support::digest_of("other"); },
       Seal::Receipt, "Native research lineage references a foreign design."},
      {"mission id ARM", [](Value& r) { test_support::at_path(r, "receipt.missionId") = "ARM"; }, Seal::Receipt,
       "Native research lineage mission ID is invalid."},
      {"mission id in lower case", [](Value& r) { test_support::at_path(r, "receipt.missionId") = "arm-0123"; },
       Seal::Receipt, "Native research lineage mission ID is invalid."},
      {"mission fingerprint malformed",
       [](Value& r) { test_support::at_path(r, "receipt.missionFingerprintSha256") = "abc"; }, Seal::Receipt,
       "AI search compiler lineage receipt.missionFingerprintSha256 must be lowercase SHA-256."},
      {"foreign proof contract",
       [](Value& r) {
         // Any digest other than the design's proof contract fingerprint is reported as foreign,
         // after the mission checks above.
         test_support::at_path(r, "receipt.proofContractFingerprintSha256") = test_support::digest_of("other");
       },
       Seal::Receipt, "Native research lineage proof contract is foreign."},
      {"foreign dataset id", [](Value& r) { test_support::at_path(r, "receipt.dataset.datasetId") = "DS-other"; },
       Seal::Receipt, "Native research lineage dataset is foreign."},
      {"foreign dataset fingerprint",
       [](Value& r) {
         // Changing only the dataset fingerprint, with the id intact, gives the same
         // foreign-dataset message as changing the id.
         test_support::at_path(r, "receipt.dataset.fingerprintSha256") = test_support::digest_of("other");
       },
       Seal::Receipt, "Native research lineage dataset is foreign."},
      {"dataset id missing", [](Value& r) { test_support::erase_path(r, "receipt.dataset.datasetId"); }, Seal::Receipt,
       "lineage dataset is missing datasetId."},
      {"not evidence only", [](Value& r) { test_support::at_path(r, "receipt.policy.evidenceOnly") = false; },
       Seal::Receipt, "Native research lineage safety policy is incomplete."},
      {"metrics before the proof receipt",
       [](Value& r) { test_support::at_path(r, "receipt.policy.proofReceiptRequiredBeforeMetrics") = false; },
       Seal::Receipt, "Native research lineage safety policy is incomplete."},
      {"export enabled", [](Value& r) { test_support::at_path(r, "receipt.policy.exportEnabled") = true; },
       Seal::Receipt, "Native research lineage policy exportEnabled must be false."},
      {"first true flag in order",
       [](Value& r) {
         // Both flags are set but only adaptiveRetuningFromHoldout is reported, so that flag is
         // checked before brokerActionsEnabled.
         test_support::at_path(r, "receipt.policy.brokerActionsEnabled") = true;
         test_support::at_path(r, "receipt.policy.adaptiveRetuningFromHoldout") = true;
       },
       Seal::Receipt, "Native research lineage policy adaptiveRetuningFromHoldout must be false."},
      {"policy flag missing", [](Value& r) { test_support::erase_path(r, "receipt.policy.brokerActionsEnabled"); },
       Seal::Receipt, "lineage policy is missing brokerActionsEnabled."},
      {"one branch fewer, before any branch is read",
       [](Value& r) {
         // After pop_back only two branches remain and the first is replaced by a number. The
         // count check still wins, so the branch count is compared before any branch entry is
         // read.
         Array& branches = test_support::at_path(r, "receipt.branches").as_array();
         branches.pop_back();
         branches[0] = Value::u64(5);
       },
       Seal::Receipt, "Native research lineage branch set is incomplete."},
      {"accounting raw count",
       [](Value& r) { test_support::at_path(r, "receipt.trialAccounting.rawTrialCount") = Value::u64(2); },
       Seal::Receipt, "Native research lineage trial accounting is incomplete."},
      {"accounting pruned count",
       [](Value& r) { test_support::at_path(r, "receipt.trialAccounting.prunedBeforeBacktestCount") = Value::u64(0); },
       Seal::Receipt, "Native research lineage trial accounting is incomplete."},
      {"accounting completed proofs",
       [](Value& r) { test_support::at_path(r, "receipt.trialAccounting.completedProofCount") = Value::u64(3); },
       Seal::Receipt, "Native research lineage trial accounting is incomplete."},
      {"accounting receipt-verified proofs",
       [](Value& r) {
         // The sample has three branches, two measured and one pruned. The four accounting cases
         // move one count off in turn to 2, 0, 3 and 1, and each is rejected.
         test_support::at_path(r, "receipt.trialAccounting.proofReceiptVerifiedProofCount") = Value::u64(1);
       },
       Seal::Receipt, "Native research lineage trial accounting is incomplete."},
      {"accounting count missing",
       [](Value& r) { test_support::erase_path(r, "receipt.trialAccounting.identityVerifiedProofCount"); },
       Seal::Receipt, "lineage accounting is missing identityVerifiedProofCount."},
      {"recorded at missing", [](Value& r) { test_support::erase_path(r, "recordedAt"); }, Seal::None,
       "lineage record is missing recordedAt."},
      {"record receipt id differs",
       [](Value& r) { test_support::at_path(r, "lineageReceiptId") = "NRL-0000000000000000"; }, Seal::Record,
       "Native research lineage record identity is inconsistent."},
      {"record lineage fingerprint differs",
       [](Value& r) { test_support::at_path(r, "lineageFingerprintSha256") = test_support::digest_of("other"); },
       Seal::Record, "Native research lineage record identity is inconsistent."},
      {"record design id differs", [](Value& r) { test_support::at_path(r, "designId") = "ANR-0000000000000000"; },
       Seal::Record, "Native research lineage record identity is inconsistent."},
      {"record mission id differs", [](Value& r) { test_support::at_path(r, "missionId") = "ARM-other"; }, Seal::Record,
       "Native research lineage record identity is inconsistent."},
      {"record mission id missing", [](Value& r) { test_support::erase_path(r, "missionId"); }, Seal::None,
       "lineage record is missing missionId."},
      {"record fingerprint differs",
       [](Value& r) { test_support::at_path(r, "recordFingerprintSha256") = test_support::digest_of("x"); }, Seal::None,
       "Native research lineage record fingerprint is inconsistent."},
      {"recorded at changed after sealing",
       [](Value& r) { test_support::at_path(r, "recordedAt") = "2026-01-03T00:00:01Z"; }, Seal::None,
       "Native research lineage record fingerprint is inconsistent."},
  });
}

// Branch-level checks in order. The first branch entry that fails a test decides the message, so a
// case's expected text also pins which branch and which field is reported.
TEST(LockedLineageRecord, BranchFaultsInCheckOrder) {
  // Branches in the receipt: [0] m1 and [1] m2 measured, [2] p1 pruned with parent m1.
  const std::string differs = "Native research lineage branch m1 differs from its locked design.";
  // Every kind of invalid pruned-branch content below shares this one message, except a missing
  // key, which reports the missing key.
  const std::string prunedInvalid = "Pruned lineage branch p1 carries invalid evidence.";
  run_cases({
      {"undeclared key", [](Value& r) { test_support::at_path(r, "receipt.branches[1].branchKey") = "m9"; },
       Seal::Receipt, "Native research lineage branch m9 is undeclared."},
      {"branch key not a string",
       [](Value& r) { test_support::at_path(r, "receipt.branches[0].branchKey") = Value::u64(1); }, Seal::Receipt,
       "lineage branch.branchKey must be a bounded non-empty string."},
      {"branch id", [](Value& r) { test_support::at_path(r, "receipt.branches[0].branchId") = "NRB-0000000000000000"; },
       Seal::Receipt, differs},
      {"parent present on one side only",
       [](Value& r) { test_support::at_path(r, "receipt.branches[2].parentBranchKey") = nullptr; }, Seal::Receipt,
       "Native research lineage branch p1 differs from its locked design."},
      {"parent on a root", [](Value& r) { test_support::at_path(r, "receipt.branches[0].parentBranchKey") = "m2"; },
       Seal::Receipt, differs},
      {"parent key missing", [](Value& r) { test_support::erase_path(r, "receipt.branches[0].parentBranchKey"); },
       Seal::Receipt, "lineage branch is missing parentBranchKey."},
      {"hypothesis fingerprint",
       [](Value& r) {
         // Changing either content fingerprint alone is enough for m1 to differ from its locked
         // design.
         test_support::at_path(r, "receipt.branches[0].hypothesisFingerprintSha256") = test_support::digest_of("h");
       },
       Seal::Receipt, differs},
      {"execution fingerprint",
       [](Value& r) {
         // The execution fingerprint is compared with the design the same way as the hypothesis
         // fingerprint.
         test_support::at_path(r, "receipt.branches[0].executionFingerprintSha256") = test_support::digest_of("e");
       },
       Seal::Receipt, differs},
      {"family", [](Value& r) { test_support::at_path(r, "receipt.branches[0].family") = "breakout"; }, Seal::Receipt,
       differs},
      {"seed", [](Value& r) { test_support::at_path(r, "receipt.branches[0].seed") = Value::u64(999); }, Seal::Receipt,
       differs},
      {"seed as a float", [](Value& r) { test_support::at_path(r, "receipt.branches[0].seed") = Value::f64(101.0); },
       Seal::Receipt, "lineage branch.seed must be an unsigned integer."},
      {"actor", [](Value& r) { test_support::at_path(r, "receipt.branches[0].actor") = "human"; }, Seal::Receipt,
       differs},
      {"actor unsupported", [](Value& r) { test_support::at_path(r, "receipt.branches[0].actor") = "Robot"; },
       Seal::Receipt, "Native research actor Robot is unsupported."},
      {"disposition",
       [](Value& r) { test_support::at_path(r, "receipt.branches[0].disposition") = "prune_before_backtest"; },
       Seal::Receipt, differs},
      {"pruned branch completed", [](Value& r) { test_support::at_path(r, "receipt.branches[2].state") = "completed"; },
       Seal::Receipt, prunedInvalid},
      {"pruned branch with a run",
       [](Value& r) { test_support::at_path(r, "receipt.branches[2].runId") = "run-extra"; }, Seal::Receipt,
       prunedInvalid},
      {"pruned branch identity verified",
       [](Value& r) { test_support::at_path(r, "receipt.branches[2].identityVerified") = true; }, Seal::Receipt,
       prunedInvalid},
      {"pruned branch receipt verified",
       [](Value& r) { test_support::at_path(r, "receipt.branches[2].proofReceiptVerified") = true; }, Seal::Receipt,
       prunedInvalid},
      {"pruned branch run key missing", [](Value& r) { test_support::erase_path(r, "receipt.branches[2].runId"); },
       Seal::Receipt, "lineage branch is missing runId."},
      {"prune reason differs",
       [](Value& r) { test_support::at_path(r, "receipt.branches[2].pruneReason") = "another prune reason"; },
       Seal::Receipt, prunedInvalid},
      // A prune text that its reader refuses reports the reader's message.
      {"prune reason key missing", [](Value& r) { test_support::erase_path(r, "receipt.branches[2].pruneReason"); },
       Seal::Receipt, "lineage branch is missing pruneReason."},
      {"prune evidence absent",
       [](Value& r) { test_support::at_path(r, "receipt.branches[2].pruneEvidence") = nullptr; }, Seal::Receipt,
       prunedInvalid},
      {"measured branch proposed", [](Value& r) { test_support::at_path(r, "receipt.branches[0].state") = "proposed"; },
       Seal::Receipt, "Measured lineage branch m1 is not completed and verified."},
      {"measured branch receipt unverified",
       [](Value& r) { test_support::at_path(r, "receipt.branches[0].proofReceiptVerified") = false; }, Seal::Receipt,
       "Measured lineage branch m1 is not completed and verified."},
      {"measured branch without a run",
       [](Value& r) { test_support::at_path(r, "receipt.branches[0].runId") = nullptr; }, Seal::Receipt,
       "Measured lineage branch m1 has no Run ID."},
      {"run reused",
       [](Value& r) {
         // The run is copied before the m2 branch is overwritten.
         const std::string run = text_at(r, "receipt.branches[0].runId");
         // The run id is set both on the branch and inside its proof verification, so the
         // verification still names its own branch's run. Seal::All then re-seals the proof
         // fingerprints, leaving the run reuse as the only fault.
         test_support::at_path(r, "receipt.branches[1].runId") = run;
         test_support::at_path(r, "receipt.branches[1].proofVerification.runId") = run;
       },
       Seal::All, "Native research lineage reuses Run ID run-alpha-m1."},
      {"foreign dataset on a measured branch",
       [](Value& r) { test_support::at_path(r, "receipt.branches[0].datasetId") = "DS-other"; }, Seal::Receipt,
       "Measured lineage branch m1 uses a foreign dataset."},
      {"run fingerprint missing before the dataset test",
       [](Value& r) {
         // Both faults are planted on m1. The missing-key message wins, so runFingerprint is read
         // before the branch's dataset is compared.
         test_support::at_path(r, "receipt.branches[0].datasetId") = "DS-other";
         test_support::erase_path(r, "receipt.branches[0].runFingerprint");
       },
       Seal::Receipt, "lineage branch is missing runFingerprint."},
      {"research mission missing",
       [](Value& r) { test_support::erase_path(r, "receipt.branches[1].rustResearchMissionId"); }, Seal::Receipt,
       "lineage branch is missing rustResearchMissionId."},
      {"evidence receipt in upper case",
       [](Value& r) {
         // The node is rewritten in place through a reference, so the upper-cased digest replaces
         // the original value.
         Value& digest = test_support::at_path(r, "receipt.branches[0].researchEvidenceReceiptSha256");
         digest = platform::text::ascii_upper(digest.as_string());
       },
       Seal::Receipt, "AI search compiler lineage branch.researchEvidenceReceiptSha256 must be lowercase SHA-256."},
  });
}

// The duplicate-key test runs only after a branch passes its run-reuse and design-comparison
// tests, as the three cases show.
TEST(LockedLineageRecord, DuplicatedBranchIsReportedAfterItsOtherTests) {
  const std::string m1Differs = "Native research lineage branch m1 differs from its locked design.";
  run_cases({
      // m1 twice (in place of m2) with its own run: only the duplicate test fails.
      {"duplicate with a fresh run",
       [](Value& r) {
         // m1 is copied over m2's slot. The branch count stays three, so the set-size check still
         // passes.
         Array& branches = test_support::at_path(r, "receipt.branches").as_array();
         branches[1] = branches[0];
         // A fresh run on both the branch and its proof verification clears the run-reuse test, so
         // only the duplicate key is left to fail.
         test_support::at_path(r, "receipt.branches[1].runId") = "run-fresh";
         test_support::at_path(r, "receipt.branches[1].proofVerification.runId") = "run-fresh";
       },
       Seal::All, "Native research lineage branch m1 is duplicated."},
      // The same copy keeping m1's run reports the reused run first.
      {"duplicate keeping the run",
       [](Value& r) {
         // Keeping m1's run in the copy gives the run-reuse message, so that test runs before the
         // duplicate test.
         Array& branches = test_support::at_path(r, "receipt.branches").as_array();
         branches[1] = branches[0];
       },
       Seal::All, "Native research lineage reuses Run ID run-alpha-m1."},
      // m2's content under m1's key differs from the design's m1 first.
      {"duplicate key on another branch",
       [](Value& r) { test_support::at_path(r, "receipt.branches[1].branchKey") = "m1"; }, Seal::All, m1Differs},
  });
}

// Proof verification checks on m2, whose run id appears in each message. The first two cases
// re-seal only the receipt, so the stale proof fingerprint fails. The rest use Seal::All, so the
// fingerprint matches and the content checks are reached.
TEST(LockedLineageRecord, ProofAttestationFaultsInCheckOrder) {
  const std::string inconsistent = "Lineage branch run-alpha-m2 proof verification is inconsistent.";
  const std::string foreign = "Lineage branch run-alpha-m2 proof verification identity is foreign.";
  // Path prefix shared by the cases that edit m2's proof verification.
  const std::string pv = "receipt.branches[1].proofVerification";
  // Schema, run, status and the consistency flags share one message, as do the identity fields. A
  // missing key or a wrong type reports its own message.
  run_cases({
      {"changed after sealing", [pv](Value& r) { test_support::at_path(r, pv + ".status") = "verified again"; },
       Seal::Receipt, inconsistent},
      {"key added inside after sealing", [pv](Value& r) { test_support::at_path(r, pv + ".identity.note") = "x"; },
       Seal::Receipt, inconsistent},
      {"fingerprint missing",
       [](Value& r) { test_support::erase_path(r, "receipt.branches[1].proofVerificationFingerprintSha256"); },
       Seal::Receipt, "lineage branch is missing proofVerificationFingerprintSha256."},
      {"verification missing", [](Value& r) { test_support::erase_path(r, "receipt.branches[1].proofVerification"); },
       Seal::Receipt, "lineage branch is missing proofVerification."},
      {"schema", [pv](Value& r) { test_support::at_path(r, pv + ".schema") = "velmora.local_proof_verification.v2"; },
       Seal::All, inconsistent},
      {"schema missing", [pv](Value& r) { test_support::erase_path(r, pv + ".schema"); }, Seal::All,
       "proof verification is missing schema."},
      {"run of another branch", [pv](Value& r) { test_support::at_path(r, pv + ".runId") = "run-alpha-m1"; }, Seal::All,
       inconsistent},
      {"status", [pv](Value& r) { test_support::at_path(r, pv + ".status") = "pending"; }, Seal::All, inconsistent},
      {"not consistent", [pv](Value& r) { test_support::at_path(r, pv + ".consistent") = false; }, Seal::All,
       inconsistent},
      {"not safe to read metrics", [pv](Value& r) { test_support::at_path(r, pv + ".safeToReadMetrics") = false; },
       Seal::All, inconsistent},
      {"verified not boolean", [pv](Value& r) { test_support::at_path(r, pv + ".verified") = "true"; }, Seal::All,
       "proof verification.verified must be boolean."},
      {"identity source", [pv](Value& r) { test_support::at_path(r, pv + ".identity.sourceKind") = "external"; },
       Seal::All, foreign},
      {"identity dataset", [pv](Value& r) { test_support::at_path(r, pv + ".identity.datasetId") = "DS-other"; },
       Seal::All, foreign},
      {"identity dataset missing", [pv](Value& r) { test_support::erase_path(r, pv + ".identity.datasetId"); },
       Seal::All, "proof verification identity is missing datasetId."},
      {"evidence attestation",
       [pv](Value& r) {
         // The evidence digest recorded inside the proof verification must match the one the
         // branch carries.
         test_support::at_path(r, pv + ".receipts.researchEvidenceReceiptSha256") = test_support::digest_of("other");
       },
       Seal::All, "Lineage branch run-alpha-m2 Research Evidence attestation is inconsistent."},
      {"route changed", [pv](Value& r) { test_support::at_path(r, pv + ".effects.routeChanged") = true; }, Seal::All,
       "Lineage branch run-alpha-m2 proof verification has side effects."},
      {"creates a run", [pv](Value& r) { test_support::at_path(r, pv + ".effects.createsRun") = true; }, Seal::All,
       "Lineage branch run-alpha-m2 proof verification has side effects."},
      {"effect missing", [pv](Value& r) { test_support::erase_path(r, pv + ".effects.ledgerChanged"); }, Seal::All,
       "proof verification effects is missing ledgerChanged."},
  });
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
