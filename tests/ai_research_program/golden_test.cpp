// The register of one small fixed program against texts computed
// independently: golden_program.py (next to this file) recomputes the whole
// chain in python3 (both child trial registers with their effective-trial
// reports and verification receipts, the global trial register, the program
// report and its verification) from the same declaration; its printed texts
// are pasted below (the value-tree text as its SHA-256).

#include <gtest/gtest.h>

#include <string>

#include "engine/ai_research_program/ai_research_program.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"

namespace ai_research_program = kestrova::ai_research_program;
namespace ai_search_trials = kestrova::ai_search_trials;

namespace {

// This is the exact to_json output expected from the report, compared byte for byte, so a change
// to field order, number formatting, the null written for empty optionals, or any receipt breaks
// it. Adjacent raw literals of fixed width join at compile time and split mid-word, so a change
// means pasting the whole regenerated text again. Its counts follow from golden_input: two
// designs, three raw branches, two measured, one pruned, and a minimum overlap of 3.
const std::string kGoldenReportText =
    R"golden({"schema":"velmora.ai_research_program_register.v1","engine":"rust_predeclared_multi_design_research_program_r)golden"
    R"golden(egister_v1","status":"complete_accounting_partial_dependence","method":"predeclared_multi_design_global_traini)golden"
    R"golden(ng_trial_accounting_v1","researchProgramId":"ARP-00000000000000AB","objectiveFingerprintSha256":"9999999999999)golden"
    R"golden(999999999999999999999999999999999999999999999999999","completenessAttestation":{"allDesignsDeclaredBeforeFirst)golden"
    R"golden(Proof":true,"allBranchSetsLockedBeforeFirstProof":true,"attestedBy":"human"},"datasetFingerprintSha256":"ddddd)golden"
    R"golden(ddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd","proofContractFingerprintSha256":"eeeeeeeeeeeeeee)golden"
    R"golden(eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee","designCount":2,"rawBranchAttemptCount":3,"uniqueExecutionT)golden"
    R"golden(rialCount":3,"measuredExecutionTrialCount":2,"prunedBeforeBacktestCount":1,"minimumPairOverlap":3,"designs":[{)golden"
    R"golden("designId":"ANR-00000000000000AA","designFingerprintSha256":"1111111111111111111111111111111111111111111111111)golden"
    R"golden(111111111111111","researchMissionId":"ARM-0000000000000001","datasetFingerprintSha256":"dddddddddddddddddddddd)golden"
    R"golden(dddddddddddddddddddddddddddddddddddddddddd","proofContractFingerprintSha256":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee)golden"
    R"golden(eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee","rawMacroTrialCount":2,"measuredMacroTrialCount":1,"prunedBeforeBacktestCoun)golden"
    R"golden(t":1,"trialRegisterReceiptSha256":"4fd06b251dc23db0cc50cb9c7d25743e637ba6b02b887e2ce752f3f3ad4a3efe","trialReg)golden"
    R"golden(isterVerificationReceiptSha256":"cb2adeef3515090c5675d7c69b0d40ea174c1268c465ff87b108ffe79be329b8","branchRegi)golden"
    R"golden(stryFingerprintSha256":"f1bee1f228d9ddd647957a37f3aa58024df146108c3522155cd685c6c9bb8aa2","measuredBranchMatri)golden"
    R"golden(xFingerprintSha256":"1f71bd4f048208cbb28e6d67b7b7d36fdd5e5281cc2674d1009d26494bb29f1e"},{"designId":"ANR-00000)golden"
    R"golden(000000000BB","designFingerprintSha256":"2222222222222222222222222222222222222222222222222222222222222222","res)golden"
    R"golden(earchMissionId":"ARM-0000000000000002","datasetFingerprintSha256":"ddddddddddddddddddddddddddddddddddddddddddd)golden"
    R"golden(ddddddddddddddddddddd","proofContractFingerprintSha256":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee)golden"
    R"golden(eeeeeeeeeee","rawMacroTrialCount":1,"measuredMacroTrialCount":1,"prunedBeforeBacktestCount":0,"trialRegisterRe)golden"
    R"golden(ceiptSha256":"63243da5b28af13fdd49012090aaebe503c51edb0e052f3143388b425069ab11","trialRegisterVerificationRece)golden"
    R"golden(iptSha256":"19d4af9c3e13bcc416de746d3e47ddf96820eccde72df3994aa9a43437f8ebaf","branchRegistryFingerprintSha256)golden"
    R"golden(":"a65cceb166adcfe1733252ae3764427537fbb465477deac5af290f17f345034a","measuredBranchMatrixFingerprintSha256":")golden"
    R"golden(20c9ee6a7d7c050c8097d5f033d76c86bd87c0f34fe35c10ff3fb4c0a37a7b12"}],"branches":[{"designId":"ANR-0000000000000)golden"
    R"golden(0AA","designFingerprintSha256":"1111111111111111111111111111111111111111111111111111111111111111","researchMis)golden"
    R"golden(sionId":"ARM-0000000000000001","branchId":"b1","branchKey":"k1","programBranchId":"PBR-B92725409C8A7FBCD7D974E)golden"
    R"golden(3","programBranchKey":"PBK-B7A671487CF7298C9F08D848","parentProgramBranchId":null,"executionFingerprintSha256")golden"
    R"golden(:"3333333333333333333333333333333333333333333333333333333333333333","disposition":"measure","childBranchReceip)golden"
    R"golden(tSha256":"aa4f06b7332da69f59672509cfa7ca4dd3faaae3a8b6b2b167f6354d4cda2649","programBranchReceiptSha256":"651a)golden"
    R"golden(32f3b2875fafa240625f5d8bbbfeecbe90e3e99e4230de31f7f3b74e9727"},{"designId":"ANR-00000000000000AA","designFinge)golden"
    R"golden(rprintSha256":"1111111111111111111111111111111111111111111111111111111111111111","researchMissionId":"ARM-0000)golden"
    R"golden(000000000001","branchId":"b2","branchKey":"k2","programBranchId":"PBR-BAD57CCF9314946552942894","programBranch)golden"
    R"golden(Key":"PBK-97E5B7A319B5FFB13950F24E","parentProgramBranchId":"PBR-B92725409C8A7FBCD7D974E3","executionFingerpri)golden"
    R"golden(ntSha256":"4444444444444444444444444444444444444444444444444444444444444444","disposition":"prune_before_backt)golden"
    R"golden(est","childBranchReceiptSha256":"b3dea1e276d9c9749450ad8986151e5722b11cd9c69cfe689c91beb12357de4e","programBra)golden"
    R"golden(nchReceiptSha256":"b944fd0806a1555ddd97bfab247721d978c172a955b5786bade74a9e57d3fb62"},{"designId":"ANR-0000000)golden"
    R"golden(0000000BB","designFingerprintSha256":"2222222222222222222222222222222222222222222222222222222222222222","resea)golden"
    R"golden(rchMissionId":"ARM-0000000000000002","branchId":"b1","branchKey":"k1","programBranchId":"PBR-F7F85E36BC44F9CC1)golden"
    R"golden(B8DC99F","programBranchKey":"PBK-DD49E47C96F00DF3023ABA0B","parentProgramBranchId":null,"executionFingerprintS)golden"
    R"golden(ha256":"5555555555555555555555555555555555555555555555555555555555555555","disposition":"measure","childBranch)golden"
    R"golden(ReceiptSha256":"2227067e60067daf1c0e4855930dc7cd3fe5f6ed13bdb2d4b8cf631e92389ab2","programBranchReceiptSha256")golden"
    R"golden(:"c418ed666823942288205e4dae4ac672146e8de643b58d4b0cd84692027a38e5"}],"review":{"status":"predeclared_measured)golden"
    R"golden(_branch","designId":"ANR-00000000000000BB","branchKey":"k1","programBranchKey":"PBK-DD49E47C96F00DF3023ABA0B",)golden"
    R"golden("lockedBeforeFirstProof":true,"comparedBranches":0,"rankedByPerformance":false,"holdoutUsedForSelection":false)golden"
    R"golden(},"globalTrialRegister":{"schema":"velmora.ai_search_trial_register.v1","engine":"rust_hierarchical_ai_search_)golden"
    R"golden(trial_register_v1","status":"complete_accounting_partial_dependence","method":"hierarchical_macro_branch_accou)golden"
    R"golden(nting_with_measured_return_dependence_v1","researchMissionId":"ARP-00000000000000AB","designFingerprintSha256")golden"
    R"golden(:"b3be7e5c4007f131f787388be72cc1908e6dd2a71c46a6656578481559237230","completenessAttestation":{"allConsideredB)golden"
    R"golden(ranchesDeclared":true,"allBranchesLockedBeforeFirstProof":true,"attestedBy":"human"},"rawMacroTrialCount":3,"m)golden"
    R"golden(easuredMacroTrialCount":2,"prunedBeforeBacktestCount":1,"measuredObservationCount":4,"minimumPairOverlap":3,"m)golden"
    R"golden(easuredMacroEffectiveTrials":{"schema":"velmora.effective_trial_count.v1","engine":"rust_average_positive_pair)golden"
    R"golden(wise_correlation_v1","status":"complete","method":"average_positive_pairwise_correlation_v1","rawTrialCount":2)golden"
    R"golden(,"effectiveTrialCount":1.307916,"pairCount":1,"minimumPairOverlap":3,"averagePositivePairwiseCorrelation":0.52)golden"
    R"golden(915,"minimumPairwiseCorrelation":0.52915,"maximumPairwiseCorrelation":0.52915,"inputFingerprintSha256":"b7e3ef)golden"
    R"golden(7811f366cfa094b275c55d47aa498a44d08e367568129fb024594f25c6","candidateMatrixFingerprintSha256":"a18cb3c1248d65)golden"
    R"golden(08c3274b10ce47b597f331ba55e10498fc2ead37091194371a","receiptFingerprintSha256":"b38855bca2069bf3b80991e6ab98df)golden"
    R"golden(3ac01aef957fbae2b178ea41b61c93b025","assumption":"Candidate return vectors are aligned observations from one d)golden"
    R"golden(eclared research universe; positive pairwise correlation is treated as shared search exposure.","limitation":")golden"
    R"golden(This v1 estimator is a transparent dependence adjustment, not a clustering theorem or proof of independent tri)golden"
    R"golden(als. Raw trial count remains authoritative and silent branches must be logged separately."},"measuredMacroEffe)golden"
    R"golden(ctiveTrialCount":1.307916,"globalMacroEffectiveTrialCount":null,"globalMacroEffectiveTrialCountStatus":"unavai)golden"
    R"golden(lable_unmeasured_pruned_branches","hierarchicalEffectiveTrialCount":null,"hierarchicalEffectiveTrialCountStatu)golden"
    R"golden(s":"not_estimated_without_joint_nested_candidate_matrix","innerEffectiveCountsAreAdditive":false,"effectiveTri)golden"
    R"golden(alScope":"measured_macro_branches_only","branches":[{"branchId":"PBR-BAD57CCF9314946552942894","branchKey":"PB)golden"
    R"golden(K-97E5B7A319B5FFB13950F24E","parentBranchId":"PBR-B92725409C8A7FBCD7D974E3","hypothesisFingerprintSha256":"aaa)golden"
    R"golden(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","executionFingerprintSha256":"44444444444444444)golden"
    R"golden(44444444444444444444444444444444444444444444444","family":"momentum","seed":8,"actor":"human","disposition":"p)golden"
    R"golden(rune_before_backtest","pruneReason":"dominated by parent","pruneEvidence":"screen showed no edge","measuredTra)golden"
    R"golden(iningObservationCount":0,"trainingReturnSeriesFingerprintSha256":null,"proofReceiptSha256":null,"innerTrialEvi)golden"
    R"golden(dence":null,"holdoutUsedForSelection":false,"branchReceiptFingerprintSha256":"b944fd0806a1555ddd97bfab247721d9)golden"
    R"golden(78c172a955b5786bade74a9e57d3fb62"},{"branchId":"PBR-B92725409C8A7FBCD7D974E3","branchKey":"PBK-B7A671487CF7298)golden"
    R"golden(C9F08D848","parentBranchId":null,"hypothesisFingerprintSha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)golden"
    R"golden(aaaaaaaaaaaaaaaaaa","executionFingerprintSha256":"333333333333333333333333333333333333333333333333333333333333)golden"
    R"golden(3333","family":"momentum","seed":7,"actor":"agent","disposition":"measure","pruneReason":null,"pruneEvidence":)golden"
    R"golden(null,"measuredTrainingObservationCount":4,"trainingReturnSeriesFingerprintSha256":"6b12128528d29476d3b35a0107b)golden"
    R"golden(40bb145c9a8b2329bc821c57a775d900d3849","proofReceiptSha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)golden"
    R"golden(bbbbbbbbbbbbbbb","innerTrialEvidence":{"rawTrialCount":2,"effectiveTrialCount":1.5,"effectiveTrialCountStatus")golden"
    R"golden(:"complete","effectiveTrialCountMethod":"inner_bootstrap_v1","researchEvidenceReceiptSha256":"cccccccccccccccc)golden"
    R"golden(cccccccccccccccccccccccccccccccccccccccccccccccc"},"holdoutUsedForSelection":false,"branchReceiptFingerprintSh)golden"
    R"golden(a256":"651a32f3b2875fafa240625f5d8bbbfeecbe90e3e99e4230de31f7f3b74e9727"},{"branchId":"PBR-F7F85E36BC44F9CC1B8)golden"
    R"golden(DC99F","branchKey":"PBK-DD49E47C96F00DF3023ABA0B","parentBranchId":null,"hypothesisFingerprintSha256":"aaaaaaa)golden"
    R"golden(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","executionFingerprintSha256":"555555555555555555555)golden"
    R"golden(5555555555555555555555555555555555555555555","family":"momentum","seed":7,"actor":"agent","disposition":"measu)golden"
    R"golden(re","pruneReason":null,"pruneEvidence":null,"measuredTrainingObservationCount":4,"trainingReturnSeriesFingerpr)golden"
    R"golden(intSha256":"0d3e145eb95ff583c394816866b34183e0caa6c7ef0da81ea60073019121e19a","proofReceiptSha256":"bbbbbbbbbb)golden"
    R"golden(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","innerTrialEvidence":{"rawTrialCount":2,"effectiveTria)golden"
    R"golden(lCount":1.5,"effectiveTrialCountStatus":"complete","effectiveTrialCountMethod":"inner_bootstrap_v1","researchE)golden"
    R"golden(videnceReceiptSha256":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},"holdoutUsedForSelec)golden"
    R"golden(tion":false,"branchReceiptFingerprintSha256":"c418ed666823942288205e4dae4ac672146e8de643b58d4b0cd84692027a38e5)golden"
    R"golden("}],"inputContractFingerprintSha256":"b7e3ef7811f366cfa094b275c55d47aa498a44d08e367568129fb024594f25c6","branc)golden"
    R"golden(hRegistryFingerprintSha256":"e1ac281a997b123a7b9283b390bf2428d2c3557b5672b1b2328178bfc47cb8e7","measuredBranch)golden"
    R"golden(MatrixFingerprintSha256":"a18cb3c1248d6508c3274b10ce47b597f331ba55e10498fc2ead37091194371a","trainingOnly":tru)golden"
    R"golden(e,"holdoutUsedForSelection":false,"selectionUse":"training_only_ai_search_audit","downstreamTrialCountPolicy":)golden"
    R"golden("When pruned branches lack aligned return series, preserve rawMacroTrialCount for disclosure but do not treat )golden"
    R"golden(the measured-only effective count as the complete research universe. Never add or multiply per-branch inner ef)golden"
    R"golden(fective counts. A global or hierarchical effective count requires a separately versioned joint or censored-bra)golden"
    R"golden(nch correction.","assumption":"Every considered macro branch is declared before the first proof. Measured bran)golden"
    R"golden(ches expose one aligned training-only selected-branch return series and one verified inner proof receipt. Prun)golden"
    R"golden(ed branches remain counted in the raw macro universe even though no return series exists for dependence estima)golden"
    R"golden(tion.","limitation":"The measured macro effective count covers measured branches only. It cannot de-correlate )golden"
    R"golden(pruned branches, cannot be added to inner proof effective counts, does not open or validate holdout data and d)golden"
    R"golden(oes not prove future returns.","receiptFingerprintSha256":"854c1b8bf009ff4f02092b5eabb98513b55078dc5e096dea2ec)golden"
    R"golden(ddc6db43e4b55"},"inputContractFingerprintSha256":"b00ceceaa4ec2a2d6d14103a949d5bc6f5f2fd4422004edac47fde5b169d)golden"
    R"golden(b008","designRegistryFingerprintSha256":"b3be7e5c4007f131f787388be72cc1908e6dd2a71c46a6656578481559237230","br)golden"
    R"golden(anchRegistryFingerprintSha256":"6f88e0504df79a75661d8f8cd7e05d852e92714462b64cc6ffceda09476f09b4","measuredBra)golden"
    R"golden(nchMatrixFingerprintSha256":"a18cb3c1248d6508c3274b10ce47b597f331ba55e10498fc2ead37091194371a","trainingOnly":)golden"
    R"golden(true,"holdoutUsedForProgramSelection":false,"crossDesignPerformanceRankingAllowed":false,"externalActionsAllow)golden"
    R"golden(ed":false,"selectionUse":"training_only_predeclared_program_audit","assumption":"Every Design and every branch)golden"
    R"golden( set was locked before the first proof. Child trial registers are recomputed, share one dataset and proof cont)golden"
    R"golden(ract, and expose aligned training-only return evidence. Executable fingerprints are unique across the complete)golden"
    R"golden( program.","limitation":"This v1 register audits only a predeclared multi-Design batch. It does not authorize )golden"
    R"golden(adaptive Designs after training or holdout review, does not rank branches, does not open or validate holdout d)golden"
    R"golden(ata, and does not prove future returns.","receiptFingerprintSha256":"38e44a26cb4f0163bb3ff51b6f75a5498d2b12077)golden"
    R"golden(c4ae230d3b9699d865fc87b"})golden";

