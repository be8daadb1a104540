// Compiling the durable trial register of one design from its branch requests,
// the lineage's expected trace evidence and the data directory.

#include "src/ai_search_trace_runtime/durable_register.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/json_record.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/evidence/trace_builder.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

using velmora::test_support::fails_with;

using velmora::test_support::succeeded;

using kestrova::ai_search_training_trace::AiSearchTrainingTraceReceipt;
using test_support::DataDirectoryContents;
using test_support::digest_of;
using test_support::NativeDesignSpec;
using test_support::TemporaryDirectory;

// Everything one compilation needs, derived by hand from a design spec.
struct Compilation {
  // The files written into a fresh temporary data directory on every compile. Its traces are
  // indexed by position, m1 at 0 and m2 at 1 for the sample, and edit_trace and the cases below
  // rely on that.
  DataDirectoryContents contents;
  // Branch requests in the order they are pushed. The register input echoes this order back
  // unchanged.
  DurableAiSearchTrialRegisterRequest request;
  // Only designId and plannerMissionId are filled in. The compiled receipt is expected to carry
  // this object back whole.
  DurableAiSearchDesignAuthorityReceipt authority;
  // Trace authority keyed by branch key, with entries for measured branches only. The cases show
  // that compilation fails when an entry is missing or when a pruned branch has one.
  ExpectedTraceAuthorityMap expected;
};

// Takes the spec by value because it is moved into build_data_directory at the end, so every field
// the request needs is read from it before that move.
Compilation compilation_of(NativeDesignSpec spec) {
  Compilation c;
  c.request.researchMissionId = spec.missionId;
  // Each fingerprint is a digest of a prefix plus the tag or branch key. One spec therefore always
  // yields the same request, and distinct branches get distinct fingerprints.
  c.request.designFingerprintSha256 = digest_of("design:" + spec.tag);
  c.request.minimumPairOverlap = 3;
  // A human attests that all considered branches are declared; the register input is checked to
  // echo allConsideredBranchesDeclared and the Human actor.
  c.request.completenessAttestation = {true, true, AiSearchActor::Human};
  for (const auto& branch : spec.branches) {
    DurableAiSearchBranchRequest b;
    // The branch ID is "B-" plus the key, and the parent ID uses the same rule, so p1 under m1
    // gets parentBranchId "B-m1".
    b.branchId = "B-" + branch.branchKey;
    b.branchKey = branch.branchKey;
    b.hypothesisFingerprintSha256 = digest_of("hypothesis:" + branch.branchKey);
    b.executionFingerprintSha256 = digest_of("execution:" + branch.branchKey);
    b.family = branch.family;
    if (branch.parentBranchKey) b.parentBranchId = "B-" + *branch.parentBranchKey;
    b.seed = branch.seed;
    // Every branch is requested as the agent's, whatever the spec says.
    b.actor = AiSearchActor::Agent;
    // A measured branch gets a run ID and an authority entry; a pruned branch gets a reason and
    // evidence; no branch gets both.
    b.disposition = branch.measured ? AiSearchBranchDisposition::Measure : AiSearchBranchDisposition::PruneBeforeBacktest;
    if (branch.measured) {
      b.runId = branch.runId;
      // The expected authority joins the branch's lineage values with the design-wide dataset
      // fingerprint, so every measured branch is checked against the same dataset.
      c.expected[branch.branchKey] = {branch.rustResearchMissionId, branch.researchEvidenceReceiptSha256,
                                      spec.datasetFingerprintSha256, branch.runFingerprint};
    } else {
      b.pruneReason = branch.pruneReason;
      b.pruneEvidence = branch.pruneEvidence;
    }
    // Pushed in spec order, which for the sample gives m1, m2, p1.
    c.request.branches.push_back(std::move(b));
  }
  // "ANR-" followed by sixteen 'A' characters, twenty characters in all.
  c.authority.designId = "ANR-" + std::string(16, 'A');
  c.authority.plannerMissionId = spec.missionId;
  // The spec is moved here and not read again.
  c.contents = test_support::build_data_directory({std::move(spec)});
  return c;
}

// Two measured branches (m1, m2) and one pruned (p1, child of m1).
Compilation sample() { return compilation_of(test_support::sample_design("alpha", 2, 1)); }

