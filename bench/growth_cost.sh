#!/usr/bin/env bash
# The pace a churning, leaking program keeps under each tracer, side by side
# in one run (scripts/bench growth), and the memory each tracer takes.
#   growth_cost.sh TESSIVO_WATCH GROWTH_CHILD RESULTS_DIR [TRACE_SECONDS]
# For each tracer a fresh `growth_child churn` (a thread of about 20,000
# malloc+free pairs a second, printing the nanoseconds a pair took in its
# last second of work, beside leak sites) runs 4 s alone, then TRACE_SECONDS
# (10) traced. Its pace traced over its pace alone is the ratio; a tracer
# that is not installed or does not run here is said and left out. The peers
# take a while to attach (heaptrack through gdb, bcc compiling its program):
# they are given 10 s more, and the pace traced is that of the last
# TRACE_SECONDS of each run. bcc compiles against the running kernel's
# headers; where it has none, BCC_KERNEL_SOURCE may name a tree of headers.
# Memory: the tracer's peak resident set (GNU time's %M, of its largest
# process) and the kernel's: the perf buffers the report states, or the BPF
# maps' memlock read from the tracer's descriptors in the middle of the trace.
set -uo pipefail
watch=$1
target=$2
results=$3
trace_s=${4:-10}
mkdir -p "$results"
[ "$(id -u)" -eq 0 ] || { echo "growth_cost.sh: the peers and the system calls need root" >&2; exit 1; }

# The BPF maps' memory the processes of a command line hold, in bytes.
bpf_memlock() {
  local total=0 pid fd
  for pid in $(pgrep -f "$1"); do
    for fd in /proc/"$pid"/fdinfo/*; do
      value=$(awk '/^memlock:/ {print $2}' "$fd" 2>/dev/null)
      total=$((total + ${value:-0}))
    done
  done
  echo "$total"
}

run_phase() {  # name, then the tracer's command with PID where the target's id goes
  local name=$1; shift
  "$target" churn > "$results/$name.pace" 2>/dev/null & local pid=$!
  sleep 4
  local from
  from=$(date +%s.%N)
  local command=("${@//PID/$pid}")
  if [ "$name" = alone ]; then
    sleep "$trace_s"
  else
    # Read in the middle of the tracing, past a peer's 10 s to attach; by the
    # tracer's own name (memleak runs under timeout).
    local middle=$((trace_s / 2)) holder=${command[0]##*/}
    [ "$holder" = timeout ] && middle=$((middle + 10)) && holder=${command[4]##*/}
    ( sleep "$middle"; bpf_memlock "$holder" > "$results/$name.kernel" ) &
    /usr/bin/time -f %M -o "$results/$name.rss" "${command[@]}" > "$results/$name.out" 2> "$results/$name.err"
    echo "$?" > "$results/$name.status"
  fi
  local to
  to=$(date +%s.%N)
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "$from $to" > "$results/$name.window"
}

run_phase alone
run_phase where "$watch" --where "$trace_s" --json PID
run_phase allocations "$watch" --where "$trace_s" --allocations --json PID
if command -v heaptrack > /dev/null; then
  run_phase heaptrack timeout -s INT $((trace_s + 10)) heaptrack -o "$results/heaptrack.data" -p PID
fi
if [ -x /usr/sbin/memleak-bpfcc ]; then
  run_phase memleak timeout -s INT $((trace_s + 10)) /usr/sbin/memleak-bpfcc -p PID 5
fi

python3 - "$results" "$trace_s" <<'PY'
import json, os, statistics, sys
results, trace_s = sys.argv[1], float(sys.argv[2])

def pace(name):
    """Median ns a pair before the trace (the 4 s alone) and inside its last TRACE_SECONDS (whole seconds only)."""
    start, end = map(float, open(f"{results}/{name}.window").read().split())
    rows = []
    for line in open(f"{results}/{name}.pace"):
        parts = line.split()
        if len(parts) == 3 and parts[0] == "churn":
            rows.append((float(parts[1]), float(parts[2])))
    before = [ns for t, ns in rows if start - 3 < t <= start]
    during = [ns for t, ns in rows if max(start, end - trace_s) + 1.5 < t <= end]
    return (statistics.median(before) if before else None, statistics.median(during) if during else None,
            len(during))

def read(name, suffix):
    path = f"{results}/{name}.{suffix}"
    return open(path).read().strip() if os.path.exists(path) else ""

print(f"| tracer | churn pace traced / alone | ns a pair alone -> traced (seconds of churn seen) | tracer's peak RSS | kernel memory |")
print("|---|---|---|---|---|")
for name in ["alone", "where", "allocations", "heaptrack", "memleak"]:
    if not os.path.exists(f"{results}/{name}.window"):
        continue
    alone, traced, seconds = pace(name)
    if name == "alone":
        print(f"| alone | 1 | {alone:.1f} -> {traced:.1f} ({seconds} s) | | |")
        continue
    status = read(name, "status")
    rss = read(name, "rss").splitlines()
    rss_kb = int(rss[-1]) if rss and rss[-1].isdigit() else 0
    kernel = int(read(name, "kernel") or 0)
    if name in ("where", "allocations"):
        try:
            report = json.loads(read(name, "out"))
            kernel = report.get("kernel_bytes", kernel) if name == "where" else max(kernel, report.get("kernel_bytes", 0))
        except ValueError:
            pass
    if traced is None or alone is None:
        print(f"| {name} | no pace inside the trace (status {status}) | | {rss_kb / 1024:.1f} MiB | {kernel / 2**20:.1f} MiB |")
        continue
    ratio = alone / traced
    shown = f"{ratio:.3f}x" if ratio >= 0.1 else f"1/{traced / alone:,.0f}"
    print(f"| {name} | {shown} | {alone:.1f} -> {traced:,.1f} ({seconds} s) | {rss_kb / 1024:.1f} MiB | {kernel / 2**20:.1f} MiB |")
PY
