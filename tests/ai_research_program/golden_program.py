#!/usr/bin/env python3
"""One-off generator of the golden program register report used by
program_golden_test.cpp. It recomputes, independently of the C++ code, the
whole chain for one small fixed program: both child trial registers (with
their effective-trial reports and verification receipts), the global trial
register and the program register report with its verification receipt.
Run it and paste the printed texts into the test; it reads nothing."""

import hashlib
import math


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def jstr(s):
    out = ['"']
    for ch in s:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == '\\':
            out.append('\\\\')
        elif ch == '\b':
            out.append('\\b')
        elif ch == '\t':
            out.append('\\t')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\f':
            out.append('\\f')
        elif ch == '\r':
            out.append('\\r')
        elif o < 0x20:
            out.append('\\u%04x' % o)
        else:
            out.append(ch)
    out.append('"')
    return ''.join(out)


def jfloat(x):
    if math.isnan(x) or math.isinf(x):
        return 'null'
    if x == 0.0:
        return '-0.0' if math.copysign(1.0, x) < 0 else '0.0'
    sign = '-' if x < 0 else ''
    r = repr(abs(x))
    # Split Python's shortest digits into digit string and decimal exponent.
    if 'e' in r:
        mant, exp = r.split('e')
        exp = int(exp)
    else:
        mant, exp = r, 0
    if '.' in mant:
        ip, fp = mant.split('.')
    else:
        ip, fp = mant, ''
    digits = (ip + fp).lstrip('0')
    lead_zeros = len(ip + fp) - len((ip + fp).lstrip('0'))
    point = len(ip) + exp - lead_zeros  # digits d1d2.. = 0.d1d2.. * 10^point
    digits = digits.rstrip('0')
    e = point - 1  # scientific exponent
    if -5 <= e <= 15:
        if point <= 0:
            s = '0.' + '0' * (-point) + digits
        elif point >= len(digits):
            s = digits + '0' * (point - len(digits)) + '.0'
        else:
            s = digits[:point] + '.' + digits[point:]
    else:
        s = digits[0] + ('.' + digits[1:] if len(digits) > 1 else '') + 'e' + ('+' if e >= 0 else '-') + str(abs(e))
    return sign + s


