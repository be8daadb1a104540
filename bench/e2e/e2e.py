#!/usr/bin/env python3
"""End-to-end benchmark of the command on generated data directories.

For each size (small, medium, large) and each request ("compile", "verify",
"archive") it runs the built command as a process, best of several runs with a
warm page cache, and measures in the same run:

  * bytes read: every read(2) of a file under the data directory, from an
    strace of one run (re-reads counted), and the list of files opened;
  * the floor: the best time to read and SHA-256 that same list of files
    (velmora_e2e_floor, one reused digest context);
  * peak resident memory (/usr/bin/time) against the text size of the documents
    held at once (the program, design and lineage stores, the largest mission's
    evidence files and the largest training trace) plus the response;
  * a per-phase profile from `perf record --call-graph dwarf`: every sample is
    given to the phase of its innermost frame that names one (reading, parsing,
    canonical rewriting, hashing, fixed-decimal text, correlations), else to
    "the rest".

With --sweep it runs the sweep instead, one markdown table per axis (--axis,
default all three), each request with wall time, bytes read, the floor of
reading and hashing each file the request opened exactly once (one thread),
their ratio, and peak resident memory:

  * programs: programs of 8 designs x 32 branches x 200 returns, at 8, 16, 32,
    64 and 128 programs (--programs); also the floor of reading and hashing
    the three stores once, and wall time against it, and peak memory against
    the documents held at once;
  * series: 64 programs (--series-programs) of that shape with 200, 2,000 and
    10,000 returns per measured branch (--series; the last about 164 MB of
    files), the same columns;
  * memory: 2 and 16 programs (--memory) of one design of 8 branches each,
    whose first measured trace is replaced by one of 1,000,000 returns
    (--invalid-returns; about 21 MB), which is read and then refused by its
    verification. "compile" of one program and "archive" of all (every
    program blocked), with archive's peak memory against compile's, and each
    peak against the bytes of one such trace (also above the peak of a
    request that reads nothing).

--command measures any build of the command; given more than once, every
request runs on each build in turn on the same directories (the first is the
reference, "A"), and a last table gives each later build's wall time and peak
memory against it and whether the answers are the same bytes. To keep runs
short: fewer cases (--programs, --series, --memory, --operations), fewer
timed runs (--runs), and --big-runs for big cases (from --big-from programs,
or from --big-data MB of files).

Run through bench/e2e/run, which builds the command and the generator first.
Generated directories are kept in the scratch directory and reused.
"""

import argparse
import collections
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
import datadir  # noqa: E402 (after the line above)

SIZES = {
    "small": dict(programs=4, designs=2, branches=8, returns=250, events=0, commits=1),
    "medium": dict(programs=8, designs=4, branches=16, returns=1000, events=200, commits=2),
    # About 290 MB read by one "archive" (every design reloads both native
    # stores, every measured branch its mission twice).
    "large": dict(programs=16, designs=4, branches=16, returns=2000, events=400, commits=4),
}
# The sweep's program axis: programs of this shape, at each count of
# --programs. The series axis: --series-programs programs of this shape, at
# each series length of --series.
SWEEP = dict(designs=8, branches=32, returns=200)
# The sweep's memory axis: --memory programs of one design each, whose first
# measured trace holds --invalid-returns returns (beyond the 10,000 a trace may
# hold, so it is read whole and then refused by its verification).
MEMORY = dict(designs=1, branches=8, returns=200)
INVALID_RETURNS = 1000000
OPERATIONS = ("compile", "verify", "archive")
# Passes of the floor at least (best kept): a floor of a few milliseconds moves
# by half under a shared machine's load.
FLOOR_PASSES = 5

