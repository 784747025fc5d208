#!/usr/bin/env bash
# The cost of tessivo-watch --where --allocations to the traced process, and the kernel
# memory the trace holds (scripts/bench where).
#   where_cost.sh TESSIVO_WATCH BIN_DIR RESULTS_DIR [TRACE_SECONDS]
# 1. alloc_loop pairs runs 4 s untraced, TRACE_SECONDS (10) traced, 4 s
#    untraced: the median time of a malloc+free pair in each phase.
# 2. alloc_loop leak is traced TRACE_SECONDS: the kernel memory of the
#    trace's maps at the end (their fdinfo's memlock) beside the live blocks.
set -euo pipefail
watch=$1
bin=$2
results=$3
trace_s=${4:-10}
mkdir -p "$results"
[ "$(id -u)" -eq 0 ] || { echo "where_cost.sh: the trace needs root" >&2; exit 1; }

"$bin/alloc_loop" pairs > "$results/pairs.txt" & target=$!
trap 'kill $target 2>/dev/null || true' EXIT
sleep 4
traced_from=$(date +%s.%N)
"$watch" --where "$trace_s" --allocations --json "$target" > "$results/pairs.json"
traced_to=$(date +%s.%N)
sleep 4
kill $target
python3 - "$results/pairs.txt" "$traced_from" "$traced_to" "$results/pairs.json" <<'PY'
import json, statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
start, end = float(sys.argv[2]), float(sys.argv[3])
trace = json.load(open(sys.argv[4]))
before = [ns for t, ns in rows if t < start]
# Only rounds wholly inside the time the probes were in place.
during = [ns for t, ns in rows if start + 1.5 < t < end - 1.5]
after = [ns for t, ns in rows if t > end + 0.5]
print(f"malloc+free pair, median of 20,000-pair rounds: untraced {statistics.median(before):.1f} ns "
      f"({len(before)} rounds), traced {statistics.median(during) / 1000:.2f} us ({len(during)} rounds), "
      f"untraced again {statistics.median(after):.1f} ns ({len(after)} rounds)")
print(f"added per pair: {(statistics.median(during) - statistics.median(before)) / 1000:.2f} us; "
      f"the trace saw {trace['counts']['allocations']} allocations in {trace['seconds']:.1f} s")
PY

"$bin/alloc_loop" leak > /dev/null & target=$!
"$watch" --where "$trace_s" --allocations --json "$target" > "$results/leak.json"
kill $target
python3 - "$results/leak.json" <<'PY'
import json, sys
trace = json.load(open(sys.argv[1]))
blocks = sum(s["live_blocks"] for s in trace["stacks"])
kernel = trace["kernel_bytes"]
print(f"kernel memory of the trace's maps: {kernel / 2**20:.1f} MiB with {blocks} live blocks "
      f"({trace['counts']['allocations']} allocations in {trace['seconds']:.1f} s, "
      f"lost {trace['counts']['lost_blocks']})")
PY