// Writes the contents into a directory that lives only for this call, then compiles from it.
// EXPECT rather than ASSERT records a failed write but still runs the compile, which then returns
// its own error.
platform::Result<CompiledDurableRegister, std::string> compile(const Compilation& c) {
  TemporaryDirectory directory;
  EXPECT_TRUE(succeeded(test_support::write_data_directory(directory.path(), c.contents)));
  return compile_durable_ai_search_trial_register_with_authority(directory.path(), c.request, c.authority, c.expected);
}

// Returns a reference into request.branches, so the caller edits the request in place. The result
// is dereferenced without an end check, so the key must name a branch in the request.
DurableAiSearchBranchRequest& branch(Compilation& c, std::string_view key) {
  return *std::find_if(c.request.branches.begin(), c.request.branches.end(),
                       [&](const auto& b) { return b.branchKey == key; });
}

// Changes the trace of the run, re-seals it and binds it again in its ledger.
void edit_trace(Compilation& c, std::size_t index, const std::function<void(AiSearchTrainingTraceReceipt&)>& edit) {
  // at() throws on an index outside the traces, so the index must name a built trace.
  edit(c.contents.traces.at(index));
  // Resealing keeps the trace's own fingerprint consistent with the edit. Compilation then fails
  // at the check the edit targets, not at the seal.
  test_support::seal_training_trace(c.contents.traces.at(index));
  // The ledgers bind each trace, so they are rebound after the reseal; otherwise a ledger mismatch
  // would be reported instead.
  test_support::rebind_ledgers(c.contents);
}