# Innermost matching frame wins; patterns are tried in this order on each frame.
PHASES = [
    ("hashing", re.compile(r"sha256_block|sha256_|SHA256|EVP_Digest|ossl_sha|platform::Sha256::|platform::sha256_hex")),
    ("fixed-decimal text", re.compile(r"platform::numbers::|write_f64|format_f64|to_chars|ryu|__floating_to_chars")),
    ("correlations", re.compile(r"kestrova::research_statistics::")),
    ("parsing", re.compile(r"platform::json::Cursor::|platform::json::parse\b|::read\(platform::json::Cursor|"
                           r"read_json<|from_chars|strtod|read_enum")),
    ("canonical rewriting", re.compile(r"platform::json::write_|to_compact|stream_value|sha256_members|sha256_value|"
                                       r"::write\(std::|to_json<|::to_value\(|to_value<|canonical_value|pick_fields|"
                                       r"DigestWriter")),
    ("reading", re.compile(r"platform::files::|read_bounded_json_archive|read_trace_bytes")),
]
PHASE_NAMES = [name for name, _ in PHASES] + ["the rest"]


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def generate(generator, out_dir, params, invalid_returns=0):
    """Generates one data directory (and its requests) unless already there. It
    is written beside its place and renamed into it, so a run that stops half
    way, or another run generating the same size at once, leaves no half
    directory behind. With invalid_returns, each design's first measured trace
    is then given that many returns (the requests are those of the valid
    directory)."""
    stamp = os.path.join(out_dir, "params.json")
    generator_params = params
    if invalid_returns:
        params = dict(params, invalidFirstTraceReturns=invalid_returns)
    if os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == params:
                return
    work = "%s.tmp-%d" % (out_dir, os.getpid())
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    args = [generator, "--out", os.path.join(work, "data"), "--requests", os.path.join(work, "requests")]
    for key, value in generator_params.items():
        args += ["--" + key, str(value)]
    print("generating", out_dir, " ".join(args[5:]), file=sys.stderr, flush=True)
    subprocess.run(args, check=True, stdout=sys.stderr)
    if invalid_returns:
        datadir.replace_first_measured_traces(os.path.join(work, "data"), invalid_returns)
    with open(os.path.join(work, "params.json"), "w") as f:
        json.dump(params, f)
    if os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == params:  # generated meanwhile by another run
                shutil.rmtree(work)
                return
    shutil.rmtree(out_dir, ignore_errors=True)
    os.rename(work, out_dir)


def request_file(size_dir, operation):
    for name in (operation + ".json", operation + "-00.json", operation + "-0.json"):
        path = os.path.join(size_dir, "requests", name)
        if os.path.exists(path):
            return path
    raise SystemExit("no %s request in %s/requests" % (operation, size_dir))


def run_once(command, request, env):
    with open(request, "rb") as fin, tempfile.TemporaryFile() as fout:
        start = time.perf_counter()
        proc = subprocess.Popen([command], stdin=fin, stdout=fout, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        fout.seek(0)
        out = fout.read()
    return wall, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime, out


def peak_rss(command, request, env, workdir):
    """Peak resident bytes of one run. Measured by /usr/bin/time, whose own small
    size is what the child starts from (a child forked from this interpreter
    would report the interpreter's size)."""
    out = os.path.join(workdir, "rss.txt")
    with open(request, "rb") as fin:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out, command], stdin=fin, stdout=subprocess.DEVNULL,
                       env=env, check=True)
    with open(out) as f:
        return int(f.read().split()[-1]) * 1024


def trace_reads(command, request, env, data_dir, workdir):
    """Bytes read from files under data_dir and the files opened, in order."""
    trace = os.path.join(workdir, "strace.txt")
    with open(request, "rb") as fin:
        subprocess.run(["strace", "-f", "-y", "-s", "0", "-e", "trace=openat,read", "-o", trace, command],
                       stdin=fin, stdout=subprocess.DEVNULL, env=env, check=True)
    opened, total = [], 0
    prefix = data_dir.rstrip("/") + "/"
    open_re = re.compile(r'openat\([^,]*, "[^"]*", ([A-Z_|]+)[^)]*\) = \d+<([^>]*)>')
    read_re = re.compile(r"read\(\d+<([^>]*)>.*\) = (\d+)")
    with open(trace) as f:
        for line in f:
            m = open_re.search(line)
            if m and m.group(2).startswith(prefix) and "O_DIRECTORY" not in m.group(1):
                opened.append(m.group(2))
                continue
            m = read_re.search(line)
            if m and m.group(1).startswith(prefix):
                total += int(m.group(2))
    return total, opened


