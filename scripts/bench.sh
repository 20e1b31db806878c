#!/usr/bin/env bash
# Builds the benchmarks (preset `bench`), runs every benchmark program in
# bench/ with repetitions, and prints one table: for each <routine>/<case>,
# our time divided by each peer's, as the median and the range of the
# per-repetition ratios. Repetitions are interleaved at random, so that a
# burst of load on the machine hits both sides alike. Cases with a bound
# (see bench_linalg.cpp) get its rows too: the bound divided by each peer,
# and likewise for a bound's parts (bound_<part>, e.g. bound_chain).
#
# Usage: scripts/bench.sh [FILTER]
#   FILTER             a regular expression on the case names (e.g. 'four1|sort/1e6')
#   BENCH_REPETITIONS  repetitions per case (default 5)
#   BENCH_TIME         cpu (default: the time the process ran) or real
#   MAPBATCHER_ISA     baseline, v3 or v4: the dispatch level to force
#   MAPBATCHER_THREADS the single routines' thread count (bench_threads' cases
#                      set their own)
set -euo pipefail
cd "$(dirname "$0")/.."
filter=${1:-.}
repetitions=${BENCH_REPETITIONS:-5}
time_kind=${BENCH_TIME:-cpu}
case $time_kind in cpu | real) ;; *) echo "BENCH_TIME must be cpu or real" >&2; exit 2 ;; esac

bash scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

# The level the library picks, as the library itself reports it (under the
# same MAPBATCHER_ISA as the benchmarks; an unknown value warns on stderr).
level=$(/usr/bin/python3 -c '
import ctypes, sys
library = ctypes.CDLL(sys.argv[1])
library.mapbatcher_dispatch_level.restype = ctypes.c_char_p
print(library.mapbatcher_dispatch_level().decode())' build/bench/libmapbatcher.so)
# The threads the library will use, likewise: the single routines stay on
# the calling thread unless MAPBATCHER_THREADS sets a count; the many-column
# routines take every CPU of the affinity mask by default. Cases that pick a
# count themselves say so in their names.
pool_threads=$(/usr/bin/python3 -c '
import ctypes, sys
print(ctypes.CDLL(sys.argv[1]).mapbatcher_threads())' build/bench/libmapbatcher.so)
if [ -n "${MAPBATCHER_THREADS:-}" ]; then
  thread_note="$pool_threads for every routine (MAPBATCHER_THREADS=$MAPBATCHER_THREADS)"
else
  thread_note="1 for the single routines, $pool_threads for the many-column ones"
fi
if [ -n "${MAPBATCHER_ISA:-}" ]; then
  level_note="$level (MAPBATCHER_ISA=$MAPBATCHER_ISA)"
else
  level_note="$level (the CPU's best)"
fi

out=build/bench/results
rm -rf "$out"
mkdir -p "$out"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for program in build/bench/bench/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  if ! "$program" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null | grep -q .; then
    continue
  fi
  echo "running $name ..." >&2
  "$program" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_out="$out/$name.json" \
    --benchmark_out_format=json >"$out/$name.log" 2>&1 || { cat "$out/$name.log" >&2; exit 1; }
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$out" "$time_kind" "$level_note" "$load_before" "$load_after" "$repetitions" "$thread_note" <<'EOF'
import glob, json, statistics, sys

out, time_kind, level_note, load_before, load_after, repetitions, thread_note = sys.argv[1:]
key = time_kind + "_time"
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# times[routine/case][implementation] = seconds per iteration, one per repetition
times, order = {}, []
for path in sorted(glob.glob(out + "/*.json")):
    with open(path) as f:
        report = json.load(f)
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        # Options a case sets (e.g. UseRealTime) add parts of their own.
        parts = [p for p in b["run_name"].split("/")
                 if p not in ("real_time", "process_time", "manual_time") and not p.startswith("min_time:")]
        if len(parts) < 3:
            continue
        case, implementation = "/".join(parts[:-1]), parts[-1]
        # A case that runs on several threads (UseRealTime) is timed by the clock.
        kind = "real_time" if "/real_time" in b["run_name"] else key
        if case not in times:
            times[case] = {}
            order.append(case)
        times[case].setdefault(implementation, []).append(b[kind] * scale[b["time_unit"]])

def seconds(t):
    for unit, s in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if t >= s:
            return "%.3g %s" % (t / s, unit)
    return "%.3g ns" % (t / 1e-9)

print("dispatch level: %s" % level_note)
print("threads: %s; cases named <size>_t<N> set N themselves (clock time), one_thread = ours on one"
      % thread_note)
print("load average (1, 5, 15 min): %s before, %s after" % (load_before, load_after))
print("%d repetitions, interleaved; %s time; ratio = ours (or the bound) / peer per repetition" % (int(repetitions), time_kind))
print()
header = ("case", "peer", "median", "range", "ours", "peer time")
rows = []
def natural(case):  # routine, then the case's number (1e5 < 1e6, 1024 < 65536), then the rest
    routine, _, rest = case.partition("/")
    head = rest.split("_")[0].split("x")[0]
    try:
        number = float(head)
    except ValueError:
        number = 0.0
    return (routine, number, rest)
# A case's "bound" (see bench_linalg.cpp) is divided by the same peers, in
# rows of its own below the routine's.
for case in sorted(order, key=natural):
    impls = times[case]
    peers = [(name, t) for name, t in impls.items() if name != "ours" and not name.startswith("bound")]
    bounds = sorted(name for name in impls if name.startswith("bound_")) + ["bound"]
    for mine, label in [("ours", case)] + [(b, case + " " + b) for b in bounds]:
        ours = impls.get(mine)
        if not ours and mine.startswith("bound"):
            continue
        for peer, theirs in peers:
            if not ours:
                rows.append((label, peer, "-", "-", "-", seconds(statistics.median(theirs))))
                continue
            ratios = [a / b for a, b in zip(ours, theirs)]
            rows.append((label, peer, "%.2f" % statistics.median(ratios),
                         "%.2f-%.2f" % (min(ratios), max(ratios)),
                         seconds(statistics.median(ours)), seconds(statistics.median(theirs))))
widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
for r in [header] + rows:
    print("  ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
EOF