TEST(DurableRegister, CompilesReceiptAndRegisterInput) {
  Compilation c = sample();
  // Request order m2, p1, m1: the register input keeps it, the trace receipts sort by key.
  std::swap(c.request.branches[0], c.request.branches[1]);
  // From m1, m2, p1, the first swap gives m2, m1, p1 and the second gives m2, p1, m1.
  std::swap(c.request.branches[1], c.request.branches[2]);
  ASSERT_EQ(c.request.branches[0].branchKey, "m2");
  ASSERT_EQ(c.request.branches[2].branchKey, "m1");
  auto compiled = compile(c);
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  const auto& receipt = compiled->receipt;
  const auto& input = compiled->registerInput;
  // Traces are built in spec order, so index 0 is m1 and index 1 is m2, as the run ID check below
  // confirms.
  const auto& m1 = c.contents.traces[0];
  const auto& m2 = c.contents.traces[1];
  ASSERT_EQ(m1.runId, "run-alpha-m1");

  EXPECT_EQ(receipt.schema, "velmora.durable_trace_ai_search_trial_register.v1");
  EXPECT_EQ(receipt.engine, "rust_locked_native_design_ai_search_trial_compiler_v1");
  EXPECT_EQ(receipt.status, "complete_locked_search_universe");
  EXPECT_EQ(receipt.researchMissionId, c.request.researchMissionId);
  EXPECT_EQ(receipt.designFingerprintSha256, c.request.designFingerprintSha256);
  // Dataset fingerprint, return series method and observation count are design-wide. Reading them
  // from m1 is valid only because compilation refuses measured traces that disagree on them.
  EXPECT_EQ(receipt.proofDatasetFingerprintSha256, m1.proofDatasetFingerprintSha256);
  EXPECT_EQ(receipt.trainingReturnSeriesMethod, m1.returnSeriesMethod);
  EXPECT_EQ(receipt.observationCount, test_support::kTrainingObservations);
  // The measured trace receipts come back sorted by branch key, m1 before m2, although the request
  // lists m2 first.
  ASSERT_EQ(receipt.measuredTraces.size(), 2u);
  EXPECT_EQ(receipt.measuredTraces[0].branchKey, "m1");
  EXPECT_EQ(receipt.measuredTraces[1].branchKey, "m2");
  // Six members in this order: branch key, run ID, trace mission, evidence receipt, training scope
  // fingerprint and the trace's receipt fingerprint.
  EXPECT_TRUE(platform::json::equal(receipt.measuredTraces[0],
                                    DurableAiSearchMeasuredTraceReceipt{"m1", m1.runId, m1.researchMissionId,
                                                                        m1.researchEvidenceReceiptSha256,
                                                                        m1.trainingScopeFingerprintSha256,
                                                                        m1.receiptFingerprintSha256}));
  EXPECT_TRUE(receipt.traceIdentityVerified && receipt.designRegistryVerified && receipt.safeToUseForDeclaredScope &&
              receipt.safeToUseAsCompleteSearchUniverse);
  ASSERT_TRUE(receipt.designAuthority.has_value());
  EXPECT_TRUE(platform::json::equal(*receipt.designAuthority, c.authority));
  EXPECT_TRUE(receipt.trialRegisterVerification.verified);
  EXPECT_TRUE(receipt.trialRegisterVerification.accountingSafeToRead);
  // The verification expects the register report's own receipt fingerprint as its report receipt.
  EXPECT_EQ(receipt.trialRegisterVerification.expectedReportReceiptSha256, receipt.trialRegister.receiptFingerprintSha256);
  // The raw count covers all three requested branches; the measured count covers only m1 and m2.
  EXPECT_EQ(receipt.trialRegister.rawMacroTrialCount, 3u);
  EXPECT_EQ(receipt.trialRegister.measuredMacroTrialCount, 2u);
  // Every side-effect flag of the receipt must be false.
  EXPECT_FALSE(receipt.createsRun || receipt.opensHoldout || receipt.writesLedger || receipt.writesClipboard ||
               receipt.opensTradingview || receipt.publishesReport || receipt.placesOrders || receipt.usesNetwork);
  // The statement and limitation are fixed texts of 264 and 327 bytes. Any change to their wording
  // breaks these lengths and the golden fingerprints in the next test.
  EXPECT_EQ(receipt.statement.size(), 264u);
  EXPECT_EQ(receipt.limitation.size(), 327u);

  EXPECT_EQ(input.schema, "velmora.ai_search_trial_register_input.v1");
  EXPECT_EQ(input.researchMissionId, c.request.researchMissionId);
  EXPECT_EQ(input.minimumPairOverlap, 3u);
  EXPECT_TRUE(input.completenessAttestation.allConsideredBranchesDeclared);
  EXPECT_EQ(input.completenessAttestation.attestedBy, AiSearchActor::Human);
  // The register input lists every branch, pruned ones included, in request order m2, p1, m1.
  ASSERT_EQ(input.branches.size(), 3u);
  EXPECT_EQ(input.branches[0].branchKey, "m2");
  EXPECT_EQ(input.branches[1].branchKey, "p1");
  EXPECT_EQ(input.branches[2].branchKey, "m1");
  const auto& measured = input.branches[0];
  // The measured branch's returns and proof receipt come from m2's trace. Its inner-trial evidence
  // copies m2's inner counts, status, method and evidence receipt.
  EXPECT_EQ(measured.measuredTrainingReturns, m2.alignedTrainingReturns);
  EXPECT_EQ(measured.proofReceiptSha256, m2.receiptFingerprintSha256);
  ASSERT_TRUE(measured.innerTrialEvidence.has_value());
  EXPECT_EQ(measured.innerTrialEvidence->rawTrialCount, m2.rawInnerTrialCount);
  // The sample traces carry an inner effective trial count, so dereferencing it here is valid.
  EXPECT_EQ(measured.innerTrialEvidence->effectiveTrialCount, *m2.innerEffectiveTrialCount);
  EXPECT_EQ(measured.innerTrialEvidence->effectiveTrialCountStatus, m2.innerEffectiveTrialCountStatus);
  EXPECT_EQ(measured.innerTrialEvidence->effectiveTrialCountMethod, m2.innerEffectiveTrialCountMethod);
  EXPECT_EQ(measured.innerTrialEvidence->researchEvidenceReceiptSha256, m2.researchEvidenceReceiptSha256);
  EXPECT_FALSE(measured.pruneReason.has_value());
  const auto& pruned = input.branches[1];
  EXPECT_EQ(pruned.parentBranchId, "B-m1");
  // After the swaps, request index 1 holds p1, so the comparison uses p1's reason and evidence.
  EXPECT_EQ(pruned.pruneReason, c.request.branches[1].pruneReason);
  EXPECT_EQ(pruned.pruneEvidence, c.request.branches[1].pruneEvidence);
  // A pruned branch carries no returns, no proof receipt, no inner-trial evidence and no holdout
  // use.
  EXPECT_FALSE(pruned.measuredTrainingReturns.has_value() || pruned.proofReceiptSha256.has_value() ||
               pruned.innerTrialEvidence.has_value() || pruned.holdoutUsedForSelection);

  // The fingerprint is recomputed from the record; any change of it, the statement included, changes it.
  auto again = compiled_register_body_fingerprint(receipt);
  // Recomputing over the receipt reproduces the stored fingerprint, so the fingerprint member
  // cannot itself be part of the hashed body.
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, receipt.receiptFingerprintSha256);
  auto changed = receipt;
  // One space appended to the statement is enough to change the digest.
  changed.statement += " ";
  EXPECT_NE(*compiled_register_body_fingerprint(changed), receipt.receiptFingerprintSha256);
  changed = receipt;
  // A change nested inside the trial register report, one branch's seed, also reaches the digest.
  changed.trialRegister.branches[0].seed += 1;
  EXPECT_NE(*compiled_register_body_fingerprint(changed), receipt.receiptFingerprintSha256);
}