// This is the exact to_json output expected from verifying the golden report against its own
// input. The expected and recomputed fingerprints in it are equal pairs, and the expected report
// receipt is the receiptFingerprintSha256 at the end of kGoldenReportText, so any change to the
// report text moves this text as well.
const std::string kGoldenVerificationText =
    R"golden({"schema":"velmora.ai_research_program_register_verification.v1","engine":"rust_recompute_ai_research_program_)golden"
    R"golden(register_v1","status":"verified","verified":true,"accountingSafeToRead":true,"globalEffectiveTrialEstimateSafe)golden"
    R"golden(ToUse":false,"expectedReportReceiptSha256":"38e44a26cb4f0163bb3ff51b6f75a5498d2b12077c4ae230d3b9699d865fc87b",)golden"
    R"golden("expectedReportBodyFingerprintSha256":"38e44a26cb4f0163bb3ff51b6f75a5498d2b12077c4ae230d3b9699d865fc87b","expe)golden"
    R"golden(ctedReportReceiptMatchesBody":true,"recomputedReportReceiptSha256":"38e44a26cb4f0163bb3ff51b6f75a5498d2b12077c)golden"
    R"golden(4ae230d3b9699d865fc87b","expectedInputContractFingerprintSha256":"b00ceceaa4ec2a2d6d14103a949d5bc6f5f2fd442200)golden"
    R"golden(4edac47fde5b169db008","recomputedInputContractFingerprintSha256":"b00ceceaa4ec2a2d6d14103a949d5bc6f5f2fd442200)golden"
    R"golden(4edac47fde5b169db008","expectedDesignRegistryFingerprintSha256":"b3be7e5c4007f131f787388be72cc1908e6dd2a71c46a)golden"
    R"golden(6656578481559237230","recomputedDesignRegistryFingerprintSha256":"b3be7e5c4007f131f787388be72cc1908e6dd2a71c46)golden"
    R"golden(a6656578481559237230","expectedBranchRegistryFingerprintSha256":"6f88e0504df79a75661d8f8cd7e05d852e92714462b64)golden"
    R"golden(cc6ffceda09476f09b4","recomputedBranchRegistryFingerprintSha256":"6f88e0504df79a75661d8f8cd7e05d852e92714462b6)golden"
    R"golden(4cc6ffceda09476f09b4","expectedMeasuredBranchMatrixFingerprintSha256":"a18cb3c1248d6508c3274b10ce47b597f331ba5)golden"
    R"golden(5e10498fc2ead37091194371a","recomputedMeasuredBranchMatrixFingerprintSha256":"a18cb3c1248d6508c3274b10ce47b597)golden"
    R"golden(f331ba55e10498fc2ead37091194371a","createsRun":false,"opensHoldout":false,"writesLedger":false,"writesClipboar)golden"
    R"golden(d":false,"opensTradingview":false,"publishesReport":false,"placesOrders":false,"usesNetwork":false,"readsInput)golden"
    R"golden(Files":false,"writesFiles":false,"receiptFingerprintSha256":"55fbfeb4a36058207f1252a5e25210e29a39f04490bcc7ae1)golden"
    R"golden(eb08f64a23b63d3"})golden";