def floor(floor_tool, files, workdir, passes):
    listing = os.path.join(workdir, "files.txt")
    with open(listing, "w") as f:
        f.write("\n".join(files) + "\n")
    out = subprocess.run([floor_tool, listing, str(passes)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def phase_of(frames):
    for frame in frames:
        for name, pattern in PHASES:
            if pattern.search(frame):
                return name
    return "the rest"


def profile(command, request, env, workdir, cpu_seconds):
    """Per-phase shares of CPU samples, and the heaviest self symbols of the rest."""
    data = os.path.join(workdir, "perf.data")
    period = max(20000, int(cpu_seconds * 1e9 / 4000))  # about 4000 samples (cpu-clock period in ns)
    with open(request, "rb") as fin:
        subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-c", str(period), "--call-graph", "dwarf,16384",
                        "-o", data, command], stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=env, check=True)
    script = subprocess.run(["perf", "script", "-i", data, "-F", "ip,sym", "--no-inline"], capture_output=True,
                            text=True, errors="replace").stdout
    counts = collections.Counter()
    rest = collections.Counter()
    for block in script.split("\n\n"):
        frames = [line.strip().split(None, 1)[1] if len(line.strip().split(None, 1)) > 1 else "[unknown]"
                  for line in block.strip().splitlines()]
        if not frames:
            continue
        phase = phase_of(frames)
        counts[phase] += 1
        if phase == "the rest":
            rest[re.sub(r"\(.*", "", frames[0])[:80]] += 1
    total = sum(counts.values()) or 1
    shares = {name: counts[name] / total for name in PHASE_NAMES}
    top_rest = [(sym, n / total) for sym, n in rest.most_common(6)]
    return shares, top_rest, total


def held_documents(data_dir):
    """Text bytes of the documents held at once: the three stores, the largest
    mission's evidence files and the largest trace."""
    stores = sum(os.path.getsize(os.path.join(data_dir, name)) for name in os.listdir(data_dir)
                 if name.endswith("-store.json"))
    largest_mission = 0
    evidence = os.path.join(data_dir, "research-evidence-v1")
    if os.path.isdir(evidence):
        for mission in os.listdir(evidence):
            total = 0
            for root, _, files in os.walk(os.path.join(evidence, mission)):
                total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
            largest_mission = max(largest_mission, total)
    traces = os.path.join(data_dir, "ai-search-training-traces-v1")
    largest_trace = max((os.path.getsize(os.path.join(traces, f)) for f in os.listdir(traces)), default=0) \
        if os.path.isdir(traces) else 0
    return stores + largest_mission + largest_trace


def mb(n):
    return n / 1e6


def ok_answer(out):
    return None if json.loads(out).get("ok") else "failed"


def measure(command, size_dir, operation, env, data_dir, floor_tool, runs, unique_floor, expect=None, stores=None):
    """One request on one data directory: the strace run first (it also warms
    the page cache), then one run for peak memory, then the timed runs. Every
    answer must pass expect (default: an "ok" answer). With stores, also the
    floor of reading and hashing those files once."""
    expect = expect or ok_answer
    request = request_file(size_dir, operation)
    with tempfile.TemporaryDirectory() as workdir:
        bytes_read, files = trace_reads(command, request, env, data_dir, workdir)
        rss = peak_rss(command, request, env, workdir)
        timed = [run_once(command, request, env) for _ in range(runs)]
        for _, _, _, out in timed:
            fault = expect(out)
            if fault:
                raise SystemExit("%s %s: %s: %s" % (size_dir, operation, fault, out[:400]))
        if unique_floor:
            files = list(dict.fromkeys(files))
        fl = floor(floor_tool, files, workdir, max(runs, FLOOR_PASSES))
        store_floor = floor(floor_tool, stores, workdir, max(runs, FLOOR_PASSES)) if stores else None
    wall = min(r[0] for r in timed)
    row = dict(operation=operation, request=request, wall=wall, cpu=min(r[2] for r in timed), bytes=bytes_read,
               files=len(files), floor=fl["seconds"], floor_bytes=fl["bytes"], ratio=wall / fl["seconds"], rss=rss,
               response=len(timed[0][3]), out=timed[0][3])
    if store_floor:
        row.update(stores_floor=store_floor["seconds"], stores_bytes=store_floor["bytes"],
                   stores_ratio=wall / store_floor["seconds"])
    return row