// A receipt filled by hand; its fingerprint was computed by a one-off python3
// script that wrote the same record with json.dumps(ordered dict,
// ensure_ascii=False, separators=(",", ":")), keys in declaration order
// (nested report, effective-trial report and verification receipt
// included), and took hashlib.sha256 of the UTF-8 text.
TEST(DurableRegister, ReceiptFingerprintGolden) {
  // Every member is set explicitly. The digest then depends only on the values here and on the
  // schema, engine, status, statement and limitation constants.
  DurableAiSearchTrialRegisterReceipt receipt;
  receipt.schema = std::string(kDurableRegisterSchema);
  receipt.engine = std::string(kDurableRegisterEngine);
  receipt.status = std::string(kDurableRegisterStatus);
  receipt.researchMissionId = "ARM-0123456789ABCDEF";
  receipt.designFingerprintSha256 = std::string(64, 'd');
  receipt.proofDatasetFingerprintSha256 = std::string(64, 'e');
  receipt.trainingReturnSeriesMethod = "aligned close-to-close";
  receipt.observationCount = 24;
  // The mission text holds a non-ASCII é, so the golden fixes that it is written as raw UTF-8
  // text.
  receipt.measuredTraces = {{"a", "run-a", "mission \u00e9vidence", std::string(64, '1'), std::string(64, '2'),
                             std::string(64, '3')}};
  receipt.traceIdentityVerified = receipt.designRegistryVerified = true;
  receipt.safeToUseForDeclaredScope = receipt.safeToUseAsCompleteSearchUniverse = true;
  // Eleven members, given by position in declaration order.
  receipt.designAuthority = DurableAiSearchDesignAuthorityReceipt{
      "ANR-0123456789ABCDEF", std::string(64, 'd'), std::string(64, '6'), std::string(64, '7'),
      "NRL-0123456789ABCDEF", std::string(64, '8'), std::string(64, '9'), std::string(64, 'a'),
      "ARM-0123456789ABCDEF", std::string(64, 'b'), std::string(64, 'c')};
  auto& report = receipt.trialRegister;
  report.researchMissionId = "ARM-0123456789ABCDEF";
  report.designFingerprintSha256 = std::string(64, 'd');
  report.completenessAttestation = {true, true, AiSearchActor::Human};
  report.rawMacroTrialCount = report.measuredMacroTrialCount = 1;
  report.measuredObservationCount = 24;
  report.minimumPairOverlap = 3;
  // A fractional value, so the golden also fixes how a non-integer count is written.
  report.globalMacroEffectiveTrialCount = 1.5;
  report.trainingOnly = true;
  report.receiptFingerprintSha256 = std::string(64, '4');
  auto& verification = receipt.trialRegisterVerification;
  verification.status = "verified";
  verification.verified = verification.accountingSafeToRead = verification.expectedReportReceiptMatchesBody = true;
  // All three report receipt fields equal the report's receipt fingerprint of 64 '4' characters,
  // as in a verified report.
  verification.expectedReportReceiptSha256 = verification.expectedReportBodyFingerprintSha256 =
      verification.recomputedReportReceiptSha256 = std::string(64, '4');
  verification.receiptFingerprintSha256 = std::string(64, '5');
  receipt.statement = std::string(kDurableRegisterStatement);
  receipt.limitation = std::string(kDurableRegisterLimitation);
  // This member lies outside the hashed body, as the previous test shows, so its content does not
  // affect the digests below.
  receipt.receiptFingerprintSha256 = "stale, ignored";

  // Golden digest with the design authority present as an object.
  EXPECT_EQ(*compiled_register_body_fingerprint(receipt),
            "477a66c3fe7e3f1ce1827541a15eef0684db936139925b3972467d91d26216ff");
  receipt.designAuthority.reset();  // written as null
  // The same record with a null authority. That member is the only change, so it alone separates
  // the two goldens.
  EXPECT_EQ(*compiled_register_body_fingerprint(receipt),
            "b36ab142ff3ca1c3de10dfa314952c553505fcf6791cd5611b5ed57f8163fec8");
}