// SHA-256 of the report's value-tree text (keys in byte order).
const std::string kGoldenCanonicalSha256 = "6568653565379377943231a711bde8d985093fde40a531a50b9ad7883ac614aa";

// Repeating one character 64 times gives a value as long as a SHA-256 hex digest, which
// fingerprint fields require; a one-character value such as "x" is refused. Each field uses its
// own character so that the values stay distinct.
std::string hex(char c) { return std::string(64, c); }

// This builds a measured root branch with no parent. Both measured branches share the fixed fields
// set here, so within the program they differ only by design, execution fingerprint and returns.
// Both also use the child id "b1" and key "k1", which is allowed because program identities are
// derived with the design id.
ai_search_trials::AiSearchTrialBranchInput measured(const std::string& id, const std::string& key,
                                                    const std::string& execution, std::vector<double> returns) {
  ai_search_trials::AiSearchTrialBranchInput branch;
  branch.branchId = id;
  branch.branchKey = key;
  branch.hypothesisFingerprintSha256 = hex('a');
  branch.executionFingerprintSha256 = execution;
  branch.family = "momentum";
  branch.seed = 7;
  branch.actor = ai_search_trials::AiSearchActor::Agent;
  branch.disposition = ai_search_trials::AiSearchBranchDisposition::Measure;
  // Both call sites pass four observations, which becomes the measuredObservationCount of 4 in the
  // golden text; the series must be equal in length across designs.
  branch.measuredTrainingReturns = std::move(returns);
  // A measured branch carries a proof receipt, while the pruned branch below leaves this field
  // empty.
  branch.proofReceiptSha256 = hex('b');
  // The values in the braces are positional: raw trial count 2, effective count 1.5, status,
  // method, and the research evidence receipt, in the same order the report text lists them.
  branch.innerTrialEvidence =
      ai_search_trials::AiSearchInnerTrialEvidence{2, 1.5, "complete", "inner_bootstrap_v1", hex('c')};
  return branch;
}

