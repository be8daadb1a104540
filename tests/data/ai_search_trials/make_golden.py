# One-off script that produced golden_register_report.json and the estimator
# golden texts: the documented rules written again with Python floats, independently
# of the C++ code. Run: python3 make_golden.py
import hashlib, math, json
from decimal import Decimal

def ffmt(x):
    if math.isnan(x) or math.isinf(x): return 'null'
    if x == 0: return '-0.0' if math.copysign(1, x) < 0 else '0.0'
    sign = '-' if x < 0 else ''
    t = Decimal(repr(abs(x))).normalize().as_tuple()
    digits = ''.join(map(str, t.digits)).rstrip('0') or '0'
    # value = 0.d1d2... * 10^(exp10+1); exp10 = exponent of first digit
    exp10 = len(t.digits) + t.exponent - 1
    if -5 <= exp10 <= 15:
        if exp10 >= 0:
            ip = digits[:exp10+1].ljust(exp10+1, '0'); fp = digits[exp10+1:] or '0'
        else:
            ip = '0'; fp = '0'*(-exp10-1) + digits
        return sign + ip + '.' + fp
    m = digits[0] + ('.' + digits[1:] if len(digits) > 1 else '')
    return sign + m + 'e' + ('+' if exp10 >= 0 else '-') + str(abs(exp10))

def jstr(s): return json.dumps(s, ensure_ascii=False)
def sha(s): return hashlib.sha256(s.encode()).hexdigest()
def obj(pairs): return '{' + ','.join(jstr(k) + ':' + v for k, v in pairs) + '}'
def opt(v, f): return 'null' if v is None else f(v)
def arr(xs): return '[' + ','.join(xs) + ']'

def round6(x):
    y = x * 1000000.0
    r = math.floor(abs(y) + 0.5)
    # halves away from zero; guard the +0.5 rounding hazard
    if abs(y) - math.floor(abs(y)) < 0.5: r = math.floor(abs(y))
    return math.copysign(r, y) / 1000000.0

def corr(a, b, ov):
    n = min(len(a), len(b))
    if n == 0 or n < ov: return None
    sa = 0.0
    for k in range(n): sa += a[k]
    sb = 0.0
    for k in range(n): sb += b[k]
    ma = sa / n; mb = sb / n
    sab = saa = sbb = 0.0
    for k in range(n):
        da = a[k] - ma; db = b[k] - mb
        sab += da*db; saa += da*da; sbb += db*db
    for v in (sa, sb, sab, saa, sbb):
        if not math.isfinite(v): return None
    p = saa * sbb
    if not math.isfinite(p): return None
    d = math.sqrt(p)
    if d <= 1e-18: return None
    return max(-1.0, min(1.0, sab / d))

ASSUMPTION = "Candidate return vectors are aligned observations from one declared research universe; positive pairwise correlation is treated as shared search exposure."
LIMITATION = "This v1 estimator is a transparent dependence adjustment, not a clustering theorem or proof of independent trials. Raw trial count remains authoritative and silent branches must be logged separately."

def estimate(cands, fp, ov):
    L = len(cands)
    matrix = sha(arr(arr(ffmt(x) for x in s) for s in cands))
    eff = None; pc = 0; avg = 0.0; mn = mx = None
    if L == 0: st = 'insufficient_candidates'
    elif L == 1: st = 'complete'; eff = 1.0
    else:
        R = []
        for i in range(L):
            for j in range(i+1, L):
                r = corr(cands[i], cands[j], ov)
                if r is not None: R.append(r)
        if not R: st = 'insufficient_variation'
        else:
            P = 0.0
            for r in R: P += max(r, 0.0)
            A = P / len(R)
            N = float(L) / (((L - 1) * A) + 1)
            N = min(max(N, 1.0), float(L))
            st = 'complete'; eff = round6(N); pc = len(R); avg = round6(A); mn = round6(min(R)); mx = round6(max(R))
    def text(receipt):
        return obj([('schema', jstr('velmora.effective_trial_count.v1')), ('engine', jstr('rust_average_positive_pairwise_correlation_v1')),
            ('status', jstr(st)), ('method', jstr('average_positive_pairwise_correlation_v1')), ('rawTrialCount', str(L)),
            ('effectiveTrialCount', opt(eff, ffmt)), ('pairCount', str(pc)), ('minimumPairOverlap', str(ov)),
            ('averagePositivePairwiseCorrelation', ffmt(avg)), ('minimumPairwiseCorrelation', opt(mn, ffmt)),
            ('maximumPairwiseCorrelation', opt(mx, ffmt)), ('inputFingerprintSha256', opt(fp, jstr)),
            ('candidateMatrixFingerprintSha256', jstr(matrix)), ('receiptFingerprintSha256', jstr(receipt)),
            ('assumption', jstr(ASSUMPTION)), ('limitation', jstr(LIMITATION))])
    rec = sha(text(''))
    return dict(text=text(rec), eff=eff, status=st, matrix=matrix, receipt=rec)