def sizes_run(args, command, generator, floor_tool):
    """The three fixed sizes, each request with its phase profile."""
    results = []
    for size in args.sizes.split(","):
        size_dir = os.path.join(args.scratch, size)
        generate(generator, size_dir, SIZES[size])
        data_dir = os.path.realpath(os.path.join(size_dir, "data"))
        env = dict(os.environ, VELMORA_APP_LOCAL_DATA_DIR=data_dir)
        held = held_documents(data_dir)
        # The process's own floor of resident memory (code, libraries, ICU
        # data): a request that reads no file.
        with tempfile.TemporaryDirectory() as workdir:
            base_rss = min(peak_rss(command, request_file(size_dir, "capabilities"), env, workdir) for _ in range(3))
        for operation in args.operations.split(","):
            row = measure(command, size_dir, operation, env, data_dir, floor_tool, args.runs, unique_floor=False)
            out, request = row.pop("out"), row.pop("request")
            wall, cpu, rss, fl = row["wall"], row["cpu"], row["rss"], row["floor"]
            shares, top_rest, samples = ({}, [], 0)
            if not args.no_profile:
                with tempfile.TemporaryDirectory() as workdir:
                    shares, top_rest, samples = profile(command, request, env, workdir, cpu)
            row.update(size=size, held=held, rss_ratio=rss / (held + len(out)), base_rss=base_rss,
                       rss_above_base_ratio=(rss - base_rss) / (held + len(out)), phases=shares,
                       rest_top=top_rest, samples=samples)
            results.append(row)
            print("%-6s %-8s wall %7.3f s  cpu %7.3f s  read %8.1f MB (%5d files)  %6.1f MB/s  floor %6.3f s  "
                  "ratio %5.1fx (cpu %5.1fx)" % (
                      size, operation, wall, cpu, mb(row["bytes"]), row["files"], mb(row["bytes"]) / wall, fl,
                      row["ratio"], cpu / fl), flush=True)
            print("       peak RSS %.1f MB (%.1f MB above the %.1f MB of a request reading nothing) vs %.2f MB held "
                  "+ %.2f MB response: %.1fx (%.1fx above it)" % (
                      mb(rss), mb(rss - base_rss), mb(base_rss), mb(held), mb(len(out)), row["rss_ratio"],
                      row["rss_above_base_ratio"]))
            if shares:
                print("       phases: " + ", ".join("%s %.0f%%" % (k, 100 * v) for k, v in shares.items()) +
                      "  (%d samples)" % samples)
                print("       the rest, heaviest self: " + ", ".join("%s %.0f%%" % (s, 100 * v) for s, v in top_rest))
    return results


def directory_bytes(data_dir):
    return sum(os.path.getsize(os.path.join(root, f)) for root, _, files in os.walk(data_dir) for f in files)


def largest_trace(data_dir):
    traces = os.path.join(data_dir, datadir.TRACES)
    return max((os.path.getsize(os.path.join(traces, f)) for f in os.listdir(traces)), default=0) \
        if os.path.isdir(traces) else 0


def store_files(data_dir):
    """The three stores (those present), for the floor of reading each once."""
    return [os.path.join(data_dir, name) for name in (datadir.PROGRAM_STORE, datadir.DESIGN_STORE,
                                                       datadir.LINEAGE_STORE)
            if os.path.exists(os.path.join(data_dir, name))]


# One data directory of the sweep (generator options, and the returns given to
# each design's first measured trace afterwards, 0 for none) and its requests.
Case = collections.namedtuple("Case", "axis value name params operations invalid_returns", defaults=(0,))