// This builds a pruned branch whose parent is given by its child id; when collected, that parent
// is remapped to the parent's program id. It has no returns, proof or inner evidence, so its
// counts appear only in the raw and pruned totals.
ai_search_trials::AiSearchTrialBranchInput pruned(const std::string& id, const std::string& key,
                                                  const std::string& parent, const std::string& execution) {
  ai_search_trials::AiSearchTrialBranchInput branch;
  branch.branchId = id;
  branch.branchKey = key;
  branch.parentBranchId = parent;
  branch.hypothesisFingerprintSha256 = hex('a');
  branch.executionFingerprintSha256 = execution;
  branch.family = "momentum";
  // The seed and actor differ from the measured branch's, so the pruned entry in the golden text
  // shows seed 8 and actor human.
  branch.seed = 8;
  branch.actor = ai_search_trials::AiSearchActor::Human;
  branch.disposition = ai_search_trials::AiSearchBranchDisposition::PruneBeforeBacktest;
  // A pruned branch records a reason and evidence, and the golden text shows both verbatim.
  branch.pruneReason = "dominated by parent";
  branch.pruneEvidence = "screen showed no edge";
  return branch;
}

// This builds a design input together with its child trial register, computed from the same
// branches so the two agree. Every design gets the same dataset and proof contract fingerprints,
// because the program requires all child registers to share them.
ai_research_program::AiResearchProgramDesignInput design(
    const std::string& id, char fingerprint, const std::string& mission,
    std::vector<ai_search_trials::AiSearchTrialBranchInput> branches) {
  ai_research_program::AiResearchProgramDesignInput design;
  design.designId = id;
  design.designFingerprintSha256 = hex(fingerprint);
  design.datasetFingerprintSha256 = hex('d');
  design.proofContractFingerprintSha256 = hex('e');
  ai_search_trials::AiSearchTrialRegisterInput& child = design.trialRegisterInput;
  child.schema = "velmora.ai_search_trial_register_input.v1";
  child.researchMissionId = mission;
  // The child's design fingerprint is set to the same character as the design's own fingerprint so
  // the two stay in step.
  child.designFingerprintSha256 = hex(fingerprint);
  // Both completeness flags are set, and the attestation is made by Human.
  child.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::Human};
  // The minimum overlap of 3 is within the four observations each measured branch supplies.
  child.minimumPairOverlap = 3;
  child.branches = std::move(branches);
  // The child register is built here, so the golden report rests on recomputed child receipts, not
  // stored ones.
  auto report = ai_search_trials::build_ai_search_trial_register(child);
  // EXPECT_TRUE is used because ASSERT macros need a void function; if the build fails,
  // trialRegister stays default-constructed and the golden comparison fails later.
  EXPECT_TRUE(report);
  if (report) design.trialRegister = *report;
  return design;
}

