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

With --sweep it runs the scale sweep instead: programs of 8 designs x 32
branches x 200 returns, at 8, 16, 32, 64 and 128 programs (--programs), and
prints one markdown table of wall time, its growth against the previous size,
bytes read, the floor of reading and hashing each file the request opened
exactly once (one thread), their ratio, and peak resident memory against the
documents held at once. --command measures any build of the command (an older
one, for a before-and-after table) on the same directories; --big-runs lowers
the timed runs from --big-from programs on, for slow builds.

Run through bench/e2e/run, which builds the command and the generator first.
Generated directories are kept in the scratch directory and reused.
"""

import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SIZES = {
    "small": dict(programs=4, designs=2, branches=8, returns=250, events=0, commits=1),
    "medium": dict(programs=8, designs=4, branches=16, returns=1000, events=200, commits=2),
    # About 290 MB read by one "archive" (every design reloads both native
    # stores, every measured branch its mission twice).
    "large": dict(programs=16, designs=4, branches=16, returns=2000, events=400, commits=4),
}
# The scale sweep: programs of this shape, at each count of --programs.
SWEEP = dict(designs=8, branches=32, returns=200)
OPERATIONS = ("compile", "verify", "archive")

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


def generate(generator, out_dir, params):
    """Generates one data directory (and its requests) unless already there. It
    is written beside its place and renamed into it, so a run that stops half
    way, or another run generating the same size at once, leaves no half
    directory behind."""
    stamp = os.path.join(out_dir, "params.json")
    if os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == params:
                return
    work = "%s.tmp-%d" % (out_dir, os.getpid())
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    args = [generator, "--out", os.path.join(work, "data"), "--requests", os.path.join(work, "requests")]
    for key, value in params.items():
        args += ["--" + key, str(value)]
    print("generating", out_dir, " ".join(args[5:]), file=sys.stderr, flush=True)
    subprocess.run(args, check=True, stdout=sys.stderr)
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


def measure(command, size_dir, operation, env, data_dir, floor_tool, runs, unique_floor):
    """One request on one data directory: the strace run first (it also warms
    the page cache), then one run for peak memory, then the timed runs."""
    request = request_file(size_dir, operation)
    with tempfile.TemporaryDirectory() as workdir:
        bytes_read, files = trace_reads(command, request, env, data_dir, workdir)
        rss = peak_rss(command, request, env, workdir)
        timed = [run_once(command, request, env) for _ in range(runs)]
        for _, _, _, out in timed:
            if not json.loads(out).get("ok"):
                raise SystemExit("%s %s failed: %s" % (size_dir, operation, out[:400]))
        if unique_floor:
            files = list(dict.fromkeys(files))
        fl = floor(floor_tool, files, workdir, max(runs, 3))
    wall = min(r[0] for r in timed)
    return dict(operation=operation, request=request, wall=wall, cpu=min(r[2] for r in timed), bytes=bytes_read,
                files=len(files), floor=fl["seconds"], floor_bytes=fl["bytes"], ratio=wall / fl["seconds"], rss=rss,
                response=len(timed[0][3]), out=timed[0][3])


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


def sweep_run(args, command, generator, floor_tool):
    """The scale sweep: the same program shape at a growing number of programs,
    one markdown table. The floor reads and hashes each file the request
    opened exactly once; "x prev" is the time against the previous size."""
    results = []
    print()
    print("| programs | data | request | wall | x prev | read | files | floor | wall/floor | peak RSS | RSS/held |")
    print("|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    previous = {}
    for programs in [int(p) for p in args.programs.split(",")]:
        params = dict(SWEEP, programs=programs)
        size_dir = os.path.join(args.scratch, "sweep-%d" % programs)
        generate(generator, size_dir, params)
        data_dir = os.path.realpath(os.path.join(size_dir, "data"))
        env = dict(os.environ, VELMORA_APP_LOCAL_DATA_DIR=data_dir)
        held = held_documents(data_dir)
        data = directory_bytes(data_dir)
        for operation in args.operations.split(","):
            runs = args.runs if args.big_runs is None or programs < args.big_from else args.big_runs
            row = measure(command, size_dir, operation, env, data_dir, floor_tool, runs, unique_floor=True)
            out = row.pop("out")
            row.pop("request")
            row.update(programs=programs, data=data, held=held, runs=runs, rss_ratio=row["rss"] / (held + len(out)))
            growth = "%.2fx" % (row["wall"] / previous[operation]) if operation in previous else ""
            previous[operation] = row["wall"]
            results.append(row)
            print("| %d | %.1f MB | %s | %s | %s | %.1f MB | %d | %.1f ms | %.1fx | %.1f MB | %.1fx |" % (
                programs, mb(data), operation, seconds_text(row["wall"]), growth, mb(row["bytes"]), row["files"],
                row["floor"] * 1e3, row["ratio"], mb(row["rss"]), row["rss_ratio"]), flush=True)
    return results


def seconds_text(seconds):
    return "%.1f ms" % (seconds * 1e3) if seconds < 1 else "%.2f s" % seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding the command and tools")
    parser.add_argument("--scratch", required=True, help="where the data directories are generated")
    parser.add_argument("--command", help="command binary to measure (default: the one in --build)")
    parser.add_argument("--sizes", default="small,medium,large")
    parser.add_argument("--sweep", action="store_true", help="run the scale sweep in place of the fixed sizes")
    parser.add_argument("--programs", default="8,16,32,64,128", help="program counts of the sweep")
    parser.add_argument("--operations", default=",".join(OPERATIONS))
    parser.add_argument("--runs", type=int, default=5, help="timed runs per request (best kept)")
    parser.add_argument("--big-runs", type=int, help="timed runs per request from --big-from programs on (sweep)")
    parser.add_argument("--big-from", type=int, default=64)
    parser.add_argument("--no-profile", action="store_true", help="skip the perf phase profile")
    args = parser.parse_args()

    command = os.path.realpath(args.command or os.path.join(args.build, "velmora-locked-ai-research-program-v1"))
    generator = os.path.join(args.build, "tools", "velmora-generate-datadir")
    floor_tool = os.path.join(args.build, "bench", "velmora_e2e_floor")
    for tool in (command, generator, floor_tool):
        if not os.access(tool, os.X_OK):
            raise SystemExit("missing " + tool)

    print("CPU: %s (%d online)" % (cpu_model(), os.cpu_count()))
    print("command:", command)
    results = (sweep_run if args.sweep else sizes_run)(args, command, generator, floor_tool)
    report = os.path.join(args.scratch, "sweep-report.json" if args.sweep else "report.json")
    with open(report, "w") as f:
        json.dump(dict(cpu=cpu_model(), command=command, results=results), f, indent=1)
    print("report:", report)


if __name__ == "__main__":
    main()
