#!/usr/bin/env bash
# The memory reading costs the same whatever the target's size, and holds
# nothing the target needs. Measured beside the page walk that a reading of
# smaps_rollup makes (bench/rollup_loop), in one run:
# 1. A 1 ms interval on a target with BIG_MIB (4096) written: the readings a
#    second tessivo-watch records (its log entries over RUN_SECONDS), and the
#    reads a second of the rollup loop at 1 ms on the same target.
# 2. The target is not slowed: map_loop (1 GiB written, then mapping, writing
#    and unmapping 1 MiB over and over, which takes its memory-map lock) runs
#    alone and beside tessivo-watch at 10 ms by turns (three times), then
#    beside the rollup loop at 10 ms, RUN_SECONDS a phase; its rounds a second
#    in each phase, against the phases alone on either side.
# Usage: bench/constant_time.sh <tessivo-watch> <bin folder with memory_child,
#        map_loop and rollup_loop> <out folder>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
watcher=$1 bin=$2 out=$3
seconds=${RUN_SECONDS:-10}
big_mib=${BIG_MIB:-4096}
mkdir -p "$out"

. "$here/lib.sh"

per_second() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'; }

echo "machine: $(nproc) processors, kernel $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== a 1 ms interval on a target with $big_mib MiB written, $seconds s each"
coproc BIG { exec "$bin/memory_child" "$big_mib"; }
big=$BIG_PID
started+=("$big")
read -r _ <&"${BIG[0]}"
rm -rf "$out/fast"; mkdir -p "$out/fast"
"$watcher" -q -i 1 -d "${seconds}s" --log-dir "$out/fast/log" "$big" 2>"$out/fast/stderr.txt"
recorded=$(entries "$(ls "$out"/fast/log/*.txt)")
"$bin/rollup_loop" "$big" 1 >"$out/fast/loop_counts.txt" &
loop=$!
started+=("$loop")
sleep 0.5
loop_start=$(count_of "$loop" "$out/fast/loop_counts.txt")
sleep "$seconds"
loop_end=$(count_of "$loop" "$out/fast/loop_counts.txt")
kill "$loop"
echo "  tessivo-watch -i 1: $(per_second "$recorded" "$seconds") readings a second recorded (due 1000)"
echo "  smaps_rollup loop at 1 ms: $(per_second "$((loop_end - loop_start))" "$seconds") reads a second"
kill "$big"

echo "== map_loop (1024 MiB written, mapping and unmapping 1 MiB), $seconds s a phase"
# Phases alone and beside a reader take turns, so that each reader's phase is
# compared with the phases alone on either side of it (the machine's load
# drifts).
rm -rf "$out/slowed"; mkdir -p "$out/slowed"
counts=$out/slowed/rounds.txt
"$bin/map_loop" 1024 >"$counts" &
target=$!
started+=("$target")
while ! grep -q ready "$counts"; do sleep 0.1; done
rate=
phase() {
  local reader=${1:-}
  sleep 0.5
  local first last
  first=$(count_of "$target" "$counts")
  sleep "$seconds"
  last=$(count_of "$target" "$counts")
  if [ -n "$reader" ]; then
    kill -TERM "$reader"
    wait "$reader" 2>/dev/null || true
  fi
  rate=$(per_second "$((last - first))" "$seconds")
}
beside() {
  local name=$1 alone_before alone_after reader_rate
  shift
  phase; alone_before=$rate
  "$@" >/dev/null 2>&1 &
  phase $!; reader_rate=$rate
  phase; alone_after=$rate
  echo "  $name: $reader_rate rounds a second; alone before and after $alone_before, $alone_after;" \
    "ratio $(ratio "$reader_rate" "$(awk -v a="$alone_before" -v b="$alone_after" 'BEGIN { print (a + b) / 2 }')")"
}
for turn in 1 2 3; do
  beside "beside tessivo-watch -i 10 ($turn)" "$watcher" -q -i 10 --log-dir "$out/slowed/log" "$target"
done
beside "beside the smaps_rollup loop at 10 ms" "$bin/rollup_loop" "$target" 10