// This is the fixed declaration that golden_program.py mirrors. It has three branches in two
// designs with execution fingerprints of '5', '3' and '4', which are kept distinct because the
// program rejects an execution that is reused across designs.
ai_research_program::AiResearchProgramRegisterInput golden_input() {
  ai_research_program::AiResearchProgramRegisterInput input;
  input.schema = "velmora.ai_research_program_register_input.v1";
  input.researchProgramId = "ARP-00000000000000AB";
  input.objectiveFingerprintSha256 = hex('9');
  // Overlap 3 lets the single cross-design pair of four-observation series count, which gives
  // pairCount 1 in the golden text.
  input.minimumPairOverlap = 3;
  input.completenessAttestation = {true, true, ai_search_trials::AiSearchActor::Human};
  // The nomination names design BB's key k1, and the report's review section echoes it together
  // with its program key and zero compared branches.
  input.reviewNomination = ai_research_program::AiResearchProgramReviewNomination{"ANR-00000000000000BB", "k1"};
  // Given second-design first: the builder orders designs itself.
  input.designs.push_back(design("ANR-00000000000000BB", '2', "ARM-0000000000000002",
                                 {measured("b1", "k1", hex('5'), {0.03, 0.01, 0.02, 0.04})}));
  // The two measured series are (0.01, 0.02, 0.03, 0.05) here and (0.03, 0.01, 0.02, 0.04) above.
  // Around their means of 0.0275 and 0.025, the cross-sum 0.00035 divided by sqrt(0.000875 ×
  // 0.0005) gives a Pearson correlation of 0.52915, the one pairwise value in the golden text.
  // Then 2 / (1 + 0.52915) gives its effectiveTrialCount of 1.307916.
  input.designs.push_back(design("ANR-00000000000000AA", '1', "ARM-0000000000000001",
                                 {measured("b1", "k1", hex('3'), {0.01, 0.02, 0.03, 0.05}),
                                  pruned("b2", "k2", "b1", hex('4'))}));
  return input;
}