def sweep_cases(args):
    operations = args.operations.split(",")
    cases = []
    for axis in args.axis.split(","):
        if axis == "programs":
            for programs in [int(p) for p in args.programs.split(",")]:
                cases.append(Case(axis, programs, "sweep-%d" % programs, dict(SWEEP, programs=programs), operations))
        elif axis == "series":
            programs = args.series_programs
            for returns in [int(r) for r in args.series.split(",")]:
                params = dict(SWEEP, programs=programs, returns=returns)
                # The shortest series is the program axis's directory of that size.
                name = "sweep-%d" % programs if returns == SWEEP["returns"] else "series-%d-%d" % (programs, returns)
                cases.append(Case(axis, returns, name, params, operations))
        elif axis == "memory":
            for programs in [int(p) for p in args.memory.split(",")]:
                cases.append(Case(axis, programs, "memory-%d" % programs, dict(MEMORY, programs=programs),
                                  ["compile", "archive"], invalid_returns=args.invalid_returns))
        else:
            raise SystemExit("unknown axis %r (programs, series, memory)" % axis)
    return cases


def memory_answer(operation, out):
    """The memory case's answers: compile refuses its program's long trace,
    archive answers with every program blocked."""
    response = json.loads(out)
    if operation == "compile":
        message = response.get("payload", {}).get("error", {}).get("message", "")
        if response.get("ok") or "training trace verification failed" not in message:
            return "expected the long trace to fail its verification"
    else:
        archive = response.get("payload", {}).get("archive") if response.get("ok") else None
        if archive is None or archive["blockedProgramCount"] != archive["programCount"]:
            return "expected every program blocked"
    return None


# Columns of the sweep tables: heading and cell text of a row. The memory rows
# also carry "rss_compile" (archive's peak against compile's of one program of
# the same directory, same build) and "rss_trace" (peak against the bytes of
# one long trace, and that above the peak of a request reading nothing).
COMMON_COLUMNS = [
    ("data", lambda r: "%.1f MB" % mb(r["data"])),
    ("request", lambda r: r["operation"]),
    ("build", lambda r: r["build"]),
    ("wall", lambda r: seconds_text(r["wall"])),
]
SCALE_COLUMNS = COMMON_COLUMNS + [
    ("x prev", lambda r: "%.2fx" % r["growth"] if "growth" in r else ""),
    ("read", lambda r: "%.1f MB" % mb(r["bytes"])),
    ("files", lambda r: "%d" % r["files"]),
    ("floor", lambda r: "%.1f ms" % (r["floor"] * 1e3)),
    ("wall/floor", lambda r: "%.1fx" % r["ratio"]),
    ("stores floor", lambda r: "%.1f ms" % (r["stores_floor"] * 1e3)),
    ("wall/stores", lambda r: "%.1fx" % r["stores_ratio"]),
    ("peak RSS", lambda r: "%.1f MB" % mb(r["rss"])),
    ("RSS/held", lambda r: "%.1fx" % r["rss_ratio"]),
]
MEMORY_COLUMNS = [COMMON_COLUMNS[0], ("trace", lambda r: "%.1f MB" % mb(r["trace_bytes"]))] + COMMON_COLUMNS[1:] + [
    ("read", lambda r: "%.1f MB" % mb(r["bytes"])),
    ("files", lambda r: "%d" % r["files"]),
    ("floor", lambda r: "%.1f ms" % (r["floor"] * 1e3)),
    ("wall/floor", lambda r: "%.1fx" % r["ratio"]),
    ("peak RSS", lambda r: "%.1f MB" % mb(r["rss"])),
    ("RSS/compile", lambda r: "%.0f %%" % (100 * r["rss_compile"]) if r["operation"] != "compile" else ""),
    ("RSS/trace", lambda r: "%.1fx" % r["rss_trace"]),
    ("above base/trace", lambda r: "%.1fx" % r["rss_above_base_trace"]),
]
AXIS_TABLES = {
    "programs": ("programs", SCALE_COLUMNS),
    "series": ("returns", SCALE_COLUMNS),
    "memory": ("programs", MEMORY_COLUMNS),
}