def jval(v):
    if v is None:
        return 'null'
    if v is True:
        return 'true'
    if v is False:
        return 'false'
    if isinstance(v, F):
        return jfloat(v.x)
    if isinstance(v, float):
        return jfloat(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return jstr(v)
    if isinstance(v, list):
        return '[' + ','.join(jval(e) for e in v) + ']'
    if isinstance(v, dict):
        return '{' + ','.join(jstr(k) + ':' + jval(x) for k, x in v.items()) + '}'
    raise TypeError(v)


def canon(v):
    if isinstance(v, dict):
        return '{' + ','.join(jstr(k) + ':' + canon(v[k]) for k in sorted(v, key=lambda s: s.encode())) + '}'
    if isinstance(v, list):
        return '[' + ','.join(canon(e) for e in v) + ']'
    return jval(v)


class F:
    """A float field that prints as a float even when integral."""
    def __init__(self, x):
        self.x = float(x)


def round6(x):
    y = x * 1000000.0
    t = float(math.trunc(y))
    if abs(y - t) >= 0.5:
        t += math.copysign(1.0, y)
    return t / 1000000.0


def corr(a, b, overlap):
    n = min(len(a), len(b))
    if n < overlap or n == 0:
        return None
    ma = 0.0
    for v in a[:n]:
        ma += v
    ma /= n
    mb = 0.0
    for v in b[:n]:
        mb += v
    mb /= n
    sab = saa = sbb = 0.0
    for k in range(n):
        da = a[k] - ma
        db = b[k] - mb
        sab += da * db
        saa += da * da
        sbb += db * db
    d = math.sqrt(saa * sbb)
    if d <= 1e-18:
        return None
    r = sab / d
    return max(-1.0, min(1.0, r))


ET_ASSUMPTION = "Candidate return vectors are aligned observations from one declared research universe; positive pairwise correlation is treated as shared search exposure."
ET_LIMITATION = "This v1 estimator is a transparent dependence adjustment, not a clustering theorem or proof of independent trials. Raw trial count remains authoritative and silent branches must be logged separately."


def estimate(series, input_fp, overlap):
    L = len(series)
    matrix = sha(jval([[F(v) for v in s] for s in series]))
    rep = {"schema": "velmora.effective_trial_count.v1", "engine": "rust_average_positive_pairwise_correlation_v1"}
    R = []
    if L >= 2:
        for i in range(L):
            for j in range(i + 1, L):
                c = corr(series[i], series[j], overlap)
                if c is not None:
                    R.append(c)
    if L == 0:
        status, eff, k, avg, mn, mx = "insufficient_candidates", None, 0, 0.0, None, None
    elif L == 1:
        status, eff, k, avg, mn, mx = "complete", 1.0, 0, 0.0, None, None
    elif not R:
        status, eff, k, avg, mn, mx = "insufficient_variation", None, 0, 0.0, None, None
    else:
        P = 0.0
        for r in R:
            P += max(r, 0.0)
        A = P / len(R)
        N = float(L) / ((L - 1) * A + 1)
        N = max(1.0, min(float(L), N))
        status, eff, k, avg, mn, mx = "complete", round6(N), len(R), round6(A), round6(min(R)), round6(max(R))
    rep.update({
        "status": status, "method": "average_positive_pairwise_correlation_v1", "rawTrialCount": L,
        "effectiveTrialCount": None if eff is None else F(eff), "pairCount": k, "minimumPairOverlap": overlap,
        "averagePositivePairwiseCorrelation": F(avg),
        "minimumPairwiseCorrelation": None if mn is None else F(mn),
        "maximumPairwiseCorrelation": None if mx is None else F(mx),
        "inputFingerprintSha256": input_fp, "candidateMatrixFingerprintSha256": matrix,
        "receiptFingerprintSha256": "", "assumption": ET_ASSUMPTION, "limitation": ET_LIMITATION})
    rep["receiptFingerprintSha256"] = sha(jval(rep))
    return rep


TR_POLICY = "When pruned branches lack aligned return series, preserve rawMacroTrialCount for disclosure but do not treat the measured-only effective count as the complete research universe. Never add or multiply per-branch inner effective counts. A global or hierarchical effective count requires a separately versioned joint or censored-branch correction."
TR_ASSUMPTION = "Every considered macro branch is declared before the first proof. Measured branches expose one aligned training-only selected-branch return series and one verified inner proof receipt. Pruned branches remain counted in the raw macro universe even though no return series exists for dependence estimation."
TR_LIMITATION = "The measured macro effective count covers measured branches only. It cannot de-correlate pruned branches, cannot be added to inner proof effective counts, does not open or validate holdout data and does not prove future returns."


def trial_register(inp):
    """Builds a trial register report from an already canonical input (the
    golden program declares only canonical texts), keyed as the records."""
    branches = sorted(inp["branches"], key=lambda b: b["branchKey"].encode())
    canonical = []
    for b in branches:
        c = dict(b)
        if c["measuredTrainingReturns"] is not None:
            c["measuredTrainingReturns"] = [F(v) for v in c["measuredTrainingReturns"]]
        if c["innerTrialEvidence"] is not None:
            e = dict(c["innerTrialEvidence"])
            e["effectiveTrialCount"] = F(e["effectiveTrialCount"])
            c["innerTrialEvidence"] = e
        canonical.append(c)
    contract = {"schema": "velmora.ai_search_trial_register_input.v1", "researchMissionId": inp["researchMissionId"],
                "designFingerprintSha256": inp["designFingerprintSha256"],
                "completenessAttestation": inp["completenessAttestation"],
                "minimumPairOverlap": inp["minimumPairOverlap"], "branches": canonical}
    contract_fp = sha(jval(contract))
    measured = [b for b in branches if b["disposition"] == "measure"]
    est = estimate([b["measuredTrainingReturns"] for b in measured], contract_fp, inp["minimumPairOverlap"])
    m, bcount = len(measured), len(branches)
    if m == bcount:
        if est["effectiveTrialCount"] is not None:
            gcount, gstatus = est["effectiveTrialCount"], "complete_all_declared_branches_measured"
        else:
            gcount, gstatus = None, est["status"]
    else:
        gcount, gstatus = None, "unavailable_unmeasured_pruned_branches"
    receipts = []
    for c in canonical:
        rets = c["measuredTrainingReturns"]
        r = {"branchId": c["branchId"], "branchKey": c["branchKey"], "parentBranchId": c["parentBranchId"],
             "hypothesisFingerprintSha256": c["hypothesisFingerprintSha256"],
             "executionFingerprintSha256": c["executionFingerprintSha256"], "family": c["family"], "seed": c["seed"],
             "actor": c["actor"], "disposition": c["disposition"], "pruneReason": c["pruneReason"],
             "pruneEvidence": c["pruneEvidence"],
             "measuredTrainingObservationCount": 0 if rets is None else len(rets),
             "trainingReturnSeriesFingerprintSha256": None if rets is None else sha(jval(rets)),
             "proofReceiptSha256": c["proofReceiptSha256"], "innerTrialEvidence": c["innerTrialEvidence"],
             "holdoutUsedForSelection": False, "branchReceiptFingerprintSha256": ""}
        r["branchReceiptFingerprintSha256"] = sha(jval(r))
        receipts.append(r)
    if est["effectiveTrialCount"] is None:
        status = "dependence_estimate_unavailable"
    elif m == bcount:
        status = "complete_all_branches_measured"
    else:
        status = "complete_accounting_partial_dependence"
    rep = {"schema": "velmora.ai_search_trial_register.v1", "engine": "rust_hierarchical_ai_search_trial_register_v1",
           "status": status,
           "method": "hierarchical_macro_branch_accounting_with_measured_return_dependence_v1",
           "researchMissionId": inp["researchMissionId"], "designFingerprintSha256": inp["designFingerprintSha256"],
           "completenessAttestation": inp["completenessAttestation"], "rawMacroTrialCount": bcount,
           "measuredMacroTrialCount": m, "prunedBeforeBacktestCount": bcount - m,
           "measuredObservationCount": len(measured[0]["measuredTrainingReturns"]),
           "minimumPairOverlap": inp["minimumPairOverlap"], "measuredMacroEffectiveTrials": est,
           "measuredMacroEffectiveTrialCount": est["effectiveTrialCount"], "globalMacroEffectiveTrialCount": gcount,
           "globalMacroEffectiveTrialCountStatus": gstatus, "hierarchicalEffectiveTrialCount": None,
           "hierarchicalEffectiveTrialCountStatus": "not_estimated_without_joint_nested_candidate_matrix",
           "innerEffectiveCountsAreAdditive": False, "effectiveTrialScope": "measured_macro_branches_only",
           "branches": receipts, "inputContractFingerprintSha256": contract_fp,
           "branchRegistryFingerprintSha256": sha(jval(receipts)),
           "measuredBranchMatrixFingerprintSha256": est["candidateMatrixFingerprintSha256"], "trainingOnly": True,
           "holdoutUsedForSelection": False, "selectionUse": "training_only_ai_search_audit",
           "downstreamTrialCountPolicy": TR_POLICY, "assumption": TR_ASSUMPTION, "limitation": TR_LIMITATION,
           "receiptFingerprintSha256": ""}
    rep["receiptFingerprintSha256"] = sha(jval(rep))
    return rep


FLAGS = ["createsRun", "opensHoldout", "writesLedger", "writesClipboard", "opensTradingview", "publishesReport",
         "placesOrders", "usesNetwork", "readsInputFiles", "writesFiles"]


def trial_verification(rep):
    """Verification receipt of a report against its own rebuild (it verifies)."""
    r = {"schema": "velmora.ai_search_trial_register_verification.v1",
         "engine": "rust_recompute_ai_search_trial_register_v1", "status": "verified", "verified": True,
         "accountingSafeToRead": True,
         "measuredEffectiveTrialEstimateSafeToUse": rep["measuredMacroEffectiveTrialCount"] is not None and (
             rep["prunedBeforeBacktestCount"] == 0 or rep["globalMacroEffectiveTrialCount"] is None),
         "expectedReportReceiptSha256": rep["receiptFingerprintSha256"],
         "expectedReportBodyFingerprintSha256": rep["receiptFingerprintSha256"],
         "expectedReportReceiptMatchesBody": True, "recomputedReportReceiptSha256": rep["receiptFingerprintSha256"]}
    for k in ["InputContract", "BranchRegistry", "MeasuredBranchMatrix"]:
        key = k[0].lower() + k[1:] + "FingerprintSha256"
        r["expected" + k + "FingerprintSha256"] = rep[key]
        r["recomputed" + k + "FingerprintSha256"] = rep[key]
    for f in FLAGS:
        r[f] = False
    r["receiptFingerprintSha256"] = ""
    r["receiptFingerprintSha256"] = sha(jval(r))
    return r


def pbid(design, child, prefix):
    return prefix + "-" + sha(design + ":" + child)[:24].upper()


H = lambda c: c * 64

ATTEST = {"allConsideredBranchesDeclared": True, "allBranchesLockedBeforeFirstProof": True, "attestedBy": "human"}
INNER = {"rawTrialCount": 2, "effectiveTrialCount": 1.5, "effectiveTrialCountStatus": "complete",
         "effectiveTrialCountMethod": "inner_bootstrap_v1", "researchEvidenceReceiptSha256": H("c")}


def measured(bid, key, parent, execution, returns):
    return {"branchId": bid, "branchKey": key, "parentBranchId": parent, "hypothesisFingerprintSha256": H("a"),
            "executionFingerprintSha256": execution, "family": "momentum", "seed": 7, "actor": "agent",
            "disposition": "measure", "pruneReason": None, "pruneEvidence": None,
            "measuredTrainingReturns": returns, "proofReceiptSha256": H("b"), "innerTrialEvidence": INNER,
            "holdoutUsedForSelection": False}


def pruned(bid, key, parent, execution):
    return {"branchId": bid, "branchKey": key, "parentBranchId": parent, "hypothesisFingerprintSha256": H("a"),
            "executionFingerprintSha256": execution, "family": "momentum", "seed": 8, "actor": "human",
            "disposition": "prune_before_backtest", "pruneReason": "dominated by parent",
            "pruneEvidence": "screen showed no edge", "measuredTrainingReturns": None, "proofReceiptSha256": None,
            "innerTrialEvidence": None, "holdoutUsedForSelection": False}


DESIGN_A, DESIGN_B = "ANR-00000000000000AA", "ANR-00000000000000BB"
design_inputs = [
    (DESIGN_A, H("1"), "ARM-0000000000000001",
     [measured("b1", "k1", None, H("3"), [0.01, 0.02, 0.03, 0.05]), pruned("b2", "k2", "b1", H("4"))]),
    (DESIGN_B, H("2"), "ARM-0000000000000002",
     [measured("b1", "k1", None, H("5"), [0.03, 0.01, 0.02, 0.04])]),
]
OVERLAP = 3
PROGRAM_ID = "ARP-00000000000000AB"
OBJECTIVE = H("9")
DATASET, PROOF = H("d"), H("e")
PROGRAM_ATTEST = {"allDesignsDeclaredBeforeFirstProof": True, "allBranchSetsLockedBeforeFirstProof": True,
                  "attestedBy": "human"}
NOMINATION = {"designId": DESIGN_B, "branchKey": "k1"}

design_receipts, records, global_branches = [], [], []
for design_id, design_fp, mission, branches in design_inputs:
    child_input = {"schema": "velmora.ai_search_trial_register_input.v1", "researchMissionId": mission,
                   "designFingerprintSha256": design_fp, "completenessAttestation": ATTEST,
                   "minimumPairOverlap": OVERLAP, "branches": branches}
    child = trial_register(child_input)
    verification = trial_verification(child)
    design_receipts.append({
        "designId": design_id, "designFingerprintSha256": design_fp, "researchMissionId": mission,
        "datasetFingerprintSha256": DATASET, "proofContractFingerprintSha256": PROOF,
        "rawMacroTrialCount": child["rawMacroTrialCount"], "measuredMacroTrialCount": child["measuredMacroTrialCount"],
        "prunedBeforeBacktestCount": child["prunedBeforeBacktestCount"],
        "trialRegisterReceiptSha256": child["receiptFingerprintSha256"],
        "trialRegisterVerificationReceiptSha256": verification["receiptFingerprintSha256"],
        "branchRegistryFingerprintSha256": child["branchRegistryFingerprintSha256"],
        "measuredBranchMatrixFingerprintSha256": child["measuredBranchMatrixFingerprintSha256"]})
    by_key = {b["branchKey"]: b for b in branches}
    for r in child["branches"]:
        gb = {"branchId": pbid(design_id, r["branchId"], "PBR"), "branchKey": pbid(design_id, r["branchKey"], "PBK"),
              "parentBranchId": None if r["parentBranchId"] is None else pbid(design_id, r["parentBranchId"], "PBR"),
              "hypothesisFingerprintSha256": r["hypothesisFingerprintSha256"],
              "executionFingerprintSha256": r["executionFingerprintSha256"], "family": r["family"], "seed": r["seed"],
              "actor": r["actor"], "disposition": r["disposition"], "pruneReason": r["pruneReason"],
              "pruneEvidence": r["pruneEvidence"],
              "measuredTrainingReturns": by_key[r["branchKey"]]["measuredTrainingReturns"],
              "proofReceiptSha256": r["proofReceiptSha256"],
              "innerTrialEvidence": None if r["innerTrialEvidence"] is None else {
                  k: (v.x if isinstance(v, F) else v) for k, v in r["innerTrialEvidence"].items()},
              "holdoutUsedForSelection": False}
        global_branches.append(gb)
        records.append((design_id, design_fp, mission, r, gb["branchId"], gb["branchKey"], gb["parentBranchId"]))

design_receipts.sort(key=lambda d: d["designId"].encode())
design_registry = sha(jval(design_receipts))
global_input = {"schema": "velmora.ai_search_trial_register_input.v1", "researchMissionId": PROGRAM_ID,
                "designFingerprintSha256": design_registry, "completenessAttestation": ATTEST,
                "minimumPairOverlap": OVERLAP, "branches": global_branches}
global_report = trial_register(global_input)
global_by_key = {r["branchKey"]: r for r in global_report["branches"]}
program_branches = []
for design_id, design_fp, mission, r, pbr, pbk, parent in records:
    program_branches.append({
        "designId": design_id, "designFingerprintSha256": design_fp, "researchMissionId": mission,
        "branchId": r["branchId"], "branchKey": r["branchKey"], "programBranchId": pbr, "programBranchKey": pbk,
        "parentProgramBranchId": parent, "executionFingerprintSha256": r["executionFingerprintSha256"],
        "disposition": r["disposition"], "childBranchReceiptSha256": r["branchReceiptFingerprintSha256"],
        "programBranchReceiptSha256": global_by_key[pbk]["branchReceiptFingerprintSha256"]})
program_branches.sort(key=lambda b: (b["designId"].encode(), b["branchKey"].encode()))
branch_registry = sha(jval(program_branches))
nominated = [b for b in program_branches
             if b["designId"] == NOMINATION["designId"] and b["branchKey"] == NOMINATION["branchKey"]][0]
review = {"status": "predeclared_measured_branch", "designId": nominated["designId"],
          "branchKey": nominated["branchKey"], "programBranchKey": nominated["programBranchKey"],
          "lockedBeforeFirstProof": True, "comparedBranches": 0, "rankedByPerformance": False,
          "holdoutUsedForSelection": False}
contract = {"schema": "velmora.ai_research_program_register_input.v1", "researchProgramId": PROGRAM_ID,
            "objectiveFingerprintSha256": OBJECTIVE, "completenessAttestation": PROGRAM_ATTEST,
            "minimumPairOverlap": OVERLAP, "reviewNomination": NOMINATION, "holdoutUsedForProgramSelection": False,
            "datasetFingerprintSha256": DATASET, "proofContractFingerprintSha256": PROOF, "designs": design_receipts,
            "globalTrialRegisterInputFingerprintSha256": global_report["inputContractFingerprintSha256"]}
if global_report["measuredMacroEffectiveTrialCount"] is None:
    status = "dependence_estimate_unavailable"
elif global_report["globalMacroEffectiveTrialCount"] is None:
    status = "complete_accounting_partial_dependence"
else:
    status = "complete_all_declared_trials_measured"
report = {
    "schema": "velmora.ai_research_program_register.v1",
    "engine": "rust_predeclared_multi_design_research_program_register_v1", "status": status,
    "method": "predeclared_multi_design_global_training_trial_accounting_v1", "researchProgramId": PROGRAM_ID,
    "objectiveFingerprintSha256": OBJECTIVE, "completenessAttestation": PROGRAM_ATTEST,
    "datasetFingerprintSha256": DATASET, "proofContractFingerprintSha256": PROOF,
    "designCount": len(design_receipts), "rawBranchAttemptCount": global_report["rawMacroTrialCount"],
    "uniqueExecutionTrialCount": global_report["rawMacroTrialCount"],
    "measuredExecutionTrialCount": global_report["measuredMacroTrialCount"],
    "prunedBeforeBacktestCount": global_report["prunedBeforeBacktestCount"], "minimumPairOverlap": OVERLAP,
    "designs": design_receipts, "branches": program_branches, "review": review, "globalTrialRegister": global_report,
    "inputContractFingerprintSha256": sha(jval(contract)), "designRegistryFingerprintSha256": design_registry,
    "branchRegistryFingerprintSha256": branch_registry,
    "measuredBranchMatrixFingerprintSha256": global_report["measuredBranchMatrixFingerprintSha256"],
    "trainingOnly": True, "holdoutUsedForProgramSelection": False, "crossDesignPerformanceRankingAllowed": False,
    "externalActionsAllowed": False, "selectionUse": "training_only_predeclared_program_audit",
    "assumption": "Every Design and every branch set was locked before the first proof. Child trial registers are recomputed, share one dataset and proof contract, and expose aligned training-only return evidence. Executable fingerprints are unique across the complete program.",
    "limitation": "This v1 register audits only a predeclared multi-Design batch. It does not authorize adaptive Designs after training or holdout review, does not rank branches, does not open or validate holdout data, and does not prove future returns.",
    "receiptFingerprintSha256": ""}
report["receiptFingerprintSha256"] = sha(jval(report))
verification = {"schema": "velmora.ai_research_program_register_verification.v1",
                "engine": "rust_recompute_ai_research_program_register_v1", "status": "verified", "verified": True,
                "accountingSafeToRead": True,
                "globalEffectiveTrialEstimateSafeToUse": global_report["globalMacroEffectiveTrialCount"] is not None,
                "expectedReportReceiptSha256": report["receiptFingerprintSha256"],
                "expectedReportBodyFingerprintSha256": report["receiptFingerprintSha256"],
                "expectedReportReceiptMatchesBody": True,
                "recomputedReportReceiptSha256": report["receiptFingerprintSha256"]}
for k in ["InputContract", "DesignRegistry", "BranchRegistry", "MeasuredBranchMatrix"]:
    key = k[0].lower() + k[1:] + "FingerprintSha256"
    verification["expected" + k + "FingerprintSha256"] = report[key]
    verification["recomputed" + k + "FingerprintSha256"] = report[key]
for f in FLAGS:
    verification[f] = False
verification["receiptFingerprintSha256"] = ""
verification["receiptFingerprintSha256"] = sha(jval(verification))

print("REPORT_TEXT")
print(jval(report))
print("REPORT_CANONICAL_TEXT")
print(canon(report))
print("VERIFICATION_TEXT")
print(jval(verification))