if __name__ == '__main__':
    e = estimate([[0.01, 0.02, 0.03], [0.02, 0.04, 0.06], [0.03, 0.01, 0.02]], None, 3)
    print('THREE', e['text'])
    print(ffmt(0.00001), ffmt(1e-6), ffmt(1e16), ffmt(1.5e-7), ffmt(100.0), ffmt(-0.0), ffmt(123456789012345.6), ffmt(0.333333))

def canon_inner(e):
    return obj([('rawTrialCount', str(e[0])), ('effectiveTrialCount', ffmt(e[1])), ('effectiveTrialCountStatus', jstr(e[2].strip())),
                ('effectiveTrialCountMethod', jstr(e[3])), ('researchEvidenceReceiptSha256', jstr(e[4].lower()))])

def register(mission, design, attest, overlap, branches):
    bs = sorted(branches, key=lambda b: b['key'].encode())
    def canon(b):
        return obj([('branchId', jstr(b['id'])), ('branchKey', jstr(b['key'])), ('parentBranchId', opt(b.get('parent'), jstr)),
            ('hypothesisFingerprintSha256', jstr(b['hyp'].lower())), ('executionFingerprintSha256', jstr(b['exec'].lower())),
            ('family', jstr(b['family'])), ('seed', str(b['seed'])), ('actor', jstr(b['actor'])), ('disposition', jstr(b['disp'])),
            ('pruneReason', opt(b.get('reason'), jstr)), ('pruneEvidence', opt(b.get('evidence'), jstr)),
            ('measuredTrainingReturns', opt(b.get('returns'), lambda r: arr(ffmt(x) for x in r))),
            ('proofReceiptSha256', opt(b.get('proof'), lambda p: jstr(p.lower()))),
            ('innerTrialEvidence', opt(b.get('inner'), canon_inner)), ('holdoutUsedForSelection', 'false')])
    att = obj([('allConsideredBranchesDeclared', 'true'), ('allBranchesLockedBeforeFirstProof', 'true'), ('attestedBy', jstr(attest))])
    contract = obj([('schema', jstr('velmora.ai_search_trial_register_input.v1')), ('researchMissionId', jstr(mission.strip())),
        ('designFingerprintSha256', jstr(design.lower())), ('completenessAttestation', att), ('minimumPairOverlap', str(overlap)),
        ('branches', arr(canon(b) for b in bs))])
    cfp = sha(contract)
    series = [b['returns'] for b in bs if 'returns' in b]
    est = estimate(series, cfp, overlap)
    m = len(series); nb = len(bs)
    if m == nb and est['eff'] is not None: gc, gs = est['eff'], 'complete_all_declared_branches_measured'
    elif m == nb: gc, gs = None, est['status']
    else: gc, gs = None, 'unavailable_unmeasured_pruned_branches'
    status = 'dependence_estimate_unavailable' if est['eff'] is None else ('complete_all_branches_measured' if m == nb else 'complete_accounting_partial_dependence')
    def receipt(b, fp):
        return obj([('branchId', jstr(b['id'])), ('branchKey', jstr(b['key'])), ('parentBranchId', opt(b.get('parent'), jstr)),
            ('hypothesisFingerprintSha256', jstr(b['hyp'].lower())), ('executionFingerprintSha256', jstr(b['exec'].lower())),
            ('family', jstr(b['family'])), ('seed', str(b['seed'])), ('actor', jstr(b['actor'])), ('disposition', jstr(b['disp'])),
            ('pruneReason', opt(b.get('reason'), jstr)), ('pruneEvidence', opt(b.get('evidence'), jstr)),
            ('measuredTrainingObservationCount', str(len(b.get('returns', [])))),
            ('trainingReturnSeriesFingerprintSha256', opt(b.get('returns'), lambda r: jstr(sha(arr(ffmt(x) for x in r))))),
            ('proofReceiptSha256', opt(b.get('proof'), lambda p: jstr(p.lower()))),
            ('innerTrialEvidence', opt(b.get('inner'), canon_inner)), ('holdoutUsedForSelection', 'false'),
            ('branchReceiptFingerprintSha256', jstr(fp))])
    receipts = [receipt(b, sha(receipt(b, ''))) for b in bs]
    registry = sha(arr(receipts))
    POLICY = "When pruned branches lack aligned return series, preserve rawMacroTrialCount for disclosure but do not treat the measured-only effective count as the complete research universe. Never add or multiply per-branch inner effective counts. A global or hierarchical effective count requires a separately versioned joint or censored-branch correction."
    ASSUME = "Every considered macro branch is declared before the first proof. Measured branches expose one aligned training-only selected-branch return series and one verified inner proof receipt. Pruned branches remain counted in the raw macro universe even though no return series exists for dependence estimation."
    LIMIT = "The measured macro effective count covers measured branches only. It cannot de-correlate pruned branches, cannot be added to inner proof effective counts, does not open or validate holdout data and does not prove future returns."
    def text(fp):
        return obj([('schema', jstr('velmora.ai_search_trial_register.v1')), ('engine', jstr('rust_hierarchical_ai_search_trial_register_v1')),
            ('status', jstr(status)), ('method', jstr('hierarchical_macro_branch_accounting_with_measured_return_dependence_v1')),
            ('researchMissionId', jstr(mission.strip())), ('designFingerprintSha256', jstr(design.lower())), ('completenessAttestation', att),
            ('rawMacroTrialCount', str(nb)), ('measuredMacroTrialCount', str(m)), ('prunedBeforeBacktestCount', str(nb - m)),
            ('measuredObservationCount', str(len(series[0]))), ('minimumPairOverlap', str(overlap)), ('measuredMacroEffectiveTrials', est['text']),
            ('measuredMacroEffectiveTrialCount', opt(est['eff'], ffmt)), ('globalMacroEffectiveTrialCount', opt(gc, ffmt)),
            ('globalMacroEffectiveTrialCountStatus', jstr(gs)), ('hierarchicalEffectiveTrialCount', 'null'),
            ('hierarchicalEffectiveTrialCountStatus', jstr('not_estimated_without_joint_nested_candidate_matrix')),
            ('innerEffectiveCountsAreAdditive', 'false'), ('effectiveTrialScope', jstr('measured_macro_branches_only')),
            ('branches', arr(receipts)), ('inputContractFingerprintSha256', jstr(cfp)), ('branchRegistryFingerprintSha256', jstr(registry)),
            ('measuredBranchMatrixFingerprintSha256', jstr(est['matrix'])), ('trainingOnly', 'true'), ('holdoutUsedForSelection', 'false'),
            ('selectionUse', jstr('training_only_ai_search_audit')), ('downstreamTrialCountPolicy', jstr(POLICY)),
            ('assumption', jstr(ASSUME)), ('limitation', jstr(LIMIT)), ('receiptFingerprintSha256', jstr(fp))])
    return text(sha(text('')))

if __name__ == '__main__':
    branches = [
        dict(key='beta', id='id-beta', parent='id-alpha', hyp='1'*64, exec='2'*64, family='momentum', seed=7, actor='agent', disp='measure',
             returns=[0.01, -0.02, 0.03, 0.005], proof='A'*64, inner=(4, 2.5, 'complete', 'inner_v1', '4'*64)),
        dict(key='alpha', id='id-alpha', hyp='5'*64, exec='6'*64, family='momentum', seed=8, actor='human', disp='measure',
             returns=[0.02, -0.01, 0.01, 0.0], proof='7'*64, inner=(1, 1.0, ' complete ', 'inner_v1', '8'*64)),
        dict(key='gamma', id='id-gamma', parent='id-alpha', hyp='9'*64, exec='a'*64, family='carry', seed=18446744073709551615,
             actor='deterministic_system_rule', disp='prune_before_backtest', reason='Too costly to trade.', evidence='Cost model before backtest.'),
    ]
    t = register('  ARM-GOLDEN-1 ', 'B'*64, 'agent', 3, branches)
    print('REGISTER')
    print(t)