def table_columns(axis, builds):
    first, columns = AXIS_TABLES[axis]
    columns = [(first, lambda r: "%d" % r["value"])] + columns
    return [c for c in columns if c[0] != "build" or builds > 1]


def print_table_head(axis, builds):
    columns = table_columns(axis, builds)
    print()
    print("| " + " | ".join(name for name, _ in columns) + " |")
    print("|" + "|".join("---" if name in ("request", "build") else "---:" for name, _ in columns) + "|", flush=True)


def print_table_row(row, builds):
    columns = table_columns(row["axis"], builds)
    print("| " + " | ".join(cell(row) for _, cell in columns) + " |", flush=True)


def sweep_run(args, commands, generator, floor_tool):
    """The sweep: each case of each chosen axis, each request on it run by
    every build in turn, one markdown table per axis. The floor reads and
    hashes each file the request opened exactly once; "stores floor" reads
    and hashes the three stores once (all a compile or verify must read
    besides its own program's files); "x prev" is the time against the
    previous case of the axis."""
    builds = len(commands)
    results = []
    previous = {}
    axis = None
    cases = sweep_cases(args)
    for case in cases:  # all first, so that the tables are not interrupted
        generate(generator, os.path.join(args.scratch, case.name), case.params, case.invalid_returns)
    for case in cases:
        if case.axis != axis:
            axis = case.axis
            print_table_head(axis, builds)
        size_dir = os.path.join(args.scratch, case.name)
        data_dir = os.path.realpath(os.path.join(size_dir, "data"))
        env = dict(os.environ, VELMORA_APP_LOCAL_DATA_DIR=data_dir)
        held = held_documents(data_dir)
        data = directory_bytes(data_dir)
        stores = store_files(data_dir)
        big = case.params["programs"] >= args.big_from or data >= args.big_data * 1e6
        runs = args.runs if args.big_runs is None or not big else args.big_runs
        extra = {}
        if case.invalid_returns:
            extra["trace_bytes"] = largest_trace(data_dir)
            with tempfile.TemporaryDirectory() as workdir:
                extra["base_rss"] = {
                    label: min(peak_rss(command, request_file(size_dir, "capabilities"), env, workdir)
                               for _ in range(3)) for label, command in commands}
        compile_rss = {}
        for operation in case.operations:
            for label, command in commands:
                expect = (lambda out, op=operation: memory_answer(op, out)) if case.invalid_returns else None
                row = measure(command, size_dir, operation, env, data_dir, floor_tool, runs, unique_floor=True,
                              expect=expect, stores=stores)
                out = row.pop("out")
                row.pop("request")
                row.update(axis=case.axis, value=case.value, directory=case.name, params=case.params,
                           invalidFirstTraceReturns=case.invalid_returns, build=label, command=command, data=data,
                           held=held, runs=runs, rss_ratio=row["rss"] / (held + len(out)),
                           response_sha256=hashlib.sha256(out).hexdigest())
                key = (case.axis, label, operation)
                if key in previous:
                    row["growth"] = row["wall"] / previous[key]
                previous[key] = row["wall"]
                if case.invalid_returns:
                    base = extra["base_rss"][label]
                    if operation == "compile":
                        compile_rss[label] = row["rss"]
                    row.update(trace_bytes=extra["trace_bytes"], base_rss=base,
                               rss_trace=row["rss"] / extra["trace_bytes"],
                               rss_above_base_trace=(row["rss"] - base) / extra["trace_bytes"])
                    if label in compile_rss:
                        row["rss_compile"] = row["rss"] / compile_rss[label]
                results.append(row)
                print_table_row(row, builds)
    if builds > 1:
        print_build_ratios(results, commands)
    return results


def seconds_text(seconds):
    return "%.1f ms" % (seconds * 1e3) if seconds < 1 else "%.2f s" % seconds