TEST(DurableRegister, RequestChecks) {
  // One case: a name for the trace, an edit applied to a fresh sample, and the exact error message
  // expected.
  struct Case {
    const char* name;
    std::function<void(Compilation&)> edit;
    std::string message;
  };
  // ASCII upper-casing turns a valid lowercase digest into one the lowercase checks refuse.
  auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::toupper(ch); });
    return text;
  };
  // Each case makes one edit that leaves the earlier checks passing, so the message shows which
  // check fired. The mission cases show that a trailing space, an empty string and 2049 bytes are
  // each refused.
  const std::vector<Case> cases = {
      {"mission ends in a space", [](auto& c) { c.request.researchMissionId += " "; },
       "AI search compiler research mission ID is invalid."},
      {"empty mission", [](auto& c) { c.request.researchMissionId.clear(); },
       "AI search compiler research mission ID is invalid."},
      {"mission of 2049 bytes", [](auto& c) { c.request.researchMissionId = std::string(2049, 'm'); },
       "AI search compiler research mission ID is invalid."},
      {"upper-case design fingerprint",
       [&](auto& c) { c.request.designFingerprintSha256 = upper(c.request.designFingerprintSha256); },
       "AI search compiler design fingerprint must be lowercase SHA-256."},
      {"no branch", [](auto& c) { c.request.branches.clear(); },
       "AI search compiler branch count is outside its bound."},
      {"33 branches",
       [](auto& c) {
         while (c.request.branches.size() < 33) c.request.branches.push_back(c.request.branches.back());
       },
       "AI search compiler branch count is outside its bound."},
      {"only pruned branches",
       [](auto& c) {
         // Pruning every branch and also clearing its run stops the pruned-with-run check from
         // firing first, so only the measured-count check fails.
         for (auto& b : c.request.branches) {
           b.disposition = AiSearchBranchDisposition::PruneBeforeBacktest;
           b.runId.reset();
         }
       },
       "AI search compiler requires at least one measured branch."},
      {"upper-case hypothesis fingerprint",
       [&](auto& c) {
         // m2 is the second request branch; its hypothesis digest is upper-cased in place.
         branch(c, "m2").hypothesisFingerprintSha256 = upper(branch(c, "m2").hypothesisFingerprintSha256);
       },
       "AI search compiler branch hypothesis fingerprint must be lowercase SHA-256."},
      {"upper-case execution fingerprint on the last branch, before any trace",
       [&](auto& c) {
         // The last request branch is p1. Clearing every trace as well shows this check runs
         // before any trace file is read, since a read would fail with another message.
         c.request.branches.back().executionFingerprintSha256 = upper(c.request.branches.back().executionFingerprintSha256);
         c.contents.traces.clear();
       },
       "AI search compiler locked branch fingerprint must be lowercase SHA-256."},
      {"pruned branch with a run", [](auto& c) { branch(c, "p1").runId = "run-alpha-m1"; },
       "Pruned AI search branches cannot reference a completed Run ID."},
      {"measured branch without a run", [](auto& c) { branch(c, "m2").runId.reset(); },
       "Measured AI search branches require one completed Run ID."},
      {"one run counted twice", [](auto& c) { branch(c, "m2").runId = branch(c, "m1").runId; },
       "AI search trial register cannot count one completed Run ID twice."},
      {"missing trace", [](auto& c) { c.contents.traces.erase(c.contents.traces.begin() + 1); },
       "AI search training trace read failed: No such file or directory"},
      {"trace of the pine source", [](auto& c) { edit_trace(c, 1, [](auto& t) { t.sourceKind = "pine"; }); },
       "Measured AI search trace for branch m2 differs from locked lineage evidence."},
      {"trace of another proof key", [](auto& c) { c.expected["m1"].proofKey = "proof-other"; },
       "Measured AI search trace for branch m1 differs from locked lineage evidence."},
      {"trace of another evidence receipt",
       [](auto& c) { c.expected["m2"].researchEvidenceReceiptSha256 = std::string(64, '0'); },
       "Measured AI search trace for branch m2 differs from locked lineage evidence."},
      {"trace of another dataset",
       [](auto& c) { c.expected["m1"].proofDatasetFingerprintSha256 = std::string(64, '0'); },
       "Measured AI search trace for branch m1 differs from locked lineage evidence."},
      {"expected mission differs", [](auto& c) { c.expected["m1"].researchMissionId = "mission beta"; },
       "Measured AI search trace belongs to a different research mission."},
      {"no authority, trace of another mission", [](auto& c) { c.expected.erase("m2"); },
       "Measured AI search trace belongs to a different research mission."},
      {"no authority, trace of the request's mission",
       [](auto& c) {
         // Without an authority entry, m2's trace mission is compared with the request's mission.
         // Setting the two equal moves the failure on to the measured-set check.
         c.expected.erase("m2");
         edit_trace(c, 1, [&](auto& t) { t.researchMissionId = c.request.researchMissionId; });
       },
       "Locked design measured branch set differs from its trace authority."},
      {"authority for a pruned branch", [](auto& c) { c.expected["p1"] = c.expected["m1"]; },
       "Locked design measured branch set differs from its trace authority."},
      {"ineligible trace",
       [](auto& c) {
         // All four edits agree with each other, so the trace stays internally consistent and only
         // its incomplete inner effective-trial evidence is refused.
         edit_trace(c, 1, [](auto& t) {
           t.innerEffectiveTrialCountStatus = "pending";
           t.innerEffectiveTrialCount.reset();
           t.eligibleForAiSearchTrialRegister = false;
           t.status = "incomplete_inner_effective_trials";
         });
       },
       "Measured AI search trace lacks complete inner effective-trial evidence."},
      {"observation counts differ",
       [](auto& c) {
         // Replaces m2's returns so its observation count no longer matches m1's; the reseal
         // inside edit_trace keeps the trace itself consistent.
         edit_trace(c, 1,
                    [](auto& t) { test_support::set_training_returns(t, test_support::training_returns_for(9, 25)); });
       },
       "Measured AI search branches do not share one observation count."},
      {"return series methods differ",
       [](auto& c) { edit_trace(c, 1, [](auto& t) { t.returnSeriesMethod = "aligned open-to-open"; }); },
       "Measured AI search branches do not share one return series method."},
      {"proof datasets differ (only reachable without authority)",
       [](auto& c) {
         // With an authority, a differing dataset fails against the lineage evidence first.
         // Clearing all authority and giving both traces the request's mission lets the
         // shared-dataset check be reached.
         c.expected.clear();
         edit_trace(c, 0, [&](auto& t) { t.researchMissionId = c.request.researchMissionId; });
         edit_trace(c, 1, [&](auto& t) {
           t.researchMissionId = c.request.researchMissionId;
           t.proofDatasetFingerprintSha256 = std::string(64, '0');
         });
       },
       "Measured AI search branches do not share one proof dataset."},
      {"engine refuses a branch ID", [](auto& c) { branch(c, "p1").branchId = "bad id"; },
       "Kestrova parse error: AI search branch ID must be bounded ASCII identity text."},
  };
  // The scoped trace names the failing case. Each case builds its own sample, so no edit leaks
  // into the next case.
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Compilation c = sample();
    test_case.edit(c);
    EXPECT_TRUE(fails_with(compile(c), test_case.message));
  }
}

// The upper bound of 32 branches; the 33-branch case above shows that one more is refused.
TEST(DurableRegister, BoundaryCountsPass) {
  // 32 branches (one measured, 31 pruned) are accepted.
  Compilation c = compilation_of(test_support::sample_design("wide", 1, 31));
  ASSERT_EQ(c.request.branches.size(), 32u);
  auto compiled = compile(c);
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  // The register counts all 31 pruned branches.
  EXPECT_EQ(compiled->receipt.trialRegister.prunedBeforeBacktestCount, 31u);
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
