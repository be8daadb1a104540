"""Reading and changing generated data directories, shared by bench/e2e/e2e.py
and bench/e2e/compare.

The generator (velmora-generate-datadir) writes valid directories only; the
benchmark's memory case and the comparison's failing scenarios change them
afterwards with the functions here.
"""

import hashlib
import json
import os
import random
import re

PROGRAM_STORE = "ai-research-program-authority-v1-store.json"
DESIGN_STORE = "native-research-design-v1-store.json"
LINEAGE_STORE = "native-research-lineage-v1-store.json"
TRACES = "ai-search-training-traces-v1"
EVIDENCE = "research-evidence-v1"


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def programs_of(data_dir):
    path = os.path.join(data_dir, PROGRAM_STORE)
    if not os.path.exists(path):
        return []
    return [record["researchProgramId"] for record in load(path)["records"]]


def program_design_ids(data_dir, index):
    record = load(os.path.join(data_dir, PROGRAM_STORE))["records"][index]
    return sorted(design["designId"] for design in record["program"]["designs"])


def lineages(data_dir):
    return load(os.path.join(data_dir, LINEAGE_STORE))["records"]


def lineage_of(data_dir, design_id):
    for record in lineages(data_dir):
        if record["designId"] == design_id:
            return record
    raise SystemExit("no lineage for " + design_id)


def measured_runs_of(lineage):
    """The Run IDs of a lineage's measured branches, in branch order."""
    return [b["runId"] for b in lineage["receipt"]["branches"] if b.get("runId")]


def measured_runs(data_dir, design_id):
    return measured_runs_of(lineage_of(data_dir, design_id))


def trace_file(data_dir, run_id):
    return os.path.join(data_dir, TRACES, hashlib.sha256(run_id.encode("utf-8")).hexdigest() + ".json")


def mission_dir(data_dir, design_id):
    branch = next(b for b in lineage_of(data_dir, design_id)["receipt"]["branches"] if b.get("rustResearchMissionId"))
    name = "mission-" + hashlib.sha256(branch["rustResearchMissionId"].encode("utf-8")).hexdigest()
    return os.path.join(data_dir, EVIDENCE, name)


# The generator's returns are small multiples of 2^-25; the long series below
# draws from the same values, written as the command writes floats (shortest
# digits, exponent without a plus sign or leading zeros), about 21 bytes each.
_STEP = 2.0 ** -25
_RETURN_TEXTS = [re.sub(r"e([+-])0*(\d)", lambda m: "e" + m.group(1).replace("+", "") + m.group(2),
                        repr(k * _STEP)) for k in range(-9, 10)]


def long_returns_text(count, seed):
    rng = random.Random(seed)
    return "[" + ",".join(rng.choices(_RETURN_TEXTS, k=count)) + "]"


def replace_returns(path, count, seed=1):
    """Rewrites a trace file's return series with `count` returns, and its
    observationCount to match, in place and in the generator's compact form
    (same keys, same order). Everything else stays, the Run ID and the stored
    fingerprints included, so the trace is still read as a training trace and
    is then refused by its verification (above 10,000 returns the series
    breaks the observation bound, and the fingerprints no longer match)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, counts = re.subn(r'"observationCount":\d+', '"observationCount":%d' % count, text, count=1)
    returns = long_returns_text(count, seed)
    text, series = re.subn(r'"alignedTrainingReturns":\[[^\]]*\]', lambda _: '"alignedTrainingReturns":' + returns,
                           text, count=1)
    if counts != 1 or series != 1:
        raise SystemExit("not a compact training trace: " + path)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return len(text.encode("utf-8"))


def replace_first_measured_traces(data_dir, count, designs=None):
    """Gives the first measured trace of each design (of every lineage, or of
    the designs named) a series of `count` returns; returns the paths changed."""
    changed = []
    for lineage in lineages(data_dir):
        if designs is not None and lineage["designId"] not in designs:
            continue
        path = trace_file(data_dir, measured_runs_of(lineage)[0])
        replace_returns(path, count, seed=len(changed) + 1)
        changed.append(path)
    return changed