def print_build_ratios(results, commands):
    """Each later build against the first, on the same cases in the same run."""
    first = commands[0][0]
    rows = {(r["axis"], r["value"], r["operation"], r["build"]): r for r in results}
    print()
    print("| axis | case | request | build | wall %s | wall | /%s | peak RSS %s | peak RSS | /%s | same answer |" % (
        first, first, first, first))
    print("|---|---:|---|---|---:|---:|---:|---:|---:|---:|---|")
    for r in results:
        if r["build"] == first:
            continue
        a = rows[(r["axis"], r["value"], r["operation"], first)]
        print("| %s | %d | %s | %s | %s | %s | %.2fx | %.1f MB | %.1f MB | %.2fx | %s |" % (
            r["axis"], r["value"], r["operation"], r["build"], seconds_text(a["wall"]), seconds_text(r["wall"]),
            r["wall"] / a["wall"], mb(a["rss"]), mb(r["rss"]), r["rss"] / a["rss"],
            "yes" if r["response_sha256"] == a["response_sha256"] else "NO"), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding the command and tools")
    parser.add_argument("--scratch", required=True, help="where the data directories are generated")
    parser.add_argument("--command", action="append",
                        help="command binary to measure (default: the one in --build); the sweep takes it more than "
                             "once and runs each build in turn on every request, the first as the reference")
    parser.add_argument("--sizes", default="small,medium,large")
    parser.add_argument("--sweep", action="store_true", help="run the sweep in place of the fixed sizes")
    parser.add_argument("--axis", default="programs,series,memory", help="axes of the sweep")
    parser.add_argument("--programs", default="8,16,32,64,128", help="program counts of the program axis")
    parser.add_argument("--series", default="200,2000,10000", help="returns per measured branch of the series axis")
    parser.add_argument("--series-programs", type=int, default=64, help="programs of the series axis")
    parser.add_argument("--memory", default="2,16", help="program counts of the memory axis")
    parser.add_argument("--invalid-returns", type=int, default=INVALID_RETURNS,
                        help="returns of the memory axis's long traces")
    parser.add_argument("--operations", default=",".join(OPERATIONS),
                        help="requests (the memory axis always runs compile and archive)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per request (best kept)")
    parser.add_argument("--big-runs", type=int, help="timed runs per request of big sweep cases")
    parser.add_argument("--big-from", type=int, default=64, help="a sweep case of this many programs is big")
    parser.add_argument("--big-data", type=float, default=100,
                        help="a sweep case of this many MB of data is big")
    parser.add_argument("--no-profile", action="store_true", help="skip the perf phase profile")
    parser.add_argument("--report", help="JSON report (default: report.json or sweep-report.json in --scratch)")
    args = parser.parse_args()

    paths = args.command or [os.path.join(args.build, "velmora-locked-ai-research-program-v1")]
    if len(paths) > 1 and not args.sweep:
        raise SystemExit("more than one --command needs --sweep")
    commands = [(chr(ord("A") + i), os.path.realpath(path)) for i, path in enumerate(paths)]
    generator = os.path.join(args.build, "tools", "velmora-generate-datadir")
    floor_tool = os.path.join(args.build, "bench", "velmora_e2e_floor")
    for tool in [command for _, command in commands] + [generator, floor_tool]:
        if not os.access(tool, os.X_OK):
            raise SystemExit("missing " + tool)

    print("CPU: %s (%d online)" % (cpu_model(), os.cpu_count()))
    for label, command in commands:
        print("command %s: %s" % (label, command) if len(commands) > 1 else "command: " + command)
    if args.sweep:
        results = sweep_run(args, commands, generator, floor_tool)
    else:
        results = sizes_run(args, commands[0][1], generator, floor_tool)
    report = args.report or os.path.join(args.scratch, "sweep-report.json" if args.sweep else "report.json")
    with open(report, "w") as f:
        json.dump(dict(cpu=cpu_model(), command=commands[0][1], commands=dict(commands), results=results), f,
                  indent=1)
    print("report:", report)


if __name__ == "__main__":
    main()