// The report and its verification are built from golden_input and checked against texts produced
// outside this code.
TEST(GoldenProgram, ReportAndVerificationMatchIndependentTexts) {
  const ai_research_program::AiResearchProgramRegisterInput input = golden_input();
  // The designs go in with BB first, but the golden text lists AA first, which shows the builder
  // sorts them.
  auto report = ai_research_program::build_ai_research_program_register(input);
  ASSERT_TRUE(report) << report.error().message();
  // This is exact text equality, so the check covers serialization as well as the computed values.
  EXPECT_EQ(platform::json::to_json(*report), kGoldenReportText);
  // This hash of the compact value tree depends on the values and key order, not on to_json's
  // layout, so it catches value changes even if formatting changes.
  EXPECT_EQ(platform::sha256_hex(platform::json::to_compact(platform::json::to_value(*report))),
            kGoldenCanonicalSha256);
  // Verification recomputes the report from the same input and compares fingerprints, which is why
  // it takes both the input and the report.
  auto receipt = ai_research_program::verify_ai_research_program_register(input, *report);
  ASSERT_TRUE(receipt) << receipt.error().message();
  // The verification receipt is compared byte for byte against kGoldenVerificationText.
  EXPECT_EQ(platform::json::to_json(*receipt), kGoldenVerificationText);
}

}  // namespace
